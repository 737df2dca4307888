import assert from 'node:assert/strict';
import test from 'node:test';
import { createConnectorSupervisor } from '../../main/usage/connector.js';
import { setLaunchAtLogin, syncLaunchAtLogin } from '../../main/providers/launch-at-login.js';
import { createSetupFlow, idleSmartCheck, providerHasData } from '../../main/providers/setup-flow.js';
import { completeConnectorInstall, snapshotSource } from '../../main/usage/snapshot-model.js';
import { FakeClock, fakeInvoke, settle } from './support/fake-clock.mjs';
import { MemoryStorage } from './support/memory-storage.mjs';

const t = (key, ...values) => (values.length ? `${key}(${values.join(',')})` : key);
const current = { source: 'connector', connectorVersion: '26.47.2', providers: { codex: { tokens: { today: 5 } }, claude: {} }, activity: { countsByProvider: { claude: 1 } } };
const outdated = { ...current, requiresConnectorUpdate: true };
const scan = { source: 'windows-process-scan' };

// One page with a stub bridge: `snapshots` are what successive snapshot reads return (the last
// one repeats); `install` answers install_connector.
function page({ snapshots = [current], bridge = true, launch = { enabled: true, status: 'enabled' }, setLaunch, install = null, storage = new MemoryStorage() } = {}) {
  const clock = new FakeClock();
  const state = {
    snapshot: snapshots[0],
    view: 'setup',
    toast: '',
    connectorInstalling: false,
    connectorInstall: { phase: 'idle', logTail: '', completedAt: '' },
    setupAutomation: { running: false, status: '', error: '' },
    smartCheck: idleSmartCheck(),
    startup: { enabled: false, status: 'unknown', message: '', loading: false },
    autoOnboardingChecked: false,
  };
  let reads = 0;
  const invoke = fakeInvoke({
    get_snapshot: () => snapshots[Math.min(reads++, snapshots.length - 1)],
    get_launch_at_login: launch,
    set_launch_at_login: setLaunch ?? (({ enabled }) => ({ enabled, status: enabled ? 'enabled' : 'disabled', message: '' })),
    install_connector: install,
    start_connector_daemon: false,
  });
  const events = [];
  const log = [];
  const track = (event, properties) => events.push(properties ? [event, properties] : [event]);
  const supervisor = createConnectorSupervisor({ state, invoke, storage, now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer, track, readSnapshot: () => invoke('get_snapshot', {}), source: snapshotSource, t, appVersion: '26.47.5' });
  const refreshSnapshot = async () => {
    state.snapshot = await invoke('get_snapshot', {});
    completeConnectorInstall(state, state.snapshot, { requireCurrentVersion: false });
  };
  const flow = createSetupFlow({
    state,
    bridge,
    storage,
    now: clock.now,
    sleep: clock.sleep,
    track,
    t,
    source: snapshotSource,
    copy: async (key) => log.push(`copy:${key}`),
    refreshSnapshot,
    readSnapshot: () => invoke('get_snapshot', {}),
    applySnapshot: (snapshot) => {
      state.snapshot = snapshot;
      log.push('apply');
    },
    rollup: () => log.push('rollup'),
    visibleProviderIds: (snapshot) => Object.keys(snapshot?.providers ?? {}),
    runConnectorInstall: (trigger) => supervisor.runConnectorInstall(trigger),
    syncLaunchAtLogin: () => syncLaunchAtLogin({ state, invoke, storage }),
    setLaunchAtLogin: (enabled) => setLaunchAtLogin(enabled, { state, invoke, storage }),
    loadProviderConfig: async (force) => log.push(`config:${force}`),
    markWhatsNewSeen: () => log.push('whats-new seen'),
    switchView: (view) => {
      state.view = view;
      log.push(`view:${view}`);
    },
    showSetupWindow: () => log.push('show setup window'),
  });
  return { state, flow, invoke, events, log, clock, storage, supervisor };
}

const names = (events) => events.map(([name]) => name);

// Runs one-click set-up to its end, moving the fake clock along.
async function runOneClick(p, step = 500) {
  const run = p.flow.runOneClickSetup();
  let done = false;
  run.then(() => (done = true));
  for (let i = 0; i < 1_000 && !done; i++) await p.clock.advance(step);
  await run;
}

test('with a current connector one-click installs nothing and finishes set-up', async () => {
  const p = page();
  await runOneClick(p);
  assert.equal(p.invoke.named('install_connector').length, 0);
  assert.equal(p.invoke.named('set_launch_at_login').length, 0, 'launch at log-on already on is not set again');
  assert.deepEqual(p.log, ['config:true', 'apply', 'rollup', 'whats-new seen', 'view:dashboard']);
  assert.deepEqual(p.state.setupAutomation, { running: false, status: 'setupOneClickCompleted', error: '' });
  assert.deepEqual(p.state.smartCheck.steps.map((step) => step.status), ['done', 'done', 'done', 'done']);
  assert.deepEqual(p.state.smartCheck.summary, { connectorReachable: true, detectedProviders: 2, providersWithData: 2 });
  assert.deepEqual(p.events.find(([name]) => name === 'home_smart_check_finished')[1], { connector: 'reachable', detected_providers: '2', providers_with_data: '2' });
  assert.deepEqual(names(p.events), ['setup_one_click_started', 'home_smart_check_started', 'home_smart_check_finished', 'setup_one_click_succeeded']);
  assert.equal(p.storage.getItem('didCompleteFirstRunSetup'), '1');
  assert.equal(p.storage.getItem('didAutoShowConnectorOnboarding'), '1');
  assert.equal(p.state.autoOnboardingChecked, true);
});

test('an outdated connector is installed first, then waited for until it answers current', async () => {
  const p = page({ snapshots: [outdated, outdated, current], launch: { enabled: false, status: 'disabled' } });
  const statuses = [];
  const run = p.flow.runOneClickSetup();
  for (let i = 0; i < 100; i++) {
    await p.clock.advance(100);
    if (statuses.at(-1) !== p.state.setupAutomation.status) statuses.push(p.state.setupAutomation.status);
  }
  await run;
  assert.equal(p.invoke.named('install_connector').length, 1);
  assert.equal(p.invoke.named('get_snapshot').length, 4, 'three polls until the connector is current, then the smart check');
  assert.deepEqual(p.invoke.named('set_launch_at_login').map((call) => call.args), [{ enabled: true }], 'launch at log-on is switched on');
  assert.deepEqual(statuses, ['setupOneClickWaitingConnector', 'setupOneClickSmartCheck', 'setupOneClickCompleted']);
  assert.equal(p.state.connectorInstall.phase, 'succeeded');
  assert.equal(p.state.view, 'dashboard');
});

test('the connector showing up on the third poll ends the wait after about 3 s', async () => {
  const p = page({ snapshots: [scan, scan, current] });
  const started = p.clock.now();
  let answer;
  p.flow.waitForConnector().then((value) => (answer = value));
  await p.clock.advance(2_999);
  assert.equal(answer, undefined);
  await p.clock.advance(1);
  assert.equal(answer, true);
  assert.equal(p.clock.now() - started, 3_000);

  const never = page({ snapshots: [scan] });
  let result;
  never.flow.waitForConnector().then((value) => (result = value));
  await never.clock.advance(119_999);
  assert.equal(result, undefined);
  await never.clock.advance(1_500);
  assert.equal(result, false);
});

test('one-click failures end in the failed state and never complete set-up', async () => {
  const rows = [
    [{ bridge: false }, 'setupOneClickBrowserOnly', ['copy:terminal']],
    [{ snapshots: [scan], install: () => Promise.reject(new Error('EMBEDDED_PYTHON_FAILED')) }, 'connectorPythonRequired', []],
    [{ snapshots: [scan], install: () => Promise.reject('disk full') }, 'disk full', []],
    [{ snapshots: [scan] }, 'setupOneClickConnectorTimeout', []],
    [{ snapshots: [outdated] }, 'connectorInstallStillOutdated', [], 'a connector that stays old after the install'],
    [{ launch: { enabled: false, status: 'disabledByUser' }, setLaunch: () => Promise.reject(new Error('Turned off in the desktop')) }, 'setupStartupNeedsAttention', []],
    [{ snapshots: [current, scan] }, 'setupOneClickNotResponding', ['config:true', 'apply', 'rollup']],
  ];
  for (const [options, error, log, note] of rows) {
    const p = page(options);
    await runOneClick(p, 5_000);
    const why = note ?? JSON.stringify(options);
    assert.deepEqual(p.state.setupAutomation, { running: false, status: 'setupOneClickFailed', error }, why);
    assert.equal(p.state.connectorInstalling, false, why);
    assert.equal(p.storage.getItem('didCompleteFirstRunSetup'), null, why);
    assert.equal(p.state.view, 'setup', why);
    assert.deepEqual(p.log, log, why);
    assert.equal(names(p.events).filter((name) => name === 'setup_one_click_failed').length, 1, why);
  }
});

test('a failed install event stops one-click while the installer still runs', async () => {
  let finish;
  const p = page({ snapshots: [scan], install: () => new Promise((resolve) => (finish = resolve)) });
  const run = p.flow.runOneClickSetup();
  await settle();
  p.supervisor.handleInstallStatus({ state: 'failed', message: 'installer crashed' });
  assert.deepEqual(p.state.setupAutomation, { running: false, status: 'setupOneClickFailed', error: 'installer crashed' });
  p.flow.runOneClickSetup();
  await settle();
  assert.equal(p.invoke.named('install_connector').length, 1, 'a new run shares the install in flight');
  finish(null);
  await run;
  assert.equal(p.state.setupAutomation.running, true, 'the stopped run leaves the new one alone');
});

test('a smart check whose read fails marks the connector step', async () => {
  const p = page();
  const failing = createSetupFlow({
    state: p.state,
    bridge: true,
    storage: p.storage,
    now: p.clock.now,
    sleep: p.clock.sleep,
    track: (...event) => p.events.push(event),
    t,
    source: snapshotSource,
    readSnapshot: async () => {
      throw new Error('get_snapshot failed');
    },
  });
  await failing.runSmartCheck();
  assert.equal(p.state.smartCheck.phase, 'finished');
  assert.equal(p.state.smartCheck.error, 'get_snapshot failed');
  assert.equal(p.state.smartCheck.steps[0].status, 'issue');
  assert.deepEqual(names(p.events), ['home_smart_check_started', 'home_smart_check_failed']);
});

test('automatic onboarding opens set-up at most once, only after first-run set-up', () => {
  const rows = [
    [{}, scan, false, 'first-run routing handles a fresh profile'],
    [{ didCompleteFirstRunSetup: '1', didAutoShowConnectorOnboarding: '1' }, scan, false, 'after Done it never opens'],
    [{ 'norVel.didCompleteFirstRunSetup': '1' }, scan, true, 'a completion flag carried over from its legacy key'],
    [{ didCompleteFirstRunSetup: '1' }, outdated, true],
    [{ didCompleteFirstRunSetup: '1' }, current, false],
    [{ didCompleteFirstRunSetup: '1' }, null, true, 'no snapshot yet leaves the decision to the next one'],
  ];
  for (const [stored, snapshot, opens, why] of rows) {
    const p = page({ storage: new MemoryStorage(stored) });
    p.flow.checkConnectorOnboarding(snapshot);
    p.flow.checkConnectorOnboarding(scan);
    assert.equal(p.log.includes('view:setup'), opens, why ?? JSON.stringify(snapshot));
    assert.equal(p.log.filter((entry) => entry === 'view:setup').length <= 1, true, why);
    if (opens) {
      assert.deepEqual(p.log, ['show setup window', 'view:setup']);
      assert.equal(p.storage.getItem('didAutoShowConnectorOnboarding'), '1');
    }
  }
  const session = page({ storage: new MemoryStorage({ didCompleteFirstRunSetup: '1' }) });
  session.flow.checkConnectorOnboarding(current);
  session.flow.checkConnectorOnboarding(scan);
  assert.deepEqual(session.log, [], 'a current connector marks the session checked');
});

test('a provider has data with tokens or running processes', () => {
  const snapshot = { providers: { a: { tokens: { all: 0, week: '12' } }, b: { tokens: { today: -1 } } }, activity: { counts_by_provider: { c: 2 } } };
  assert.deepEqual(['a', 'b', 'c', 'd'].map((id) => providerHasData(snapshot, id)), [true, false, true, false]);
});
