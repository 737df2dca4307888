import assert from 'node:assert/strict';
import test from 'node:test';
import {
  accountReasonLine,
  buildProviderDetail,
  providerFailureReason,
  quotaWindows,
  reasonText,
  remainingTone,
  windowLabel,
} from '../../main/providers/detail-model.js';

const NOW = new Date(2026, 2, 10, 15);
const key = (back) => {
  const date = new Date(NOW.getFullYear(), NOW.getMonth(), NOW.getDate() - back);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};
const t = (name) => name;

const codexSnapshot = () => ({
  providers: {
    codex: {
      status: 'ok',
      limits: { planType: 'chatgpt_plus', quotas: [{ id: 'five', window: '5h', usedPercent: 40 }] },
      dailyTokens: { [key(0)]: 500, [key(1)]: 0, [key(6)]: -3 },
      models: { 'gpt-5': { today: 10, week: 90 }, 'gpt-5-mini': 40 },
      projects: { '/home/me/alpha': { tokens: 10 }, 'C:\\work\\beta\\': { totalTokens: 30 }, bad: 5 },
      usageBySource: { status: 'ok', bySurface: { cli: 10, exec: 20, desktop_app: 10, ide: 99 } },
    },
  },
  providerInstances: [
    {
      id: 'codex:a',
      providerID: 'codex',
      label: 'Codex · a@acme.dev',
      active: true,
      planType: 'pro',
      limits: { quotas: [{ id: 'weekly', label: '7d', remainingPercent: 64, resetAt: 1_700_000_000 }, { id: '5h', usedPercent: 95 }] },
      billing: { renews_at: '2026-04-01', estimated: true },
      extra_usage_enabled: true,
      lastSeenAt: '2026-03-10T14:00:00Z',
    },
    { id: 'codex:b', providerID: 'codex', label: 'Codex · b@acme.dev', limits: { reason: 'token_missing', weeklyUsedPercent: 20 }, identity_confidence: 'profile_only' },
    { id: 'codex:c', provider: 'codex', limits: { stale: true, weeklyRemainingPercent: 3, shortUsedPercent: 10 } },
    { id: 'claude:x', providerID: 'claude', limits: { weeklyUsedPercent: 1 } },
  ],
  activity: {
    processes: [
      { kind: 'codex', pid: 1, cpuPercent: 12.5 },
      { provider: 'codex', pid: 2, cpu_percent: '7.5' },
      { providerKey: 'claude', pid: 3, cpuPercent: 50 },
    ],
  },
});

test('accounts: windows, availability, ring and sign-in', () => {
  const detail = buildProviderDetail(codexSnapshot(), 'codex', { aliases: { 'codex:a': 'Work' }, history: { [key(1)]: { codex: { tokens: 70 } } }, now: NOW });
  const [a, b, c] = detail.instances;
  assert.deepEqual(
    [a, b, c].map(({ alias, availability, ringRemaining, signedIn, profileOnly }) => ({ alias, availability, ringRemaining, signedIn, profileOnly })),
    [
      { alias: 'Work', availability: 'fresh', ringRemaining: 64, signedIn: true, profileOnly: false },
      { alias: 'b@acme.dev', availability: 'unavailable', ringRemaining: null, signedIn: false, profileOnly: true },
      { alias: 'c', availability: 'stale', ringRemaining: 3, signedIn: true, profileOnly: false },
    ],
  );
  assert.equal(a.metrics[0].resetAt.getTime(), 1_700_000_000_000, 'a reset time below 10^10 is seconds');
  assert.deepEqual(a.metrics.map((window) => [window.id, window.remaining]), [
    ['weekly', 64],
    ['5h', 5],
  ]);
  assert.deepEqual(c.metrics.map((window) => [window.id, window.title, window.remaining]), [
    ['short', '5h', 90],
    ['weekly', '7d', 3],
  ]);
  assert.equal(a.plan, 'ChatGPT Pro');
  assert.equal(a.renewsAt, '2026-04-01');
  assert.equal(a.renewalEstimated, true);
  assert.equal(a.extraUsageEnabled, true);
  assert.equal(detail.signedIn, 2);
  assert.deepEqual([detail.tightest.account.id, detail.tightest.window.remaining], ['codex:c', 3]);
});

test('the provider page: status, plan, days, projects, models, sources and CPU', () => {
  const detail = buildProviderDetail(codexSnapshot(), 'codex', { history: { [key(1)]: { codex: { tokens: 70 } }, [key(0)]: { codex: { tokens: 1 } } }, now: NOW, displayName: (id) => `#${id}` });
  assert.equal(detail.name, '#codex');
  assert.equal(detail.status, 'ok');
  assert.equal(detail.plan, 'ChatGPT Plus');
  assert.deepEqual([detail.model, detail.modelNote], ['gpt-5', 'rollup']);
  assert.equal(detail.quotaRemaining, 60);
  assert.deepEqual(detail.days.map((day) => day.tokens), [0, 0, 0, 0, 0, 70, 500], 'own non-zero values first, else the history; never below 0');
  assert.equal(detail.days[6].key, key(0));
  assert.deepEqual(detail.projects, [
    { name: 'beta', path: 'C:\\work\\beta\\', tokens: 30 },
    { name: 'alpha', path: '/home/me/alpha', tokens: 10 },
  ]);
  assert.deepEqual(detail.models, [
    { name: 'gpt-5', tokens: 100, cost: null },
    { name: 'gpt-5-mini', tokens: 40, cost: null },
  ]);
  assert.deepEqual(detail.sources, [
    { id: 'cli', value: 30, share: 0.75 },
    { id: 'desktop', value: 10, share: 0.25 },
  ]);
  assert.equal(detail.currentCPU, 20);
  assert.deepEqual(detail.cpuSeries, [20]);
  assert.equal(detail.processes.length, 2);
  assert.equal(detail.detailed, true);
  assert.equal(detail.failureReason, '');

  const insights = buildProviderDetail(codexSnapshot(), 'codex', {
    now: NOW,
    insightsModels: [{ provider: 'codex', model: 'gpt-5', tokens: 9, estimated_cost_usd: 1.5 }, { kind: 'codex', name: 'zero', tokens: 0 }, { provider: 'claude', name: 'opus', tokens: 5 }],
  });
  assert.deepEqual(insights.models, [{ name: 'gpt-5', tokens: 9, cost: 1.5 }], 'the weekly insights win over the record');
});

test('Antigravity opens the Gemini page with both sources', () => {
  const snapshot = {
    providers: {
      gemini: { status: 'ok', tokens: { today: 100 }, dailyTokens: { [key(0)]: 100 }, usage_by_source: { by_surface: { cli: 4, vscode: 0, web: 1 } } },
      antigravity: { status: 'ok', tokens: { today: 50 }, dailyTokens: { [key(0)]: 50 } },
    },
    providerInstances: [{ id: 'ag', providerID: 'antigravity', limits: { weeklyUsedPercent: 10 } }],
  };
  const detail = buildProviderDetail(snapshot, 'antigravity', { now: NOW });
  assert.equal(detail.id, 'gemini');
  assert.deepEqual(detail.googleSources, [
    { name: 'Gemini CLI', tokens: 100 },
    { name: 'Antigravity', tokens: 50 },
  ]);
  assert.equal(detail.days[6].tokens, 150);
  assert.equal(detail.instances.length, 1, 'Antigravity accounts show under Gemini');
  assert.deepEqual(detail.sources.map((row) => row.id), ['cli', 'web']);
  delete snapshot.providers.gemini;
  assert.deepEqual(buildProviderDetail(snapshot, 'gemini', { now: NOW }).googleSources, [{ name: 'Antigravity', tokens: 50 }]);
});

test('without accounts the page shows provider-level windows', () => {
  const detail = buildProviderDetail({ providers: { kimi: { status: 'rate_limited', limits: { weeklyUsedPercent: 30, sessionTokens: 12 }, monthlyTokens: 99 } } }, 'kimi', { now: NOW });
  assert.equal(detail.status, 'RATE LIMITED');
  assert.deepEqual(
    detail.quota.map(({ id, remaining, value }) => [id, remaining, value]),
    [
      ['weekly', 70, undefined],
    ],
    'a weekly percentage is a window of its own',
  );
  const bare = buildProviderDetail({ providers: { kimi: { status: 'not_found', sessionTokens: 12, weeklyTokens: 30, monthlyTokens: 99 } } }, 'kimi', { now: NOW });
  assert.deepEqual(bare.quota.map(({ id, remaining, value }) => [id, remaining, value]), [
    ['session', null, 12],
    ['week', null, 30],
    ['month', null, 99],
  ]);
  assert.equal(bare.failureReason, 'setup');
  assert.equal(bare.status, 'NOT FOUND');
  assert.equal(bare.modelNote, 'waiting');
  const nothing = buildProviderDetail(null, '', { now: NOW });
  assert.equal(nothing.id, 'codex');
  assert.equal(nothing.status, 'UNKNOWN');
  assert.deepEqual(nothing.days.map((day) => day.tokens), [0, 0, 0, 0, 0, 0, 0]);
});

test('failure reasons', () => {
  const rows = [
    [{ status: 'not_found' }, 'setup'],
    [{}, ''],
    [{ limits: { status: 'auto', liveErrorReason: 'Token-Expired', reason: 'rate_limited' } }, 'login', 'auto reads the live error'],
    [{ limits: { reason: 'project_required' } }, 'project'],
    [{ limits: { reason: '', liveErrorReason: 'rate_limited' } }, 'rate'],
    [{ limits: { status: 'server_error' } }, 'retry'],
    [{ limits: { status: 'error' } }, 'retry'],
    [{ limits: { status: 'NOT_CONFIGURED' } }, 'setup'],
    [{ limits: { status: 'ok' } }, ''],
    [null, ''],
  ];
  for (const [record, reason, why] of rows) assert.equal(providerFailureReason(record), reason, why ?? JSON.stringify(record));
});

test('window labels, tones and reason texts', () => {
  const rows = [
    [{ id: 'short', title: '5h' }, 'providerWindowShort'],
    [{ id: 'a', title: 'Session' }, 'providerWindowShort'],
    [{ id: 'weekly', title: '7d' }, 'providerWindowWeekly'],
    [{ id: 'm', title: 'Monthly' }, 'providerWindowMonthly'],
    [{ id: 'x', title: 'Opus' }, 'Opus'],
  ];
  for (const [window, label] of rows) assert.equal(windowLabel(window, t), label, JSON.stringify(window));
  assert.deepEqual([null, 10, 10.5, 30, 31].map(remainingTone), ['neutral', 'bad', 'low', 'low', 'good']);
  assert.equal(reasonText('cli_login_expired', t), reasonText('token_expired', t));
  assert.equal(reasonText('whatever', t), 'providerLimitUnavailable');
  assert.equal(accountReasonLine('unauthorized', t), 'providerReasonSignInAgain');
  assert.equal(accountReasonLine('rate', t), '');
  assert.deepEqual(quotaWindows({ quotas: [{ window: 'monthly', usedPercent: 140 }, {}] }).map(({ id, remaining }) => [id, remaining]), [
    ['monthly', 0],
    ['1', null],
  ]);
});
