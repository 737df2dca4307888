// The page's bounds: what it takes in from one snapshot (the native side's limits, held here
// too) and what its stores keep over time, pruned oldest first, under a connector that floods it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { boundSnapshot, SNAPSHOT_LIMITS, STORE_LIMITS } from '../../main/usage/bounds.js';
import { recordNewModels, rememberSeenProviders, MODELS_FIRST_SEEN_KEY, MODELS_SEEDED_KEY } from '../../main/usage/catalogue.js';
import {
  DAILY_HISTORY_KEY,
  HOURLY_USAGE_KEY,
  loadUsageHistoryStores,
  PROJECT_DAILY_KEY,
  PROJECT_DAYS_KEY,
  recordUsageHistory,
} from '../../main/usage/history-store.js';
import { planQuotaAlerts, prunedAlertMemory } from '../../main/account/alerts.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

const keyed = (count, prefix, value) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`${prefix}${String(1000 + i)}`, value(i)]));
const listOf = (count, value) => Array.from({ length: count }, (_, i) => value(i));

test('one snapshot: the page holds the same limits as the native side', () => {
  // The native defaults, read from their header: one table for both sides.
  const header = fs.readFileSync(path.join(root, 'src/usage/snapshot_limits.hpp'), 'utf8');
  const native = Object.fromEntries([...header.matchAll(/std::size_t (\w+) = ([\d']+);/g)].map(([, name, value]) => [name, Number(value.replaceAll("'", ''))]));
  const camel = (name) => name.replace(/_(\w)/g, (_, letter) => letter.toUpperCase());
  assert.ok(Object.keys(native).length >= 8, 'the native limits were found');
  for (const [name, value] of Object.entries(native)) assert.equal(SNAPSHOT_LIMITS[camel(name)], value, name);
});

// The `kept` heaviest of projects whose tokens are (i * 7919) % count: those of count - kept and
// up, in the order they came.
function expectHeaviest(projects, count, kept) {
  assert.equal(projects.length, kept);
  const indexes = projects.map((project) => Number(project.path.slice(3)));
  assert.deepEqual(indexes, [...indexes].sort((a, b) => a - b), 'in the order they came');
  assert.ok(indexes.every((i) => (i * 7919) % count >= count - kept), 'the heaviest');
}

test('one snapshot: each collection past its limit keeps the right part and names the limit', () => {
  const L = SNAPSHOT_LIMITS;
  const over = 2_000;
  const rows = [
    ['providers', () => ({ providers: keyed(over, 'p', () => ({})) }), (s) => {
      const ids = Object.keys(s.providers);
      assert.equal(ids.length, L.providers);
      assert.equal(ids[0], 'p1000', 'the smallest ids stay');
    }],
    ['providerInstances', () => ({ providerInstances: listOf(over, (i) => ({ id: `i${i}` })) }), (s) => assert.equal(s.providerInstances.length, L.providerInstances)],
    ['models', () => ({ providers: { codex: { models: keyed(over, 'm', () => ({ today: 1 })) } } }), (s) => assert.equal(Object.keys(s.providers.codex.models).length, L.models)],
    ['processes', () => ({ activity: { processes: listOf(over, (i) => ({ pid: i })) } }), (s) => assert.equal(s.activity.processes.length, L.processes)],
    ['quotas', () => ({ providers: { codex: { limits: { quotas: listOf(over, (i) => ({ id: `q${i}` })) } } } }), (s) => assert.equal(s.providers.codex.limits.quotas.length, L.quotas)],
    ['historyEntries', () => ({ providers: { codex: { daily_tokens: keyed(over, '2026-', () => 1) } } }), (s) => {
      const days = Object.keys(s.providers.codex.daily_tokens);
      assert.equal(days.length, L.historyEntries);
      assert.equal(days.at(-1), `2026-${1000 + over - 1}`, 'the latest days stay');
    }],
    ['tokenEntries', () => ({ providers: { codex: { tokens: keyed(over, 't', () => 1), models: { m: keyed(over, 't', () => 1) } } } }), (s) => {
      assert.equal(Object.keys(s.providers.codex.tokens).length, L.tokenEntries);
      assert.equal(Object.keys(s.providers.codex.models.m).length, L.tokenEntries);
    }],
    ['providerCounts', () => ({ activity: { counts_by_provider: keyed(over, 'p', () => 1) } }), (s) => assert.equal(Object.keys(s.activity.counts_by_provider).length, L.providerCounts)],
    ['hourlyEntries', () => ({ providers: { codex: { hourlyTokens: keyed(over, '2026-12-14T', () => 1) } } }), (s) => assert.equal(Object.keys(s.providers.codex.hourlyTokens).length, L.hourlyEntries)],
    ['projects', () => ({ providers: { codex: { projects: { items: listOf(over, (i) => ({ path: `/p/${i}` })) } } } }), (s) => assert.equal(s.providers.codex.projects.items.length, L.projects)],
    // Projects whose tokens rise and fall: the heaviest stay, in their order, whatever their place.
    ['projects', () => ({ providers: { codex: { projects: listOf(over, (i) => ({ path: `/p/${i}`, tokens: (i * 7919) % over })) } } }), (s) => expectHeaviest(s.providers.codex.projects, over, L.projects)],
    ['projects', () => ({ projects: listOf(over, (i) => ({ path: `/p/${i}`, providers: { codex: { tokens: (i * 7919) % over }, claude: 0 } })) }), (s) => expectHeaviest(s.projects, over, L.projects)],
    ['projects', () => ({ projects: keyed(over, '/p/', () => ({ tokens: 1 })) }), (s) => assert.equal(Object.keys(s.projects)[0], '/p/1000', 'the smallest paths stay')],
    ['projectDays', () => ({ projectsDailyCost: { days: keyed(over, '2026-', () => ({})) } }), (s) => assert.equal(Object.keys(s.projectsDailyCost.days).length, L.projectDays)],
    ['projectsPerDay', () => ({ projects_daily_cost: { '2026-12-14': keyed(over, '/p/', () => ({ total: 1 })) } }), (s) => assert.equal(Object.keys(s.projects_daily_cost['2026-12-14']).length, L.projectsPerDay)],
    ['textChars', () => ({ providers: { codex: { projects: { items: [{ path: `${'/'.repeat(200_000)}a` }], [`${'k'.repeat(L.textChars)}extra`]: [[['x'.repeat(1_000_000)]]] } } } }), (s) => {
      const projects = s.providers.codex.projects;
      assert.equal(projects.items[0].path, '/'.repeat(L.textChars), 'a value keeps its start');
      assert.deepEqual(Object.keys(projects), ['items', 'k'.repeat(L.textChars)], 'a key keeps its start');
      assert.equal(projects['k'.repeat(L.textChars)][0][0][0].length, L.textChars, 'at any depth');
    }],
  ];
  for (const [name, make, check] of rows) {
    const snapshot = make();
    assert.deepEqual(boundSnapshot(snapshot), [name], name);
    check(snapshot);
  }
  const small = { providers: { codex: { tokens: { today: 1 }, models: { m: { today: 1 } } } }, providerInstances: [{ id: 'a' }] };
  const same = structuredClone(small);
  assert.deepEqual(boundSnapshot(small), [], 'within the limits nothing is left out');
  assert.deepEqual(small, same);
  assert.deepEqual(boundSnapshot(null), []);
});

// ---- The stores under a flood ----

const freshState = (stores) => ({
  ...stores,
  pins: { projectDays: stores.projectDays, quotaTracker: { dayKey: '', windows: {}, pendingResetEvents: [], exhaustionMarkers: [], exhaustionCount: 0 }, lastLivePassAt: 0 },
});

const dayKey = (date) => `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

test('stores: a connector that sends new providers, days and projects every poll cannot grow them past their bounds', () => {
  const storage = new MemoryStorage();
  const state = freshState(loadUsageHistoryStores(storage));
  const now = new Date(2026, 11, 14, 12);
  for (let poll = 0; poll < 40; poll++) {
    const providers = {};
    for (let p = 0; p < 64; p++) {
      const id = `flood-${poll}-${p}`;
      providers[id] = {
        tokens: { today: 100 + poll, totalTokens: 10_000 + poll },
        dailyTokens: keyed(40, '', () => 5), // not day keys: dropped wherever read
        hourlyTokens: { [`2099-0${1 + (poll % 9)}-01T05`]: 7 }, // days ahead of today
        projects: listOf(16, (i) => ({ path: `/flood/${poll}/${p}/${i}`, tokens: 1, lastActive: dayKey(now) })),
        limits: { shortUsedPercent: 100, shortResetAt: `reset-${poll}`, quotas: listOf(40, (i) => ({ id: `q${poll}-${i}`, usedPercent: poll % 2 ? 5 : 95 })) },
      };
    }
    // A year of days, old and new, for the daily history and the project daily usage.
    for (const [id, entry] of Object.entries(providers).slice(0, 2)) {
      entry.dailyTokens = Object.fromEntries(listOf(400, (i) => [dayKey(new Date(2016 + (poll % 10), 0, 1 + i)), 3]));
      providers[id] = entry;
    }
    const projectsDailyCost = Object.fromEntries(listOf(30, (i) => [dayKey(new Date(2026, 10, 15 + i)), keyed(300, `/d/${poll}/`, () => ({ total: 2 }))]));
    recordUsageHistory(state, { providers, projectsDailyCost }, { storage, now, visibleIds: Object.keys(providers), runPinPass: () => {} });
  }

  const days = Object.keys(state.history);
  assert.ok(days.length <= STORE_LIMITS.dailyDays, `${days.length} days`);
  assert.ok(days.every((day) => Object.keys(state.history[day]).length <= STORE_LIMITS.providersPerDay));
  assert.ok(days.sort()[0] >= '2016', 'days within the bound are kept');
  assert.ok(!days.includes('2016-01-01') || days.length < STORE_LIMITS.dailyDays, 'the oldest days go first');
  assert.ok(Object.keys(state.historyBaselines).length <= STORE_LIMITS.baselines);

  const hourly = state.hourlyUsage;
  assert.ok(Object.keys(hourly.days).length <= STORE_LIMITS.hourlyDays);
  for (const hours of Object.values(hourly.days)) for (const slot of Object.values(hours)) assert.ok(Object.keys(slot).length <= STORE_LIMITS.providersPerDay);
  assert.ok(Object.keys(hourly.lastTodayByProvider).length <= STORE_LIMITS.lastTodayCounters);

  for (const projects of Object.values(state.projectDaily.days)) assert.ok(Object.keys(projects).length <= STORE_LIMITS.projectsPerDay);
  assert.ok(Object.keys(state.pins.projectDays).length <= STORE_LIMITS.projectDaysProjects);

  const tracker = state.pins.quotaTracker;
  assert.ok(Object.keys(tracker.windows).length <= STORE_LIMITS.trackerWindows);
  assert.ok(tracker.pendingResetEvents.length <= STORE_LIMITS.pendingResetEvents);
  assert.ok(tracker.exhaustionMarkers.length <= STORE_LIMITS.exhaustionMarkers);

  // Storage holds what memory holds.
  const saved = (key) => JSON.parse(storage.getItem(key));
  assert.ok(Object.keys(saved(DAILY_HISTORY_KEY).days).length <= STORE_LIMITS.dailyDays);
  assert.ok(Object.keys(saved(HOURLY_USAGE_KEY).days).length <= STORE_LIMITS.hourlyDays);
  assert.ok(Object.keys(saved(PROJECT_DAYS_KEY)).length <= STORE_LIMITS.projectDaysProjects);
  for (const projects of Object.values(saved(PROJECT_DAILY_KEY).days)) assert.ok(Object.keys(projects).length <= STORE_LIMITS.projectsPerDay);
  assert.ok(storage.getItem(DAILY_HISTORY_KEY).length < 2_000_000, 'the daily history stays well inside a page origin quota');
});

test('stores: past its bound the daily history drops its oldest days, and a full day takes no new provider', () => {
  const storage = new MemoryStorage();
  const state = freshState(loadUsageHistoryStores(storage));
  const now = new Date(2026, 11, 14, 12);
  const first = new Date(2026, 11, 14 - STORE_LIMITS.dailyDays - 9);
  const old = Object.fromEntries(listOf(STORE_LIMITS.dailyDays + 10, (i) => [dayKey(new Date(first.getFullYear(), first.getMonth(), first.getDate() + i)), 5]));
  recordUsageHistory(state, { providers: { codex: { dailyTokens: old } } }, { storage, now, visibleIds: ['codex'], runPinPass: () => {} });
  const days = Object.keys(state.history).sort();
  assert.equal(days.length, STORE_LIMITS.dailyDays);
  assert.equal(days[0], dayKey(new Date(first.getFullYear(), first.getMonth(), first.getDate() + 10)), 'the ten oldest went');

  const many = Object.fromEntries(listOf(STORE_LIMITS.providersPerDay + 5, (i) => [`p${i}`, { tokens: { today: 10 } }]));
  recordUsageHistory(state, { providers: many }, { storage, now, visibleIds: Object.keys(many), runPinPass: () => {} });
  const today = state.history[dayKey(now)];
  assert.equal(Object.keys(today).length, STORE_LIMITS.providersPerDay);
  assert.ok(today.codex === undefined || Object.keys(today).includes('codex'));
});

test('first-seen models: past the bound the first seen go first; the last-seen list is bounded', () => {
  const storage = new MemoryStorage({ [MODELS_SEEDED_KEY]: '1' });
  const models = (from, count) => ({ providers: { codex: { models: keyed(count, `m${from}-`, () => ({ today: 1 })) } } });
  recordNewModels(models(0, STORE_LIMITS.modelsFirstSeen), storage, 1_000_000);
  recordNewModels(models(1, 10), storage, 2_000_000);
  const firstSeen = JSON.parse(storage.getItem(MODELS_FIRST_SEEN_KEY));
  assert.equal(Object.keys(firstSeen).length, STORE_LIMITS.modelsFirstSeen);
  assert.equal(Object.values(firstSeen).filter((seconds) => seconds === 2_000).length, 10, 'the new ones stay');

  const connected = { source: 'connector', providers: keyed(200, 'p', () => ({ tokens: { today: 1 } })) };
  rememberSeenProviders(connected, storage, 'connector');
  assert.equal(storage.getItem('norvel.providers.lastSeen').split(',').length, STORE_LIMITS.lastSeenProviders);
});

test('quota alerts: the fired alerts and the windows remembered stay within their bounds', () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const fired = Object.fromEntries(listOf(STORE_LIMITS.alertMemory + 50, (i) => [`k${i}`, now - i * 1_000]));
  const kept = prunedAlertMemory(fired, now);
  assert.equal(Object.keys(kept).length, STORE_LIMITS.alertMemory);
  assert.ok(Object.hasOwn(kept, 'k0') && !Object.hasOwn(kept, `k${STORE_LIMITS.alertMemory + 49}`), 'the latest stay');

  const memory = { quotaPrevious: {}, quotaLastAlertAt: {}, quotaResetLastFired: {} };
  for (let poll = 0; poll < 12; poll++) {
    const providers = keyed(200, `flood${poll}-`, () => ({ limits: { weeklyUsedPercent: poll % 2 ? 95 : 5, shortUsedPercent: poll % 2 ? 95 : 5 } }));
    planQuotaAlerts({ generatedAt: new Date(now).toISOString(), providers }, { memory, fired: {}, now });
  }
  for (const byKey of Object.values(memory.quotaPrevious)) assert.ok(Object.keys(byKey).length <= STORE_LIMITS.alertWindows);
  assert.ok(Object.keys(memory.quotaLastAlertAt).length <= STORE_LIMITS.alertWindows);
  assert.ok(Object.keys(memory.quotaResetLastFired).length <= STORE_LIMITS.alertWindows);
});

test('intake: a flood of snapshots past the limits leaves one warning, not one a poll', async () => {
  const { boundIncoming } = await import('../../main/usage/snapshot.js');
  const warnings = [];
  const warn = console.warn;
  console.warn = (text) => warnings.push(text);
  try {
    const flood = () => ({ providers: keyed(100, 'p', () => ({})) });
    for (let poll = 0; poll < 5; poll++) boundIncoming(flood());
    assert.deepEqual(warnings, ['snapshot past its limits, the rest left out: providers (64)']);
    boundIncoming({ providers: { codex: {} } });
    boundIncoming(flood());
    assert.equal(warnings.length, 2, 'a snapshot within the limits ends the streak');
  } finally {
    console.warn = warn;
  }
});
