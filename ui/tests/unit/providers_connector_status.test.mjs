import assert from 'node:assert/strict';
import test from 'node:test';
import {
  connectorCondition,
  connectorConditionStatus,
  connectorFacts,
  connectorReasonText,
  connectorStatusModel,
  connectorUpdateButtonLabel,
  connectorUpdateDetail,
  connectorUpdateHeadline,
  connectorUpdateIcon,
  connectorUpdateVisible,
  createConnectorDiagnostics,
  renderConnectorUpdateRow,
} from '../../main/usage/connector-status.js';
import { escapeHtml } from '../../main/spine/html.js';
import { fakeInvoke, settle } from './support/fake-clock.mjs';

// Texts echo their key (and values), so the tables below name which text is chosen.
const t = (key, ...values) => (values.length ? `${key}(${values.join(',')})` : key);

const facts = ({ phase = 'idle', missing = false, updateNeeded = false, logTail = '', completedAt = '', bridge = true } = {}) => ({
  present: !missing,
  missing,
  updateNeeded,
  phase,
  logTail,
  completedAt,
  bridge,
});

test('the update row is shown for a missing, outdated or failed connector', () => {
  assert.equal(connectorUpdateVisible(facts()), false);
  for (const shown of [facts({ missing: true }), facts({ updateNeeded: true }), facts({ phase: 'failed' }), facts({ phase: 'manualRequired' })]) {
    assert.equal(connectorUpdateVisible(shown), true, JSON.stringify(shown));
  }
});

// Every place that names the connector (set-up banner, footers) names it by one condition.
test('one condition for every place: failing, away, outdated or fine', () => {
  const rows = [
    [{ ...facts(), failure: { answerBytes: 9, limitBytes: 1 } }, 'failing', 'connectorStatusFailing(connectorFailureAnswerTooLarge)'],
    [facts({ missing: true, updateNeeded: true }), 'away', 'connectorStatusWaiting'],
    [facts({ updateNeeded: true }), 'outdated', 'connectorStatusUpdateRequired'],
    [facts(), 'fine', 'connectedLocalMac'],
  ];
  for (const [given, condition, status] of rows) {
    assert.equal(connectorCondition(given), condition, JSON.stringify(given));
    assert.equal(connectorConditionStatus(condition, t), status);
  }
});

// An installer that cannot run here (no release digests in the build, or no installer program)
// says so in the user's words and hands over the manual command instead of trying again.
test('an install that cannot run offers the manual command', () => {
  for (const logTail of ['connector release digests are not configured in this build', 'could not start connector installer: No such file or directory (os error 2)']) {
    const failed = facts({ phase: 'failed', logTail });
    assert.deepEqual(
      [connectorUpdateDetail(failed, t), connectorUpdateButtonLabel(failed, t), connectorUpdateIcon(failed)],
      ['connectorInstallCannotRun', 'connectorUpdateButtonCopy', 'copy'],
      logTail,
    );
  }
  const other = facts({ phase: 'failed', logTail: 'installer exited with code 3' });
  assert.deepEqual([connectorUpdateDetail(other, t), connectorUpdateButtonLabel(other, t)], ['installer exited with code 3', 'connectorUpdateButtonRetry']);
});

test('headline, detail, button label and icon by phase', () => {
  const python = 'installer: embedded_python_failed';
  const rows = [
    [facts({ phase: 'running', missing: true }), 'connectorUpdateHeadlineInstalling', 'connectorUpdateDetailRunning', 'connectorUpdateButtonInstalling', 'refresh'],
    [facts({ phase: 'running', bridge: false }), 'connectorUpdateHeadlineUpdating', 'connectorUpdateDetailRunning', 'connectorUpdateButtonInstalling', 'refresh'],
    [facts({ phase: 'succeeded', missing: true, completedAt: '2026-01-02T03:04:05' }), 'connectorUpdateHeadlineVerifying', 'connectorUpdateDetailSucceeded(03:04)', 'connectorUpdateButtonInstall', 'check'],
    [facts({ phase: 'succeeded' }), 'connectorUpdateHeadlineUpdated', 'connectorUpdateDetailPresent', 'connectorUpdateButtonReinstall', 'check'],
    [facts({ phase: 'succeeded', bridge: false }), 'connectorUpdateHeadlineUpdated', 'connectorUpdateDetailPresent', 'connectorUpdateButtonCopy', 'check'],
    [facts({ phase: 'manualRequired', missing: true, bridge: false, logTail: 'x' }), 'connectorUpdateHeadlineManual', 'connectorUpdateDetailManualRequired', 'connectorUpdateButtonCopy', 'copy'],
    [facts({ phase: 'failed', missing: true, logTail: python }), 'connectorUpdateHeadlineInstallFailed', 'connectorPythonRequired', 'connectorInstallRetry', 'external'],
    [facts({ phase: 'failed', logTail: 'disk full' }), 'connectorUpdateHeadlineUpdateFailed', 'disk full', 'connectorUpdateButtonRetry', 'external'],
    [facts({ phase: 'failed', missing: true }), 'connectorUpdateHeadlineInstallFailed', 'unknown', 'connectorUpdateButtonRetry', 'external'],
    [facts({ phase: 'failed', bridge: false, logTail: python }), 'connectorUpdateHeadlineUpdateFailed', 'connectorPythonRequired', 'connectorUpdateButtonCopy', 'copy'],
    [facts({ missing: true }), 'connectorUpdateHeadlineAutoInstall', 'connectorUpdateDetailMissing', 'connectorUpdateButtonInstall', 'external'],
    [facts({ updateNeeded: true }), 'connectorUpdateHeadlineUpdateRequired', 'connectorUpdateDetailPresent', 'connectorUpdateButtonUpdate', 'external'],
    [facts(), 'connectorUpdateHeadlineUpdated', 'connectorUpdateDetailPresent', 'connectorUpdateButtonUpdate', 'external'],
  ];
  for (const [input, headline, detail, label, icon] of rows) {
    const why = JSON.stringify(input);
    assert.equal(connectorUpdateHeadline(input, t), headline, why);
    assert.equal(connectorUpdateDetail(input, t), detail, why);
    assert.equal(connectorUpdateButtonLabel(input, t), label, why);
    assert.equal(connectorUpdateIcon(input), icon, why);
  }
});

const ctx = { t, html: escapeHtml, icon: (name) => `<svg data-icon="${name}"></svg>` };

test('the update row escapes the installer log and offers Python only for its failure', () => {
  const hostile = '"><i data-action="quit">EMBEDDED_PYTHON_FAILED<img src=x>';
  const row = renderConnectorUpdateRow(ctx, facts({ phase: 'failed', missing: true, logTail: hostile }), { prominent: true });
  assert.ok(!row.includes('<i data-action="quit">') && !row.includes('<img'), 'no element is injected');
  assert.match(row, /class="connector-update-row prominent phase-failed" data-connector-update-row/);
  assert.match(row, /data-action="open" data-url="https:\/\/www\.python\.org\/[^"]*">connectorPythonDownload</);
  assert.match(row, /<summary>connectorInstallLog<\/summary><pre class="connector-update-log">&quot;&gt;&lt;i data-action=&quot;quit&quot;&gt;/);
  assert.match(row, /class="soft-button primary" data-action="install-connector"><svg data-icon="external">/);
  assert.match(row, /data-action="connector-install-dismiss" title="connectorInstallDismiss"/, 'a failure stays until it is put away');

  const running = renderConnectorUpdateRow(ctx, facts({ phase: 'running', missing: true, logTail: 'Installing' }), { prominent: false });
  assert.match(running, /class="connector-update-row phase-running"/);
  assert.match(running, /data-action="install-connector" disabled>/);
  assert.ok(!running.includes('<details'), 'no log while running');
  assert.ok(!running.includes('python.org'));
  assert.ok(!running.includes('connector-install-dismiss'), 'a running install cannot be put away');
  assert.match(renderConnectorUpdateRow(ctx, facts({ phase: 'succeeded' })), /status-dot ok/);
});

const snapshotOf = (extra = {}) => ({ source: 'connector', connectorVersion: '26.47.2', ...extra });
const stateOf = ({ snapshot = snapshotOf(), health = 'unknown', checking = false, doctor = null, install = { phase: 'idle', logTail: '', completedAt: '' }, installing = false } = {}) => ({
  snapshot,
  connectorInstall: install,
  connectorInstalling: installing,
  connectorDiagnostics: { health, checking, doctor, error: '' },
  account: { connectionHealthExpanded: true, availableAgentsExpanded: false },
});

test('the status record follows presence, update need and health', () => {
  const rows = [
    [stateOf({ snapshot: null }), false, 'low', 'connectorStatusMissing', true],
    [stateOf({ snapshot: { source: 'windows-process-scan' } }), true, 'low', 'connectorStatusMissing', true],
    [stateOf({ snapshot: snapshotOf({ requiresConnectorUpdate: true }), health: 'healthy' }), true, 'low', 'connectorStatusUpdateRequired', true],
    [stateOf({ health: 'healthy' }), false, 'good', 'connectorHealthHealthy', false],
    [stateOf({ health: 'foreign' }), true, 'low', 'connectorHealthForeign', false],
    [stateOf({ health: 'unreachable' }), true, 'low', 'connectorHealthUnreachable', false],
    [stateOf({ health: 'weird' }), true, 'neutral', 'connectorStatusWaiting', false],
  ];
  for (const [state, bridge, tone, status, update] of rows) {
    const model = connectorStatusModel(state, { bridge, t });
    const why = `${JSON.stringify(state.snapshot)} ${state.connectorDiagnostics.health}`;
    assert.equal(model.tone, tone, why);
    assert.equal(model.status, status, why);
    assert.equal(model.update !== null, update, why);
    assert.equal(model.healthAvailable, bridge || state.snapshot?.source === 'connector', why);
  }
  const running = connectorStatusModel(stateOf({ snapshot: null, installing: true, install: { phase: '', logTail: '', completedAt: '' } }), { bridge: true, t });
  assert.equal(running.statusLine, 'connectorUpdateHeadlineInstalling');
  assert.deepEqual(running.update, {
    visible: true,
    title: 'connectorUpdateHeadlineInstalling',
    detail: 'connectorUpdateDetailRunning',
    actionLabel: 'connectorUpdateButtonInstalling',
    prominent: true,
    running: true,
  });
  assert.equal(connectorStatusModel(stateOf({ checking: true }), { bridge: true, t }).healthSummary, 'connectorHealthChecking');
});

test('doctor checks become at most eight health lines with user texts', () => {
  const checks = [
    { id: 'daemon.reachable', status: 'ok', reason: 'token_missing' },
    { id: 'hooks', status: 'warn', reason: 'future_code', detail: 'ignored' },
    { id: '', status: 'fail', detail: 'see log' },
    { status: 'fail' },
    ...Array.from({ length: 6 }, (_, i) => ({ id: `extra.${i}`, status: 'ok' })),
  ];
  const model = connectorStatusModel(stateOf({ snapshot: snapshotOf({ connectorVersion: ' ' }), doctor: { connectorVersion: '26.47.1', checks } }), { bridge: true, t });
  assert.equal(model.healthDetails.length, 8);
  assert.deepEqual(model.healthDetails.slice(0, 4), [
    { title: 'daemon.reachable', detail: 'connectorReasonTokenMissing', tone: 'good' },
    { title: 'hooks', detail: 'future_code', tone: 'low' },
    { title: 'unknown', detail: 'see log', tone: 'low' },
    { title: 'unknown', detail: 'connectorHealthUnknown', tone: 'low' },
  ]);
  assert.equal(model.version, '26.47.1', 'the doctor version stands in for a blank snapshot version');
  assert.equal(connectorReasonText('no_local_activity', t), connectorReasonText('journal_dir_not_found', t));
  assert.equal(connectorReasonText(undefined, t), '');
});

test('the current model comes from the activity, then the snapshot', () => {
  assert.equal(connectorStatusModel(stateOf({ snapshot: snapshotOf({ activity: { current_model: ' gpt-5 ' }, currentModel: 'x' }) }), { bridge: true, t }).currentModel, 'gpt-5');
  assert.equal(connectorStatusModel(stateOf({ snapshot: snapshotOf({ current_model: 'opus' }) }), { bridge: true, t }).currentModel, 'opus');
  assert.equal(connectorStatusModel(stateOf({ snapshot: null }), { bridge: true, t }).currentModel, '');
});

function diagnosticsState() {
  return { connectorDiagnostics: { health: 'unknown', checking: false, doctor: null, error: '' } };
}

test('the health check asks the native side, or the local endpoint without the bridge', async () => {
  const state = diagnosticsState();
  const native = createConnectorDiagnostics({ state, invoke: fakeInvoke({ get_connector_health: 'healthy' }), t });
  assert.equal(await native.checkConnectorHealth(), 'healthy');

  const requests = [];
  const respond = (status, body) => async (url, init) => {
    requests.push({ url, init });
    return new Response(body, { status });
  };
  for (const [fetch, expected] of [
    [respond(200, ' ok\n'), 'healthy'],
    [respond(200, 'hello'), 'foreign'],
    [respond(503, 'ok'), 'foreign'],
    [
      async () => {
        throw new TypeError('Failed to fetch');
      },
      'unreachable',
    ],
  ]) {
    const browser = createConnectorDiagnostics({ state, fetch, t });
    assert.equal(await browser.checkConnectorHealth(), expected);
  }
  assert.equal(state.connectorDiagnostics.error, 'Failed to fetch');
  assert.equal(requests[0].url, 'http://127.0.0.1:8765/healthz');
  assert.equal(requests[0].init.cache, 'no-store');
});

test('the doctor and the health check share one flag', async () => {
  const state = diagnosticsState();
  let answer;
  const invoke = fakeInvoke({
    get_connector_health: 'healthy',
    run_connector_doctor: () => new Promise((resolve) => (answer = resolve)),
  });
  const diagnostics = createConnectorDiagnostics({ state, invoke, t });
  const doctor = diagnostics.runDoctorCheck();
  await settle();
  assert.equal(state.connectorDiagnostics.checking, true);
  assert.equal(await diagnostics.checkConnectorHealth(), 'unknown', 'a check during the doctor answers at once');
  assert.equal(invoke.named('get_connector_health').length, 0);
  answer({ checks: [{ id: 'daemon.reachable', status: 'fail' }] });
  await doctor;
  assert.equal(state.connectorDiagnostics.health, 'unreachable');
  assert.deepEqual(invoke.named('run_connector_doctor')[0].args, { network: true });

  invoke.named('run_connector_doctor').length = 0;
  const failing = createConnectorDiagnostics({
    state,
    invoke: fakeInvoke({
      run_connector_doctor: () => {
        throw new Error('Nor Vel connector CLI is not installed.');
      },
    }),
    t,
  });
  await failing.runDoctorCheck();
  assert.equal(state.connectorDiagnostics.error, 'Nor Vel connector CLI is not installed.');
  assert.equal(state.connectorDiagnostics.health, 'unreachable', 'a failed doctor keeps the health');
  assert.equal(state.connectorDiagnostics.doctor.checks.length, 1, 'and the previous report');

  const noDaemonCheck = createConnectorDiagnostics({ state, invoke: fakeInvoke({ run_connector_doctor: { checks: [{ id: 'hooks', status: 'ok' }] } }), t });
  await noDaemonCheck.runDoctorCheck();
  assert.equal(state.connectorDiagnostics.health, 'unreachable', 'a report without the daemon check leaves the health');
});

test('a refused answer shows the connector failing with the answer too large, not absent', () => {
  const refused = (answerBytes) => ({
    snapshot: { source: 'process-scan', requiresConnectorUpdate: true, connectorFailure: { reason: 'answer_too_large', answerBytes, limitBytes: 33_554_432 } },
    connectorDiagnostics: { health: 'unknown', checking: false, doctor: null, error: '' },
  });
  const failing = connectorFacts(refused(56_623_104), { bridge: true });
  assert.equal(failing.missing, false);
  assert.equal(failing.present, false);
  assert.equal(connectorUpdateVisible(failing), true);
  assert.equal(connectorUpdateHeadline(failing, t), 'connectorUpdateHeadlineFailing');
  assert.equal(connectorUpdateDetail(failing, t), 'connectorFailureAnswerTooLargeDetail(54 MB,32 MB)');
  assert.equal(connectorUpdateButtonLabel(failing, t), 'connectorUpdateButtonUpdate', 'the connector is there: update it, not install it');

  const model = connectorStatusModel(refused(null), { bridge: true, t });
  assert.equal(model.status, 'connectorStatusFailing(connectorFailureAnswerTooLarge)');
  assert.equal(model.tone, 'low');
  assert.equal(model.update.title, 'connectorUpdateHeadlineFailing');
  assert.equal(model.update.detail, 'connectorFailureAnswerTooLargeDetail(,32 MB)', 'an unannounced size is left out');

  // The last connector snapshot re-published while its answers are refused fails as well.
  const stale = { ...refused(56_623_104), snapshot: { ...refused(56_623_104).snapshot, source: 'connector', stale: true } };
  assert.equal(connectorStatusModel(stale, { bridge: true, t }).status, 'connectorStatusFailing(connectorFailureAnswerTooLarge)');
  // Another mark, or none, is not a refusal.
  const other = { ...refused(1), snapshot: { source: 'process-scan', connectorFailure: { reason: 'other' } } };
  assert.equal(connectorStatusModel(other, { bridge: true, t }).status, 'connectorStatusMissing');
});
