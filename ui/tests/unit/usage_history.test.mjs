import assert from 'node:assert/strict';
import test from 'node:test';
import {
  DAILY_HISTORY_KEY,
  DAILY_HISTORY_V1_KEY,
  dailyUsageRows,
  HOURLY_USAGE_KEY,
  LEGACY_DAILY_HISTORY_KEY,
  loadUsageHistoryStores,
  normalizeDailyHistory,
  normalizeHourlyUsage,
  normalizeProjectDaily,
  PROJECT_DAILY_KEY,
  PROJECT_DAYS_KEY,
  recordUsageHistory,
  updateQuotaTracker,
} from '../../main/usage/history-store.js';
import { providerDescriptors } from '../../main/usage/catalogue.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const freshState = (stores) => ({
  ...stores,
  pins: { projectDays: stores.projectDays, quotaTracker: { dayKey: '', windows: {}, pendingResetEvents: [], exhaustionMarkers: [], exhaustionCount: 0 }, lastLivePassAt: 0 },
});

function setup(entries = {}) {
  const storage = new MemoryStorage(entries);
  const state = freshState(loadUsageHistoryStores(storage));
  let passes = 0;
  const record = (snapshot, now, visibleIds = Object.keys(snapshot.providers ?? {})) =>
    recordUsageHistory(state, snapshot, { storage, now, visibleIds, runPinPass: () => (passes += 1) });
  return { storage, state, record, passes: () => passes };
}

const at = (day, hour, minute = 0) => new Date(2026, 11, day, hour, minute);
const stored = (storage, key) => JSON.parse(storage.getItem(key));

test("today's counter: the day keeps its maximum and the baseline the absolute counter", () => {
  const { state, storage, record } = setup();
  record({ providers: { codex: { tokens: { today: 500, totalTokens: 10_000 } } } }, at(14, 9));
  assert.deepEqual(state.history['2026-12-14'].codex, { tokens: 500 });
  assert.deepEqual(state.historyBaselines.codex, { dayKey: '2026-12-14', absoluteTokens: 10_000 });
  record({ providers: { codex: { tokens: { today: 300, totalTokens: 10_200 } } } }, at(14, 10));
  assert.equal(state.history['2026-12-14'].codex.tokens, 500, 'a lower today never lowers the day');
  assert.deepEqual(stored(storage, DAILY_HISTORY_KEY).days['2026-12-14'].codex, { tokens: 500 });
});

test('a total counter alone: baseline first, growth later, a drop adds nothing; a new day starts over', () => {
  const { state, record } = setup();
  const snap = (total) => ({ providers: { claude: { tokens: { totalTokens: total } } } });
  record(snap(10_000), at(14, 9));
  assert.equal(state.history['2026-12-14'], undefined, 'the first observation only sets the baseline');
  record(snap(10_400), at(14, 10));
  assert.equal(state.history['2026-12-14'].claude.tokens, 400);
  record(snap(2_000), at(14, 11));
  assert.equal(state.history['2026-12-14'].claude.tokens, 400);
  assert.equal(state.historyBaselines.claude.absoluteTokens, 2_000);
  record(snap(2_500), at(14, 12));
  assert.equal(state.history['2026-12-14'].claude.tokens, 900);
  record(snap(3_000), at(15, 1));
  assert.equal(state.history['2026-12-15'], undefined, "yesterday's baseline does not count for today");
  record(snap(3_100), at(15, 2));
  assert.equal(state.history['2026-12-15'].claude.tokens, 100);
  assert.equal(state.history['2026-12-14'].claude.tokens, 900, 'earlier days stay');
});

test('daily maps fill their days by maximum and never lower a stored day', () => {
  const { state, record } = setup({ [DAILY_HISTORY_KEY]: JSON.stringify({ days: { '2026-12-10': { gemini: { tokens: 900 } } } }) });
  const daily = { '2026-12-08': 100, '2026-12-09': 200, '2026-12-10': 300, 'not-a-day': 5, '2026-12-14': 50 };
  record({ providers: { gemini: { daily_tokens: daily, tokens: { totalTokens: 99_999 } } } }, at(14, 9));
  assert.equal(state.history['2026-12-08'].gemini.tokens, 100);
  assert.equal(state.history['2026-12-10'].gemini.tokens, 900);
  assert.equal(state.history['not-a-day'], undefined);
  assert.equal(state.historyBaselines.gemini, undefined, 'a provider with daily entries sets no total baseline');
});

test("hidden providers are not recorded; today's connector costs raise the estimate", () => {
  const { state, record } = setup();
  const snapshot = {
    capabilities: ['insights.periods'],
    insightsByPeriod: { today: { status: 'ok', insights: { providers: [{ kind: 'codex', estimated_cost_usd: 1.25 }, { provider: 'kimi', costUSD: 0.4 }, { id: 'codex', cost_usd: 0.5 }] } } },
    providers: { codex: { tokens: { today: 10 } }, claude: { tokens: { today: 20 } } },
  };
  record(snapshot, at(14, 9), ['codex']);
  assert.deepEqual(state.history['2026-12-14'], { codex: { tokens: 10, estUSD: 1.25 }, kimi: { tokens: 0, estUSD: 0.4 } });
  const noCapability = setup();
  noCapability.record({ ...snapshot, capabilities: [] }, at(14, 9), ['codex']);
  assert.deepEqual(noCapability.state.history['2026-12-14'], { codex: { tokens: 10 } });
});

test('hourly usage: growth of the today counter lands in the current hour', () => {
  const { state, storage, record } = setup();
  const snap = (today) => ({ providers: { codex: { tokens: { today } } } });
  record(snap(100), at(14, 7, 5));
  assert.deepEqual(state.hourlyUsage.days, {}, 'nothing is attributed to the first snapshot');
  record(snap(160), at(14, 7, 40));
  record(snap(200), at(14, 8, 1));
  record(snap(150), at(14, 8, 30));
  assert.deepEqual(state.hourlyUsage.days['2026-12-14'], { '07': { codex: 60 }, '08': { codex: 40 } });
  record(snap(170), at(15, 0, 10));
  assert.equal(state.hourlyUsage.days['2026-12-15'], undefined, 'between midnight and the first snapshot of a day nothing counts');
  assert.deepEqual(stored(storage, HOURLY_USAGE_KEY).lastTodayByProvider, { codex: 170 });
});

test('hourly maps: stamps merge by maximum; a stamp without the T is ignored; 30 days are kept', () => {
  const { state, record } = setup({
    [HOURLY_USAGE_KEY]: JSON.stringify({ days: { '2026-11-10': { 3: { codex: 5 } }, '2026-11-20': { '07:00': { codex: 9 } } }, lastDayKey: '2026-12-14' }),
  });
  assert.deepEqual(state.hourlyUsage.days['2026-11-20'], { '07': { codex: 9 } }, 'an hour key reads from its leading digits');
  const hourly = { '2026-12-12T07:15:00': 40, '2026-12-12 08:15:00': 99, '2026-12-12T25:00': 1, '2026-12-13T23:59': 7 };
  record({ providers: { codex: { hourly_tokens: hourly, tokens: { today: 12 } } } }, at(14, 9));
  assert.deepEqual(state.hourlyUsage.days['2026-12-12'], { '07': { codex: 40 } });
  assert.deepEqual(state.hourlyUsage.days['2026-12-13'], { 23: { codex: 7 } });
  assert.equal(state.hourlyUsage.days['2026-11-10'], undefined, 'older than 30 days');
  assert.ok(state.hourlyUsage.days['2026-11-20'], 'within 30 days');
  assert.equal(state.hourlyUsage.lastTodayByProvider.codex, 12);
});

test('project daily usage keeps the larger total and 365 days', () => {
  const { state, storage, record } = setup({
    [PROJECT_DAILY_KEY]: JSON.stringify({
      '2026-12-13': { 'C:\\app': { total: 9_000, providers: { codex: { tokens: 9_000 } } } },
      '2025-12-01': { old: { total: 1, providers: {} } },
    }),
  });
  record(
    {
      providers: {},
      projects_daily_cost: {
        '2026-12-13': { 'C:\\app': { totalTokens: 8_000 }, 'C:\\new': { providers: { claude: { total_tokens: 30, est_cost_usd: 0.2, top_model: 'opus' } } } },
      },
    },
    at(14, 9),
  );
  assert.equal(state.projectDaily.days['2026-12-13']['C:\\app'].total, 9_000);
  assert.deepEqual(state.projectDaily.days['2026-12-13']['C:\\new'], { total: 30, providers: { claude: { tokens: 30, estCostUSD: 0.2, topModel: 'opus' } } });
  assert.equal(state.projectDaily.days['2025-12-01'], undefined);
  assert.ok(stored(storage, PROJECT_DAILY_KEY).days['2026-12-13']['C:\\new']);
});

test('project active days for the pins', () => {
  const { state, storage, record } = setup({ [PROJECT_DAYS_KEY]: JSON.stringify({ 'C:\\old': ['2026-01-01'], 'C:\\app': ['2026-12-01', 'junk'] }) });
  record(
    {
      providers: {
        hiddenToo: { projects: [{ path: 'c:/app/', tokens: 5, lastActive: '2026-12-14T08:00:00Z' }, { path: 'c:/zero', tokens: 0, lastActive: '2026-12-14' }] },
        codex: { projects: { items: [{ name: 'notes', totalTokens: 1, updated_at: '2026-12-13' }] } },
      },
    },
    at(14, 9),
    [],
  );
  assert.deepEqual(stored(storage, PROJECT_DAYS_KEY), { 'C:\\app': ['2026-12-01', '2026-12-14'], notes: ['2026-12-13'] });
  assert.ok(state.pins.projectDays['C:\\app'] instanceof Set);
});

test('malformed stored data reads as empty stores, entry by entry', () => {
  const { state } = setup({
    [DAILY_HISTORY_KEY]: '{not json',
    [DAILY_HISTORY_V1_KEY]: JSON.stringify({ '2026-12-01': { codex: 5, claude: { totalTokens: 'x' }, gemini: { value: '7', usd: 0.5 } }, bad: { codex: 1 } }),
    [HOURLY_USAGE_KEY]: '[1,2]',
    [PROJECT_DAILY_KEY]: 'null',
  });
  assert.deepEqual(state.history, { '2026-12-01': { codex: { tokens: 5 }, gemini: { tokens: 7, estUSD: 0.5 } } });
  assert.deepEqual(state.hourlyUsage, { days: {}, lastTodayByProvider: {}, lastDayKey: '' });
  assert.deepEqual(state.projectDaily, { days: {} });
  assert.deepEqual(normalizeDailyHistory({ days: { '2026-12-01': { codex: { tokens: 0, estUSD: 2 } } }, baselines: { codex: { dayKey: 'x', absoluteTokens: 4 }, claude: { dayKey: '2026-12-01', absoluteTokens: 0 } } }), {
    days: { '2026-12-01': { codex: { tokens: 0, estUSD: 2 } } },
    baselines: {},
  });
  assert.deepEqual(normalizeHourlyUsage({ days: { '2026-12-01': { 24: { codex: 1 }, x: { codex: 1 } } } }).days, {});
  assert.deepEqual(normalizeProjectDaily({ days: { '2026-12-01': { p: { providers: { codex: { tokens: 2 }, claude: { tokens: 0 } } } } } }).days, {
    '2026-12-01': { p: { total: 2, providers: { codex: { tokens: 2 } } } },
  });
});

test('the daily history moves from older keys; saving leaves v1 but removes the legacy key', () => {
  const legacy = { days: { '2026-12-01': { codex: { tokens: 3 } } }, baselines: { codex: { dayKey: '2026-12-01', absoluteTokens: 30 } } };
  const { storage, state, record } = setup({ [LEGACY_DAILY_HISTORY_KEY]: JSON.stringify(legacy), [DAILY_HISTORY_V1_KEY]: '{}' });
  assert.deepEqual(state.history, legacy.days);
  assert.deepEqual(stored(storage, DAILY_HISTORY_KEY), legacy, 'moved to the current key');
  assert.equal(storage.getItem(LEGACY_DAILY_HISTORY_KEY), null);
  record({ providers: { codex: { tokens: { today: 4 } } } }, at(14, 9));
  assert.equal(storage.getItem(DAILY_HISTORY_V1_KEY), '{}', 'v1 is never written or removed');
});

test('the quota tracker counts exhaustion and resets', () => {
  const tracker = { dayKey: '', windows: {}, pendingResetEvents: [], exhaustionMarkers: [], exhaustionCount: 0 };
  const snap = (short, weekly, quota) => ({
    providers: { claude: { limits: { shortUsedPercent: short, weekly_used_percent: weekly, quotas: [{ id: 'five_hour', usedPercent: quota, resetAt: 1_765_712_400 }, { label: 'Opus', used_percent: 5 }] } } },
  });
  updateQuotaTracker(tracker, snap(100, 85, 100), at(14, 9, 0));
  updateQuotaTracker(tracker, snap(100, 85, 100), at(14, 9, 30));
  assert.deepEqual(tracker.exhaustionMarkers, [`claude.short.${Math.floor(at(14, 9).getTime() / 3_600_000)}`, 'claude.five_hour.1765712400']);
  updateQuotaTracker(tracker, snap(100, 5, 100), at(14, 10, 1));
  assert.equal(tracker.exhaustionCount, 3, 'without a reset time the short window counts once per clock hour');
  assert.deepEqual(tracker.pendingResetEvents.map((e) => [e.windowKey, e.peakUsedPercent]), [['claude.weekly', 85]]);
  assert.equal(tracker.windows['claude.weekly'].peakUsedPercent, 5);
  assert.ok(tracker.windows['claude.Opus']);
  updateQuotaTracker(tracker, snap(0, 5, 0), at(15, 0, 1));
  assert.equal(tracker.exhaustionCount, 0, 'a new day clears the counts');
  assert.equal(tracker.pendingResetEvents.length, 3, 'pending events stay until the pins take them');
});

test('the pin live pass runs at most once a minute unless a reset is pending', () => {
  const { state, record, passes } = setup();
  const snap = (weekly) => ({ providers: { codex: { limits: { weeklyUsedPercent: weekly } } } });
  record(snap(85), at(14, 9, 0));
  record(snap(86), at(14, 9, 0));
  assert.equal(passes(), 1);
  record(snap(5), at(14, 9, 0));
  assert.equal(passes(), 2, 'a reset event forces a pass');
  state.pins.quotaTracker.pendingResetEvents.length = 0;
  record(snap(6), new Date(at(14, 9, 0).getTime() + 60_000));
  assert.equal(passes(), 3);
  record({ activity: {} }, at(14, 11));
  assert.equal(passes(), 3, 'a snapshot without providers records nothing');
});

test('day rows for the last n local days', () => {
  const history = { '2026-12-14': { codex: { tokens: 10, estUSD: 0.5 }, kimi: { tokens: 1 } }, '2026-12-12': { claude: { tokens: 4 } } };
  const rows = dailyUsageRows(history, providerDescriptors(['codex', 'claude']), 3, at(14, 9));
  assert.deepEqual(rows.map((row) => [row.key, row.total, row.totalEstUSD]), [['2026-12-12', 4, null], ['2026-12-13', 0, null], ['2026-12-14', 10, 0.5]]);
  assert.deepEqual(rows[2].byProvider, { codex: 10, claude: 0 });
  assert.deepEqual(rows[2].providerUSD, { codex: 0.5 });
  assert.equal(dailyUsageRows({}, [], undefined, at(14, 9)).length, 30);
});

test('a year of days grows the history one entry per provider and day', () => {
  const { state, storage, record } = setup();
  for (let day = 0; day < 365; day++) {
    const now = new Date(2026, 0, 1 + day, 12);
    record({ providers: { codex: { tokens: { today: 100 + day } }, claude: { tokens: { today: 50 } } } }, now);
  }
  assert.equal(Object.keys(state.history).length, 365);
  assert.equal(Object.keys(stored(storage, DAILY_HISTORY_KEY).days).length, 365);
  assert.ok(Object.keys(state.hourlyUsage.days).length <= 31, 'the hourly store stays bounded');
});
