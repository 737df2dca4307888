import assert from 'node:assert/strict';
import test from 'node:test';
import { alertPayload, alertRelayBody, alertRowsFor, planQuotaAlerts, prunedAlertMemory, resetRelayBody, windowOfText } from '../../main/account/alerts.js';
import { displayText, quotaRows, quotaUploadBody } from '../../main/account/quota-rows.js';

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
const RESET = '2026-06-07T00:00:00.000Z';
const english = {
  quotaAlertTitleWeekly: (name, t) => `${name} weekly limit ${t}% used`,
  quotaAlertTitleShort: (name, t) => `${name} short-window limit ${t}% used`,
  quotaAlertRemaining: (v) => `${v} left`,
  quotaResetTitle: (name) => `${name} limit reset`,
  quotaResetBodyWeekly: 'The weekly window just reset.',
  quotaResetBodyShort: 'Your 5-hour session limit just reset.',
};
const translate = (key, ...values) => (typeof english[key] === 'function' ? english[key](...values) : english[key] ?? key);

// A snapshot at NOW whose codex weekly window is `used` percent used.
function weekly(used, { reset = RESET, extra = {} } = {}) {
  return {
    generatedAt: NOW,
    providers: { codex: { limits: { status: 'ok', quotas: [{ id: '7d', label: 'Weekly', usedPercent: used, resetAt: reset }] }, ...extra } },
  };
}

const freshMemory = () => ({ quotaPrevious: { short: {}, weekly: {} }, quotaLastAlertAt: {}, quotaResetLastFired: {} });

// Runs snapshots through one page life; `fired` is the stored alert memory; minutes apart.
function run(snapshots, { memory = freshMemory(), fired = {}, stepMinutes = 1 } = {}) {
  return snapshots.map((snapshot, index) => {
    const now = NOW + index * stepMinutes * 60_000;
    const dated = { ...snapshot, generatedAt: now };
    return planQuotaAlerts(dated, { memory, fired, now }).map((event) => `${event.type}:${event.threshold ?? event.row.window}`);
  });
}

test('a window text names its window', () => {
  const cases = [
    ['7d', 'weekly'], ['168h limit', 'weekly'], ['Seven-Day', 'weekly'], ['seven day', 'weekly'], ['sevenday', 'weekly'], ['주간 한도', 'weekly'],
    ['5h', 'short'], ['five_hour', 'short'], ['Short window', 'short'], ['단기', 'short'], ['monthly credits', null], ['', null],
  ];
  for (const [text, expected] of cases) assert.equal(windowOfText(text), expected, text);
});

test('crossings: one alert for 75 to 96, none more at 97; a bounce within 30 minutes alerts once', () => {
  const fired = {};
  assert.deepEqual(run([weekly(75), weekly(96), weekly(97)], { fired }), [[], ['alert:95'], []]);
  assert.deepEqual(Object.keys(fired).sort(), [`codex.weekly.${RESET}.80`, `codex.weekly.${RESET}.90`, `codex.weekly.${RESET}.95`]);
  assert.deepEqual(run([weekly(79), weekly(81), weekly(79), weekly(81)]), [[], ['alert:80'], [], []]);
  assert.deepEqual(run([weekly(79), weekly(81), weekly(79), weekly(81)], { stepMinutes: 31 }), [[], ['alert:80'], [], []], 'the stored key holds for the reset period');
});

test('a new reset time fires the same thresholds again; without one each fires once', () => {
  const fired = {};
  run([weekly(75), weekly(96)], { fired });
  assert.deepEqual(run([weekly(75), weekly(96)], { fired }), [[], []], 'after a restart the same crossing stays quiet');
  assert.deepEqual(run([weekly(75, { reset: '2026-06-14T00:00:00Z' }), weekly(96, { reset: '2026-06-14T00:00:00Z' })], { fired }), [[], ['alert:95']]);
  const noReset = {};
  assert.deepEqual(run([weekly(85, { reset: null }), weekly(91, { reset: null })], { fired: noReset }), [[], ['alert:90']]);
  assert.ok(Object.hasOwn(noReset, 'codex.weekly.noreset.90'));
});

test('resets: 40 to 5 gives a notice, 25 to 5 does not; the first snapshot only records', () => {
  assert.deepEqual(run([weekly(40), weekly(5)]), [[], ['reset:weekly']]);
  assert.deepEqual(run([weekly(25), weekly(5)]), [[], []]);
  assert.deepEqual(run([weekly(96)]), [[]]);
});

test('old, empty, disabled and switched-off providers raise nothing', () => {
  const memory = freshMemory();
  planQuotaAlerts(weekly(50), { memory, fired: {}, now: NOW });
  const old = { ...weekly(99), generatedAt: NOW - 600_001 };
  assert.deepEqual(planQuotaAlerts(old, { memory, fired: {}, now: NOW }), []);
  assert.deepEqual(planQuotaAlerts({ generatedAt: NOW, providers: {} }, { memory, fired: {}, now: NOW }), []);
  assert.deepEqual(planQuotaAlerts(weekly(99, { extra: { is_disabled: true } }), { memory, fired: {}, now: NOW }), []);
  assert.deepEqual(planQuotaAlerts(weekly(99), { memory, fired: {}, now: NOW, switchedOff: (id) => id === 'codex' }), []);
  assert.equal(planQuotaAlerts(weekly(99), { memory, fired: {}, now: NOW }).length, 1);
});

const instanceSnapshot = (used, label = 'ada@example.com') => ({
  generatedAt: NOW,
  providers: { claude: { limits: { status: 'ok', weeklyUsedPercent: 10 } } },
  providerInstances: [
    { id: 'claude:work', provider: 'Claude', account: { email: label }, limits: { status: 'ok', quotas: [{ id: 'seven_day', label: 'Weekly', usedPercent: used, resetAt: 1780790400 }] } },
    { id: 'claude:home', provider: 'claude', limits: { status: 'error' } },
    { id: 'no-colon', provider: 'claude', limits: { status: 'ok', quotas: [{ id: 'x', usedPercent: 1 }] } },
  ],
});

test('instance rows carry their instance, and alert keys name it', () => {
  const rows = alertRowsFor(instanceSnapshot(50), 'claude');
  assert.equal(rows.length, 1);
  assert.deepEqual([rows[0].window, rows[0].instanceId, rows[0].instanceLabel, rows[0].resetAt], ['weekly', 'claude:work', 'ada@example.com', '2026-06-07T00:00:00.000Z']);
  const fired = {};
  const memory = freshMemory();
  planQuotaAlerts(instanceSnapshot(50), { memory, fired, now: NOW });
  const [event] = planQuotaAlerts(instanceSnapshot(92), { memory, fired, now: NOW + 1 });
  assert.equal(event.threshold, 90);
  assert.ok(Object.hasOwn(fired, 'claude|claude:work|weekly|2026-06-07t00:00:00.000z|90'));
  const payload = alertPayload(event, { now: NOW, language: 'en', translate });
  assert.equal(payload.title, 'Claude weekly limit 90% used');
  assert.match(payload.body, /^ada@example\.com · 8% left · /);
  assert.deepEqual(payload.userInfo, { kind: 'quota_alert', provider: 'claude', window: 'weekly', threshold: 90, instance_id: 'claude:work' });
});

test('providers without rows of their own fall back to their limits, then their quota list', () => {
  const snapshot = {
    generatedAt: NOW,
    providers: {
      gemini: { limits: { status: 'ok', short_used_percent: 70, shortResetAt: 1780790400 } },
      grok: { limits: { status: 'ok', quotas: [{ id: 'q', window: '5h', remainingPercent: 20 }, { id: 'r', window: '5h', remaining: 5, limit: 10 }] } },
      kimi: { limits: { status: 'ok', quotas: [{ id: 'q', window: 'monthly', usedPercent: 50 }] } },
    },
  };
  assert.deepEqual(alertRowsFor(snapshot, 'gemini').map((row) => [row.window, row.used, row.resetAt]), [['short', 70, '2026-06-07T00:00:00.000Z']]);
  assert.deepEqual(alertRowsFor(snapshot, 'grok').map((row) => [row.window, row.used]), [['short', 80]]);
  assert.deepEqual(alertRowsFor(snapshot, 'kimi'), [], 'a window of unknown length raises no alert');
});

test('quota rows: ids, labels, percentages and reset times read tolerantly', () => {
  const snapshot = {
    providers: {
      'Bad Id': { limits: { status: 'ok', quotas: [{ id: 'a', usedPercent: 1 }] } },
      codex: {
        limits: {
          status: 'ok',
          quotas: [
            { quota_id: 'Q1', name: '  Five   hour ', remaining_percent: 130, reset_at: '1780790400' },
            { usedPercent: 40, resetAt: -5 },
            { id: 'bad id!', usedPercent: 1 },
            { id: 'none' },
            { id: 'path', label: '/home/ada', usedPercent: 3, resetAt: 'not a date' },
          ],
        },
      },
    },
  };
  assert.deepEqual(quotaRows(snapshot), [
    { provider: 'codex', id: 'q1', label: 'Five hour', used_percent: 0, remaining_percent: 100, reset_at: '2026-06-07T00:00:00.000Z' },
    { provider: 'codex', id: 'quota-2', label: 'quota-2', used_percent: 40, remaining_percent: 60, reset_at: null },
    { provider: 'codex', id: 'path', label: 'path', used_percent: 3, remaining_percent: 97, reset_at: null },
  ]);
  const texts = [['a'.repeat(81), ''], ['~/x', ''], ['a..b', ''], ['a\\b', ''], [' Pro  plan ', 'Pro plan'], [42, '42'], [{}, '']];
  for (const [value, expected] of texts) assert.equal(displayText(value), expected, String(value));
});

test('the upload masks e-mail labels, stops at 64 rows and lists only whole groups', () => {
  const body = quotaUploadBody(instanceSnapshot(50, 'ada@example.com'));
  assert.deepEqual(body.quotas.map((row) => row.instance_label), ['ad***@ex***.com']);
  assert.deepEqual(body.window_manifest, [{ provider: 'claude', instance_id: 'claude:work', quota_ids: ['seven_day'] }]);

  const many = (count, status = 'ok') => ({
    generatedAt: NOW,
    providers: { codex: { limits: { status, quotas: Array.from({ length: count }, (_, i) => ({ id: `q${i}`, usedPercent: i })) } } },
  });
  const full = quotaUploadBody(many(70));
  assert.equal(full.quotas.length, 64);
  assert.equal(full.window_manifest, undefined);
  assert.equal(quotaUploadBody(many(3, 'degraded')).window_manifest, undefined, 'unsettled limits');
  const partial = many(3);
  partial.providers.codex.limits.quotas.push({ id: 'broken' });
  assert.equal(quotaUploadBody(partial).window_manifest, undefined, 'a quota without a row');
  assert.deepEqual(quotaUploadBody(many(2)).window_manifest, [{ provider: 'codex', instance_id: '', quota_ids: ['q0', 'q1'] }]);
});

test('relay bodies are cleaned, masked and name the real system', () => {
  const memory = freshMemory();
  planQuotaAlerts(instanceSnapshot(50), { memory, fired: {}, now: NOW });
  const [event] = planQuotaAlerts(instanceSnapshot(96), { memory, fired: {}, now: NOW + 1 });
  const body = alertRelayBody(event, { deviceId: 'dev-1', language: 'en', now: NOW, translate });
  assert.equal(body.event_id, 'norvel.quota.dev-1.claude-claude:work-weekly-2026-06-07T00:00:00.000Z-95');
  assert.equal(body.source_platform, 'linux');
  assert.equal(body.locale, 'en');
  assert.equal(body.remaining_percent, 4);
  assert.match(body.body, /^ad\*\*\*@ex\*\*\*\.com · 4% left/);
  assert.ok(!JSON.stringify(body).includes('ada@example.com'));
  assert.equal(body.window, 'Weekly');

  const ko = alertRelayBody(event, { deviceId: '', language: 'ja', now: NOW, translate });
  assert.equal(ko.locale, 'ko');
  assert.match(ko.event_id, /^norvel\.quota\.linux\.claude/);

  const reset = resetRelayBody({ provider: 'codex', row: { window: 'short', instanceId: '', instanceLabel: '', row: { label: '/home/ada' } } }, { deviceId: 'd', language: 'en', now: NOW, translate });
  assert.equal(reset.event_id, 'norvel.quota_reset.d.codex.aggregate.short.2026-06-01T12');
  assert.equal(reset.remaining_percent, null);
  assert.equal(reset.event_type, 'quota_reset');
  assert.equal(Object.hasOwn(reset, 'window'), false, 'a label withheld by the cleaning is left out');

  const noRemaining = { ...event, row: { ...event.row, row: { ...event.row.row, remaining_percent: undefined } } };
  assert.equal(alertRelayBody(noRemaining, { deviceId: 'd', language: 'en', now: NOW, translate }), null);
});

test('the stored alert memory keeps 90 days', () => {
  const day = 86_400_000;
  assert.deepEqual(prunedAlertMemory({ a: NOW - 90 * day, b: NOW - 90 * day - 1, c: 'x', d: NOW }, NOW), { a: NOW - 90 * day, d: NOW });
});
