// Keeping the local connector running and current: from each snapshot the page decides whether to
// ask the native side to restart the connector daemon (connector away) or to reinstall it (its
// version behind the one this release expects), follows the installer's progress events and keeps
// the install state the update row, the set-up view and the connector panel show.
//
// The version rules and the failure classifier are pure. `createConnectorSupervisor` holds the
// page-session memory (last version, last restart request, last automatic-install key, the
// install in flight and its watch) and takes the state object and every outside service as
// arguments, so it runs under node with fakes.
import { REQUIRED_CONNECTOR_VERSION } from '../spine/constants.js';
import { compareVersions, usableConnectorVersion, versionNeedsAutoInstall } from './snapshot-model.js';

export const EXPECTED_CONNECTOR_VERSION = REQUIRED_CONNECTOR_VERSION;
export const DAEMON_RESTART_INTERVAL_MS = 300_000;
export const AUTO_INSTALL_INTERVAL_MS = 21_600_000;
export const INSTALL_WATCH_MS = 120_000;
// How long a finished installer's connector has to show up current in the snapshots.
export const INSTALL_VERIFY_MS = 120_000;
export const AUTO_INSTALL_ATTEMPT_KEY = 'norvel.connector.autoInstallLastAttemptAt';

const CHANNEL = 'direct';

// ---- Versions ----

// The version comparison and the "behind this release" rule live with the snapshot model, which
// the intake uses too; they are the connector's version rules for every feature.
export { compareVersions, usableConnectorVersion, versionNeedsAutoInstall };

const trimmedVersion = (snapshot) => (typeof snapshot?.connectorVersion === 'string' ? snapshot.connectorVersion.trim() : '');

// The version when it is exactly three dotted numbers (what the recovery telemetry reports).
export function threePartVersion(snapshot, source) {
  if (source !== 'connector') return '';
  const version = trimmedVersion(snapshot);
  return /^\d+\.\d+\.\d+$/.test(version) ? version : '';
}

// "<version>|<requiresConnectorUpdate>" for a connector snapshot with a usable version; else the
// empty text. Each distinct key is considered for an automatic install once per page session.
export function autoInstallKey(snapshot, source) {
  const version = usableConnectorVersion(snapshot, source);
  if (!version) return '';
  return `${version}|${snapshot?.requiresConnectorUpdate === true}`;
}

// ---- Install failures ----

// Whether a line of the text holds `second` somewhere after `first` (both lower case): one
// search for each per line, however often `first` comes.
function inOrder(text, first, second) {
  return text
    .toLowerCase()
    .split(/[\n\r\u2028\u2029]/)
    .some((line) => {
      const at = line.indexOf(first);
      return at >= 0 && line.includes(second, at + first.length);
    });
}

const FAILURE_PATTERNS = [
  // The installer cannot run here at all: the build carries nothing to check a download against,
  // or the installer program is not there. Only the manual command helps.
  ['cannot_run', /release digests are not configured|could not start connector installer/i],
  ['embedded_python_failed', /EMBEDDED_PYTHON_FAILED/i],
  ['python_store_stub', /PYTHON_STORE_STUB/i],
  ['python_missing', /PYTHON_MISSING|Python 3 (?:is )?required|Python (?:3 )?(?:was )?not found/i],
  ['hash_mismatch', (text) => /checksum mismatch|hash mismatch/i.test(text) || inOrder(text, 'sha256', 'mismatch')],
  ['timeout', /timed? ?out|timeout/i],
  ['download_failed', (text) => /Invoke-WebRequest|unable to connect|remote name could not be resolved/i.test(text) || inOrder(text, 'download', 'fail') || inOrder(text, 'failed', 'download')],
];

// The message of an error, or the value itself as text.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return error === null || error === undefined ? '' : String(error);
}

// The reason code of an install failure (first matching pattern), "other" when none matches.
export function classifyInstallFailure(error) {
  const text = errorText(error);
  for (const [reason, pattern] of FAILURE_PATTERNS) if (typeof pattern === 'function' ? pattern(text) : pattern.test(text)) return reason;
  return 'other';
}

export const isEmbeddedPythonFailure = (error) => classifyInstallFailure(error) === 'embedded_python_failed';
export const isInstallerUnavailable = (error) => classifyInstallFailure(error) === 'cannot_run';

// The install phase the views show: the recorded phase, else "running" while an install is under
// way, else "idle".
export function installPhase(state) {
  const phase = state?.connectorInstall?.phase;
  if (typeof phase === 'string' && phase) return phase;
  return state?.connectorInstalling ? 'running' : 'idle';
}

// ---- Supervision ----

// The page's connector supervisor.
//   state: the page state (`snapshot`, `connectorInstalling`, `connectorInstall`, `setupAutomation`,
//     `toast`); invoke: the native command call, or null without the bridge;
//   storage: local storage; now(): epoch ms; setTimer/clearTimer: one-shot timers;
//   track(event, properties): telemetry; render(): redraws the page;
//   readSnapshot(): a fresh snapshot; source(snapshot): the snapshot source;
//   t(key, ...values): the page's texts (connector texts first); copy(key): copies a snippet;
//   toast(text): shows a passing notice; appVersion: the application version the recovery
//   telemetry reports; installerAvailable(): whether an installer can run here, as the native
//   side said (null until it has).
export function createConnectorSupervisor({
  state,
  invoke = null,
  storage,
  now = () => Date.now(),
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (timer) => clearTimeout(timer),
  track = () => {},
  render = () => {},
  readSnapshot = async () => null,
  source,
  t,
  copy = async () => false,
  toast = (text) => {
    state.toast = text;
  },
  appVersion,
  installerAvailable = () => true,
}) {
  let lastKnownVersion = 'unknown';
  let lastRestartAt = null;
  let lastAutoInstallKey = '';
  let autoInstallPending = false;
  let inFlight = null;
  let currentWatch = null;
  let verifyTimer = null;

  const pythonNotice = () => t('connectorPythonRequired');
  const setInstall = (phase, logTail = '', completedAt = '') => {
    state.connectorInstall = { phase, logTail, completedAt };
  };
  const isoNow = () => new Date(now()).toISOString();

  function reportAutoInstallOutcome(succeeded) {
    if (!autoInstallPending) return;
    autoInstallPending = false;
    track('connector_auto_recovery', {
      trigger: succeeded ? 'install_succeeded' : 'install_failed',
      result: succeeded ? 'ok' : 'failed',
      connector_version: EXPECTED_CONNECTOR_VERSION,
      app_version: appVersion,
    });
  }

  function finishWatch(watch, event, properties) {
    if (!watch || watch.finished) return;
    watch.finished = true;
    clearTimer(watch.timer);
    track(event, properties);
  }

  // After the installer's success the page waits for a snapshot of a current connector (the
  // snapshot intake ends the install then). One that never comes ends it as a failure that says
  // what the snapshots show, so the install never stays "running" for good.
  function awaitCurrentConnector() {
    clearTimer(verifyTimer);
    verifyTimer = setTimer(() => {
      verifyTimer = null;
      if (!state.connectorInstalling || installPhase(state) !== 'running') return;
      const present = source(state.snapshot) === 'connector';
      handleInstallStatus({ state: 'failed', message: t(present ? 'connectorInstallStillOutdated' : 'connectorInstallNoAnswer') });
    }, INSTALL_VERIFY_MS);
  }

  // The native installer's progress ("connector-install-status"), also fed by the install run.
  function handleInstallStatus(payload) {
    const phase = String(payload?.state ?? '').toLowerCase();
    const message = String(payload?.message ?? '').trim();
    if (phase === 'running') {
      state.connectorInstalling = true;
      setInstall('running', message);
      if (state.setupAutomation?.running) state.setupAutomation.status = t('setupOneClickWaitingConnector');
    } else if (phase === 'success') {
      reportAutoInstallOutcome(true);
      // The install counts as finished once a connector snapshot confirms it. A success that
      // arrives after the watch gave up waits for that snapshot too, instead of staying
      // "installing" for good.
      state.connectorInstalling = true;
      setInstall('running', message);
      awaitCurrentConnector();
      toast(t('connectorInstallStarted'));
    } else if (phase === 'failed') {
      clearTimer(verifyTimer);
      verifyTimer = null;
      reportAutoInstallOutcome(false);
      state.connectorInstalling = false;
      setInstall('failed', message || t('unknown'), isoNow());
      // What the user can do about it, in their words; the installer's own text stays in the log.
      const python = isEmbeddedPythonFailure(message) ? pythonNotice() : isInstallerUnavailable(message) ? t('connectorInstallCannotRun') : '';
      if (state.setupAutomation?.running) {
        state.setupAutomation = { running: false, status: t('setupOneClickFailed'), error: python || message || t('unknown') };
      }
      toast(python || message || t('connectorUpdateHeadlineInstallFailed'));
    } else {
      return;
    }
    render();
  }

  // One install at a time: a second request shares the run in flight. Rejects with the user text
  // of the failure.
  function runConnectorInstall(trigger) {
    if (inFlight) return inFlight;
    const watch = { finished: false, timer: null };
    currentWatch = watch;
    track('connector_install_started', { channel: CHANNEL, trigger });
    watch.timer = setTimer(() => {
      if (currentWatch !== watch || watch.finished) return;
      finishWatch(watch, 'connector_install_failed', { channel: CHANNEL, reason: 'timeout' });
      handleInstallStatus({ state: 'failed', message: t('connectorInstallTimeout') });
    }, INSTALL_WATCH_MS);
    const run = (async () => {
      try {
        if (!invoke) throw new Error('the connector install needs the desktop program');
        await invoke('install_connector', {});
        finishWatch(watch, 'connector_install_succeeded', { channel: CHANNEL });
      } catch (error) {
        finishWatch(watch, 'connector_install_failed', { channel: CHANNEL, reason: classifyInstallFailure(error) });
        handleInstallStatus({ state: 'failed', message: errorText(error) });
        // The user reads what to do; the reason is in the installation log and the program's log.
        throw new Error(isEmbeddedPythonFailure(error) ? pythonNotice() : isInstallerUnavailable(error) ? t('connectorInstallCannotRun') : errorText(error));
      }
    })();
    inFlight = run.finally(() => {
      inFlight = null;
    });
    return inFlight;
  }

  function requestDaemonRestart() {
    lastRestartAt = now();
    Promise.resolve()
      .then(() => invoke('start_connector_daemon', {}))
      .then(
        async (started) => {
          if (started !== true) return;
          track('connector_daemon_restarted');
          const fresh = await Promise.resolve()
            .then(readSnapshot)
            .catch(() => null);
          track('connector_auto_recovery', {
            trigger: 'daemon_stopped',
            result: 'ok',
            connector_version: threePartVersion(fresh, source(fresh)) || lastKnownVersion,
            app_version: appVersion,
          });
        },
        () =>
          track('connector_auto_recovery', {
            trigger: 'daemon_stopped',
            result: 'failed',
            connector_version: lastKnownVersion,
            app_version: appVersion,
          }),
      );
  }

  function lastAutoInstallAttempt() {
    try {
      const value = Number(storage.getItem(AUTO_INSTALL_ATTEMPT_KEY));
      return Number.isFinite(value) ? value : 0;
    } catch {
      return 0;
    }
  }

  // Runs after each stored snapshot (both pipeline variants).
  function superviseConnector(snapshot) {
    if (!invoke) return;
    const from = source(snapshot);
    const version = threePartVersion(snapshot, from);
    if (version) lastKnownVersion = version;

    const missing = from !== 'connector';
    if (!state.connectorInstalling && missing && (lastRestartAt === null || now() - lastRestartAt >= DAEMON_RESTART_INTERVAL_MS)) {
      requestDaemonRestart();
      return;
    }

    const key = autoInstallKey(snapshot, from);
    if (!key || key === lastAutoInstallKey) return;
    // Nothing installs on its own where no installer can run; until the native side has said
    // whether one can, the key stays untried.
    if (installerAvailable() !== true) return;
    lastAutoInstallKey = key;
    if (state.connectorInstalling || !versionNeedsAutoInstall(snapshot, from)) return;

    const attempted = lastAutoInstallAttempt();
    if (attempted > 0 && now() - attempted < AUTO_INSTALL_INTERVAL_MS) return;
    try {
      storage.setItem(AUTO_INSTALL_ATTEMPT_KEY, String(now()));
    } catch {
      // Without storage the interval holds for this session only.
    }
    state.connectorInstalling = true;
    setInstall('running');
    autoInstallPending = true;
    track('connector_auto_install_started', { reason: 'connector_version', installed: typeof snapshot?.connectorVersion === 'string' ? snapshot.connectorVersion : String(snapshot?.connectorVersion ?? '') });
    runConnectorInstall('auto').catch(() => {
      reportAutoInstallOutcome(false);
      state.connectorInstalling = false;
      render();
    });
  }

  // The "install-connector" action. Without the bridge the page shows and copies the terminal
  // command; it never runs it.
  async function installConnectorAction(terminalCommand) {
    // Where the installer cannot run, the button hands over the manual command instead.
    const unavailable =
      (invoke && installerAvailable() === false) || (installPhase(state) === 'failed' && isInstallerUnavailable(state.connectorInstall?.logTail));
    if (unavailable) {
      await copy('terminal');
      toast(t('connectorUpdateDetailManualRequired'));
      render();
      return;
    }
    if (!invoke) {
      setInstall('manualRequired', t('connectorUpdateLogManual', terminalCommand), isoNow());
      await copy('terminal');
      toast(t('connectorUpdateDetailManualRequired'));
      render();
      return;
    }
    state.connectorInstalling = true;
    setInstall('running');
    track('connector_install_clicked');
    render();
    try {
      await runConnectorInstall('user');
      toast(t('connectorInstallStarted'));
    } catch (error) {
      state.connectorInstalling = false;
      toast(String(error));
    }
    render();
  }

  // Puts a failed or manual install's message away; the row goes back to what the snapshot says.
  function dismissInstallResult() {
    const phase = installPhase(state);
    if (phase !== 'failed' && phase !== 'manualRequired') return;
    setInstall('idle');
    render();
  }

  return {
    superviseConnector,
    runConnectorInstall,
    handleInstallStatus,
    installConnectorAction,
    dismissInstallResult,
  };
}
