// The dashboard in Chromium against the stub bridge and the real policy: the rail's keys, the
// overview, limits with its grid keys, budgets and reset credits, insights panels that survive a
// reload, trends fetched from the maker's site, the discover feeds and the sponsor banners. Every
// page here must run without a policy violation or a console error. Screenshots go to
// NORVEL_SHOTS (else the temporary folder).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { clearCalls, EVERY_PIN_UNLOCKED, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';
import { REGISTRY_LATEST } from './support/site.mjs';

const shared = useSite();

// Every pin is unlocked already: no unlock ceremony covers the screens.
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', didAutoShowConnectorOnboarding: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en', ...EVERY_PIN_UNLOCKED };
const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const shots = process.env.NORVEL_SHOTS || os.tmpdir();

const dayKey = (back) => {
  const date = new Date();
  date.setDate(date.getDate() - back);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};
const ahead = (hours) => new Date(Date.now() + hours * 3_600_000).toISOString();

// The fixture as the connector sends it at `now`, with accounts in every state, reset credits for
// Codex, current models and breakdowns for the insights.
function dashboardSnapshot(now = Date.now()) {
  const snapshot = structuredClone(fixture);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date(now - 30_000).toISOString();
  snapshot.requiresConnectorUpdate = true;
  for (const provider of Object.values(snapshot.providers)) {
    const values = Object.values(provider.dailyTokens ?? {});
    provider.dailyTokens = Object.fromEntries(values.map((value, index) => [dayKey(values.length - 1 - index), value]));
    provider.tokens = { ...provider.tokens, today: values.at(-1) ?? 0, week: values.reduce((a, b) => a + b, 0) };
  }
  snapshot.providers.codex.currentModel = { id: 'gpt-5.5' };
  snapshot.providers.codex.breakdown = { status: 'ok', chat: 40, tools: 12, mcp: 3, shell: 9 };
  snapshot.providers.claude.breakdown = { status: 'ok', chat: 22, tools: 30, mcp: 8, shell: 2 };
  snapshot.providers.codex.limits.resetCredits = [{ id: 'credit-1', status: 'available', expiresAt: ahead(72) }];
  snapshot.providerInstances = [
    { id: 'codex:work', provider: 'codex', label: 'Codex · work', active: true, planType: 'pro', limits: { weeklyUsedPercent: 93, weeklyResetAt: ahead(30), shortUsedPercent: 40, resetCreditsAvailable: 1 }, billing: { renewsAt: ahead(240) } },
    { id: 'codex:personal', provider: 'codex', label: 'Codex · personal', planType: 'plus', limits: { weeklyUsedPercent: 100, weeklyResetAt: ahead(5) } },
    { id: 'claude:work', provider: 'claude', label: 'Claude · work', planType: 'max20x', limits: { quotas: [{ id: 'session', label: '5h', window: '5h', usedPercent: 72, resetAt: ahead(2) }, { id: 'weekly', label: '7d', window: '168h', usedPercent: 35, resetAt: ahead(90) }] } },
    { id: 'claude:old', provider: 'claude', label: 'Claude · old', limits: { reason: 'cli_login_expired', weeklyUsedPercent: 10 } },
  ];
  return snapshot;
}

const FEED = {
  source: 'live',
  items: [
    { id: 'n1', url: 'https://example.com/one', title: 'Agents ship a new CLI', rank: 1, sourceType: 'github', sourceName: 'example/cli', summary: 'A command-line agent.', why: 'It speaks MCP.', tags: ['CLI', 'MCP'], score: 41.6 },
    { id: 'n2', url: 'https://example.com/two', title: 'Model pricing drops', rank: 2, sourceType: 'hackernews', summary: 'Cheaper tokens.', tags: ['Pricing'] },
    { id: 'n3', url: 'https://example.com/three', title: 'Video: prompt caching', rank: 9, sourceType: 'youtube', sourceName: 'Channel', section: 'Video', metricLabel: '12k views' },
  ],
};

const banner = (fields = {}) => ({
  id: 'slot-1',
  advertiserID: 'adv_partner',
  campaignID: 'cmp-1',
  creativeID: 'cr-1',
  placementID: 'pl-1',
  brandName: 'Partner Tools',
  tagline: 'Agent observability for teams',
  subCopy: ['Traces', 'Costs'],
  ctaText: 'Try it',
  ctaURL: 'https://partner.example/go',
  accentColor: '#2f7d5b',
  layoutVariant: 'homepage',
  ...fields,
});
const sponsorReply = (slots) => ({ status: 200, body: { enabled: true, slots, ttlSeconds: 60, rotationIntervalSeconds: 8, rotationSeed: 0 } });

const TRENDS = {
  mode: 'public',
  isPublic: true,
  asOf: '2026-12-14T09:05:00Z',
  totals: { allTimeTokens: 9_800_000_000 },
  cacheEfficiency: { hitPercent: 71.24 },
  providersByUsers: [{ name: 'codex', users: 40 }, { name: 'Claude', users: 55 }, { name: 'gemini', users: 5 }],
  providersByTokens: [{ name: 'claude', tokens: 60 }, { name: 'Codex', tokens: 30 }, { name: 'codex', tokens: 10 }],
  modelsTop: [{ name: 'claude-opus-4-7', provider: 'claude', tokens: 500 }, { name: 'gpt-5.5', provider: 'codex', tokens: 300 }],
  mascotsTop: [{ name: 'Dachshund', events: 30 }, { name: 'Cat', events: 20 }],
  weekdayShare: [0, 1, 2, 3, 4, 5, 6].map((day) => ({ day, share: [0.08, 0.18, 0.2, 0.17, 0.16, 0.12, 0.09][day] })),
  userTokenDistribution: { top10TokenShare: 0.62 },
  singleUserMax: { day: { tokens: 81_000_000, primaryModel: 'claude-opus-4-7', primaryProvider: 'claude' } },
};

// Requests that leave the page: the trends document is answered, anything else refused.
function answerTrends(intercepted) {
  if (intercepted.request().url() !== 'https://norvel.app/api/trends') return intercepted.abort();
  return intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(TRENDS) });
}

// Opens the main page on the dashboard with the dashboard snapshot.
async function openDashboard({ storage = {}, replies = {}, failures, route = answerTrends, viewport } = {}) {
  const opened = await load(shared, '/', {
    storage: { ...FIRST_RUN_DONE, ...storage },
    replies: { get_snapshot: dashboardSnapshot(), is_window_visible: true, fetch_discover: FEED, sponsor_api: sponsorReply([]), ...replies },
    failures,
    route,
    viewport: viewport ?? { width: 1180, height: 900 },
  });
  await opened.page.waitForSelector('.soft-dashboard-shell');
  return opened;
}

const routeOf = (page) => page.evaluate(() => document.querySelector('.soft-dashboard-shell')?.dataset.route ?? null);
const callsNamed = async (page, cmd) => (await stubRecord(page)).calls.filter((call) => call.cmd === cmd);
const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const shot = (page, name) => page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: false });

async function goTo(page, routeText) {
  await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r.split('/')[0]}"]`)?.click(), routeText);
  if (routeText.includes('/')) await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), routeText);
  await eventually(page, async () => (await routeOf(page)) === routeText, `the route ${routeText}`);
}

async function assertClean(page, errors) {
  assert.deepEqual(errors, [], 'console errors');
  assert.deepEqual((await stubRecord(page)).violations, [], 'policy violations');
}

test('the rail: Ctrl with 1 to 6 and ",", and the arrows across destinations and subviews', async () => {
  const { context, page, errors } = await openDashboard();
  try {
    const keys = [
      ['Control+2', 'usage/limits'],
      ['ArrowRight', 'usage/insights'],
      ['ArrowRight', 'usage/trends'],
      ['ArrowRight', 'usage/trends'],
      ['ArrowLeft', 'usage/insights'],
      ['ArrowDown', 'providers'],
      ['ArrowUp', 'usage/insights'],
      ['Control+3', 'providers'],
      ['Control+4', 'history/activity'],
      ['Control+5', 'account/account'],
      ['Control+6', 'appearance'],
      ['Control+,', 'settings'],
      ['Control+1', 'overview'],
      ['ArrowUp', 'overview'],
    ];
    await page.locator('.soft-dashboard-rail').focus();
    for (const [key, expected] of keys) {
      await page.keyboard.press(key);
      await eventually(page, async () => (await routeOf(page)) === expected, `${key} to ${expected}`);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.dashboard.subview.usage')), 'insights', 'the usage subview is stored');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('the overview: live pill, cards, actions and service status; in light, dark and cli', async () => {
  for (const [name, storage, colorScheme] of [['overview-light', {}, 'light'], ['overview-dark', { 'norvel.appearance': 'dark' }, 'dark'], ['overview-cli', { 'norvel.visualPack': 'cli' }, 'light']]) {
    const now = Date.now();
    const opened = await load(shared, '/', {
      storage: { ...FIRST_RUN_DONE, ...storage },
      replies: { get_snapshot: dashboardSnapshot(now), is_window_visible: true, sponsor_api: sponsorReply([]) },
      viewport: { width: 1180, height: 900 },
      route: answerTrends,
      colorScheme,
      fixedTime: now,
    });
    const { context, page, errors } = opened;
    try {
      await page.waitForSelector('.soft-overview-providers .soft-provider-card');
      assert.equal(await text(page, '.soft-overview-status .soft-status-chip'), 'Live · 4 processes');
      assert.match(await text(page, '.soft-overview-status .soft-caption'), /^checked 0m ago$/);
      assert.equal(await text(page, '.soft-available-figure'), '3/ 4');
      const actions = await page.evaluate(() => [...document.querySelectorAll('.soft-action-row')].map((row) => [row.dataset.destination, row.querySelector('strong').textContent]));
      assert.deepEqual(actions.slice(0, 2), [['usage/limits', 'Codex · personal is almost at the limit'], ['usage/limits', 'Codex · work is almost at the limit']]);
      assert.ok(actions.some(([destination]) => destination === 'account/connections'), 'the connector asks for an update');
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.soft-status-card')].map((entry) => entry.dataset.state)), ['operational', 'operational', 'operational'], 'the provider status feed');
      if (name === 'overview-light') {
        await page.click('.soft-action-row[data-destination="usage/limits"]');
        await eventually(page, async () => (await routeOf(page)) === 'usage/limits', 'the action to open the limits');
        await page.keyboard.press('Control+1');
        await page.waitForSelector('.soft-overview-providers');
      }
      await shot(page, name);
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

// The provider status feed with a policy catalogue: Claude's note is verified, Codex's only
// sourced; Claude's "max20x" plan has a name of its own.
function feedWithCatalogue() {
  const now = new Date().toISOString();
  const provider = (id, reviewStatus, notes, plans = []) => ({ id, displayName: id, quotaAuthority: 'provider_reported', reviewStatus, reviewedAt: now, sourceURLs: [`https://${id}.example/plans`], plans, notes });
  return {
    generatedAt: now,
    ttlSeconds: 300,
    providers: ['codex', 'claude', 'gemini'].map((id) => ({ id, state: 'operational', summary: 'All Systems Operational', fetchedAt: now, sourceURL: 'https://status.example.com/' })),
    policyCatalog: {
      schemaVersion: 1,
      revision: 2,
      version: '2026.05',
      effectiveAt: now,
      publishedAt: now,
      providers: [
        provider('claude', 'verified', { en: 'Limits are shared across Claude apps.' }, [{ id: 'max', displayName: 'Max (20x)', aliases: ['max_20x'], windows: [] }]),
        provider('codex', 'source_only', { en: 'Not yet reviewed.' }),
      ],
    },
  };
}

const CLI_ROWS = [
  { provider: 'codex', command: 'codex', installed: true, version: 'codex-cli 0.46.0', path: '/usr/local/bin/codex', error: null },
  { provider: 'claude', command: 'claude', installed: true, version: '2.0.14 (Claude Code)', path: '/usr/local/bin/claude', error: null },
  { provider: 'gemini', command: 'gemini', installed: false, version: null, path: null, error: 'not found on PATH' },
];

test('server status: verified policy notes, catalogue plan names and CLI versions, also in the provider detail', async () => {
  const feed = feedWithCatalogue();
  const route = (intercepted) => {
    const url = intercepted.request().url();
    const json = (body) => intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(body) });
    if (url.startsWith('https://discover.norvel.app/api/status/providers?')) return json(feed);
    const registry = /^https:\/\/registry\.npmjs\.org\/(.+)\/latest$/.exec(url);
    if (registry) return json({ name: registry[1], version: REGISTRY_LATEST[registry[1]] });
    return answerTrends(intercepted);
  };
  const { context, page, errors } = await load(shared, '/', {
    storage: FIRST_RUN_DONE,
    replies: { get_snapshot: dashboardSnapshot(), is_window_visible: true, sponsor_api: sponsorReply([]), get_cli_versions: CLI_ROWS },
    statusFeeds: false,
    route,
    viewport: { width: 1180, height: 900 },
  });
  try {
    await page.waitForSelector('.soft-status-card[data-key="status-gemini"] .soft-status-version');
    const cards = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('.soft-status-card')].map((entry) => [
          entry.dataset.key,
          { version: entry.querySelector('.soft-status-version small')?.textContent ?? '', update: entry.querySelector('.soft-status-version .soft-chip')?.textContent ?? '', note: entry.querySelector('.soft-status-note')?.textContent ?? '' },
        ]),
      ),
    );
    assert.deepEqual(cards, {
      'status-codex': { version: 'CLI 0.46.0 · latest 0.47.0', update: 'Update available', note: '' },
      'status-claude': { version: 'CLI 2.0.14 · latest 2.0.14', update: '', note: 'Limits are shared across Claude apps.' },
      'status-gemini': { version: 'CLI not installed · latest 0.9.0', update: '', note: '' },
    });
    assert.equal(await text(page, '.soft-provider-card[data-key="soft-provider-claude"] .soft-provider-plan'), 'Max (20x)', 'the plan name of the catalogue');
    assert.ok((await callsNamed(page, 'get_cli_versions')).length >= 1);
    await page.locator('.soft-status-section').scrollIntoViewIfNeeded();
    await shot(page, 'overview-status-versions');

    await fire(page, 'open-provider-detail', 'codex');
    await page.waitForSelector('.provider-detail-cli');
    assert.equal(await text(page, '.provider-detail-cli .soft-caption'), 'CLI 0.46.0 · latest 0.47.0');
    assert.equal(await text(page, '.provider-detail-cli .provider-detail-cli-path'), '/usr/local/bin/codex');
    assert.equal(await text(page, '.provider-detail-cli .soft-chip'), 'Update available');
    await shot(page, 'provider-detail-cli');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('what the markup passes to the style sheet: destination colours, faded accounts, provider shapes in forced colours', async () => {
  const { context, page, errors } = await openDashboard();
  try {
    await goTo(page, 'usage/limits');
    await page.waitForSelector('.usage-account.muted');
    const limits = await page.evaluate(() => {
      const probe = document.createElement('i');
      probe.style.color = 'var(--module-limits)';
      document.querySelector('.soft-module-screen').append(probe);
      const limitsColour = getComputedStyle(probe).color;
      probe.remove();
      return {
        limitsColour,
        mark: getComputedStyle(document.querySelector('.soft-module-screen .soft-stat-tile > small'), '::before').backgroundColor,
        accounts: [...document.querySelectorAll('.usage-account')].map((account) => [account.classList.contains('muted'), getComputedStyle(account).opacity]),
      };
    });
    assert.equal(limits.mark, limits.limitsColour, "the summary tiles' mark in the destination's colour");
    assert.ok(limits.accounts.some(([muted, opacity]) => muted && opacity === '0.72'), 'an unavailable account is faded');
    assert.ok(limits.accounts.every(([muted, opacity]) => muted || opacity === '1'), 'the others are not');

    await page.emulateMedia({ forcedColors: 'active' });
    await goTo(page, 'overview');
    await page.waitForSelector('.soft-status-card[data-key="status-gemini"]');
    const shapes = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('.soft-status-card')].map((entry) => {
          const style = getComputedStyle(entry.querySelector('.soft-status-head .soft-dot'));
          return [entry.dataset.key.replace('status-', ''), [style.width, style.borderRadius, style.transform !== 'none']];
        }),
      ),
    );
    assert.deepEqual(shapes, { claude: ['8px', '0px', false], codex: ['8px', '50%', false], gemini: ['7px', '0px', true] }, 'round, square and diamond');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('the insights and trends empty states show the still cat, not a live canvas', async () => {
  const noTrends = (intercepted) =>
    intercepted.request().url() === 'https://norvel.app/api/trends'
      ? intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{"isPublic":false}' })
      : intercepted.abort();
  const { context, page, errors } = await openDashboard({ replies: { get_snapshot: null }, route: noTrends });
  try {
    for (const [route, card] of [['usage/insights', '.usage-insights-card'], ['usage/trends', '.trends-empty']]) {
      await goTo(page, route);
      await page.waitForSelector(`${card} .usage-mascot-sprite`);
      const still = await page.evaluate(async (selector) => {
        const picture = document.querySelector(`${selector} .usage-mascot-sprite`);
        const style = getComputedStyle(picture);
        const url = /url\("?([^")]+)"?\)/.exec(style.backgroundImage)?.[1] ?? '';
        const status = url ? (await fetch(url)).status : 0;
        return { box: [picture.offsetWidth, picture.offsetHeight], opacity: style.opacity, url, status, canvases: document.querySelectorAll(`${selector} canvas`).length };
      }, card);
      assert.deepEqual(still.box, [64, 64], route);
      assert.equal(still.opacity, '0.75', route);
      assert.match(still.url, /cat-walk-sprite-[\w-]+\.png$/, route);
      assert.equal(still.status, 200, `${route}: the sheet is served`);
      assert.equal(still.canvases, 0, `${route}: no canvas`);
    }
    await shot(page, 'trends-empty-still');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('limits: tiles, the grid keys, and a budget that saves or is refused', async () => {
  const { context, page, errors } = await openDashboard();
  try {
    await goTo(page, 'usage/limits');
    await page.waitForSelector('.usage-window-row');
    const tiles = await page.evaluate(() => [...document.querySelectorAll('.usage-stat-grid .soft-stat-tile strong')].map((tile) => tile.textContent));
    assert.deepEqual([tiles[0], tiles[2], tiles[3]], ['0%', '1 / 5', '1']);
    const selected = () => page.evaluate(() => document.querySelector('.usage-window-row.selected')?.dataset.row ?? '');
    const rows = await page.evaluate(() => [...document.querySelectorAll('.usage-window-row')].map((row) => row.dataset.row));
    await page.locator('[data-usage-limit-table]').focus();
    await page.keyboard.press('ArrowDown');
    await eventually(page, async () => (await selected()) === rows[0], 'the first row');
    await page.keyboard.press('ArrowDown');
    await eventually(page, async () => (await selected()) === rows[1], 'the second row');
    assert.equal(await page.evaluate(() => document.activeElement.matches('[data-usage-limit-table]')), true, 'the grid keeps the focus');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await eventually(page, async () => (await selected()) === rows[0], 'the top stays the top');
    await page.keyboard.press('Escape');
    await eventually(page, async () => (await selected()) === '', 'Escape clears');
    await page.keyboard.press('Enter');
    await eventually(page, async () => (await selected()) === rows[0], 'Enter takes the first row');
    await page.waitForSelector('.usage-limit-drawer');
    assert.equal(await page.evaluate(() => document.querySelector('.usage-window-row.selected').nextElementSibling?.matches('.usage-limit-drawer')), true, 'the drawer opens right under its row');
    // A click selects the row and keeps the focus on it.
    await page.click(`.usage-window-row[data-row="${rows[1]}"]`);
    await eventually(page, async () => (await selected()) === rows[1], 'the clicked row');
    await eventually(page, () => page.evaluate((row) => document.activeElement?.dataset.row === row, rows[1]), 'the focus on the clicked row');
    await page.click(`.usage-window-row[data-row="${rows[0]}"]`);
    await eventually(page, async () => (await selected()) === rows[0], 'the first row again');

    const provider = rows[0].split(':')[0];
    const save = async (value) => {
      await page.fill('.usage-budget-input', value);
      await page.click('[data-action="usage-budget-save"]');
    };
    await save('abc');
    await eventually(page, async () => (await text(page, '.toast')) === 'Enter an amount of 0 or more', 'the refusal');
    assert.equal(await page.evaluate((p) => localStorage.getItem(`norvel.budget.${p}`), provider), null);
    await save('$1,234.567');
    await eventually(page, async () => (await text(page, '.toast')) === 'Monthly budget saved', 'the saved toast');
    assert.equal(await page.evaluate((p) => localStorage.getItem(`norvel.budget.${p}`), provider), '1234.57');
    await save('-5');
    await eventually(page, async () => (await text(page, '.toast')) === 'Enter an amount of 0 or more', 'a negative amount is refused');
    assert.equal(await page.evaluate((p) => localStorage.getItem(`norvel.budget.${p}`), provider), '1234.57', 'and keeps the budget');
    await page.locator('.usage-limit-drawer').scrollIntoViewIfNeeded();
    await shot(page, 'limits-drawer');

    // The settings' budget fields (another screen places them) save and clear through the same rule.
    // Placed and pressed in one go: the page's next render takes away what it did not draw itself.
    const pressSettingsField = (value, button) =>
      page.evaluate(
        ([v, id]) => {
          document.querySelector('#settings-cap')?.remove();
          document.querySelector('.soft-module-content').insertAdjacentHTML(
            'beforeend',
            `<div id="settings-cap"><input class="settings-budget-input" data-provider="grok" value="${v}"><button id="cap" data-action="save-budget-cap" data-provider="grok">Save</button><button id="clear" data-action="clear-budget-cap" data-provider="grok">Clear</button></div>`,
          );
          document.getElementById(id).click();
        },
        [value, button],
      );
    await pressSettingsField('abc', 'cap');
    await eventually(page, async () => (await text(page, '.toast')) === 'Enter an amount of 0 or more', 'a refused cap');
    await pressSettingsField('20', 'cap');
    await eventually(page, () => page.evaluate(() => localStorage.getItem('norvel.budget.grok') === '20'), 'the cap saved');
    await pressSettingsField('', 'clear');
    await eventually(page, () => page.evaluate(() => localStorage.getItem('norvel.budget.grok') === null), 'the cap cleared');

    await page.click('.soft-segmented [data-value="stale"]');
    await eventually(page, async () => (await page.locator('.usage-window-row').count()) === 1, 'the stale Gemini row');
    assert.equal(await page.evaluate(() => document.querySelector('.usage-provider-card').dataset.provider), 'gemini');
    await page.click('.soft-segmented [data-value="unavailable"]');
    await eventually(page, async () => (await page.locator('.usage-window-row').count()) === 1, 'the signed-out account');
    assert.deepEqual(await page.evaluate(() => JSON.parse(JSON.stringify(document.querySelector('.usage-provider-card').dataset))), { provider: 'claude', key: 'limits-claude' });
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('reset credits: a redemption through the connector, and a refused one that keeps its credit', async () => {
  for (const outcome of ['redeemed', 'refused']) {
    const { context, page, errors } = await openDashboard(
      outcome === 'redeemed' ? { replies: { consume_codex_reset_credit: { limits: {} } } } : { failures: { consume_codex_reset_credit: 'credit_rejected' } },
    );
    try {
      await goTo(page, 'usage/limits');
      await page.click('[data-action="prepare-reset-credit"][data-credit="credit-1"]');
      await page.waitForSelector('.reset-credit-confirm');
      await clearCalls(page);
      await page.click('[data-action="consume-reset-credit"]');
      const [call] = await waitForCall(page, (c) => c.cmd === 'consume_codex_reset_credit', 'the redemption').then(() => callsNamed(page, 'consume_codex_reset_credit'));
      assert.equal(call.args.creditId, 'credit-1');
      assert.match(call.args.confirmation, /^[0-9a-f-]{36}$/);
      if (outcome === 'redeemed') {
        await eventually(page, async () => (await text(page, '.toast')) === 'Credit redeemed. Refreshing usage.', 'the toast');
        await waitForCall(page, (c) => c.cmd === 'get_snapshot', 'the snapshot read again');
        assert.equal(await page.locator('.reset-credit-confirm').count(), 0);
      } else {
        await eventually(page, async () => (await text(page, '.reset-credit-error')) === 'Could not redeem the credit. Refresh and check again.', 'the error');
        assert.equal(await page.locator('.reset-credit-confirm').count(), 1, 'the credit stays chosen');
        assert.doesNotMatch(await page.locator('.soft-module-content').textContent(), /credit_rejected/);
      }
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

test('insights: panels are added and hidden, and the choice survives a reload', async () => {
  const { context, page, errors } = await openDashboard();
  try {
    await goTo(page, 'usage/insights');
    const cards = () => page.evaluate(() => [...document.querySelectorAll('.usage-insights-grid > [data-key]')].map((entry) => entry.dataset.key));
    for (const panel of ['activity', 'tools', 'mcp', 'shell']) {
      await page.click('.usage-panel-picker > summary');
      await page.click(`[data-action="usage-insights-add-panel"][data-panel="${panel}"]`);
      await eventually(page, async () => (await cards()).includes(`insights-${panel}`), `the ${panel} panel`);
    }
    await page.click('.usage-panel-picker > summary');
    assert.equal(await text(page, '.usage-panel-menu'), 'All panels are shown');
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.dashboard.insightsPanels')), 'byProvider,modelMix,findings,activity,tools,mcp,shell');
    await page.click('.usage-panel-picker > summary');
    await shot(page, 'insights-panels');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.reload();
    await page.waitForSelector('.soft-dashboard-shell');
    await eventually(page, async () => (await routeOf(page)) === 'usage/insights', 'the insights after the reload');
    await eventually(page, async () => (await cards()).includes('insights-shell'), 'the panels after the reload');
    await page.click('[data-action="usage-insights-remove-panel"][data-panel="tools"]');
    await eventually(page, async () => !(await cards()).includes('insights-tools'), 'tools hidden');
    assert.match(await text(page, '.usage-stat-grid'), /Tokens.*Cost.*Cache hit/);
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});


test('trends: fetched from the maker\'s site, kept in the cache after a reload, and kept when a fetch fails', async () => {
  let status = 200;
  let delay = 0;
  const asked = [];
  const routeTrends = async (intercepted) => {
    const url = intercepted.request().url();
    if (url !== 'https://norvel.app/api/trends') return intercepted.abort();
    asked.push(url);
    if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
    return status === 200
      ? intercepted.fulfill({ status, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(TRENDS) })
      : intercepted.fulfill({ status, headers: { 'Access-Control-Allow-Origin': '*' }, body: 'down' });
  };
  const { context, page, errors } = await openDashboard({ route: routeTrends });
  try {
    await goTo(page, 'usage/trends');
    await page.waitForSelector('.trends-grid');
    assert.equal(asked.length, 1);
    const tiles = await page.evaluate(() => [...document.querySelectorAll('.usage-stat-grid .soft-stat-tile strong')].map((tile) => tile.textContent));
    assert.deepEqual(tiles, ['9.8B', '71%', 'claude-opus-4-7', 'Claude Code']);
    assert.equal(await text(page, '.trends-as-of'), '12/14 18:05 KST', 'the caption in Korea time whatever the zone');
    assert.match(await text(page, '[data-key="trends-distribution"]'), /Top 10% process 62%/);
    assert.ok(await page.evaluate(() => JSON.parse(localStorage.getItem('norvel.trends.payload.v1')).modelsTop.length === 2), 'the cache is written');
    await shot(page, 'trends');

    status = 503;
    await page.reload();
    await page.waitForSelector('.trends-grid');
    await eventually(page, () => asked.length === 2, 'the visit after the reload to fetch');
    await eventually(page, () => page.evaluate(() => !document.querySelector('[data-action="trends-refresh"]').disabled), 'the failed fetch to end');
    assert.equal(await page.locator('.trends-grid').count(), 1, 'the cached payload stays on screen');
    assert.equal(await page.locator('.trends-empty').count(), 0);
    delay = 600;
    await page.click('[data-action="trends-refresh"]');
    await page.evaluate(() => document.querySelector('[data-action="trends-refresh"]').click());
    await eventually(page, () => asked.length >= 3, 'the refresh');
    await eventually(page, () => page.evaluate(() => !document.querySelector('[data-action="trends-refresh"]').disabled), 'the refresh to end');
    assert.equal(asked.length, 3, 'two clicks while one runs make one request');
    await clearCalls(page);
    await page.click('[data-action="trends-open-web"]');
    const [open] = await waitForCall(page, (c) => c.cmd === 'open_external_url', 'the web trends').then(() => callsNamed(page, 'open_external_url'));
    assert.equal(open.args.url, 'https://norvel.app/trends');
    await assertClean(page, errors.filter((message) => !/503|Failed to load resource/.test(message)));
  } finally {
    await context.close();
  }
});

test('discover: the feed through fetch_discover, a search that keeps the focus, links opened by the native side, samples', async () => {
  const { context, page, errors } = await openDashboard();
  try {
    await fire(page, 'navigate-view', 'discover');
    await page.waitForSelector('.discover-card');
    const discoverCalls = await callsNamed(page, 'fetch_discover');
    // The news check asks the same feed for its own few items; this is the discover view's request.
    assert.deepEqual(discoverCalls.find((call) => call.args.limit !== 10)?.args, { path: 'news', period: 'week', lang: 'en', limit: 50 });
    const titles = () => page.evaluate(() => [...document.querySelectorAll('.discover-card h3')].map((title) => title.textContent));
    assert.deepEqual(await titles(), ['1. Agents ship a new CLI', '2. Model pricing drops', 'Video: prompt caching']);
    assert.equal(await text(page, '.discover-status .soft-chip'), '3 items');
    await shot(page, 'discover-news');
    await page.focus('[data-discover-search]');
    await page.keyboard.type('mcp');
    await eventually(page, async () => (await titles()).length === 1, 'the search');
    assert.equal(await page.evaluate(() => document.activeElement.matches('[data-discover-search]') && document.activeElement.selectionStart === 3), true, 'the field keeps the focus and the caret');
    await clearCalls(page);
    await page.click('[data-action="discover-open"]');
    const [open] = await waitForCall(page, (c) => c.cmd === 'open_external_url', 'the link').then(() => callsNamed(page, 'open_external_url'));
    assert.equal(open.args.url, 'https://example.com/one');
    await page.fill('[data-discover-search]', '');
    await page.click('[data-action="discover-period"][data-period="month"]');
    await waitForCall(page, (c) => c.cmd === 'fetch_discover' && c.args.period === 'month', 'the month feed');
    assert.equal(await page.evaluate(() => localStorage.getItem('norVel.discover.period')), 'month');

    await fire(page, 'navigate-view', 'popover');
    await page.click('[data-action="soft-discover"][data-mode="store"]');
    await waitForCall(page, (c) => c.cmd === 'fetch_discover' && c.args.path === 'store', 'the store feed');
    await page.waitForSelector('.discover-page[data-mode="store"] .discover-card');
    await shot(page, 'discover-store');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
  const samples = await openDashboard({ failures: { fetch_discover: 'discover http 503' } });
  try {
    await fire(samples.page, 'navigate-view', 'discover');
    await eventually(samples.page, async () => (await text(samples.page, '.discover-notice')) === "Couldn't load the live feed — showing local samples.", 'the samples');
    assert.equal(await samples.page.locator('.discover-card').count(), 2);
    await shot(samples.page, 'discover-samples');
    await assertClean(samples.page, samples.errors);
  } finally {
    await samples.context.close();
  }
});

test('discover: each list opens with its own search, not the words or section picked in the other', async () => {
  const { context, page, errors } = await openDashboard();
  try {
    await fire(page, 'navigate-view', 'popover');
    await page.click('[data-action="soft-discover"][data-mode="news"]');
    await page.waitForSelector('.discover-page[data-mode="news"] .discover-card');
    await page.fill('[data-discover-search]', 'korean');
    await eventually(page, async () => (await text(page, '.discover-status .soft-chip')) === '0 items', 'the search');
    await page.click('[data-action="discover-category"][data-category="Video"]');
    await page.click('.soft-aux-window [data-action="view"][data-view="popover"]');
    await page.click('[data-action="soft-discover"][data-mode="store"]');
    await page.waitForSelector('.discover-page[data-mode="store"]');
    assert.equal(await page.inputValue('[data-discover-search]'), '');
    await eventually(page, async () => (await text(page, '.discover-status .soft-chip')) === '3 items', 'every store item');
    assert.equal(await page.getAttribute('[data-action="discover-category"][data-category=""]', 'aria-pressed'), 'true');
    await shot(page, 'discover-store-own-search');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('sponsor banners: an impression after 500 ms on screen, a click that opens the banner\'s own link', async () => {
  const { context, page, errors } = await openDashboard({ replies: { sponsor_api: sponsorReply([banner()]) } });
  try {
    await page.waitForSelector('.sponsor-banner');
    const request = (await callsNamed(page, 'sponsor_api')).find((c) => c.args.path === '/v1/sponsor/banners');
    assert.match(request.args.query, /platform=linux/);
    assert.match(request.args.query, /app_version=26\.47\.5/);
    // A new presentation: hidden, the ledger emptied, shown again at a known time.
    await fire(page, 'main-window-visibility', false);
    const shownAt = await page.evaluate(() => {
      localStorage.removeItem('norvel.sponsorBanner.impressions');
      const at = Date.now();
      window.__NORVEL_STUB__.fire('main-window-visibility', true);
      return at;
    });
    const times = await eventually(page, () => page.evaluate(() => JSON.parse(localStorage.getItem('norvel.sponsorBanner.impressions') ?? '{}')['slot-1']), 'the impression');
    assert.equal(times.length, 1);
    assert.ok(times[0] - shownAt >= 500, `counted ${times[0] - shownAt} ms after the banner showed`);
    await page.waitForTimeout(600);
    assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('norvel.sponsorBanner.impressions'))['slot-1'])).length, 1, 'once per presentation');
    await page.evaluate(() => document.querySelector('.sponsor-banner').setAttribute('data-url', 'javascript:alert(1)'));
    await clearCalls(page);
    await page.click('.sponsor-banner');
    const [open] = await waitForCall(page, (c) => c.cmd === 'open_external_url', 'the banner link').then(() => callsNamed(page, 'open_external_url'));
    assert.equal(open.args.url, 'https://partner.example/go', 'the checked link of the banner, not the attribute');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
  for (const layout of ['homepage', 'wide', 'tile', 'strip', 'compact']) {
    const opened = await openDashboard({ replies: { sponsor_api: sponsorReply([banner({ layoutVariant: layout, id: `slot-${layout}`, imageURL: layout === 'tile' ? 'http://insecure.example/i.png' : undefined })]) } });
    try {
      await opened.page.waitForSelector(`.sponsor-banner-${layout}`);
      assert.equal(await opened.page.locator('.sponsor-banner img').count(), 0, 'an image over http is not loaded');
      await opened.page.locator('.sponsor-banner').screenshot({ path: path.join(shots, `banner-${layout}.png`) });
      await assertClean(opened.page, opened.errors);
    } finally {
      await opened.context.close();
    }
  }
});
