// What the user sees about the connector: the update row at the top of the popover, the connector
// status record of the local connector panel, the health check and the doctor, and the texts of the
// doctor's reason codes. The texts and the status record are pure functions of the page state;
// the checks take their services as arguments.
import { CONNECTOR_HEALTH_URL, DEFAULT_CONNECTOR_ENDPOINT, HOST_PLATFORM } from '../spine/constants.js';
import { connectorFailureOf, snapshotSource } from './snapshot-model.js';
import { formatBytes, formatClock } from './format.js';
import { errorText, installPhase, isEmbeddedPythonFailure, isInstallerUnavailable } from './connector.js';

// The Python project's download page for this system, offered when the installer's embedded
// Python failed.
export const PYTHON_DOWNLOAD_URL = HOST_PLATFORM === 'windows' ? 'https://www.python.org/downloads/windows/' : 'https://www.python.org/downloads/';
export const HEALTH_TIMEOUT_MS = 3_500;
const MAX_HEALTH_DETAILS = 8;

// The facts every connector text is built from. A connector whose answer the native side
// refused is failing: there, but not usable; neither present nor missing. `installerAvailable`
// is false once the native side said no installer can run here (`connectorInstallerAvailable`):
// the install command run by hand is then the way, and nothing offers the automatic install.
//   bridge: whether the native bridge is present.
export function connectorFacts(state, { bridge }) {
  const snapshot = state?.snapshot ?? null;
  const failure = connectorFailureOf(snapshot);
  const present = snapshotSource(snapshot) === 'connector' && failure === null;
  const install = state?.connectorInstall ?? {};
  return {
    present,
    missing: !present && failure === null,
    failure,
    updateNeeded: snapshot?.requiresConnectorUpdate === true,
    phase: installPhase(state),
    logTail: typeof install.logTail === 'string' ? install.logTail : '',
    completedAt: typeof install.completedAt === 'string' ? install.completedAt : '',
    bridge: Boolean(bridge),
    installerAvailable: state?.connectorInstallerAvailable !== false,
  };
}

// What every place that speaks of the connector says of it: "failing" (its answer was refused),
// "away" (no connector answers), "outdated" (it answers but this release needs a newer one) or
// "fine".
export function connectorCondition(facts) {
  if (facts.failure) return 'failing';
  if (facts.missing) return 'away';
  return facts.updateNeeded ? 'outdated' : 'fine';
}

// The short status of each condition, as the footers and the set-up banner name it.
export function connectorConditionStatus(condition, t) {
  switch (condition) {
    case 'failing':
      return connectorFailingStatus(t);
    case 'away':
      return t('connectorStatusWaiting');
    case 'outdated':
      return t('connectorStatusUpdateRequired');
    default:
      return t('connectedLocalMac');
  }
}

const pythonFailure = (facts) => facts.phase === 'failed' && isEmbeddedPythonFailure(facts.logTail);
// An install that could not run here: the manual command is the way.
export const installerUnavailable = (facts) => facts.phase === 'failed' && isInstallerUnavailable(facts.logTail);

// What a failing connector's detail says: its answer's size against what the program accepts.
export function connectorFailureDetail(failure, t) {
  const size = failure?.answerBytes === null || failure?.answerBytes === undefined ? '' : formatBytes(failure.answerBytes);
  return t('connectorFailureAnswerTooLargeDetail', size, formatBytes(failure?.limitBytes));
}

// The status of a connector whose answer was refused: "Connector failing: answer too large".
export const connectorFailingStatus = (t) => t('connectorStatusFailing', t('connectorFailureAnswerTooLarge'));

export const connectorUpdateVisible = (facts) =>
  facts.missing || Boolean(facts.failure) || facts.updateNeeded || facts.phase === 'failed' || facts.phase === 'manualRequired';

export function connectorUpdateHeadline(facts, t) {
  switch (facts.phase) {
    case 'running':
      return t(facts.missing ? 'connectorUpdateHeadlineInstalling' : 'connectorUpdateHeadlineUpdating');
    case 'succeeded':
      return t(facts.missing ? 'connectorUpdateHeadlineVerifying' : 'connectorUpdateHeadlineUpdated');
    case 'manualRequired':
      return t('connectorUpdateHeadlineManual');
    case 'failed':
      return t(facts.missing ? 'connectorUpdateHeadlineInstallFailed' : 'connectorUpdateHeadlineUpdateFailed');
    default:
      if (facts.failure) return t('connectorUpdateHeadlineFailing');
      if (facts.missing) return t(facts.installerAvailable === false ? 'connectorUpdateHeadlineManualInstall' : 'connectorUpdateHeadlineAutoInstall');
      return t(facts.updateNeeded ? 'connectorUpdateHeadlineUpdateRequired' : 'connectorUpdateHeadlineUpdated');
  }
}

export function connectorUpdateDetail(facts, t) {
  if (facts.phase === 'running') return t('connectorUpdateDetailRunning');
  if (facts.phase === 'succeeded' && facts.completedAt) return t('connectorUpdateDetailSucceeded', formatClock(facts.completedAt));
  if (facts.phase === 'manualRequired') return t('connectorUpdateDetailManualRequired');
  if (pythonFailure(facts)) return t('connectorPythonRequired');
  if (installerUnavailable(facts)) return t('connectorInstallCannotRun');
  if (facts.phase === 'failed') return facts.logTail || t('unknown');
  if (facts.failure) return connectorFailureDetail(facts.failure, t);
  if (facts.installerAvailable === false) return t(facts.missing ? 'connectorUpdateDetailManualMissing' : 'connectorUpdateDetailManualPresent');
  return t(facts.missing ? 'connectorUpdateDetailMissing' : 'connectorUpdateDetailPresent');
}

// After a failure the button offers to try again, whatever failed.
export function connectorUpdateButtonLabel(facts, t) {
  if (facts.phase === 'running') return t('connectorUpdateButtonInstalling');
  if (!facts.bridge || facts.installerAvailable === false || installerUnavailable(facts)) return t('connectorUpdateButtonCopy');
  if (pythonFailure(facts)) return t('connectorInstallRetry');
  if (facts.phase === 'failed') return t('connectorUpdateButtonRetry');
  if (facts.missing) return t('connectorUpdateButtonInstall');
  if (facts.phase === 'succeeded') return t('connectorUpdateButtonReinstall');
  return t('connectorUpdateButtonUpdate');
}

export function connectorUpdateIcon(facts) {
  if (facts.phase === 'running') return 'refresh';
  if (facts.phase === 'succeeded') return 'check';
  if (!facts.bridge || facts.installerAvailable === false || facts.phase === 'manualRequired' || installerUnavailable(facts)) return 'copy';
  return 'external';
}

// The button that puts a failed or manual install's message away.
export function dismissButton({ t, html, icon }) {
  const label = html(t('connectorInstallDismiss'));
  return `<button type="button" class="soft-icon-button connector-install-dismiss" data-action="connector-install-dismiss" title="${label}" aria-label="${label}">${icon('x')}</button>`;
}

// The update row of the popover: headline, detail, the Python notice's download button, the
// install button and, after a failure or a manual install, the installation log.
//   ctx: {t, html, icon}; facts: `connectorFacts`.
export function renderConnectorUpdateRow(ctx, facts, { prominent = true } = {}) {
  const { t, html, icon } = ctx;
  const running = facts.phase === 'running';
  const python = pythonFailure(facts);
  const classes = ['connector-update-row', prominent ? 'prominent' : '', `phase-${facts.phase}`].filter(Boolean).join(' ');
  const pythonButton = python
    ? `<button type="button" class="soft-button" data-action="open" data-url="${html(PYTHON_DOWNLOAD_URL)}">${html(t('connectorPythonDownload'))}</button>`
    : '';
  const install = `<button type="button" class="soft-button${prominent ? ' primary' : ''}" data-action="install-connector"${running ? ' disabled' : ''}>${icon(connectorUpdateIcon(facts))}<span>${html(connectorUpdateButtonLabel(facts, t))}</span></button>`;
  const settled = facts.phase === 'manualRequired' || facts.phase === 'failed';
  const showLog = settled && facts.logTail !== '';
  const log = showLog
    ? `<details class="connector-update-log-block"><summary>${html(t('connectorInstallLog'))}</summary><pre class="connector-update-log">${html(facts.logTail)}</pre></details>`
    : '';
  // What the install ended with stays until the user puts it away or tries again.
  const dismiss = settled ? dismissButton(ctx) : '';
  return `<section class="${classes}" data-connector-update-row><span class="status-dot ${facts.phase === 'succeeded' ? 'ok' : 'warn'}" aria-hidden="true"></span><div class="connector-update-copy"><strong>${html(connectorUpdateHeadline(facts, t))}</strong><small>${html(connectorUpdateDetail(facts, t))}</small></div><div class="connector-update-actions">${pythonButton}${install}${dismiss}</div>${log}</section>`;
}

// ---- The connector status record ----

const HEALTH_TEXT_KEYS = Object.freeze({
  healthy: 'connectorHealthHealthy',
  unreachable: 'connectorHealthUnreachable',
  foreign: 'connectorHealthForeign',
  unknown: 'connectorHealthUnknown',
});

const REASON_TEXT_KEYS = Object.freeze({
  token_missing: 'connectorReasonTokenMissing',
  token_expired: 'connectorReasonTokenExpired',
  keychain_denied: 'connectorReasonKeychainDenied',
  daemon_unreachable: 'connectorReasonDaemonUnreachable',
  snapshot_stale: 'connectorReasonSnapshotStale',
  snapshot_missing: 'connectorReasonSnapshotMissing',
  journal_dir_not_found: 'connectorReasonNoLocalState',
  no_local_activity: 'connectorReasonNoLocalState',
  hook_not_installed: 'connectorReasonHookNotInstalled',
  telemetry_not_configured: 'connectorReasonTelemetryNotConfigured',
});

// The user text of a doctor reason code; other codes as given, no code as the empty text.
export function connectorReasonText(code, t) {
  if (code === undefined || code === null || code === '') return '';
  const text = String(code);
  return Object.hasOwn(REASON_TEXT_KEYS, text) ? t(REASON_TEXT_KEYS[text]) : text;
}

const healthText = (health, t) => (Object.hasOwn(HEALTH_TEXT_KEYS, health) ? t(HEALTH_TEXT_KEYS[health]) : null);

const trimmedText = (value) => (typeof value === 'string' ? value.trim() : '');

function currentModelOf(snapshot) {
  const activity = snapshot?.activity;
  return (
    trimmedText(activity?.currentModel) ||
    trimmedText(activity?.current_model) ||
    trimmedText(snapshot?.currentModel) ||
    trimmedText(snapshot?.current_model)
  );
}

function healthDetails(doctor, t) {
  const checks = Array.isArray(doctor?.checks) ? doctor.checks : [];
  return checks.slice(0, MAX_HEALTH_DETAILS).map((check) => ({
    title: trimmedText(check?.id) || t('unknown'),
    detail: connectorReasonText(check?.reason, t) || trimmedText(check?.detail) || t('connectorHealthUnknown'),
    tone: check?.status === 'ok' ? 'good' : 'low',
  }));
}

// The connector status record (render context key `connector`), rebuilt on every render.
//   bridge: whether the native bridge is present; t: texts;
//   availableAgents(snapshot): the detected coding agents, or null.
export function connectorStatusModel(state, { bridge, t, availableAgents = () => null }) {
  const facts = connectorFacts(state, { bridge });
  const diagnostics = state?.connectorDiagnostics ?? {};
  const health = typeof diagnostics.health === 'string' ? diagnostics.health : 'unknown';
  const snapshot = state?.snapshot ?? null;
  const account = state?.account ?? {};

  let tone = 'neutral';
  if (facts.missing || facts.failure || facts.updateNeeded || health === 'unreachable' || health === 'foreign') tone = 'low';
  else if (health === 'healthy') tone = 'good';

  let status;
  if (facts.failure) status = connectorFailingStatus(t);
  else if (facts.missing) status = t('connectorStatusMissing');
  else if (facts.updateNeeded) status = t('connectorStatusUpdateRequired');
  else status = healthText(health, t) ?? t('connectorStatusWaiting');

  const headline = connectorUpdateHeadline(facts, t);
  return {
    tone,
    status,
    endpoint: typeof state?.connectorEndpoint === 'string' && state.connectorEndpoint ? state.connectorEndpoint : DEFAULT_CONNECTOR_ENDPOINT,
    statusLine: facts.phase === 'running' ? headline : status,
    // The process scan's snapshot names its own marker there, not a connector's version.
    version: (facts.present ? trimmedText(snapshot?.connectorVersion) : '') || trimmedText(diagnostics.doctor?.connectorVersion),
    healthSummary: diagnostics.checking ? t('connectorHealthChecking') : (healthText(health, t) ?? t('connectorStatusWaiting')),
    healthAvailable: facts.bridge || facts.present,
    healthExpanded: account.connectionHealthExpanded === true,
    healthDetails: healthDetails(diagnostics.doctor, t),
    availableAgents: availableAgents(snapshot),
    availableAgentsExpanded: account.availableAgentsExpanded === true,
    currentModel: currentModelOf(snapshot),
    update:
      facts.missing || facts.failure || facts.updateNeeded
        ? {
            visible: true,
            title: headline,
            detail: connectorUpdateDetail(facts, t),
            actionLabel: connectorUpdateButtonLabel(facts, t),
            prominent: true,
            running: facts.phase === 'running',
          }
        : null,
    facts,
  };
}

// ---- Checks ----

// The health check and the doctor, sharing one `checking` flag.
//   state: the page state (`connectorDiagnostics`); invoke: the native call or null;
//   fetch: the page's fetch; setTimer/clearTimer: timers; render(): redraws; t: texts.
export function createConnectorDiagnostics({
  state,
  invoke = null,
  fetch = globalThis.fetch,
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (timer) => clearTimeout(timer),
  render = () => {},
  t,
}) {
  const diagnostics = () => state.connectorDiagnostics;

  async function probeHealth() {
    if (invoke) {
      const answer = await invoke('get_connector_health', {});
      return answer === 'healthy' ? 'healthy' : 'foreign';
    }
    const controller = new AbortController();
    const timer = setTimer(() => controller.abort(), HEALTH_TIMEOUT_MS);
    try {
      const response = await fetch(CONNECTOR_HEALTH_URL, { cache: 'no-store', signal: controller.signal });
      const body = await response.text();
      return response.ok && body.trim() === 'ok' ? 'healthy' : 'foreign';
    } finally {
      clearTimer(timer);
    }
  }

  // Resolves to the health; a check asked for while one runs gets the current health at once.
  async function checkConnectorHealth() {
    const current = diagnostics();
    if (current.checking) return current.health;
    current.checking = true;
    current.error = '';
    try {
      current.health = await probeHealth();
    } catch (error) {
      current.health = 'unreachable';
      current.error = errorText(error) || t('unknown');
    } finally {
      current.checking = false;
    }
    return current.health;
  }

  async function runDoctorCheck() {
    const current = diagnostics();
    if (!invoke || current.checking) return;
    current.checking = true;
    current.error = '';
    render();
    try {
      const report = await invoke('run_connector_doctor', { network: true });
      current.doctor = report;
      const checks = Array.isArray(report?.checks) ? report.checks : [];
      const daemon = checks.find((check) => check?.id === 'daemon.reachable');
      if (daemon) current.health = daemon.status === 'ok' ? 'healthy' : 'unreachable';
    } catch (error) {
      current.error = errorText(error) || t('unknown');
    } finally {
      current.checking = false;
      render();
    }
  }

  return { checkConnectorHealth, runDoctorCheck };
}
