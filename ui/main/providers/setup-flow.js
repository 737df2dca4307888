// First-run set-up: the one-click sequence (connector install or refresh, waiting for the
// connector, launch at log-on, provider configuration, the smart check, then finishing set-up),
// the smart check itself, finishing set-up, and re-opening set-up once when a later session finds
// the connector missing. Every outside step is passed in, so the sequence runs under node with a
// stub bridge and a fake clock.
import { legacyKeysOf, storageRead, storageWrite } from '../spine/storage.js';
import { firstPositiveTokens } from '../usage/aggregation.js';
import { countsByProvider } from '../usage/catalogue.js';
import { tokenCount } from '../usage/numbers.js';
import { errorText, installPhase } from '../usage/connector.js';
import { connectorFacts, connectorUpdateDetail } from '../usage/connector-status.js';

export const SMART_CHECK_PAUSE_MS = 360;
export const CONNECTOR_WAIT_MS = 120_000;
export const CONNECTOR_POLL_MS = 1_500;
export const FIRST_RUN_KEY = 'didCompleteFirstRunSetup';
export const ONBOARDING_KEY = 'didAutoShowConnectorOnboarding';
export const SMART_CHECK_STEPS = Object.freeze(['connector', 'providers', 'desktopApps', 'rollup']);

// Thrown when the run was stopped from outside (the installer's failure event).
const STOPPED = Symbol('stopped');
const TOKEN_TOTAL_KEYS = ['totalTokens', 'all', 'month', 'week', 'today'];

// Whether a provider shows usage: a token total above zero or running processes.
export function providerHasData(snapshot, id) {
  if (firstPositiveTokens(snapshot?.providers?.[id], TOKEN_TOTAL_KEYS) > 0) return true;
  return tokenCount(countsByProvider(snapshot)[id]) > 0;
}

const readFlag = (storage, key) => storageRead(storage, key, legacyKeysOf(key));
const writeFlag = (storage, key) => storageWrite(storage, key, '1', legacyKeysOf(key));

export const idleSmartCheck = () => ({ phase: 'idle', steps: SMART_CHECK_STEPS.map((id) => ({ id, status: 'pending', detail: '' })), summary: null, error: '' });

// The set-up flow of one page.
//   state: the page state; bridge: whether the native bridge is present; storage: local storage;
//   now(), sleep(ms): the clock; track(event, properties); render(); t: texts;
//   source(snapshot): the snapshot source; copy(key): copies a snippet;
//   refreshSnapshot(), readSnapshot(): the snapshot intake;
//   applySnapshot(snapshot): stores a snapshot and runs the intake steps the smart check needs;
//   rollup(snapshot): the usage history, recap and model checks on the stored snapshot;
//   visibleProviderIds(snapshot): the providers a view lists;
//   runConnectorInstall(trigger): the single-flight install;
//   syncLaunchAtLogin(), setLaunchAtLogin(enabled): launch at log-on;
//   loadProviderConfig(force): the provider configuration store;
//   markWhatsNewSeen(): marks this release's slides seen; switchView(view); showSetupWindow().
export function createSetupFlow(deps) {
  const { state, bridge, storage, now, sleep, track = () => {}, render = () => {}, t, source } = deps;
  let runCounter = 0;

  const setStatus = (status) => {
    state.setupAutomation = { ...state.setupAutomation, status };
    render();
  };
  const connectorCurrent = (snapshot) => source(snapshot) === 'connector' && snapshot?.requiresConnectorUpdate !== true;

  // Resolves true as soon as a refreshed snapshot shows the connector current; false at the limit.
  async function waitForConnector(limit = CONNECTOR_WAIT_MS) {
    const started = now();
    while (now() - started < limit) {
      await deps.refreshSnapshot();
      if (connectorCurrent(state.snapshot)) return true;
      await sleep(CONNECTOR_POLL_MS);
    }
    return false;
  }

  function setStep(id, status) {
    const step = state.smartCheck.steps.find((entry) => entry.id === id);
    if (step) step.status = status;
    render();
  }

  async function runSmartCheck() {
    if (state.smartCheck.phase === 'running') return;
    state.smartCheck = { ...idleSmartCheck(), phase: 'running' };
    track('home_smart_check_started');
    render();
    try {
      setStep('connector', 'running');
      const snapshot = (await deps.readSnapshot()) ?? null;
      deps.applySnapshot(snapshot);
      const reachable = snapshot !== null && connectorCurrent(snapshot);
      setStep('connector', reachable ? 'done' : 'issue');
      await sleep(SMART_CHECK_PAUSE_MS);

      setStep('providers', 'running');
      const visible = deps.visibleProviderIds(snapshot);
      const withData = visible.filter((id) => providerHasData(snapshot, id));
      setStep('providers', snapshot ? 'done' : 'issue');
      await sleep(SMART_CHECK_PAUSE_MS);

      setStep('desktopApps', 'running');
      setStep('desktopApps', snapshot ? 'done' : 'issue');
      await sleep(SMART_CHECK_PAUSE_MS);

      setStep('rollup', 'running');
      deps.rollup(state.snapshot);
      setStep('rollup', 'done');

      state.smartCheck.summary = { connectorReachable: reachable, detectedProviders: visible.length, providersWithData: withData.length };
      state.smartCheck.phase = 'finished';
      track('home_smart_check_finished', {
        connector: reachable ? 'reachable' : 'unreachable',
        detected_providers: String(visible.length),
        providers_with_data: String(withData.length),
      });
    } catch (error) {
      state.smartCheck.phase = 'finished';
      state.smartCheck.error = errorText(error) || t('smartCheckFailed');
      const step = state.smartCheck.steps.find((entry) => entry.id === 'connector');
      if (step) step.status = 'issue';
      track('home_smart_check_failed');
    }
    render();
  }

  // Marks first-run set-up complete and opens the dashboard.
  function finishSetup() {
    writeFlag(storage, FIRST_RUN_KEY);
    writeFlag(storage, ONBOARDING_KEY);
    state.autoOnboardingChecked = true;
    deps.markWhatsNewSeen();
    deps.switchView('dashboard');
  }

  async function runOneClickSetup() {
    if (state.setupAutomation.running) return;
    const run = ++runCounter;
    // A failed install event stops the run from outside; a newer run owns the state.
    const stopped = () => run !== runCounter || !state.setupAutomation.running;
    state.setupAutomation = { running: true, status: t('setupOneClickChecking'), error: '' };
    track('setup_one_click_started');
    render();
    try {
      if (!bridge) {
        await deps.copy('terminal');
        throw new Error(t('setupOneClickBrowserOnly'));
      }
      if (!connectorCurrent(state.snapshot)) {
        // Where no installer can run, the command run by hand is the way: it goes to the clipboard.
        if (state.connectorInstallerAvailable === false) {
          await deps.copy('terminal');
          throw new Error(t('setupOneClickManualConnector'));
        }
        state.connectorInstalling = true;
        state.connectorInstall = { phase: 'running', logTail: '', completedAt: '' };
        render();
        await deps.runConnectorInstall('user');
        if (stopped()) throw STOPPED;
        if (installPhase(state) === 'failed') throw new Error(connectorUpdateDetail({ ...connectorFacts(state, { bridge }), missing: true }, t));
        setStatus(t('setupOneClickWaitingConnector'));
        if (!(await waitForConnector())) {
          // A connector that answers but stays old is not one the set-up still waits for.
          const outdated = source(state.snapshot) === 'connector' && state.snapshot?.requiresConnectorUpdate === true;
          throw new Error(t(outdated ? 'connectorInstallStillOutdated' : 'setupOneClickConnectorTimeout'));
        }
      } else {
        await deps.refreshSnapshot();
      }
      if (stopped()) throw STOPPED;

      setStatus(t('setupOneClickStartup'));
      await deps.syncLaunchAtLogin();
      if (!state.startup.enabled) await deps.setLaunchAtLogin(true);
      if (state.startup.status === 'error' || !state.startup.enabled) throw new Error(t('setupStartupNeedsAttention'));

      setStatus(t('setupOneClickProviders'));
      await Promise.resolve()
        .then(() => deps.loadProviderConfig(true))
        .catch(() => {});

      setStatus(t('setupOneClickSmartCheck'));
      await runSmartCheck();
      if (stopped()) throw STOPPED;
      if (state.smartCheck.summary?.connectorReachable !== true) throw new Error(t('setupOneClickNotResponding'));

      state.setupAutomation = { running: false, status: t('setupOneClickCompleted'), error: '' };
      track('setup_one_click_succeeded');
      render();
      finishSetup();
    } catch (error) {
      if (run !== runCounter) return;
      state.connectorInstalling = false;
      // A run stopped by the installer's failure event keeps the error that event gave.
      const message = error === STOPPED ? state.setupAutomation.error : errorText(error);
      state.setupAutomation = { running: false, status: t('setupOneClickFailed'), error: message || t('unknown') };
      track('setup_one_click_failed');
      render();
    }
  }

  // Opens set-up once, on the first applied snapshot of a session after first-run set-up, when
  // that snapshot shows no current connector.
  function checkConnectorOnboarding(snapshot) {
    // "No snapshot yet" (the native poller has not run) is not a snapshot and decides nothing.
    if (state.autoOnboardingChecked || snapshot === null || typeof snapshot !== 'object') return;
    if (readFlag(storage, FIRST_RUN_KEY) !== '1' || readFlag(storage, ONBOARDING_KEY) === '1') return;
    state.autoOnboardingChecked = true;
    if (connectorCurrent(snapshot)) return;
    writeFlag(storage, ONBOARDING_KEY);
    deps.showSetupWindow();
    deps.switchView('setup');
  }

  return { runOneClickSetup, runSmartCheck, waitForConnector, finishSetup, checkConnectorOnboarding };
}
