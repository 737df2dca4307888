import assert from 'node:assert/strict';
import test from 'node:test';
import { maskEmail, redactSecrets, sanitizeTelemetryProps } from '../../main/account/redact.js';
import { cardIdentity, createTelemetry, runtimeErrorReport } from '../../main/account/telemetry-core.js';
import { MemoryStorage } from './support/memory-storage.mjs';

test('properties are cleaned key by key', () => {
  const cases = [
    [{ 'ke y!': 'v' }, { key: 'v' }, 'key characters outside the set go'],
    [{ ['k'.repeat(70)]: 1 }, { ['k'.repeat(64)]: 1 }, 'keys are cut to 64'],
    [{ '!!': 'x', item_title: 'secret title', gone: null, missing: undefined }, {}, 'empty keys, item_title and absent values'],
    [{ model: 'ft:gpt-4o:org:123' }, { model: 'gpt-4o' }, 'fine-tuned model'],
    [{ model: ' anthropic/claude-sonnet-4.5 ' }, { model: 'anthropic/claude-sonnet-4.5' }, 'model with a slash'],
    [{ model: 'a/b/c/d' }, {}, 'four segments'],
    [{ model: 'Unknown' }, {}, 'no model'],
    [{ model: 42 }, {}, 'a model must be text'],
    [{ provider: 'openrouter/x' }, { provider: 'openrouter/x' }, 'provider kept whole'],
    [{ count: 3, ratio: Number.NaN, big: Infinity, on: false }, { count: 3, on: false }, 'numbers finite, booleans kept'],
    [{ plan_type: 'NONE', subscription: 'null', tier: 'none' }, { tier: 'none' }, 'no-value words dropped for their keys only'],
    [{ note: 'ada@example.com' }, {}, 'an address'],
    [{ note: 'see https://x' }, {}, 'a link'],
    [{ note: 'C:\\Users\\ada' }, {}, 'a backslash'],
    [{ note: 'a/b' }, {}, 'a slash'],
    [{ note: '   ' }, {}, 'blank'],
    [{ note: 'x'.repeat(250) }, { note: 'x'.repeat(200) }, 'cut to 200'],
    [{ nested: { a: 1 } }, { nested: '[object Object]' }, 'other values as text'],
  ];
  for (const [props, expected, why] of cases) assert.deepEqual(sanitizeTelemetryProps(props), expected, why);
});

test('free texts lose every secret, path and control character', () => {
  const withheld = [
    'token sk-proj-abcdefghijklmnop here',
    'ghp_abcdefghijklmnop1234',
    'gho_ABCDEFGHIJKLMNOP5678 leaked',
    'github_pat_11ABCDEFG0123456789_abcdef',
    'xoxb-123456789012-abc',
    'key AIzaSyA1234567890abcdefghij',
    'jwt eyJhbGciOiJI.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4',
    'Authorization: Bearer abcdefghijkl',
    'bearer    a.b~c+d/e=f-ghijk',
    'failed at /home/ada/project',
    'open "/Users/ada/x"',
    'see (~/notes.txt)',
    'moved ../secret',
    'C:\\Users\\ada\\file',
    'at [/tmp/x]',
    'file:///etc/passwd',
    'bell \u0007 here',
    'nul\u0000',
    'del\u007f',
  ];
  for (const text of withheld) assert.equal(redactSecrets(text), null, text);
  const kept = [
    ['plain text', 'plain text'],
    ['a\ttab', 'a tab'],
    ['lines\r\nand\rreturns', 'lines\nand\nreturns'],
    ['  spaced    out  ', 'spaced out'],
    ['mail ada.lovelace@example.co.uk now', 'mail ad***@ex***.uk now'],
    ['task-abcdefghijklmnopq is fine', 'task-abcdefghijklmnopq is fine'],
    ['bearer short', 'bearer short'],
    ['a/home/b', 'a/home/b'],
    ['', null],
    [null, null],
    [undefined, null],
    ['   \t ', null],
  ];
  for (const [text, expected] of kept) assert.equal(redactSecrets(text), expected, String(text));
  const long = redactSecrets('y'.repeat(400));
  assert.equal(long, `${'y'.repeat(359)}…`);
  assert.equal(redactSecrets('z'.repeat(200), 140).length, 140);
});

test('addresses are masked only when they are one plain address', () => {
  const cases = [
    ['ada@example.com', 'ad***@ex***.com'],
    [' a@b.mail.example.org ', 'a***@b.***.org'],
    ['ada@example', ''],
    ['ada@@example.com', ''],
    ['ada @example.com', ''],
    ['@example.com', ''],
    ['ada@.com', ''],
    ['', ''],
  ];
  for (const [address, expected] of cases) assert.equal(maskEmail(address), expected, address);
});

// A telemetry queue with a recording native side; `failSends` makes every hand-over fail.
function setup({ stored = {}, configured = true, failSends = false } = {}) {
  const storage = new MemoryStorage(stored);
  const state = { configured, enabled: stored['norvel.telemetry.optedIn'] !== '0', queue: [] };
  const sent = [];
  const invoke = async (command, args) => {
    if (command === 'telemetry_config') return { configured };
    sent.push(args.payload);
    if (failSends) throw new Error('telemetry http 503');
    return null;
  };
  let clock = Date.UTC(2026, 0, 5, 9, 30);
  const telemetry = createTelemetry({
    state,
    storage,
    invoke,
    context: () => ({ locale: 'en', mascot: 'cuteCatOrange', view: 'dashboard' }),
    now: () => new Date(clock++),
    randomUUID: () => '11111111-2222-4333-8444-555555555555',
  });
  return { storage, state, sent, telemetry };
}

test('events carry the base properties and the real system, and go out in one hand-over', async () => {
  const { state, sent, telemetry } = setup();
  telemetry.trackEvent('screen_viewed', { surface: 'devices', platform: 'ignored-by-own?' });
  const [record] = state.queue;
  assert.equal(record.event, 'screen_viewed');
  assert.equal(record.client_ts, '2026-01-05T09:30:00.000Z');
  assert.equal(record.props.platform, 'ignored-by-own?', "the event's own properties win");
  assert.equal(record.props.os, 'linux');
  assert.equal(record.props.runtime, 'webkitgtk');
  assert.match(record.props.hour_local, /^\d\d$/);
  await telemetry.flushTelemetry();
  assert.equal(state.queue.length, 0);
  assert.equal(sent[0].anon_id, '11111111-2222-4333-8444-555555555555');
  assert.equal(sent[0].events.length, 1);
});

test('the queue keeps 120 records on every path', async () => {
  const { state, telemetry } = setup({ failSends: true });
  for (let i = 0; i < 130; i++) telemetry.trackEvent(`e${i}`);
  assert.equal(state.queue.length, 120);
  assert.equal(state.queue[0].event, 'e10', 'the newest 120 stay');

  const flushing = telemetry.flushTelemetry();
  assert.equal(state.queue.length, 0, 'taken before the call');
  for (let i = 0; i < 5; i++) telemetry.trackEvent(`late${i}`);
  await flushing;
  assert.equal(state.queue.length, 120);
  assert.equal(state.queue[0].event, 'e10', 'the failed records go back in front');
  assert.equal(state.queue.at(-1).event, 'e129', 'records beyond the 120th are dropped');
});

test('opted out, nothing is queued or sent; switching on sends at once, off empties', async () => {
  const { storage, state, sent, telemetry } = setup({ stored: { 'norvel.telemetry.optedIn': '0' } });
  telemetry.trackEvent('x');
  await telemetry.sendSessionPing();
  assert.equal(state.queue.length, 0);
  assert.equal(sent.length, 0);

  telemetry.setTelemetryEnabled(true);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(storage.getItem('norvel.telemetry.optedIn'), '1');
  assert.deepEqual(sent.map((payload) => payload.events[0].event), ['settings_opened']);
  assert.equal(sent[0].events[0].props.telemetry, 'enabled');

  telemetry.trackEvent('queued');
  telemetry.setTelemetryEnabled(false);
  assert.equal(state.queue.length, 0);
  assert.equal(storage.getItem('norvel.telemetry.optedIn'), '0');
});

test('start-up asks for the key, then launches, flushes and pings', async () => {
  const { state, sent, telemetry } = setup({ configured: true });
  state.configured = false;
  await telemetry.initTelemetry();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(state.configured, true);
  assert.deepEqual(sent.map((payload) => payload.events[0].event), ['app_launched', 'session_ping']);
  assert.deepEqual(sent[1].events[0].props, { app_version: '26.47.5', app_platform: 'linux', platform: 'linux', telemetry_enabled: true });

  const off = setup({ configured: false });
  off.state.configured = false;
  await off.telemetry.initTelemetry();
  assert.equal(off.sent.length, 0, 'without a key nothing is sent');
});

test('the anonymous id is made once, moved from its legacy key, and never made by a read', () => {
  const { storage, telemetry } = setup({ stored: { 'norVel.telemetry.id': 'legacy-id' } });
  assert.equal(telemetry.storedAnonId(), 'legacy-id');
  assert.equal(storage.getItem('norVel.telemetry.id'), null);
  const fresh = setup();
  assert.equal(fresh.telemetry.storedAnonId(), null);
  assert.equal(fresh.telemetry.ensureAnonId(), '11111111-2222-4333-8444-555555555555');
  assert.equal(fresh.storage.getItem('norvel.telemetry.anonID'), '11111111-2222-4333-8444-555555555555');
});

test('script errors: one report per signature, twelve at most, never the message', async () => {
  const { state, telemetry } = setup({ failSends: true });
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  for (let i = 0; i < 50; i++) telemetry.reportRuntimeError('error', new TypeError('secret ada@example.com'), 'norvel-app://localhost/assets/index-ab12.js?v=1', 10, 5);
  await settle();
  assert.equal(state.queue.length, 1);
  const { kind, error_type, script, line, column } = state.queue[0].props;
  assert.deepEqual({ kind, error_type, script, line, column }, { kind: 'error', error_type: 'TypeError', script: 'index-ab12.js', line: 10, column: 5 });
  assert.ok(!JSON.stringify(state.queue).includes('secret'));
  for (let i = 0; i < 13; i++) telemetry.reportRuntimeError('error', new Error('x'), 'a.js', i, 0);
  await settle();
  assert.equal(state.queue.length, 12);

  const rejection = runtimeErrorReport('unhandledrejection', 'just text', undefined, undefined, undefined);
  assert.deepEqual(rejection.props, { kind: 'unhandledrejection', error_type: 'Error', script: 'app-bundle', line: null, column: null });
  assert.equal(rejection.signature, 'unhandledrejection:Error:app-bundle:0:0');
  const odd = runtimeErrorReport('error', { name: 'CustomError' }, 'C:\\x\\bad name.js#frag', -1, 1.5);
  assert.deepEqual([odd.props.error_type, odd.props.script, odd.props.line, odd.props.column], ['Error', 'app-bundle', null, null]);
});

test('cards are named by their fixed id, their section class or their heading', () => {
  const cases = [
    [{ dataCard: 'account-devices', headingText: 'Ada’s laptop' }, 'account-devices'],
    [{ className: 'card mac-section usage-card' }, 'usage-card'],
    [{ headingText: '  Connected devices: Ada!  ' }, 'connected_devices_ada'],
    [{ headingText: '팀 대시보드 — 7일' }, '팀_대시보드_7일'],
    [{ headingText: '!!!' }, ''],
  ];
  for (const [element, expected] of cases) assert.equal(cardIdentity(element), expected, JSON.stringify(element));
  const { state, telemetry } = setup({ failSends: true });
  telemetry.reportCardView('dashboard', 'account-devices');
  telemetry.reportCardView('dashboard', 'account-devices');
  telemetry.reportCardView('settings', 'account-devices');
  assert.equal(state.queue.length, 2);
});

// The privacy tab says telemetry is on only when it can send: a switch left on without a
// telemetry key sends nothing.
test('the telemetry setting reads enabled only with a key to send with', async () => {
  const { renderTelemetrySettings } = await import('../../main/account/settings-panels.js');
  const { textIn } = await import('../../main/spine/i18n.js');
  const ctx = (telemetry) => ({ state: { telemetry }, l: (key, ...values) => textIn('en', key, ...values), html: (text) => String(text), icon: () => '' });
  const heading = (telemetry) => renderTelemetrySettings(ctx(telemetry)).match(/<strong>([^<]*)<\/strong>/)[1];
  assert.equal(heading({ configured: true, enabled: true }), 'Telemetry enabled');
  assert.equal(heading({ configured: false, enabled: true }), 'Telemetry disabled');
  assert.equal(heading({ configured: true, enabled: false }), 'Telemetry disabled');
  assert.equal(textIn('en', 'historyProviderActiveDays', 1), '1 active day');
  assert.equal(textIn('en', 'historyProviderActiveDays', 2), '2 active days');
});
