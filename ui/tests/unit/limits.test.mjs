import assert from 'node:assert/strict';
import test from 'node:test';
import { buildGaugeModel } from '../../main/dashboard/gauge.js';
import {
  availableResetCredits,
  buildLimitsModel,
  parseBudgetInput,
  redeemResetCredit,
  saveBudgetText,
  selectionAfterKey,
} from '../../main/usage/limits-model.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const NOW = Date.UTC(2026, 11, 14, 12);
const anyone = { isHidden: () => false, requiresEvidence: false };
const t = (key, ...values) => `${key}(${values.join(',')})`;

function model(snapshot, options = {}) {
  const gauge = buildGaugeModel(snapshot, { now: new Date(NOW), policy: anyone });
  return buildLimitsModel(snapshot, gauge, { policy: anyone, t, now: NOW, ...options });
}

const instance = (id, provider, limits, extra = {}) => ({ id, provider, label: `${provider} · ${id}`, limits, ...extra });

test('window rows: remaining, state and titles', () => {
  const cases = [
    [{ quotas: [{ id: 'w', label: '7d', remainingPercent: 10 }] }, 10, 'crit', 'the edge of critical'],
    [{ quotas: [{ id: 'w', label: '7d', remainingPercent: 10.5 }] }, 10.5, 'warn', 'just above it'],
    [{ quotas: [{ id: 'w', label: '7d', remainingPercent: 30.2 }] }, 30.2, 'ok', 'above 30'],
    [{ quotas: [{ id: 'w', label: '7d', used_percent: 140 }] }, 0, 'crit', 'used beyond 100 is clamped'],
    [{ quotas: [{ id: 'w', label: '7d', remainingPercent: 80 }], status: 'AUTH_REQUIRED' }, 80, 'unavailable', 'status in any case'],
    [{ quotas: [{ id: 'w', label: '7d', remainingPercent: 80 }], reason: 'token_expired' }, 80, 'unavailable', 'a sign-in reason'],
    [{ quotas: [{ id: 'w', label: '7d' }] }, null, 'unavailable', 'no value'],
    [{ quotas: [{ id: 'w', label: '7d', remainingPercent: 80 }], stale: true }, 80, 'stale', 'stale limits'],
  ];
  for (const [limits, remaining, state, why] of cases) {
    const [row] = model({ providerInstances: [instance('a1', 'codex', limits)] }).allRows;
    assert.deepEqual([row.remaining, row.state], [remaining, state], why);
  }
  const weeklyOnly = model({ providers: { claude: { limits: { weeklyUsedPercent: 72, weeklyResetAt: NOW / 1000 + 3600 } } } });
  assert.equal(weeklyOnly.allRows.length, 1);
  assert.deepEqual(
    (({ id, windowTitle, remaining, state, resetAt }) => ({ id, windowTitle, remaining, state, resetAt: resetAt.getTime() }))(weeklyOnly.allRows[0]),
    { id: 'claude:provider:weekly', windowTitle: '7d', remaining: 28, state: 'warn', resetAt: NOW + 3_600_000 },
  );
  const untitled = model({ providerInstances: [instance('a1', 'codex', { quotas: [{ remainingPercent: 50 }, { remainingPercent: 60 }] })] });
  assert.deepEqual(untitled.allRows.map((row) => [row.id, row.windowTitle]).sort(), [['codex:a1:0', 'limitsWindowTitle(1)'], ['codex:a1:1', 'limitsWindowTitle(2)']]);
  const empty = model({ providerInstances: [instance('a1', 'codex', {})] });
  assert.deepEqual(empty.allRows.map((row) => [row.id, row.windowTitle, row.state]), [['codex:a1:unavailable', '—', 'unavailable']]);
});

test('accounts: aliases, plans, passes; a provider without instances; not-found providers left out', () => {
  const snapshot = {
    providerInstances: [
      { id: 'acct:xy9876', provider: 'codex', label: 'Codex · Someone@Example.com', planType: 'pro', limits: { weeklyUsedPercent: 40, resetCreditsAvailable: 2 } },
      { id: 'acct:ab1234', provider: 'codex', planType: 'plus', limits: { weeklyUsedPercent: 50 } },
    ],
    providers: {
      claude: { limits: { shortUsedPercent: 10, resetCredits: [{ id: 'c', status: 'Available' }, { id: 'd', status: 'used' }] } },
      kimi: { status: 'not_found', limits: {} },
    },
  };
  const built = model(snapshot);
  const accounts = built.accounts.map((a) => [a.providerID, a.alias, a.plan, a.resetPasses]);
  assert.deepEqual(accounts, [
    ['codex', 'someone@example.com', 'Pro', 2],
    ['codex', '1234', 'Plus', null],
    ['claude', 'Claude', '', 1],
  ]);
  assert.deepEqual(built.tiles.passes, { value: 3, byProvider: [['Codex', 2], ['Claude', 1]] });
});

test('tiles, filters and the frozen provider order', () => {
  const snapshot = {
    providerInstances: [
      instance('c1', 'codex', { quotas: [{ id: 'five', label: '5h', remainingPercent: 5, observed: true }, { id: 'week', label: '7d', remainingPercent: 25, resetAt: NOW + 7_200_000 }] }),
      instance('c2', 'codex', { quotas: [{ id: 'week', label: '7d', remainingPercent: 3 }] }),
      instance('g1', 'gemini', { quotas: [{ id: 'day', label: '1d', remainingPercent: 90, resetAt: NOW + 60_000 }] }),
      instance('k1', 'kimi', { stale: true, quotas: [{ id: 'day', label: '1d', remainingPercent: 90 }] }),
    ],
  };
  const all = model(snapshot);
  assert.deepEqual(all.allRows.map((row) => row.id), ['codex:c2:week', 'codex:c1:five', 'codex:c1:week', 'kimi:k1:day', 'gemini:g1:day']);
  assert.deepEqual(all.tiles.tightest, { value: '3%', remaining: 3, note: 'Codex c2 · 7d' }, 'the observed 5% row is not counted');
  assert.equal(all.tiles.nextReset.value.getTime(), NOW + 60_000);
  assert.equal(all.tiles.nextReset.note, 'Gemini g1');
  assert.deepEqual(all.tiles.available, { value: '1 / 4', blocked: 2, low: 0, unknown: 1 });
  assert.deepEqual(all.providerOrder, ['codex', 'kimi', 'gemini']);

  const near = model(snapshot, { filter: 'nearLimit' });
  assert.deepEqual(near.rows.map((row) => row.id), ['codex:c2:week', 'codex:c1:week']);
  assert.deepEqual(near.cards.map((card) => [card.id, card.accounts.map((a) => a.rows.map((r) => r.id))]), [['codex', [['codex:c1:week'], ['codex:c2:week']]]]);
  assert.deepEqual(near.tiles, all.tiles, 'tiles never follow the filter');

  const frozen = model(snapshot, { filter: 'all', frozenOrder: ['gemini', 'gone', 'codex'] });
  assert.deepEqual(frozen.cards.map((card) => card.id), ['gemini', 'codex', 'kimi']);
  assert.equal(model(snapshot, { filter: 'bogus' }).filter, 'all');
});

test('a stale snapshot makes every row stale and the tightest tile empty', () => {
  const snapshot = { stale: true, providerInstances: [instance('c1', 'codex', { quotas: [{ id: 'w', remainingPercent: 5 }] })] };
  const built = model(snapshot, { filter: 'stale' });
  assert.deepEqual(built.rows.map((row) => row.state), ['stale']);
  assert.equal(built.tiles.tightest.value, '—');
  assert.equal(model({ activity: { status: 'stale' }, providerInstances: snapshot.providerInstances }).allRows[0].state, 'stale');
  assert.deepEqual(model(null).tiles.available, { value: '—', blocked: 0, low: 0, unknown: 0 });
});

test('the keyboard walk over the rows', () => {
  const ids = ['a', 'b', 'c'];
  const cases = [
    ['', 'ArrowDown', 'a'],
    ['', 'ArrowUp', 'c'],
    ['a', 'ArrowDown', 'b'],
    ['c', 'ArrowDown', 'c'],
    ['a', 'ArrowUp', 'a'],
    ['', 'Enter', 'a'],
    ['b', 'Enter', 'b'],
    ['gone', 'Enter', 'a'],
    ['b', 'Escape', ''],
  ];
  for (const [selected, key, expected] of cases) assert.equal(selectionAfterKey(ids, selected, key), expected, `${selected} ${key}`);
  assert.equal(selectionAfterKey([], '', 'ArrowDown'), '');
});

test('budget texts: amounts in cents, 0 and empty clear, anything else is refused', () => {
  const cases = [
    ['$1,234.567', 1234.57],
    ['12', 12],
    [' 7.5 ', 7.5],
    ['.5', 0.5],
    ['0', 0],
    ['', 0],
    ['   ', 0],
    ['-5', null],
    ['abc', null],
    ['1.2.3', null],
    ['Infinity', null],
    ['1e400', null],
    ['0x10', null],
  ];
  for (const [text, expected] of cases) assert.equal(parseBudgetInput(text), expected, JSON.stringify(text));
});

test('saving a budget text keeps the stored budget when the text is refused', () => {
  const storage = new MemoryStorage({ 'norvel.budget.codex': '50' });
  const budgets = Object.assign(Object.create(null), { codex: 50 });
  assert.equal(saveBudgetText(storage, budgets, 'codex', 'abc'), false);
  assert.equal(saveBudgetText(storage, budgets, 'codex', '-5'), false);
  assert.equal(storage.getItem('norvel.budget.codex'), '50');
  assert.equal(budgets.codex, 50);
  assert.equal(saveBudgetText(storage, budgets, 'codex', '$75.50'), true);
  assert.equal(storage.getItem('norvel.budget.codex'), '75.5');
  assert.equal(saveBudgetText(storage, budgets, 'codex', '0'), true);
  assert.equal(storage.getItem('norvel.budget.codex'), null);
  assert.equal(Object.hasOwn(budgets, 'codex'), false);
});

const codexRecord = (credits, extra = {}) => ({ limits: { status: 'ok', resetCredits: credits, ...extra } });

test('reset credits on offer', () => {
  const credits = [
    { id: 'late', status: 'available', expiresAt: new Date(NOW + 86_400_000).toISOString() },
    { id: 'never', status: 'AVAILABLE' },
    { id: 'soon', status: 'available', expiresAt: (NOW + 60_000) / 1000 },
    { id: 'expired', status: 'available', expiresAt: new Date(NOW - 1000).toISOString() },
    { id: 'redeemed', status: 'available', redeemedAt: '2026-12-01' },
    { id: '  ', status: 'available' },
    { id: 'used', status: 'used' },
  ];
  assert.deepEqual(availableResetCredits(codexRecord(credits), NOW).map((c) => c.id), ['soon', 'late', 'never']);
  assert.deepEqual(availableResetCredits({ ...codexRecord(credits), stale: true }, NOW), [], 'stale limits offer nothing');
  assert.deepEqual(availableResetCredits(null, NOW), []);
});

function redemption(overrides = {}) {
  const calls = [];
  const events = [];
  const state = { resetCreditConfirm: 'c1', resetCreditBusy: false, resetCreditError: 'old' };
  const deps = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args, busy: state.resetCreditBusy });
    },
    fresh: true,
    codexRecord: codexRecord([{ id: 'c1', status: 'available' }]),
    now: NOW,
    randomUUID: () => '123e4567-e89b-12d3-a456-426614174000',
    render: () => events.push('render'),
    toast: (text) => events.push(`toast ${text}`),
    refresh: async () => events.push('refresh'),
    t,
    ...overrides,
  };
  return { calls, events, state, deps };
}

test('redeeming a reset credit: success, failure and the guards', async () => {
  const ok = redemption();
  assert.equal(await redeemResetCredit(ok.state, ok.deps), true);
  assert.deepEqual(ok.calls, [{ cmd: 'consume_codex_reset_credit', args: { creditId: 'c1', confirmation: '123e4567-e89b-12d3-a456-426614174000' }, busy: true }]);
  assert.deepEqual(ok.state, { resetCreditConfirm: '', resetCreditBusy: false, resetCreditError: '' });
  assert.deepEqual(ok.events, ['render', 'toast limitsResetCreditRedeemed()', 'render', 'refresh']);

  const failing = redemption({ invoke: async () => Promise.reject('credit_rejected') });
  assert.equal(await redeemResetCredit(failing.state, failing.deps), false);
  assert.deepEqual(failing.state, { resetCreditConfirm: 'c1', resetCreditBusy: false, resetCreditError: 'limitsResetCreditFailed()' });
  assert.ok(!failing.events.some((event) => event.startsWith('toast')), 'the connector code is not shown');

  const guards = [
    [{ invoke: null }, 'no bridge'],
    [{ fresh: false }, 'an old snapshot'],
    [{ codexRecord: codexRecord([{ id: 'other', status: 'available' }]) }, 'an unknown credit'],
  ];
  for (const [overrides, why] of guards) {
    const run = redemption(overrides);
    assert.equal(await redeemResetCredit(run.state, run.deps), false, why);
    assert.deepEqual(run.calls, [], why);
  }

  let release;
  const slow = redemption({ invoke: () => new Promise((resolve) => (release = resolve)) });
  const first = redeemResetCredit(slow.state, slow.deps);
  assert.equal(await redeemResetCredit(slow.state, slow.deps), false, 'a redemption in flight blocks another');
  release();
  assert.equal(await first, true);
});
