import assert from 'node:assert/strict';
import test from 'node:test';
import {
  blendedModelPrice,
  burnRateForecast,
  firstPositiveTokens,
  hasCapability,
  modelPrice,
  periodSummary,
  projectDisplayName,
  projectPathKey,
  projectTotals,
  providerModels,
  providerProjects,
  quotaHeadroom,
  quotaRecommendation,
  softQuota,
} from '../../main/usage/aggregation.js';
import { providerDescriptors } from '../../main/usage/catalogue.js';

const listed = (...ids) => providerDescriptors(ids);

test('model prices: exact key, else the longest key the id starts with', () => {
  const rows = [
    ['claude-sonnet-4-5-thinking', 9, 3],
    ['gpt-5.5-codex', 6, 1.25],
    ['gpt-5-codex', 5, 1.25],
    ['gpt-5-mini-2025', 1.2, 0.25],
    ['GPT-5.5-MINI-latest', 1.5, 0.25],
    ['gemini-3-pro-preview', 6, 2],
    ['claude-opus-4-5-20251101', 45, 15],
    ['gemini-3.1-flash', 1.4, 0.3],
    ['o3-pro', 8, null],
    ['gemini-2.5-flash', 0.6, null],
    ['llama-4', null, null],
    ['', null, null],
  ];
  for (const [id, blended, input] of rows) {
    assert.equal(blendedModelPrice(id), blended, `${id} blended`);
    assert.equal(modelPrice(id)?.input ?? null, input, `${id} detailed`);
  }
});

test('capabilities as a list, one id or flags', () => {
  assert.equal(hasCapability({ capabilities: ['insights.burnRate'] }, 'insights.burnRate'), true);
  assert.equal(hasCapability({ capabilities: 'insights.burnRate' }, 'insights.burnRate'), true);
  assert.equal(hasCapability({ capabilities: { 'insights.burnRate': 0 } }, 'insights.burnRate'), true);
  assert.equal(hasCapability({ capabilities: { 'insights.burnRate': false } }, 'insights.burnRate'), false);
  assert.equal(hasCapability({ capabilities: { 'insights.burnRate': null } }, 'insights.burnRate'), false);
  assert.equal(hasCapability({}, 'insights.burnRate'), false);
});

test('a week priced by category with the detailed price', () => {
  const snapshot = {
    providers: { claude: { tokens: { week: 2_000_000, week_input: 1_000_000, week_output: 1_000_000 }, models: { 'claude-sonnet-4-6': { week: 2_000_000 } }, limits: { weeklyTokens: 1 } } },
  };
  const { summary, models, providers, pricingKnown } = periodSummary(snapshot, {}, listed('claude'), 'week');
  assert.equal(summary.estimatedCostUSD, 18);
  assert.equal(summary.inputCostUSD, 3);
  assert.equal(summary.outputCostUSD, 15);
  assert.equal(models[0].estimatedCostUSD, null, 'no cost of its own');
  assert.equal(providers[0].estimatedCostUSD, 18);
  assert.equal(providers[0].sharePercent, 100);
  assert.equal(pricingKnown, true);
  assert.equal(summary.topProvider, 'claude');
  assert.equal(summary.topModel, 'claude-sonnet-4-6');
});

test('blended prices, missing prices and findings', () => {
  const snapshot = {
    source: 'connector',
    requiresConnectorUpdate: true,
    activity: { processes: [{ kind: 'codex', memoryBytes: 800_000_000 }, { kind: 'codex', memoryBytes: 400_000_000 }] },
    providers: {
      codex: { models: { 'gpt-5-mini': { week: 1_000_000 } }, limits: { weeklyUsedPercent: 96, quotas: [{ id: 'w' }] } },
      kimi: { models: { 'kimi-k2': { week: 500_000 } }, limits: {} },
      gemini: { tokens: { week: 0, inputTokens: 300, cacheReadInputTokens: 0 } },
    },
  };
  const result = periodSummary(snapshot, {}, listed('codex', 'kimi', 'gemini'), 'week');
  assert.equal(result.summary.estimatedCostUSD, 1.2);
  assert.equal(result.summary.totalTokens, 1_500_000);
  assert.deepEqual(result.models.map((m) => [m.name, m.estimatedCostUSD]), [['gpt-5-mini', 1.2], ['kimi-k2', null]]);
  assert.deepEqual(result.findings.map((f) => [f.id, f.severity]), [
    ['high_weekly_usage:codex', 'high'],
    ['connector_outdated', 'medium'],
    ['high_memory:codex', 'medium'],
    ['pricing_missing:kimi:kimi-k2', 'info'],
    ['provider_no_limits:kimi', 'info'],
  ]);
  assert.equal(result.findings[0].detail, 'Codex weekly quota is 96% used.');
  assert.equal(result.findings[3].detail, 'No local price for kimi-k2.');
  assert.equal(result.summary.inputTokens, 300, 'undivided counts of a provider without period tokens');
  assert.equal(result.summary.cacheHitPercent, 0);
  const unpriced = periodSummary({ providers: { kimi: { models: { 'kimi-k2': { week: 5 } } } } }, {}, listed('kimi'), 'week');
  assert.equal(unpriced.pricingKnown, false);
  assert.equal(unpriced.summary.estimatedCostUSD, 0);
  const texts = periodSummary(snapshot, {}, listed('kimi'), 'week', (key, ...values) => `${key}:${values.join('|')}`);
  assert.equal(texts.findings.find((f) => f.id.startsWith('pricing')).detail, 'insightsPricingMissingDetail:kimi-k2');
});

test('cache hit rate, activity, the waiting finding and the top provider from history', () => {
  const snapshot = {
    activity: { processCount: 2 },
    providers: { claude: { tokens: { inputTokens: 700, cacheReadInputTokens: 300 }, dailyTokens: { '2026-12-13': 1, '2026-12-14': 2 } } },
  };
  const history = { '2026-12-01': { codex: { tokens: 10 }, claude: { tokens: 40 } }, '2026-12-02': { codex: { tokens: 45 } } };
  const { summary, findings } = periodSummary(snapshot, history, listed('claude'), 'week');
  assert.equal(summary.cacheHitPercent, 30);
  assert.equal(summary.activityCount, null, 'nothing contributed');
  assert.equal(summary.topProvider, 'codex');
  assert.deepEqual(findings.map((f) => f.id), ['telemetry_waiting']);
  const active = periodSummary({ providers: { claude: { tokens: { today: 5 }, dailyTokens: { a: 1, b: 2 } } } }, {}, listed('claude'), 'today');
  assert.equal(active.summary.activityCount, 2);
});

// The large snapshot's shape: tokens only by day. The overview charts the week from those days;
// the summary reads the same week from the usage history they were merged into.
test('a provider counted only by day takes its period from the usage history', () => {
  const now = new Date(2026, 11, 14, 12);
  const snapshot = { activity: { processCount: 3 }, providers: { codex: { tokens: { input: 5 }, dailyTokens: { '2026-12-14': 30 } }, claude: { tokens: { week: 7 } } } };
  const history = {
    '2026-11-30': { codex: { tokens: 1_000 } },
    '2026-12-07': { codex: { tokens: 100 } },
    '2026-12-08': { codex: { tokens: 20 }, claude: { tokens: 99 } },
    '2026-12-14': { codex: { tokens: 30, estUSD: 1 } },
  };
  // period, codex, claude: Claude counts its week itself, its other periods come from the history.
  const rows = [
    ['today', 30, 0],
    ['week', 20 + 30, 7],
    ['month', 100 + 20 + 30, 99],
    ['all', 1_000 + 100 + 20 + 30, 99],
  ];
  for (const [period, codex, claude] of rows) {
    const { summary, providers, models, findings } = periodSummary(snapshot, history, listed('codex', 'claude'), period, undefined, { now });
    assert.equal(summary.totalTokens, codex + claude, period);
    assert.equal(providers.find((row) => row.kind === 'codex')?.tokens, codex, `${period}: codex from the history`);
    assert.ok(!models.some((model) => model.provider === 'codex'), `${period}: the history names no model`);
    assert.ok(!findings.some((finding) => finding.id === 'telemetry_waiting' || finding.id.startsWith('pricing_missing:codex')), `${period}: no waiting, no missing price`);
  }
});

test("the connector's own summary only when it covers every provider with all-time tokens", () => {
  const insights = {
    summary: { total_tokens: 10, estimated_cost_usd: 1.5, top_provider: 'codex', cache_write_cost_usd: 0.2 },
    providers: [{ kind: 'codex', tokens: 10, share_percent: 100 }],
    models: [{ name: 'gpt-5', provider: 'codex', tokens: 10 }],
    findings: [{ id: 'x' }],
    pricingStatus: 'ok',
  };
  const covered = { insights, providers: { codex: { tokens: { all: 10 } }, kimi: { tokens: { week: 3 } } } };
  const summary = periodSummary(covered, {}, listed('codex', 'kimi'), 'week');
  assert.equal(summary.period, 'connector');
  assert.equal(summary.summary.cacheWrite1hCostUSD, 0.2);
  assert.equal(summary.providers[0].name, 'Codex');
  assert.equal(summary.pricingKnown, true);
  const uncovered = { insights, providers: { ...covered.providers, claude: { tokens: { totalTokens: 5 } } } };
  assert.equal(periodSummary(uncovered, {}, listed('codex', 'claude'), 'week').period, 'week');
  assert.equal(periodSummary(covered, {}, listed('codex'), 'month', undefined, { useConnector: false }).period, 'month');
});

test('all-time categories fall back to the models', () => {
  const snapshot = {
    providers: {
      codex: {
        tokens: { all: 3_000_000 },
        models: { 'gpt-5': { all: 3_000_000, inputTokens: 1_000_000, outputTokens: 1_000_000, cacheReadInputTokens: 1_000_000 } },
      },
    },
  };
  const { summary } = periodSummary(snapshot, {}, listed('codex'), 'all');
  assert.equal(summary.estimatedCostUSD, 1.25 + 10 + 0.125);
});

test('project keys, names and totals', () => {
  assert.equal(projectPathKey('c:/work/app/'), 'C:\\work\\app');
  assert.equal(projectPathKey('\\\\?\\C:\\src'), 'C:\\src');
  assert.equal(projectPathKey('\\\\?\\UNC\\server\\share'), '\\\\server\\share');
  assert.equal(projectDisplayName('C:\\work\\app'), 'app');
  assert.equal(projectDisplayName('/home/me/site/'), 'site');
  assert.equal(projectDisplayName('  '), 'Unknown project');
  const snapshot = {
    providers: {
      codex: { projects: [{ path: 'c:/work/app/', tokens: 100, lastActive: '2026-12-10T00:00:00Z' }] },
      claude: { projects: { items: [{ cwd: 'C:\\work\\app', totalTokens: 50, name: 'App', updated_at: '2026-12-12T00:00:00Z' }] } },
    },
    projects: { 'D:\\empty': { providers: {} }, 'D:\\shared': { byProvider: { codex: { tokens: 7 }, claude: 3 } } },
  };
  const totals = projectTotals(snapshot, listed('codex', 'claude'));
  assert.deepEqual(
    totals.map((row) => [row.path, row.displayName, row.totalTokens, row.providerCount]),
    [['C:\\work\\app', 'App', 150, 2], ['D:\\shared', 'shared', 10, 2], ['D:\\empty', 'empty', 0, 0]],
  );
  assert.equal(totals[0].lastActive, '2026-12-12T00:00:00Z');
  assert.deepEqual(providerProjects('codex', snapshot, totals), [
    { displayName: 'App', path: 'C:\\work\\app', tokens: 100 },
    { displayName: 'shared', path: 'D:\\shared', tokens: 7 },
  ]);
  assert.deepEqual(providerProjects('kimi', { providers: { kimi: { projects: { '/srv/a': { tokens: 4 } } } } }, []), [{ displayName: 'a', path: '/srv/a', tokens: 4 }]);
});

test('per-provider model lists', () => {
  const allTime = { models: [{ name: 'gpt-5', provider: 'codex', tokens: 9, estimatedCostUSD: 1 }, { name: '', provider: 'codex', tokens: 2, estimatedCostUSD: null }] };
  assert.deepEqual(providerModels('codex', {}, allTime), [
    { name: 'gpt-5', tokens: 9, estimatedCostUSD: 1 },
    { name: '-', tokens: 2, estimatedCostUSD: null },
  ]);
  const snapshot = { providers: { kimi: { models: { a: 5, b: { all: 8 }, c: { week: 0 } } } } };
  assert.deepEqual(providerModels('kimi', snapshot, allTime), [
    { name: 'b', tokens: 8, estimatedCostUSD: null },
    { name: 'a', tokens: 5, estimatedCostUSD: null },
  ]);
  assert.equal(firstPositiveTokens({ tokens: { week: 0, all: '7' } }, ['week', 'all']), 7);
});

test('derived insights need their capability', () => {
  const base = { capabilities: ['insights.autoQuota', 'insights.recommendation', 'insights.burnRate'] };
  const quota = softQuota({ ...base, providers: { kimi: { tokens: { today: 300 }, auto_quota: { p90: 200, sample_days: 0, basis: 'p90' } } } }, 'kimi');
  assert.deepEqual(quota, { providerKey: 'kimi', todayTokens: 300, p90DailyTokens: 200, sampleDays: null, basis: 'p90', usedFraction: 1 });
  assert.equal(softQuota({ ...base, providers: { kimi: { autoQuota: { p90: 200 }, limits: { weeklyUsedPercent: 3 } } } }, 'kimi'), null);
  assert.equal(softQuota({ providers: { kimi: { autoQuota: { p90: 200 } } } }, 'kimi'), null);
  assert.equal(quotaHeadroom({ quotas: [{ remainingPercent: 40 }, { usedPercent: 90 }] }), 10);
  assert.equal(quotaHeadroom({ weeklyUsedPercent: 30 }), 70);
  assert.equal(quotaHeadroom({}), null);
  const recommended = quotaRecommendation({ ...base, derived: { recommendation: { provider_id: 'claude', reason: 'most_headroom' } }, providers: { claude: { limits: { weeklyRemainingPercent: 80 } } } });
  assert.deepEqual(recommended, { providerKey: 'claude', reason: 'most_headroom', confidence: null, headroomPercent: 80 });
  assert.equal(quotaRecommendation({ ...base, recommendation: { provider: 'claude', reason: 'cheapest' } }), null);
});

test('burn-rate forecasts', () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const snapshot = (used, burn = { tokensPerMin: 10, usdPerHour: 2 }) => ({
    capabilities: ['insights.burnRate'],
    providers: { codex: { burnRate: burn, limits: { weeklyUsedPercent: used, weeklyResetAt: new Date(now + 84 * 3_600_000).toISOString() } } },
  });
  assert.equal(burnRateForecast(snapshot(50), 'codex', { now }).depletionDate, new Date(now + 84 * 3_600_000).toISOString(), 'at the reset exactly');
  assert.equal(burnRateForecast(snapshot(40), 'codex', { now }).depletionDate, null);
  const budget = burnRateForecast(snapshot(40), 'codex', { now, budgetUSD: 10, monthSpendUSD: 6 });
  assert.equal(budget.depletionDate, new Date(now + 2 * 3_600_000).toISOString());
  assert.equal(budget.depletionIsBudget, true);
  assert.deepEqual(burnRateForecast(snapshot(40), 'codex', { now: new Date(now), budgetUSD: 10, monthSpendUSD: 6 }), budget, 'a Date is the same moment');
  assert.equal(burnRateForecast(snapshot(50), 'codex', { now: new Date(now) }).depletionDate, new Date(now + 84 * 3_600_000).toISOString());
  assert.equal(burnRateForecast(snapshot(40), 'codex', { now, budgetUSD: 5, monthSpendUSD: 6 }).depletionDate, new Date(now).toISOString());
  assert.equal(burnRateForecast(snapshot(40, { tokensPerMin: 0.5 }), 'codex', { now }), null);
  assert.equal(burnRateForecast({ providers: {} }, 'codex', { now }), null);
});
