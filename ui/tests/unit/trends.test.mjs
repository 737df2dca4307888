import assert from 'node:assert/strict';
import test from 'node:test';
import {
  agentLabel,
  fetchTrends,
  isPublicTrends,
  mergeShares,
  normalizeTrends,
  rankedTopFive,
  relativeBar,
  seoulDateTime,
  topTenPercent,
  TRENDS_CACHE_KEY,
  trendsStale,
  weekdayBars,
} from '../../main/dashboard/trends-model.js';
import { MemoryStorage } from './support/memory-storage.mjs';

test('a trends document in either spelling normalises to one payload', () => {
  const camel = normalizeTrends({
    mode: 'public',
    isPublic: true,
    asOf: '2026-12-14T09:00:00Z',
    totals: { allTimeTokens: '1200' },
    cacheEfficiency: { hitPercent: 61.5 },
    singleUserMax: { day: { tokens: 5e8, primaryModel: 'gpt-5.5', primaryProvider: 'codex' } },
    providersByUsers: [{ name: 'codex', users: 3, percent: 60 }, 'junk'],
    modelsTop: [{ name: 'm', provider: 'claude', tokens: 'x' }],
    weekdayShare: [{ day: 1 }],
    userTokenDistribution: { top10TokenShare: 0.62 },
  });
  const snake = normalizeTrends({
    mode: 'public',
    is_public: true,
    as_of: '2026-12-14T09:00:00Z',
    totals: { all_time_tokens: 1200 },
    cache_efficiency: { hit_percent: '61.5' },
    single_user_max: { day: { tokens: 5e8, primary_model: 'gpt-5.5', primary_provider: 'codex' } },
    providers_by_users: [{ name: 'codex', users: '3', percent: 60 }],
    models_top: [{ name: 'm', provider: 'claude', tokens: null }],
    weekday_share: [{ day: 1, share: null }],
    user_token_distribution: { top10_token_share: 0.62 },
  });
  assert.deepEqual(camel, snake);
  assert.deepEqual(normalizeTrends(camel), camel, 'a normalised payload (the cache) reads back as itself');
  assert.deepEqual(camel.weekdayShare, [{ day: 1, share: 0 }]);
  assert.equal(camel.modelsTop[0].tokens, null);
  const empty = normalizeTrends('not a document');
  assert.deepEqual(empty, { asOf: null, allTimeTokens: null, cacheHitPercent: null, topUser: null, providersByUsers: [], providersByTokens: [], modelsTop: [], mascotsTop: [], weekdayShare: [], top10TokenShare: null });
  assert.deepEqual(normalizeTrends({ modelsTop: { not: 'a list' } }).modelsTop, []);
  assert.equal(isPublicTrends(empty), true);
  assert.equal(isPublicTrends(normalizeTrends({ mode: 'preview' })), false);
  assert.equal(isPublicTrends(normalizeTrends({ is_public: false })), false);
});

test('merged shares: by name in any case, from values when all have one, else the given percents', () => {
  const byTokens = mergeShares([{ name: 'Codex', tokens: 30 }, { name: 'codex', tokens: 10 }, { name: 'claude', tokens: 60 }, { name: ' ', tokens: 99 }], 'tokens');
  assert.deepEqual(byTokens.map((row) => [row.name, Math.round(row.percent)]), [['claude', 60], ['codex', 40]]);
  assert.equal(agentLabel(byTokens[0].name), 'Claude Code');
  assert.equal(agentLabel(byTokens[1].name), 'Codex');
  assert.equal(agentLabel(''), '—');
  const missing = mergeShares([{ name: 'a', users: 10, percent: 20 }, { name: 'b', percent: 130 }, { name: 'c' }], 'users');
  assert.deepEqual(missing.map((row) => [row.name, row.percent]), [['b', 100], ['a', 20], ['c', null]]);
  assert.deepEqual(mergeShares([{ name: 'a', tokens: -5, percent: 10 }], 'tokens').map((row) => row.percent), [10], 'a total of 0 keeps the percents');
});

test('ranks, bars, weekdays and the heaviest users', () => {
  const ranked = rankedTopFive([{ n: 1, tokens: 30 }, { n: 2, tokens: 10 }, { n: 3, tokens: -4 }, { n: 4 }, { n: 5, tokens: 60 }, { n: 6, tokens: 1e9 }], 'tokens');
  assert.deepEqual(ranked.map((row) => row.percent), [30, 10, 0, 0, 60]);
  assert.deepEqual(rankedTopFive([{ events: 0 }], 'events').map((row) => row.percent), [null]);
  assert.equal(relativeBar(30, 60), 50);
  assert.equal(relativeBar(30, 0), 0);
  assert.equal(relativeBar(null, 60), 0);
  assert.deepEqual(weekdayBars([{ day: 0, share: 0.5 }, { day: 7, share: 0.25 }, { day: 3, share: 0.01 }]), [
    { day: 0, share: 0.5, height: 104 },
    { day: null, share: 0.25, height: 52 },
    { day: 3, share: 0.01, height: 6 },
  ]);
  assert.deepEqual(weekdayBars([{ day: 1, share: 0 }]).map((bar) => bar.height), [6]);
  const shares = [[0.62, 62], [62, 62], [1, 100], [140, 100], [-3, 0], [null, null]];
  for (const [value, percent] of shares) assert.equal(topTenPercent(value), percent, String(value));
});

test('the "as of" caption is Korea time whatever the local zone', () => {
  const cases = [
    ['2026-12-14T09:05:00Z', '12/14 18:05'],
    ['2026-12-14T23:30:00+09:00', '12/14 23:30'],
    ['2026-12-14T23:30:00', '12/14 23:30', 'no offset: already Korea time'],
    ['2026-12-14 23:30', '12/14 23:30'],
    ['2026-12-31T20:00:00-05:00', '1/1 10:00'],
    ['2026-12-14', '12/14 00:00'],
    ['yesterday', null],
    ['', null],
    [null, null],
  ];
  for (const [asOf, expected] of cases) assert.equal(seoulDateTime(asOf), expected, String(asOf));
});

function trendsState(payload = null) {
  return { payload, loading: false, error: '', fetchedAt: 0 };
}

test('fetching trends: the cache, errors that keep the payload, single flight and freshness', async () => {
  const storage = new MemoryStorage();
  let clock = 1_000_000;
  const renders = [];
  const trends = trendsState();
  const ok = await fetchTrends(trends, { request: async () => ({ asOf: 'x', modelsTop: [{ name: 'm' }] }), now: () => clock, storage, changed: () => renders.push(trends.loading) });
  assert.equal(ok, true);
  assert.deepEqual(renders, [true, false]);
  assert.equal(trends.payload.modelsTop[0].name, 'm');
  assert.equal(trends.fetchedAt, clock);
  assert.deepEqual(normalizeTrends(JSON.parse(storage.getItem(TRENDS_CACHE_KEY))), trends.payload, 'the cache reads back as itself');

  clock += 299_000;
  assert.equal(trendsStale(trends, clock), false);
  assert.equal(await fetchTrends(trends, { request: async () => ({}), now: () => clock, storage }), false, 'fresh payload, not forced');
  clock += 2_000;
  assert.equal(trendsStale(trends, clock), true);

  const kept = trends.payload;
  await fetchTrends(trends, { force: true, request: async () => Promise.reject(new Error('HTTP 503')), now: () => clock, storage });
  assert.equal(trends.error, 'HTTP 503');
  assert.equal(trends.payload, kept);
  assert.equal(trends.fetchedAt, clock);

  let calls = 0;
  let release;
  const slow = () => {
    calls += 1;
    return new Promise((resolve) => (release = resolve));
  };
  const first = fetchTrends(trends, { force: true, request: slow, now: () => clock, storage });
  assert.equal(await fetchTrends(trends, { force: true, request: slow, now: () => clock, storage }), false);
  release({});
  await first;
  assert.equal(calls, 1, 'two refresh clicks make one request');
  assert.equal(trends.error, '');

  storage.failing = true;
  await fetchTrends(trends, { force: true, request: async () => ({}), now: () => clock, storage });
  assert.equal(trends.error, '', 'a storage failure is not a fetch failure');
});
