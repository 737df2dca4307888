// The popover and the per-snapshot pipeline in Chromium against the stub bridge: the popover drawn
// from fixture snapshots (several providers, stale, watcher error, fallback scan), the pipeline's
// steps on "snapshot-updated", a failing step that leaves the snapshot in place, and the
// one-time connector onboarding.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { DRAWING_NAMES, hostile, HOSTILE_TEXTS } from '../unit/support/hostile.mjs';
import { EVERY_PIN_UNLOCKED, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';
import { RELEASE_LIST_URL } from './support/site.mjs';

const shared = useSite();

const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en' };
const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));

// The fixture as the connector would send it now: made a moment ago, its daily counts moved to
// the last three local days.
function freshSnapshot(changes = {}) {
  const snapshot = structuredClone(fixture);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date(Date.now() - 30_000).toISOString();
  const day = (back) => {
    const date = new Date();
    date.setDate(date.getDate() - back);
    return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
  };
  for (const provider of Object.values(snapshot.providers)) {
    const daily = provider.dailyTokens;
    if (!daily) continue;
    const values = Object.values(daily);
    provider.dailyTokens = Object.fromEntries(values.map((value, index) => [day(values.length - 1 - index), value]));
    provider.tokens = { ...provider.tokens, today: values.at(-1) };
  }
  return Object.assign(snapshot, changes);
}

const FALLBACK = {
  schemaVersion: 4,
  source: 'windows-process-scan',
  capabilities: ['windows.processFallback'],
  generatedAt: new Date().toISOString(),
  activity: { status: 'ok', processCount: 2, motionStage: 'walking', countsByProvider: { codex: 1, claude: 1 }, processes: [] },
  providers: {},
};

// Opens the main page in the popover with `snapshot` as the native side's copy.
async function openPopover(snapshot, options = {}) {
  const opened = await load(shared, '/', {
    storage: FIRST_RUN_DONE,
    replies: { get_snapshot: snapshot, is_window_visible: true },
    viewport: { width: 460, height: 900 },
    ...options,
  });
  await opened.page.waitForSelector('#app > .window-root');
  await fire(opened.page, 'navigate-view', 'popover');
  await opened.page.waitForSelector('.popover-panel');
  return opened;
}

const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const count = (page, selector) => page.evaluate((s) => document.querySelectorAll(s).length, selector);

test('several providers: chip, today card, provider cards with account tiles, footer', async () => {
  const { context, page, errors } = await openPopover(freshSnapshot());
  try {
    await page.waitForSelector('.soft-provider-card');
    assert.equal(await text(page, '.soft-status-chip'), 'Busy · 4 processes');
    assert.equal(await page.evaluate(() => document.querySelector('.soft-status-chip').className), 'soft-status-chip is-active');
    assert.equal(await text(page, '.soft-overview-figure'), '1.9M', 'today over the three providers');
    assert.equal(await count(page, '.soft-chart-day'), 7);
    assert.equal(await count(page, '.soft-chart-day.today'), 1);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.soft-provider-card')].map((card) => card.dataset.key)),
      ['soft-provider-claude', 'soft-provider-codex', 'soft-provider-gemini'],
    );
    assert.equal(await count(page, '.soft-provider-card[data-key="soft-provider-codex"] .soft-account-tile'), 2);
    assert.match(await text(page, '.soft-provider-card[data-key="soft-provider-codex"] .soft-provider-meta'), /^running 2 · today 632K$/);
    assert.equal(await count(page, '.soft-popover-empty'), 0);
    // The concentric rings turn each arc to start at the top themselves: their picture is not
    // turned again by the ring gauge's rule.
    assert.deepEqual(await page.evaluate(() => [...new Set([...document.querySelectorAll('.soft-concentric svg')].map((svg) => getComputedStyle(svg).transform))]), ['none']);
    assert.match(await text(page, '.soft-checked'), /^Checked 0 min ago · connector OK$/);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.soft-discover-row button')].map((b) => [b.dataset.action, b.dataset.mode ?? '', b.textContent])),
      [['soft-discover', 'news', 'AI News'], ['soft-discover', 'store', 'Agent Store'], ['soft-whats-new', '', "What's new"]],
    );
    // The window is fitted to the content.
    const calls = await waitForCall(page, (c) => c.cmd === 'set_popover_content_height', 'a height report');
    const height = calls.filter((c) => c.cmd === 'set_popover_content_height').at(-1).args.height;
    const measured = await page.evaluate(() => {
      const panel = document.querySelector('.popover-panel');
      return Math.ceil(panel.querySelector('.soft-popover-header').offsetHeight + panel.querySelector('.soft-popover-body').offsetHeight + panel.querySelector('.soft-popover-footer').offsetHeight + 2);
    });
    assert.ok(Math.abs(height - measured) < 2, `${height} ~ ${measured}`);
    const shot = path.join(os.tmpdir(), 'norvel-popover.png');
    await page.screenshot({ path: shot, fullPage: true });
    assert.deepEqual(errors, []);
    assert.deepEqual((await stubRecord(page)).violations, []);
  } finally {
    await context.close();
  }
});

test('stale, watcher error and fallback scan', async () => {
  const stale = await openPopover(freshSnapshot({ generatedAt: new Date(Date.now() - 12 * 60_000).toISOString() }));
  try {
    await stale.page.waitForSelector('.soft-provider-card');
    assert.equal(await text(stale.page, '.soft-status-chip'), 'Waiting for connector');
    assert.match(await text(stale.page, '.soft-checked'), /^Checked 12 min ago/, 'the footer still tells the age');
    assert.ok((await count(stale.page, '.soft-account-tile.is-stale')) === 0, 'instance limits are not stale themselves');
    assert.deepEqual(stale.errors, []);
  } finally {
    await stale.context.close();
  }
  const failing = await openPopover(freshSnapshot({ activity: { ...fixture.activity, status: 'error' } }));
  try {
    await failing.page.waitForSelector('.soft-provider-card');
    assert.equal(await failing.page.evaluate(() => document.querySelector('.soft-status-chip').className), 'soft-status-chip is-waiting');
    assert.equal(await count(failing.page, '.soft-popover-empty'), 0, 'cards, so no empty state');
  } finally {
    await failing.context.close();
  }
  const scan = await openPopover(FALLBACK);
  try {
    // Only the process scan answers: the popover waits for the connector, it is not "Working".
    await scan.page.waitForSelector('.soft-provider-card');
    assert.equal(await text(scan.page, '.soft-status-chip'), 'Waiting for connector', 'the fallback status');
    assert.equal(await text(scan.page, '.soft-provider-card .soft-provider-empty'), 'No account limits reported yet', 'a card without accounts says so');
    assert.deepEqual(
      await scan.page.evaluate(() => [...document.querySelectorAll('.soft-provider-card')].map((card) => card.dataset.key)),
      ['soft-provider-claude', 'soft-provider-codex'],
      'running agents get their cards',
    );
    assert.equal(await count(scan.page, '.soft-account-tile'), 0);
    assert.equal(await text(scan.page, '.soft-overview-figure'), '0');
    assert.equal(await text(scan.page, '.soft-checked'), 'Waiting for connector', 'a process scan does not say the connector is fine');
  } finally {
    await scan.context.close();
  }
  const none = await openPopover(null);
  try {
    await none.page.waitForSelector('.soft-popover-empty');
    assert.equal(await text(none.page, '.soft-status-chip'), 'Waiting for connector');
    assert.equal(await text(none.page, '.soft-popover-empty strong'), 'Waiting for connector');
    assert.equal(await text(none.page, '.soft-checked'), 'Waiting for connector');
    assert.equal(await count(none.page, '.soft-chart-day'), 0);
    assert.deepEqual(none.errors, []);
  } finally {
    await none.context.close();
  }
});

test('"snapshot-updated" runs the pipeline: history, models, stage, render', async () => {
  const { context, page, errors } = await openPopover(null);
  try {
    await page.waitForSelector('.soft-popover-empty');
    const snapshot = freshSnapshot();
    await fire(page, 'snapshot-updated', snapshot);
    await page.waitForSelector('.soft-provider-card');
    const stored = await page.evaluate(() => ({
      history: JSON.parse(localStorage.getItem('norvel.dailyUsageHistory.v2')),
      seeded: localStorage.getItem('norvel.models.seeded'),
      firstSeen: Object.keys(JSON.parse(localStorage.getItem('norvel.models.firstSeen')) ?? {}).sort(),
      stage: document.querySelector('.brand-mascot').dataset.spriteStage,
    }));
    const today = Object.keys(snapshot.providers.claude.dailyTokens).at(-1);
    assert.equal(stored.history.days[today].claude.tokens, 1_177_436);
    assert.equal(stored.seeded, '1');
    assert.deepEqual(stored.firstSeen, ['claude-sonnet-4-5', 'gpt-5', 'gpt-5-codex']);
    assert.equal(stored.stage, 'running');
    // A repeated instance id is dropped before anything reads the snapshot.
    const repeated = freshSnapshot({ providerInstances: [...snapshot.providerInstances, { ...snapshot.providerInstances[0] }] });
    // The event is handled, and the page drawn, before fire returns.
    await fire(page, 'snapshot-updated', repeated);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.soft-provider-card[data-key="soft-provider-codex"] .soft-account-tile').length), 2);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a failing step is reported and neither drops the snapshot nor stops the later steps', async () => {
  const { context, page, errors } = await openPopover(null);
  try {
    await page.waitForSelector('.soft-popover-empty');
    await page.evaluate(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function guarded(key, value) {
        if (key === 'norvel.dailyUsageHistory.v2') throw new DOMException('full', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };
    });
    await fire(page, 'snapshot-updated', freshSnapshot());
    await page.waitForSelector('.soft-provider-card');
    await eventually(page, async () => errors.some((e) => /QuotaExceededError|full/.test(e)), 'the failure to be reported');
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.models.seeded')), '1', 'model discovery ran after the failed history step');
    // The refresh path keeps its snapshot too.
    await page.click('.soft-status-line [data-action="refresh"]');
    // The native copy (null) replaces it: a read, not a failure.
    await eventually(page, async () => (await count(page, '.soft-provider-card')) === 0, 'the refreshed (empty) snapshot');
  } finally {
    await context.close();
  }
});

test('the setup view opens by itself once, for the first snapshot without a current connector', async () => {
  const { context, page } = await openPopover(null);
  try {
    await page.waitForSelector('.soft-popover-empty');
    assert.equal(await page.evaluate(() => localStorage.getItem('didAutoShowConnectorOnboarding')), null, '"no snapshot yet" decides nothing');
    await fire(page, 'snapshot-updated', FALLBACK);
    await waitForCall(page, (c) => c.cmd === 'show_window' && c.args.view === 'setup', 'the setup window');
    await page.waitForSelector('.window-root.view-setup');
    assert.equal(await page.evaluate(() => localStorage.getItem('didAutoShowConnectorOnboarding')), '1');
  } finally {
    await context.close();
  }
  const again = await openPopover(null, { storage: { ...FIRST_RUN_DONE, didAutoShowConnectorOnboarding: '1' } });
  try {
    await fire(again.page, 'snapshot-updated', FALLBACK);
    await again.page.waitForTimeout(200);
    assert.equal(await again.page.evaluate(() => document.querySelector('#app > .window-root').className), 'window-root view-popover');
  } finally {
    await again.context.close();
  }
});

test('popover actions: settings, dashboard, discover and what\'s new ask for the app window', async () => {
  const { context, page } = await openPopover(freshSnapshot());
  try {
    await page.click('.soft-discover-row [data-mode="store"]');
    await page.waitForSelector('.window-root.view-discover');
    assert.equal(await page.evaluate(() => localStorage.getItem('norVel.discover.mode')), 'store');
    const modes = (await stubRecord(page)).calls.filter((c) => c.cmd === 'set_window_mode').map((c) => c.args.view);
    assert.equal(modes.at(-1), 'app');
    await fire(page, 'navigate-view', 'popover');
    await page.click('[data-action="soft-open-dashboard"]');
    await page.waitForSelector('.soft-dashboard-shell[data-route="providers"]');
    await fire(page, 'navigate-view', 'popover');
    await page.click('.soft-popover-header [data-action="view"][data-view="settings"]');
    await page.waitForSelector('.soft-dashboard-shell[data-route="settings"]');
  } finally {
    await context.close();
  }
});

test('hostile connector texts stay text: no element, action or image joins the popover or the dashboard', async () => {
  // No unlock toast takes the failure notice's place.
  const { context, page, errors, outside } = await openPopover(hostile(freshSnapshot(), { keep: DRAWING_NAMES }), { storage: { ...FIRST_RUN_DONE, ...EVERY_PIN_UNLOCKED } });
  try {
    await page.waitForSelector('.soft-provider-card .soft-account-tile');
    await fire(page, 'connector-install-status', { state: 'failed', message: HOSTILE_TEXTS[1] });
    const injected = (frame) =>
      page.evaluate((selector) => {
        const app = document.getElementById('app');
        return {
          quits: [...app.querySelectorAll('[data-action="quit"]')].filter((element) => !element.closest(selector)).map((element) => element.outerHTML),
          elements: [...app.querySelectorAll('i[data-action], img, [onerror], [onmouseover]')]
            .filter((element) => !(element instanceof HTMLImageElement && element.src.startsWith(`${location.origin}/assets/`)))
            .map((element) => element.outerHTML),
          shown: app.textContent.includes('<img src=x>'),
        };
      }, frame);
    assert.deepEqual(await injected('.soft-popover-header'), { quits: [], elements: [], shown: true });
    await fire(page, 'navigate-view', 'dashboard');
    await page.waitForSelector('.soft-dashboard-shell');
    const dashboard = await injected('.soft-detail-footer');
    assert.deepEqual([dashboard.quits, dashboard.elements], [[], []]);
    assert.deepEqual((await stubRecord(page)).violations, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside.filter((url) => url !== RELEASE_LIST_URL), []);
  } finally {
    await context.close();
  }
});
