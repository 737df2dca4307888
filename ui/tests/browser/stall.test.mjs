// No text from outside stops a page. Each page is fed, on every path a text from outside reaches
// it by (the connector's snapshot, the CLIs' version output, the npm registry, the status feed and
// status pages, the release list, the account service, stored values, the overlay's and the news
// toast's events), a text of a megabyte and a run of 200,000 of each separator the pages' readers
// split or trim on, and is walked through its views. The page's own timer runs all the while, and
// its longest gap tells a stall: past a second (or, on a machine so busy that merely carrying the
// same payloads into the page takes a quarter of that gap, past four times as long) the page
// stood still. Chromium's regular expressions leave some patterns linear that WebKit's read again
// and again; the readers' own test (unit/linear_texts) holds those in Node.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { EVERY_PIN_UNLOCKED, eventually, fire, useSite } from './support/harness.mjs';
import { openPage } from './support/site.mjs';

const shared = useSite();

const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', didAutoShowConnectorOnboarding: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en', ...EVERY_PIN_UNLOCKED };

const RUN = 200_000;
const SEPARATORS = ['/', '\\', '.', '-', '_', ' ', '\n', '@', '·', ':', ',', '0', 'http', 'download', 'eyj-'];
// Each run is followed by a letter: a run that does not end the text is the one a trailing-run
// pattern reads again from every place in it.
const HOSTILE = [['a megabyte', 'x'.repeat(1_000_000)], ...SEPARATORS.map((separator) => [`a run of ${JSON.stringify(separator)}`, `${separator.repeat(Math.ceil(RUN / separator.length))}a`])];

// The page's own timer, from before its first script: the longest gap between two of its ticks.
const TIMER_PROBE = `(() => {
  const probe = { max: 0, ticks: 0 };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    probe.max = Math.max(probe.max, now - last);
    probe.ticks += 1;
    last = now;
  }, 20);
  window.__NORVEL_TIMER_PROBE__ = probe;
})();`;

const plainSnapshot = () => ({ ...structuredClone(fixture), source: 'connector', generatedAt: new Date().toISOString() });

const today = () => {
  const date = new Date();
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};

// The fixture with `text` in the texts the pages read of it: versions and states, a model name,
// a process's command, project paths and names (as keys too), quota ids, labels, windows and
// reset times, plans and provider instance labels. A few megabytes at most, as the connector's
// answer (whose body the native side caps) could be.
function hostileSnapshot(text) {
  const snapshot = plainSnapshot();
  snapshot.activity.processes[0].command = text;
  snapshot.activity.motionStage = text;
  const codex = snapshot.providers.codex;
  codex.status = text;
  codex.models[text] = { input: 5, output: 5 };
  codex.currentModel = { id: text };
  codex.projects = { items: [{ path: text, name: text, tokens: 5, lastActive: text }] };
  codex.limits = { ...codex.limits, planType: text, status: text, weeklyResetAt: text, quotas: [{ id: text, label: text, window: text, usedPercent: 50, resetAt: text }] };
  snapshot.projectsDailyCost = { days: { [today()]: { [text]: { cost: 1, tokens: 5 } } } };
  snapshot.providerInstances = [{ id: `codex:${text}`, provider: 'codex', label: text, planType: text, limits: { reason: text, quotas: [{ id: text, label: text, window: text, usedPercent: 10 }] } }];
  return snapshot;
}


// A snapshot whose envelope (its versions and freshness) holds `text`: the page takes it as one
// it cannot read, after reading those texts.
const hostileEnvelope = (text) => ({ ...plainSnapshot(), connectorVersion: text, contractVersion: text, schemaVersion: text, snapshotFreshness: text });

// What the native side and the outside services answer, every text `text`.
function answers(text) {
  const cli = (provider) => ({ provider, command: provider, installed: true, version: text, path: text, error: text });
  const account = { items: [{ id: text, title: text, body: text, severity: text, url: text }], teams: [{ id: text, name: text }], code: text, message: text, display_name: text, email: text };
  return {
    replies: {
      get_snapshot: hostileSnapshot(text),
      get_cli_versions: ['codex', 'claude', 'gemini'].map(cli),
      is_window_visible: true,
      pro_api_request: account,
      fetch_discover: { source: 'live', items: [{ id: text, url: text, title: text, summary: text, tags: [text] }] },
    },
    releases: [{ tag_name: text, name: text, html_url: text, body: text, assets: [{ name: text, browser_download_url: text }] }],
    route: (intercepted) => {
      const url = intercepted.request().url();
      const body = url.includes('registry.npmjs.org')
        ? { name: text, version: text }
        : url.includes('/api/status/providers')
          ? { generatedAt: text, ttlSeconds: 300, providers: [{ id: 'codex', state: text, summary: text, fetchedAt: text, sourceURL: text }] }
          : url.includes('status.')
            ? { status: { indicator: text, description: text }, incidents: [{ status_impact: text, name: text }] }
            : { text };
      return intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(body) });
    },
    storage: { ...FIRST_RUN_DONE, 'norvel.providers.hidden': text, 'norvel.audit.proApiBaseURL': text.slice(0, 300_000), 'norvel.providers.aliases': JSON.stringify({ 'codex:work': text.slice(0, 300_000) }) },
  };
}

const PLAIN = (() => {
  const plain = answers('plain text');
  plain.replies.get_snapshot = plainSnapshot();
  return plain;
})();

async function openWithProbe(path, options) {
  const opened = await openPage(shared.browser, shared.server.origin, { statusFeeds: false, ...options });
  await opened.context.addInitScript(TIMER_PROBE);
  await opened.page.goto(`${shared.server.origin}${path}`, { waitUntil: 'load' });
  return opened;
}

const probe = (page) => page.evaluate(() => ({ ...window.__NORVEL_TIMER_PROBE__ }));

// Runs `steps` on the page, then lets its timer tick a few more times, and gives the longest gap.
async function longestGap(page, steps) {
  await steps();
  const ticks = (await probe(page)).ticks;
  await eventually(page, async () => (await probe(page)).ticks >= ticks + 10, 'the page timer ticking on');
  return (await probe(page)).max;
}

const routeOf = (page) => page.evaluate(() => document.querySelector('.soft-dashboard-shell')?.dataset.route ?? null);

// Sends an event to the page; unless `heard`, under a name no page listens to, so that only the
// cost of carrying the payload into the page remains.
const send = (page, heard, event, payload) => fire(page, heard ? event : `unheard-${event}`, payload);

// Every destination and subview of the dashboard, each drawn with what the page holds.
async function walkMain(page, text, heard) {
  await page.waitForSelector('.soft-dashboard-shell');
  await send(page, heard, 'snapshot-updated', hostileSnapshot(text));
  for (const route of ['overview', 'usage/limits', 'usage/insights', 'providers', 'history/activity', 'history/projects', 'account/teams', 'settings']) {
    const [destination] = route.split('/');
    await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), destination);
    if (route.includes('/')) await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), route);
    await eventually(page, async () => (await routeOf(page)) === route, `the route ${route}`);
  }
  await send(page, heard, 'snapshot-updated', hostileSnapshot(text));
  await send(page, heard, 'snapshot-updated', hostileEnvelope(text));
}

async function feedCompanion(path, page, text, heard) {
  await send(page, heard, 'snapshot-updated', hostileSnapshot(text));
  if (path === '/overlay.html') {
    await send(page, heard, 'overlay-data', { stage: 'sprinting', menuBar: { groups: [{ id: text, text }], text, tooltip: text }, bubble: { text } });
  } else {
    await send(page, heard, 'news-toast', { title: text, body: text, url: text, source: text, theme: text, pack: text });
  }
}

const PAGES = [
  ['the main page', '/', walkMain],
  ['the overlay bar', '/overlay.html', (page, text, heard) => feedCompanion('/overlay.html', page, text, heard)],
  ['the news toast', '/newstoast.html', (page, text, heard) => feedCompanion('/newstoast.html', page, text, heard)],
];

// A gap past a second fails unless the same page, fed plain texts and carried the same payloads
// under names it does not hear, already waited a quarter as long: a machine that busy.
for (const [name, path, steps] of PAGES) {
  for (const [what, text] of HOSTILE) {
    test(`${name} keeps its timers running when fed ${what} on every path`, async () => {
      const measure = async (answered, heard) => {
        const { context, page } = await openWithProbe(path, answered);
        try {
          return await longestGap(page, () => steps(page, text, heard));
        } finally {
          await context.close();
        }
      };
      const gap = await measure(answers(text), true);
      if (gap <= 1_000) return;
      const carried = await measure(PLAIN, false);
      assert.ok(gap <= 4 * carried, `the page stood still for ${Math.round(gap)} ms (carrying the payloads alone, ${Math.round(carried)} ms)`);
    });
  }
}

// A snapshot that lists 10,000 projects for a provider and as many of its own, their tokens rising
// and falling (the native side keeps 256 of each; the browser preview reads the connector itself):
// the page keeps what it shows, the projects with the most tokens, and its timer runs on,
// snapshot after snapshot, on the projects view that draws them.
const FLOODED_PROJECTS = 10_000;

function floodedSnapshot() {
  const snapshot = plainSnapshot();
  const count = FLOODED_PROJECTS;
  const day = today();
  snapshot.providers.codex.projects = Array.from({ length: count }, (_, i) => ({ path: `/home/user/work/project-${i}`, name: `project-${i}`, tokens: (i * 7919) % count, lastActive: day }));
  snapshot.projects = Array.from({ length: count }, (_, i) => ({ path: `/home/user/work/shared-${i}`, providers: { claude: Math.floor(((i * 104_729) % count) / 2) } }));
  return snapshot;
}

test('the main page keeps its timers running and shows the heaviest projects when a snapshot lists 10,000 projects', async () => {
  const flooded = floodedSnapshot();
  const measure = async (heard) => {
    const { context, page } = await openWithProbe('/', PLAIN);
    try {
      await page.waitForSelector('.soft-dashboard-shell');
      for (const route of ['history', 'history/projects']) await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), route);
      await eventually(page, async () => (await routeOf(page)) === 'history/projects', 'the projects view');
      const gap = await longestGap(page, async () => {
        for (let poll = 0; poll < 3; poll += 1) await send(page, heard, 'snapshot-updated', flooded);
      });
      const shown = heard ? await page.evaluate(() => document.querySelector('.history-project-card header strong')?.textContent ?? '') : '';
      return { gap, shown };
    } finally {
      await context.close();
    }
  };
  const { gap, shown } = await measure(true);
  const heaviest = Array.from({ length: FLOODED_PROJECTS }, (_, i) => i).find((i) => (i * 7919) % FLOODED_PROJECTS === FLOODED_PROJECTS - 1);
  assert.equal(shown, `project-${heaviest}`, 'the project with the most tokens leads, wherever it stood in the list');
  if (gap <= 1_000) return;
  const { gap: carried } = await measure(false);
  assert.ok(gap <= 4 * carried, `the page stood still for ${Math.round(gap)} ms (carrying the payloads alone, ${Math.round(carried)} ms)`);
});
