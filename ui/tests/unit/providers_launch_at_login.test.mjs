import assert from 'node:assert/strict';
import test from 'node:test';
import { LAUNCH_AT_LOGIN_KEY, launchAtLoginDecision, setLaunchAtLogin, syncLaunchAtLogin } from '../../main/providers/launch-at-login.js';
import { fakeInvoke } from './support/fake-clock.mjs';
import { MemoryStorage } from './support/memory-storage.mjs';

const startState = () => ({ startup: { enabled: false, status: 'unknown', message: '', loading: false } });
const reply = (enabled, status, message = '') => ({ enabled, status, message });

test('the start-up sync remembers, restores or leaves launch at log-on alone', async () => {
  const rows = [
    // stored, native status, decision, set calls, stored after, switch on
    [null, reply(true, 'enabled'), 'remember', 0, '1', true, 'first start with the entry present'],
    [null, reply(false, 'disabled'), 'remember', 0, '0', false, 'first start without it'],
    ['1', reply(false, 'disabled'), 'restore', 1, '1', true, 'removed behind the program\'s back'],
    ['0', reply(true, 'enabled'), 'none', 0, '0', true, 'turned on elsewhere: shown, not changed'],
    ['1', reply(false, 'disabledByUser', 'Turned off in the desktop'), 'none', 0, '1', false, 'the desktop switched it off'],
    [null, reply(false, 'disabledByPolicy'), 'none', 0, null, false, 'a policy decides'],
    ['1', reply(false, 'error', 'no autostart folder'), 'none', 0, '1', false, 'an error status'],
  ];
  for (const [stored, current, decision, sets, after, on, why] of rows) {
    assert.equal(launchAtLoginDecision(stored, current.status), decision, why);
    const storage = new MemoryStorage(stored === null ? {} : { [LAUNCH_AT_LOGIN_KEY]: stored });
    const invoke = fakeInvoke({ get_launch_at_login: current, set_launch_at_login: reply(true, 'enabled', 'Registered') });
    const state = startState();
    let renders = 0;
    await syncLaunchAtLogin({ state, invoke, storage, render: () => renders++ });
    assert.equal(invoke.named('set_launch_at_login').length, sets, why);
    if (sets) assert.deepEqual(invoke.named('set_launch_at_login')[0].args, { enabled: true });
    assert.equal(storage.getItem(LAUNCH_AT_LOGIN_KEY), after, why);
    assert.equal(state.startup.enabled, on, why);
    assert.equal(state.startup.loading, false, why);
    assert.equal(renders, 1, why);
  }
});

test('a failed read shows the switch off with its error; no bridge changes nothing', async () => {
  const state = startState();
  const invoke = fakeInvoke({
    get_launch_at_login: () => {
      throw new Error('reg query failed');
    },
  });
  await syncLaunchAtLogin({ state, invoke, storage: new MemoryStorage() });
  assert.deepEqual(state.startup, { enabled: false, status: 'error', message: 'reg query failed', loading: false });

  const browser = startState();
  await syncLaunchAtLogin({ state: browser, invoke: null, storage: new MemoryStorage() });
  await setLaunchAtLogin(true, { state: browser, invoke: null, storage: new MemoryStorage() });
  assert.deepEqual(browser, startState());
});

test('setting launch at log-on stores the new state and keeps the old one on failure', async () => {
  const storage = new MemoryStorage();
  const state = startState();
  const events = [];
  const seen = [];
  const render = () => seen.push(state.startup.loading);
  await setLaunchAtLogin(true, {
    state,
    invoke: fakeInvoke({ set_launch_at_login: { enabled: true, message: 'Registered' } }),
    storage,
    track: (...event) => events.push(event),
    render,
  });
  assert.deepEqual(seen, [true, false], 'the switch shows "Checking" while the change runs');
  assert.deepEqual(state.startup, { enabled: true, status: 'enabled', message: 'Registered', loading: false }, 'a reply without a status reads as the asked state');
  assert.equal(storage.getItem(LAUNCH_AT_LOGIN_KEY), '1');
  assert.deepEqual(events, [['startup_toggled', { enabled: true }]]);

  await setLaunchAtLogin(false, {
    state,
    invoke: fakeInvoke({
      set_launch_at_login: () => {
        throw 'could not remove the autostart entry';
      },
    }),
    storage,
  });
  assert.deepEqual(state.startup, { enabled: true, status: 'error', message: 'could not remove the autostart entry', loading: false });
  assert.equal(storage.getItem(LAUNCH_AT_LOGIN_KEY), '1');
});
