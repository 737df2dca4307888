import assert from 'node:assert/strict';
import test from 'node:test';
import {
  AUTO_INSTALL_ATTEMPT_KEY,
  autoInstallKey,
  classifyInstallFailure,
  compareVersions,
  createConnectorSupervisor,
  installPhase,
} from '../../main/usage/connector.js';
import { completeConnectorInstall, snapshotSource } from '../../main/usage/snapshot-model.js';
import { FakeClock, fakeInvoke, settle } from './support/fake-clock.mjs';
import { MemoryStorage } from './support/memory-storage.mjs';

const HOUR = 3_600_000;

test('versions compare by their leading dotted number', () => {
  const rows = [
    ['26.48.0', '26.47.2', 1],
    ['26.40.1', '26.47.2', -1],
    ['26.47.2', '26.47.2', 0],
    ['V26.47.2', '26.47.2', 0, 'a leading V is dropped'],
    ['26.10', '26.9.9', 1, 'parts compare as numbers, not text'],
    ['26.47.2.1', '26.47.2', 1, 'a fourth part counts'],
    ['26.47.2.0', '26.47.2', 0, 'a zero fourth part does not'],
    ['26.47.2-rc1', '26.47.2', 0, 'a suffix is cut off'],
    [' 26.47.2 ', 26.47, 1, 'numbers and blanks are read as text'],
    ['dev', '0.0.0', 0, 'no number reads as 0'],
    [null, '', 0],
    ['26..2', '26.0.2', 0, 'an empty part is 0'],
  ];
  for (const [a, b, expected, why] of rows) {
    assert.equal(compareVersions(a, b), expected, why ?? `${a} vs ${b}`);
    assert.equal(compareVersions(b, a), -expected || 0, `${why ?? a} (reversed)`);
  }
});

test('only a connector snapshot with a dotted version gives an automatic-install key', () => {
  const rows = [
    [{ source: 'connector', connectorVersion: ' 26.40.1 ' }, '26.40.1|false'],
    [{ source: 'connector', connectorVersion: '26.47.2', requiresConnectorUpdate: true }, '26.47.2|true'],
    [{ source: 'connector', connectorVersion: '26.47.2', requiresConnectorUpdate: 'true' }, '26.47.2|false'],
    [{ source: 'connector', connectorVersion: 'v26.40.1' }, ''],
    [{ source: 'connector', connectorVersion: 'dev' }, ''],
    [{ source: 'connector', connectorVersion: '26' }, ''],
    [{ source: 'windows-process-scan', connectorVersion: '26.40.1' }, ''],
    [null, ''],
  ];
  for (const [snapshot, key] of rows) assert.equal(autoInstallKey(snapshot, snapshotSource(snapshot)), key, JSON.stringify(snapshot));
});

test('install failures are classified by the first matching pattern', () => {
  const rows = [
    ['error: embedded_python_failed (exit 3)', 'embedded_python_failed'],
    [new Error('PYTHON_STORE_STUB detected'), 'python_store_stub'],
    ['Python 3 is required', 'python_missing'],
    ['python was not found', 'python_missing'],
    ['SHA256 of archive: mismatch', 'hash_mismatch'],
    ['EMBEDDED_PYTHON_FAILED after timeout', 'embedded_python_failed'],
    ['the request timed out', 'timeout'],
    ['Invoke-WebRequest : 404', 'download_failed'],
    ['The remote name could not be resolved', 'download_failed'],
    ['access denied', 'other'],
    [undefined, 'other'],
  ];
  for (const [error, reason] of rows) assert.equal(classifyInstallFailure(error), reason, String(error));
});

test('the install phase falls back to the installing flag', () => {
  assert.equal(installPhase({ connectorInstall: { phase: 'failed' }, connectorInstalling: true }), 'failed');
  assert.equal(installPhase({ connectorInstall: { phase: '' }, connectorInstalling: true }), 'running');
  assert.equal(installPhase({ connectorInstall: {}, connectorInstalling: false }), 'idle');
});

const texts = {
  connectorPythonRequired: 'PYTHON NOTICE',
  setupOneClickWaitingConnector: 'waiting after install',
  setupOneClickFailed: 'setup failed',
  connectorInstallStarted: 'install started',
  connectorUpdateHeadlineInstallFailed: 'install failed',
  connectorInstallTimeout: 'install timeout',
  connectorUpdateDetailManualRequired: 'on your clipboard',
  unknown: 'Unknown',
};
const t = (key, ...values) => (key === 'connectorUpdateLogManual' ? `manual:${values[0]}` : (texts[key] ?? key));

function setup({ handlers = {}, bridge = true, storage = new MemoryStorage(), clock = new FakeClock(), installerAvailable = () => true } = {}) {
  const state = {
    snapshot: null,
    connectorInstalling: false,
    connectorInstall: { phase: 'idle', logTail: '', completedAt: '' },
    setupAutomation: { running: false, status: '', error: '' },
    toast: '',
  };
  const events = [];
  const copies = [];
  let renders = 0;
  const invoke = bridge ? fakeInvoke({ start_connector_daemon: false, get_snapshot: null, ...handlers }) : null;
  const supervisor = createConnectorSupervisor({
    state,
    invoke,
    storage,
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    track: (event, properties) => events.push(properties === undefined ? [event] : [event, properties]),
    render: () => renders++,
    readSnapshot: () => invoke('get_snapshot', {}),
    source: snapshotSource,
    t,
    copy: async (key) => copies.push(key),
    appVersion: '26.47.5',
    installerAvailable,
  });
  return { state, events, copies, invoke, supervisor, clock, storage, renders: () => renders };
}

const connector = (version, requiresConnectorUpdate = false) => ({ source: 'connector', connectorVersion: version, requiresConnectorUpdate });
const eventNames = (events) => events.map(([name]) => name);

test('without the bridge no snapshot restarts the daemon or installs', async () => {
  const { supervisor, events, state } = setup({ bridge: false });
  supervisor.superviseConnector(null);
  supervisor.superviseConnector(connector('26.40.1'));
  await settle();
  assert.deepEqual(events, []);
  assert.equal(state.connectorInstalling, false);
});

test('a missing connector asks for a daemon start at most every five minutes', async () => {
  let answer = true;
  const { supervisor, invoke, events, clock } = setup({
    handlers: {
      start_connector_daemon: () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
      get_snapshot: connector('26.47.2'),
    },
  });
  supervisor.superviseConnector(connector('26.47.1'));
  await settle();
  supervisor.superviseConnector(null);
  await settle();
  assert.equal(invoke.named('start_connector_daemon').length, 1, 'the first snapshot without the connector asks at once');
  assert.deepEqual(events.slice(-2), [
    ['connector_daemon_restarted'],
    ['connector_auto_recovery', { trigger: 'daemon_stopped', result: 'ok', connector_version: '26.47.2', app_version: '26.47.5' }],
  ]);

  await clock.advance(299_999);
  supervisor.superviseConnector(null);
  assert.equal(invoke.named('start_connector_daemon').length, 1, 'not again within five minutes');

  answer = false;
  await clock.advance(1);
  events.length = 0;
  supervisor.superviseConnector(null);
  await settle();
  assert.equal(invoke.named('start_connector_daemon').length, 2);
  assert.deepEqual(events, [], 'a daemon that was already running or has no shim sends nothing');

  answer = new Error('spawn failed');
  await clock.advance(300_000);
  supervisor.superviseConnector({ source: 'windows-process-scan' });
  await settle();
  assert.deepEqual(events, [['connector_auto_recovery', { trigger: 'daemon_stopped', result: 'failed', connector_version: '26.47.1', app_version: '26.47.5' }]]);
});

test('the automatic install runs once per version and flag, and at most every six hours', async () => {
  const clock = new FakeClock();
  const storage = new MemoryStorage();
  const { supervisor, invoke, state, events } = setup({ clock, storage, handlers: { install_connector: null } });
  const installs = () => invoke.named('install_connector').length;

  supervisor.superviseConnector(connector('26.47.2'));
  supervisor.superviseConnector(connector('26.48.0', true));
  supervisor.superviseConnector(connector('dev', true));
  await settle();
  assert.equal(installs(), 0, 'current, newer or unreadable versions install nothing');

  supervisor.superviseConnector(connector('26.47.2', true));
  await settle();
  assert.equal(installs(), 1, 'the expected version with the update flag installs');
  assert.equal(storage.getItem(AUTO_INSTALL_ATTEMPT_KEY), String(clock.now()));
  assert.deepEqual(events.find(([name]) => name === 'connector_auto_install_started'), ['connector_auto_install_started', { reason: 'connector_version', installed: '26.47.2' }]);
  assert.equal(state.connectorInstall.phase, 'running');

  supervisor.handleInstallStatus({ state: 'success', message: 'Connector installed.' });
  assert.deepEqual(events.at(-1), ['connector_auto_recovery', { trigger: 'install_succeeded', result: 'ok', connector_version: '26.47.2', app_version: '26.47.5' }]);
  completeConnectorInstall(state, connector('26.47.2'), { requireCurrentVersion: true });
  assert.equal(state.connectorInstall.phase, 'succeeded');

  await clock.advance(7 * HOUR);
  supervisor.superviseConnector(connector('26.47.2', true));
  await settle();
  assert.equal(installs(), 1, 'the same version and flag again start nothing in this session');

  supervisor.superviseConnector(connector('26.40.1'));
  await settle();
  assert.equal(installs(), 2, 'an older version is a new key, and six hours have passed');

  supervisor.handleInstallStatus({ state: 'success', message: '' });
  completeConnectorInstall(state, connector('26.40.1'), { requireCurrentVersion: true });
  assert.equal(state.connectorInstalling, true, 'an event snapshot from an outdated connector does not end the install');
  completeConnectorInstall(state, connector('26.40.1'), { requireCurrentVersion: false });
  assert.equal(state.connectorInstalling, false, 'a refreshed snapshot only asks for no update flag');

  supervisor.superviseConnector(connector('26.40.2'));
  await settle();
  assert.equal(installs(), 2, 'within six hours of the last attempt nothing starts');
});

test('a new session retries only when the stored attempt is six hours old', async () => {
  const clock = new FakeClock();
  for (const [age, expected] of [
    [HOUR, 0],
    [6 * HOUR, 1],
  ]) {
    const storage = new MemoryStorage({ [AUTO_INSTALL_ATTEMPT_KEY]: String(clock.now() - age) });
    const { supervisor, invoke } = setup({ clock, storage, handlers: { install_connector: null } });
    supervisor.superviseConnector(connector('26.40.1'));
    await settle();
    assert.equal(invoke.named('install_connector').length, expected, `stored attempt ${age / HOUR} h old`);
  }
});

test('two install requests share one native call', async () => {
  let finish;
  const { supervisor, invoke, events } = setup({ handlers: { install_connector: () => new Promise((resolve) => (finish = resolve)) } });
  const first = supervisor.runConnectorInstall('user');
  const second = supervisor.runConnectorInstall('user');
  assert.equal(first, second);
  await settle();
  assert.equal(invoke.named('install_connector').length, 1);
  finish(null);
  await first;
  assert.deepEqual(eventNames(events), ['connector_install_started', 'connector_install_succeeded']);
  supervisor.runConnectorInstall('auto');
  await settle();
  assert.equal(invoke.named('install_connector').length, 2, 'a settled run frees the slot');
});

// Nothing installs on its own until the native side has said an installer can run here; where it
// cannot, the button copies the command and no install is tried at all.
test('the automatic install waits for the native answer and never runs where no installer can', async () => {
  let available = null;
  const { supervisor, invoke, state, copies } = setup({ handlers: { install_connector: null }, installerAvailable: () => available });
  const installs = () => invoke.named('install_connector').length;
  supervisor.superviseConnector(connector('26.47.2', true));
  await settle();
  assert.equal(installs(), 0, 'not before the answer');
  available = true;
  supervisor.superviseConnector(connector('26.47.2', true));
  await settle();
  assert.equal(installs(), 1, 'the same version is tried once the answer came');

  const none = setup({ handlers: { install_connector: null }, installerAvailable: () => false });
  none.supervisor.superviseConnector(connector('26.40.1', true));
  await none.supervisor.installConnectorAction('the command');
  await settle();
  assert.equal(none.invoke.named('install_connector').length, 0);
  assert.deepEqual(none.copies, ['terminal']);
  assert.equal(none.state.toast, texts.connectorUpdateDetailManualRequired ?? 'connectorUpdateDetailManualRequired');
  assert.equal(state.connectorInstall.phase, 'running');
});

// An installer that could not run rejects in the user's words; its own text stays in the log tail.
test('an installer that cannot run rejects with what the user can do', async () => {
  const reason = 'connector release digests are not configured in this build';
  const { supervisor, state } = setup({ handlers: { install_connector: () => { throw new Error(reason); } } });
  await assert.rejects(supervisor.runConnectorInstall('user'), { message: texts.connectorInstallCannotRun ?? 'connectorInstallCannotRun' });
  assert.equal(state.connectorInstall.logTail, reason);
  assert.equal(state.toast, texts.connectorInstallCannotRun ?? 'connectorInstallCannotRun');
});

test('an embedded-Python failure rejects with the Python notice and stops one-click setup', async () => {
  const { supervisor, state, events } = setup({
    handlers: {
      install_connector: () => {
        throw new Error('installer: EMBEDDED_PYTHON_FAILED');
      },
    },
  });
  state.setupAutomation = { running: true, status: 'working', error: '' };
  await assert.rejects(supervisor.runConnectorInstall('user'), { message: 'PYTHON NOTICE' });
  assert.deepEqual(events.at(-1), ['connector_install_failed', { channel: 'direct', reason: 'embedded_python_failed' }]);
  assert.equal(state.connectorInstall.phase, 'failed');
  assert.equal(state.connectorInstall.logTail, 'installer: EMBEDDED_PYTHON_FAILED');
  assert.deepEqual(state.setupAutomation, { running: false, status: 'setup failed', error: 'PYTHON NOTICE' });
  assert.equal(state.toast, 'PYTHON NOTICE');
});

test('a hung installer fails after the watch, and a late success still completes', async () => {
  const clock = new FakeClock();
  let finish;
  const { supervisor, state, events } = setup({ clock, handlers: { install_connector: () => new Promise((resolve) => (finish = resolve)) } });
  state.connectorInstalling = true;
  state.connectorInstall = { phase: 'running', logTail: '', completedAt: '' };
  const run = supervisor.runConnectorInstall('user');
  await clock.advance(119_999);
  assert.equal(state.connectorInstall.phase, 'running');
  await clock.advance(1);
  assert.deepEqual(events.at(-1), ['connector_install_failed', { channel: 'direct', reason: 'timeout' }]);
  assert.equal(state.connectorInstall.phase, 'failed');
  assert.equal(state.connectorInstall.logTail, 'install timeout');
  assert.equal(state.connectorInstalling, false);

  supervisor.handleInstallStatus({ state: 'success', message: 'Connector installed.' });
  finish(null);
  await run;
  assert.equal(eventNames(events).filter((name) => name.startsWith('connector_install_')).length, 2, 'the finished watch sends nothing more');
  assert.equal(state.connectorInstall.phase, 'running');
  completeConnectorInstall(state, connector('26.47.2'), { requireCurrentVersion: true });
  assert.equal(state.connectorInstall.phase, 'succeeded', 'the next current snapshot ends the late install');
});

test('a successful installer whose connector never shows up current ends as a failure that says why', async () => {
  const rows = [
    { snapshot: connector('26.40.1', true), message: 'connectorInstallStillOutdated', why: 'the connector stays old' },
    { snapshot: null, message: 'connectorInstallNoAnswer', why: 'no connector answers' },
    { snapshot: { source: 'process-scan' }, message: 'connectorInstallNoAnswer', why: 'only the process scan' },
  ];
  for (const { snapshot, message, why } of rows) {
    const clock = new FakeClock();
    const { supervisor, state } = setup({ clock, handlers: { install_connector: null } });
    state.snapshot = snapshot;
    const clicked = supervisor.installConnectorAction('');
    supervisor.handleInstallStatus({ state: 'success', message: 'Connector installed.' });
    await clicked;
    await clock.advance(119_999);
    assert.equal(state.connectorInstall.phase, 'running', why);
    await clock.advance(1);
    assert.deepEqual([state.connectorInstalling, state.connectorInstall.phase, state.connectorInstall.logTail], [false, 'failed', message], why);
    assert.equal(state.toast, message, why);
    supervisor.dismissInstallResult();
    assert.equal(state.connectorInstall.phase, 'idle', `${why}: put away`);
  }

  const clock = new FakeClock();
  const { supervisor, state } = setup({ clock });
  supervisor.handleInstallStatus({ state: 'success', message: 'Connector installed.' });
  supervisor.dismissInstallResult();
  assert.equal(state.connectorInstall.phase, 'running', 'a running install cannot be put away');
  completeConnectorInstall(state, connector('26.47.2'), { requireCurrentVersion: true });
  await clock.advance(120_000);
  assert.equal(state.connectorInstall.phase, 'succeeded', 'a connector that came back current keeps the success');
});

test('install events are read in any case; other states change nothing', () => {
  const { supervisor, state, renders } = setup();
  state.setupAutomation.running = true;
  supervisor.handleInstallStatus({ state: 'Running', message: '  Installing the Nor Vel connector…  ' });
  assert.deepEqual(state.connectorInstall, { phase: 'running', logTail: 'Installing the Nor Vel connector…', completedAt: '' });
  assert.equal(state.setupAutomation.status, 'waiting after install');
  assert.equal(renders(), 1);
  const before = structuredClone(state);
  supervisor.handleInstallStatus({ state: 'healthy', message: 'x' });
  supervisor.handleInstallStatus(null);
  assert.deepEqual(state, before);
  assert.equal(renders(), 1);
  supervisor.handleInstallStatus({ state: 'FAILED', message: '' });
  assert.equal(state.connectorInstall.logTail, 'Unknown');
  assert.equal(state.toast, 'install failed');
});

test('the install button copies the command without the bridge and reports a failure with it', async () => {
  const manual = setup({ bridge: false });
  await manual.supervisor.installConnectorAction('irm x | iex');
  assert.equal(manual.state.connectorInstall.phase, 'manualRequired');
  assert.equal(manual.state.connectorInstall.logTail, 'manual:irm x | iex');
  assert.deepEqual(manual.copies, ['terminal']);
  assert.equal(manual.state.toast, 'on your clipboard');
  assert.equal(manual.state.connectorInstalling, false);

  const failing = setup({
    handlers: {
      install_connector: () => {
        throw new Error('could not start connector installer: not found');
      },
    },
  });
  await failing.supervisor.installConnectorAction('');
  assert.deepEqual(eventNames(failing.events).slice(0, 2), ['connector_install_clicked', 'connector_install_started']);
  assert.equal(failing.state.connectorInstalling, false);
  // The user reads what to do; the installer's own words stay in the installation log.
  assert.equal(failing.state.toast, 'Error: connectorInstallCannotRun');
  assert.equal(failing.state.connectorInstall.logTail, 'could not start connector installer: not found');
});
