import assert from 'node:assert/strict';
import test from 'node:test';
import {
  addInsightsPanel,
  breakdownRows,
  formatShare,
  formatUsd,
  insightsFlow,
  insightsHeadline,
  modelsInUse,
  parseInsightsPanels,
  projectCosts,
  removeInsightsPanel,
  summaryFigures,
  weekOverWeekDelta,
} from '../../main/dashboard/insights-model.js';
import { dayKeyBefore } from '../../main/spine/time.js';

const NOW = new Date(2026, 11, 14, 12);

test('panel selections: parsing, adding and removing', () => {
  const cases = [
    ['tools,tools,foo', ['tools']],
    ['', ['byProvider', 'modelMix', 'findings']],
    ['  ', ['byProvider', 'modelMix', 'findings']],
    ['foo', []],
    [['shell', 'mcp', 'shell', 1], ['shell', 'mcp']],
    [null, ['byProvider', 'modelMix', 'findings']],
  ];
  for (const [value, expected] of cases) assert.deepEqual(parseInsightsPanels(value), expected, JSON.stringify(value));
  assert.equal(addInsightsPanel('byProvider', 'tools'), 'byProvider,tools');
  assert.equal(addInsightsPanel('byProvider', 'bogus'), 'byProvider');
  assert.equal(addInsightsPanel('byProvider,tools', 'tools'), 'byProvider,tools');
  assert.equal(removeInsightsPanel('tools', 'tools'), '', 'the last one leaves an empty text');
  assert.deepEqual(parseInsightsPanels(removeInsightsPanel('tools', 'tools')), ['byProvider', 'modelMix', 'findings'], 'which shows the default again');
  assert.equal(removeInsightsPanel('', 'modelMix'), 'byProvider,findings', 'the default panels can be hidden too');
});

test('share, money and delta texts', () => {
  const shares = [[0.4, '<1%'], [99.5, '>99%'], [7.26, '7.3%'], [12.5, '13%'], [0, '0%'], [100, '100%'], [null, '—'], ['x', '—'], [undefined, '—']];
  for (const [value, text] of shares) assert.equal(formatShare(value), text, String(value));
  const money = [[0.004, '0.00'], [12.345, '12.3'], [120.6, '121'], [9.999, '10.00'], [null, '0.00']];
  for (const [value, text] of money) assert.equal(formatUsd(value), text, String(value));
});

test('week over week: days by provider entries, the previous week as the base', () => {
  const history = {};
  const put = (back, entry) => (history[dayKeyBefore(NOW, back)] = entry);
  put(0, { codex: { tokens: 456 }, claude: { totalTokens: 100 } });
  put(6, { codex: 500 });
  put(7, { codex: { tokens: 600 } });
  put(13, { claude: { tokens: 600 } });
  put(14, { claude: { tokens: 99999 } });
  assert.equal(weekOverWeekDelta(history, NOW), -12);
  assert.equal(weekOverWeekDelta({ [dayKeyBefore(NOW, 0)]: { codex: 10 } }, NOW), null, 'no previous week');
  const headline = insightsHeadline({ summary: { totalTokens: 1040, estimatedCostUSD: 1.5, cacheHitPercent: 40 }, pricingKnown: true }, history, NOW);
  assert.deepEqual(headline, { hasUsage: true, tokens: 1040, delta: -12, cost: 1.5, cacheHit: 40 });
  assert.equal(insightsHeadline({ summary: { totalTokens: 5, estimatedCostUSD: 3 }, pricingKnown: false }, {}, NOW).cost, null);
  assert.equal(insightsHeadline(null, {}, NOW).hasUsage, false);
});

test('models in use now: the named model, else the busiest; live only when named', () => {
  const snapshot = {
    providers: {
      codex: { currentModel: { id: 'gpt-5.5' }, tokens: { today: 10 } },
      claude: { current_model: { id: 'claude-opus-4-7' }, tokens: { today: 50 } },
      gemini: { models: { 'gemini-3-pro': { today: 5 } }, tokens: { today: 50 } },
      grok: { currentModel: { name: 'grok-4' } },
      kimi: { tokens: { today: 99 } },
    },
  };
  assert.deepEqual(
    modelsInUse(snapshot).map((row) => [row.id, row.model, row.todayTokens, row.live]),
    [
      ['claude', 'claude-opus-4-7', 50, true],
      ['gemini', 'gemini-3-pro', 50, false],
      ['codex', 'gpt-5.5', 10, true],
      ['grok', 'grok-4', 0, true],
    ],
  );
});

test('breakdown panels leave out providers that report none', () => {
  const snapshot = {
    providers: {
      codex: { breakdown: { status: 'ok', chat: 30, tools: 'x' } },
      claude: { breakdown: { status: 'ok', chat: 10 } },
      gemini: { breakdown: { status: 'not_available', chat: 999 } },
      grok: {},
    },
  };
  assert.deepEqual(breakdownRows(snapshot, 'activity'), {
    sum: 40,
    rows: [
      { id: 'codex', name: 'Codex', value: 30, share: 75 },
      { id: 'claude', name: 'Claude', value: 10, share: 25 },
    ],
  });
  assert.equal(breakdownRows(snapshot, 'tools').sum, 0, 'a non-number reads 0');
  assert.equal(breakdownRows({ providers: { gemini: snapshot.providers.gemini } }, 'activity'), null, 'collecting');
  assert.equal(breakdownRows(snapshot, 'byProvider'), null);
});

test('the flow of cards follows the panels and the summary', () => {
  const single = { providers: [{ kind: 'codex' }], models: [{ name: 'gpt-5' }], findings: [], summary: { totalTokens: 10 } };
  const cards = (panels, summary, inUse = []) => insightsFlow(panels, summary, { modelsInUse: inUse }).map((entry) => `${entry.card}${entry.hides ? `:${entry.hides}` : ''}${entry.wide ? '+' : ''}`);
  assert.deepEqual(cards(['byProvider', 'findings'], single), ['modelMix:byProvider+', 'spendTrend', 'projectCost', 'localModels']);
  assert.deepEqual(cards(['byProvider', 'modelMix'], single), ['modelMix:modelMix+', 'spendTrend', 'projectCost', 'localModels']);
  const two = { ...single, providers: [{ kind: 'codex' }, { kind: 'claude' }], findings: [{ id: 'x' }] };
  assert.deepEqual(cards(['findings', 'byProvider', 'tools'], two, [{}]), ['modelsInUse', 'notes:findings', 'providerShare:byProvider', 'breakdown:tools', 'spendTrend', 'projectCost', 'localModels']);
  assert.deepEqual(cards(['byProvider', 'modelMix', 'findings'], { providers: [], models: [], findings: [], summary: { totalTokens: 0 } }), []);
});

test('cost cards and summary figures', () => {
  const snapshot = { providers: { codex: { projects: { items: [{ path: 'C:\\work\\nor-vel\\', tokens: 5 }, { name: 'Named', path: '/x/y', tokens: 3 }, {}] } } } };
  assert.deepEqual(projectCosts(snapshot), [{ name: 'nor-vel', tokens: 5 }, { name: 'Named', tokens: 3 }, { name: '—', tokens: 0 }]);
  const figures = summaryFigures({ summary: { inputTokens: 5, outputTokens: null, cacheReadTokens: 0, activityCount: 3, inputCostUSD: 0.5, cacheWrite1hCostUSD: 0.25, cacheWrite5mCostUSD: 0.5, outputCostUSD: 0 } });
  assert.deepEqual(figures, {
    tokens: [{ key: 'insightsInput', value: 5 }, { key: 'insightsCached', value: 0 }, { key: 'insightsSessions', value: 3 }],
    costs: [{ key: 'insightsInput', value: 0.5 }, { key: 'insightsWritten', value: 0.75 }],
  });
});
