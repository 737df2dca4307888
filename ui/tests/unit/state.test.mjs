import assert from 'node:assert/strict';
import test from 'node:test';
import { createUiState, trayAnimationEnabled } from '../../main/spine/state.js';
import { migrateLegacyKeys } from '../../main/spine/storage.js';
import { normalizeMascot } from '../../main/spine/mascots.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const build = (entries, options = {}) => {
  const storage = new MemoryStorage(entries);
  migrateLegacyKeys(storage);
  return { state: createUiState({ storage, insideShell: true, now: new Date(2026, 4, 3, 12), ...options }), storage };
};

test('empty storage gives every default', () => {
  const { state, storage } = build({});
  assert.equal(state.view, 'popover');
  assert.equal(state.windowVisible, false);
  assert.equal(state.language, 'system');
  assert.equal(state.appearance, 'system');
  assert.equal(state.visualPack, 'classic');
  assert.equal(state.mascot, 'cuteCatOrange');
  assert.equal(state.dashboardTab, 'live');
  assert.deepEqual(state.dashboardRoute, { destination: 'overview', subview: null });
  assert.equal(state.overlayEnabled, true);
  assert.equal(state.overlayOpacity, 0.96);
  assert.equal(state.overlayScale, 1);
  assert.equal(state.overlayCustomX, null);
  assert.deepEqual(state.insightsPanels, ['byProvider', 'modelMix', 'findings']);
  assert.equal(state.historyRange, '30');
  assert.equal(state.reports.period, 'weekly');
  assert.equal(state.reports.endDate, '2026-05-03');
  assert.equal(state.selectedDrilldownProvider, 'codex');
  assert.deepEqual(state.notifications.quietHours, { enabled: false, startMinutes: 1320, endMinutes: 480 });
  assert.equal(state.telemetry.enabled, true);
  assert.equal(state.sponsorBannerEnabled, true);
  assert.equal(state.account.status, 'anonymous');
  assert.deepEqual(state.providerConnect.items.map((item) => item.id), ['claude', 'codex', 'grok']);
  assert.deepEqual(storage.entries(), {}, 'building the state writes nothing');
  // In a browser the window counts as visible when the document is.
  assert.equal(build({}, { insideShell: false, documentVisible: true }).state.windowVisible, true);
});

test('stored values are read, checked against their allowed sets and clamped', () => {
  const cases = [
    [{ 'norVel.overlay.opacity': '2' }, (s) => s.overlayOpacity, 1, 'opacity clamped'],
    [{ 'norVel.overlay.opacity': 'abc' }, (s) => s.overlayOpacity, 0.96, 'opacity not a number'],
    [{ 'norVel.overlay.opacity': '' }, (s) => s.overlayOpacity, 0.96, 'opacity empty'],
    [{ 'norVel.overlay.scale': '0.2' }, (s) => s.overlayScale, 0.75, 'scale clamped'],
    [{ 'norvel.notifications.quietHours.startMinutes': '1440' }, (s) => s.notifications.quietHours.startMinutes, 1320, 'start out of range'],
    [{ 'norvel.history.range': '14' }, (s) => s.historyRange, '30', 'unknown range'],
    [{ 'norvel.history.range': 'all' }, (s) => s.historyRange, 'all', 'known range'],
    [{ 'norvel.dashboard.insightsPanels': '' }, (s) => s.insightsPanels, ['byProvider', 'modelMix', 'findings'], 'empty panels'],
    [{ 'norvel.dashboard.insightsPanels': 'tools,nope,mcp' }, (s) => s.insightsPanels, ['tools', 'mcp'], 'unknown panel dropped'],
    [{ 'norvel.limits.displayModes': '{"codex":"used","claude":"sideways"}' }, (s) => s.limitsDisplayModes, { codex: 'used' }, 'display modes'],
    [{ 'norvel.appearance': 'sepia' }, (s) => s.appearance, 'system', 'unknown appearance'],
    [{ 'norvel.visualPack': 'cli' }, (s) => s.visualPack, 'cli', 'cli pack'],
    [{ 'norvel.visualPack': 'CLI' }, (s) => s.visualPack, 'classic', 'pack compared exactly'],
    [{ 'norVel.overlay.enabled': '0' }, (s) => s.overlayEnabled, false, 'overlay off'],
    [{ 'norVel.overlay.position': 'bottom' }, (s) => s.overlayPosition, 'bottom', 'overlay at the bottom'],
    [{ 'norVel.overlay.pinnedProviders': '["codex","claude"]' }, (s) => s.overlayPinnedProviders, ['codex', 'claude'], 'pinned providers'],
    [{ 'norVel.overlay.pinnedProviders': '[7,"claude",true]' }, (s) => s.overlayPinnedProviders, ['7', 'claude', 'true'], 'each pinned element read as text'],
    [{ 'norVel.overlay.pinnedProviders': '{"a":1}' }, (s) => s.overlayPinnedProviders, [], 'pins not a list'],
    [{ 'norVel.overlay.customX': '12', 'norVel.overlay.customY': '-40' }, (s) => [s.overlayCustomX, s.overlayCustomY], [12, -40], 'custom position'],
    [{ 'norvel.providers.hidden': 'grok,codex' }, (s) => [...s.providerHidden], ['grok', 'codex'], 'hidden providers'],
    [{ 'norvel.providers.aliases': '{"codex":"  Work ","claude":"  "}' }, (s) => ({ ...s.providerAliases, prototype: Object.getPrototypeOf(s.providerAliases) }), { codex: 'Work', prototype: null }, 'aliases trimmed, in a map without prototype'],
    [{ 'norvel.budget.codex': '12.5', 'norvel.budget.claude': '-1', 'norvel.budget.grok': 'x', 'norvel.budget.': '3', 'norvel.budget.__proto__': '4' }, (s) => Object.entries(s.budgets).sort(), [['__proto__', 4], ['codex', 12.5]], 'budgets, by any id'],
    [{ 'norvel.reports.endDate': '2026-01-31' }, (s) => s.reports.endDate, '2026-01-31', 'report end date'],
    [{ 'norvel.reports.endDate': 'soon' }, (s) => s.reports.endDate, '2026-05-03', 'invalid end date means today'],
    [{ 'norVel.mascotStyle': 'taxiHorse' }, (s) => s.mascot, 'horse', 'legacy pet'],
    [{ 'norVel.mascotStyle': 'unicorn' }, (s) => s.mascot, 'cuteCatOrange', 'unknown pet'],
    [{ 'norvel.dashboard.selectedTab': 'reports' }, (s) => s.dashboardRoute, { destination: 'history', subview: 'reports' }, 'stored tab'],
    [{ 'norvel.dashboard.selectedTab': 'usage', 'norvel.dashboard.subview.usage': 'trends' }, (s) => s.dashboardRoute, { destination: 'overview', subview: null }, 'destination id is not a stored tab'],
    [{ 'norvel.telemetry.optedIn': 'false' }, (s) => s.telemetry.enabled, false, 'telemetry off'],
    [{ 'norVel.telemetry.enabled': 'true' }, (s) => s.telemetry.enabled, true, 'legacy telemetry flag'],
    [{ 'norvel.notifications.news': '0' }, (s) => [s.notifications.categories.news, s.newsNotificationsEnabled], [false, false], 'news switch'],
    [{ 'norvel.notifications.inbox.records.v1': '[{"id":"a","title":"T"},{"id":"b"},{"title":"c"}]' }, (s) => s.notifications.inbox.map((r) => [r.id, r.category, r.state, r.source]), [['a', 'general', 'delivered', 'local']], 'inbox records'],
  ];
  for (const [entries, read, expected, why] of cases) assert.deepEqual(read(build(entries).state), expected, why);
});

test('legacy keys reach the state through the migration', () => {
  const { state, storage } = build({ 'norVel.language': 'ja', 'norvel.appearance': 'dark', 'norVel.appearance': 'light' });
  assert.equal(state.language, 'ja');
  assert.equal(storage.getItem('norVel.language'), null);
  assert.equal(state.appearance, 'dark', 'the current key wins');
  assert.equal(storage.getItem('norVel.appearance'), 'light', 'the legacy key stays until the next write');
});

test('the dashboard tab falls back to the legacy key and moves it', () => {
  const { state, storage } = build({ 'norvel.dashboard.selectedTab': 'bogus', 'norVel.dashboard.tab': 'pins' });
  assert.equal(state.dashboardTab, 'pins');
  assert.equal(storage.getItem('norvel.dashboard.selectedTab'), 'pins');
  assert.equal(storage.getItem('norVel.dashboard.tab'), null);
});

test('a stored signed-in preview without a refresh token is not kept inside the shell', () => {
  const stored = JSON.stringify({ status: 'signedIn', email: 'A@Example.com', hasRefreshToken: false, preview: true });
  assert.deepEqual(
    [build({ 'norVel.account.state': stored }).state.account.status, build({ 'norVel.account.state': stored }).state.account.email],
    ['anonymous', 'a@example.com'],
  );
  assert.equal(build({ 'norVel.account.state': stored }, { insideShell: false }).state.account.status, 'signedIn');
  assert.equal(build({ 'norVel.account.state': '{oops' }).state.account.status, 'anonymous');
});

test('pets: catalogue ids stay, legacy ids map, anything else is the orange cat', () => {
  const cases = [['otter', 'otter'], ['cat', 'cuteCatOrange'], ['taxiHorse', 'horse'], ['littleGhost', 'cuteCatOrange'], ['', 'cuteCatOrange'], [null, 'cuteCatOrange'], ['toString', 'cuteCatOrange']];
  for (const [id, expected] of cases) assert.equal(normalizeMascot(id), expected, String(id));
});

test('the tray animation is on unless stored as "0"; a failing storage means on', () => {
  assert.equal(trayAnimationEnabled(new MemoryStorage({ 'norvel.tray.animate': '0' })), false);
  assert.equal(trayAnimationEnabled(new MemoryStorage({ 'norvel.tray.animate': 'no' })), true);
  const failing = new MemoryStorage();
  failing.failing = true;
  assert.equal(trayAnimationEnabled(failing), true);
});
