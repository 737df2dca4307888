import assert from 'node:assert/strict';
import test from 'node:test';
import {
  accountHint,
  accountQuota,
  accountRemainingPercent,
  classifyQuota,
  hasUsableLimits,
  providerQuotaList,
  quotaRemainingPercent,
  quotaUsedPercent,
} from '../../main/usage/quota.js';

test('the two remaining readers keep their own order of preference', () => {
  const quota = { usedPercent: 30, remainingPercent: 90 };
  assert.equal(quotaRemainingPercent(quota), 70, 'used first');
  assert.equal(accountRemainingPercent(quota), 90, 'remaining first');
  assert.equal(quotaUsedPercent(quota), 30);
  const rows = [
    [{ used_percent: 140 }, 0, 0],
    [{ remaining_percent: '25' }, 25, 25],
    [{ usedPercent: true }, null, null],
    [{ usedPercent: '' , remainingPercent: 12 }, 12, 12],
    [{}, null, null],
  ];
  for (const [input, quotaReading, accountReading] of rows) {
    assert.equal(quotaRemainingPercent(input), quotaReading, JSON.stringify(input));
    assert.equal(accountRemainingPercent(input), accountReading, JSON.stringify(input));
  }
});

test('unusable limits give no displayable quotas', () => {
  const quotas = [{ id: 'w', usedPercent: 10 }];
  const rows = [
    [{ limits: { status: 'auth_required', quotas } }, false, 'error status'],
    [{ limits: { reason: 'not_applicable', quotas } }, false, 'not applicable'],
    [{ limits: { liveErrorReason: 'not_applicable', quotas } }, false, 'live error not applicable'],
    [{ limits: { stale: true, quotas } }, false, 'stale limits'],
    [{ stale: true, limits: { quotas } }, false, 'stale record'],
    [{ limits: { hidesQuotaRows: true, quotas } }, false, 'hidden rows'],
    [{}, false, 'no limits'],
    [{ limits: { status: 'ok', quotas } }, true, 'usable'],
  ];
  for (const [record, usable, why] of rows) {
    assert.equal(hasUsableLimits(record), usable, why);
    assert.equal(providerQuotaList(record, 'codex').length, usable ? 1 : 0, why);
  }
});

test('the quota list drops money windows and orders by pressure', () => {
  const record = {
    limits: {
      quotas: [
        { id: 'a', label: 'Low', usedPercent: 10 },
        { id: 'usd', unit: 'usd', usedPercent: 99 },
        { id: 'x', label: 'Extra credits', usedPercent: 99 },
        { id: 'm', window: 'monthly', unit: 'requests', usedPercent: 99 },
        { id: 'ratio', remaining: 20, limit: 80 },
        { id: 'none', label: 'No percentage' },
        { id: 'b', label: 'High', remainingPercent: 5 },
        { id: 'c', label: 'Low too', usedPercent: 10, remainingPercent: 80 },
        { id: 'pct', window: 'monthly', unit: 'percent', usedPercent: 50 },
      ],
    },
  };
  // "ratio" has no percentage and is not listed; its 75 % would order it between b and pct.
  assert.deepEqual(providerQuotaList(record, 'codex').map((q) => q.id), ['b', 'pct', 'a', 'c']);
  const ratio = { limits: { quotas: [{ id: 'r', remaining: 20, limit: 80, usedPercent: null, remainingPercent: 25 }, { id: 's', usedPercent: 70 }] } };
  assert.deepEqual(providerQuotaList(ratio, 'codex').map((q) => q.id), ['r', 's'], '75 % used orders before 70 %');
});

test('Gemini reporting one window twice keeps the 3.1 label', () => {
  const window = { window: 'daily', resetAt: '2026-12-15T00:00:00Z', usedPercent: 40, remainingPercent: 60 };
  const record = { limits: { quotas: [{ ...window, id: 'g25', label: 'Gemini 2.5 Pro' }, { ...window, id: 'g31', label: 'Gemini 3.1 Pro' }, { ...window, id: 'other', usedPercent: 41 }] } };
  assert.deepEqual(providerQuotaList(record, 'gemini').map((q) => q.id), ['other', 'g31']);
  assert.equal(providerQuotaList(record, 'codex').length, 3, 'only Gemini folds duplicates');
});

test('quota classes for the gauge rings', () => {
  const rows = [
    [{ id: 'codex:five_hour' }, 'short'],
    [{ id: 'x', label: 'Opus' }, 'model'],
    [{ id: 'scoped:abc' }, 'model'],
    [{ id: 'gemini_flash' }, 'model'],
    [{ id: 'gemini-2.5-flash' }, null],
    [{ id: 'q', window: 'session' }, 'short'],
    [{ id: 'q', label: '5 hours limit' }, 'short'],
    [{ id: 'q', label: '5시간' }, 'short'],
    [{ id: 'q', label: 'Anything', primary: true }, 'weekly'],
    [{ id: 'q', window: 'daily' }, 'weekly'],
    [{ id: 'q', label: '3p 7 days' }, 'weekly'],
    [{ id: 'q', label: 'Requests' }, null],
  ];
  for (const [quota, expected] of rows) assert.equal(classifyQuota(quota), expected, JSON.stringify(quota));
});

test('account hints', () => {
  const rows = [
    [{ account: { email: 'Dev@Example.com' } }, 'dev@example.com'],
    [{ account: { email: 'Someone@GMAIL.com' } }, 'someone'],
    [{ label: 'Codex · me@naver.com' }, 'me'],
    [{ label: 'Codex · work' }, 'work'],
    [{ label: 'Account ab12cd34' }, 'cd34'],
    [{ shortIdentity: 'XYZ98765' }, '8765'],
    [{ id: 'codex:acct0' }, 'cct0'],
    [{}, '----'],
  ];
  for (const [instance, expected] of rows) assert.equal(accountHint(instance), expected, JSON.stringify(instance));
});

test('account records: remaining, rings and health', () => {
  const account = (limits, extra = {}) => accountQuota({ id: 7, limits, ...extra }, 'en');
  const rows = [
    [{ weeklyUsedPercent: 100 }, 0, 'blocked'],
    [{ weeklyUsedPercent: 80 }, 20, 'low'],
    [{ quotas: [{ id: 'five_hour', usedPercent: 40 }] }, null, 'good'],
    [{ weeklyRemainingPercent: 55 }, 55, 'good'],
    [{ quotas: [{ id: 'w', primary: true, usedPercent: 70 }] }, 30, 'good'],
    [{}, null, 'unknown'],
  ];
  for (const [limits, weekly, health] of rows) {
    const record = account(limits);
    assert.equal(record.weeklyRemaining, weekly, JSON.stringify(limits));
    assert.equal(record.health, health, JSON.stringify(limits));
  }
  const rings = account({
    quotas: [
      { id: 'codex:five_hour', usedPercent: 25 },
      { id: 'opus-week', label: 'Opus', remainingPercent: 60 },
      { id: 'seven_day', usedPercent: 50 },
    ],
  }).rings;
  assert.deepEqual(rings, [
    { kind: 'short', label: '5h', remaining: 75 },
    { kind: 'weekly', label: '7d', remaining: 50 },
    { kind: 'model', label: 'Opus', remaining: 60 },
  ]);
  const korean = accountQuota({ limits: { shortUsedPercent: 10, quotas: [{ id: 'monthly', usedPercent: 20 }] } }, 'ko');
  assert.deepEqual(korean.rings.map((ring) => ring.label), ['5시간', '월간']);
  const signedOut = account({ reason: 'not_subscribed', weeklyUsedPercent: 10, quotas: [{ id: 'five_hour', usedPercent: 1 }] });
  assert.deepEqual(signedOut.rings, []);
  assert.equal(signedOut.signInReason, 'not_subscribed');
  const full = accountQuota(
    {
      id: 'codex:w',
      account: { email: ' Me@Example.com ' },
      active: true,
      planType: 'plus',
      launchers: [' cli ', '', 3, 'vscode'],
      billing: { renewsAt: '2026-12-20T00:00:00Z', estimated: true },
      balances: { remainingUsd: '12.5' },
      limits: { stale: true, weeklyResetAt: 1_765_000_000, resetCreditsAvailable: 2 },
    },
    'en',
  );
  assert.equal(full.id, 'codex:w');
  assert.equal(full.email, 'me@example.com');
  assert.equal(full.planType, 'plus');
  assert.deepEqual(full.launchers, ['cli', 'vscode']);
  assert.equal(full.isActive, true);
  assert.equal(full.isStale, true);
  assert.equal(full.resetPasses, 2);
  assert.equal(full.resetAt.getTime(), 1_765_000_000_000, 'epoch seconds through the one reader');
  assert.equal(full.renewsAt.toISOString(), '2026-12-20T00:00:00.000Z');
  assert.equal(full.renewalEstimated, true);
  assert.equal(full.balanceUsd, 12.5);
});
