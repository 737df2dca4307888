// The providers feature as the main page runs it: one connector supervisor, one provider
// configuration store, one set of connector diagnostics, one provider status feed and one set-up
// flow, each bound to the page's state, bridge, storage, clock and texts. They are made on first
// use (after the start-up has built the state), so importing this module starts nothing.
import { COPY_SNIPPETS, copyToClipboard, showToast } from '../spine/actions.js';
import { invokeNative } from '../spine/bridge.js';
import { APP_VERSION, DISCOVER_BASE_URL } from '../spine/constants.js';
import { checkForUpdates, markWhatsNewSeen, trackEvent } from '../spine/hooks.js';
import { viewText } from '../spine/i18n.js';
import { currentLanguage } from '../spine/locale.js';
import { runSnapshotStep } from '../spine/pipeline.js';
import { renderApp, switchView } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { showWindowIn } from '../spine/window.js';
import { PROVIDER_DESCRIPTORS, rememberSeenProviders } from '../usage/catalogue.js';
import { currentVisibleProviders } from '../usage/current.js';
import { dedupeProviderInstances, snapshotSource, stageOfSnapshot } from '../usage/snapshot-model.js';
import { boundIncoming, readSnapshot, refreshSnapshot } from '../usage/snapshot.js';
import { cliVersionRows, createRegistryStore } from '../usage/cli-versions.js';
import { createProviderConfigStore } from './config-store.js';
import { createConnectorSupervisor } from '../usage/connector.js';
import { createConnectorDiagnostics } from '../usage/connector-status.js';
import { createProviderFeedStore, createProviderStatusRefresh, providerFeedUrl } from '../usage/feeds.js';
import { setLaunchAtLogin, syncLaunchAtLogin } from './launch-at-login.js';
import { createSetupFlow } from './setup-flow.js';

const t = (key, ...values) => viewText(currentLanguage(), key, ...values);
const invoke = () => invokeNative ?? null;

// The page's local storage, looked up at each use.
const storage = Object.freeze({
  getItem: (key) => localStorage.getItem(key),
  setItem: (key, value) => localStorage.setItem(key, value),
  removeItem: (key) => localStorage.removeItem(key),
});

let made = null;

// The smart check takes a snapshot in as the intake does, with the steps it names.
function applySnapshot(snapshot) {
  if (snapshot !== null && typeof snapshot === 'object') {
    boundIncoming(snapshot);
    dedupeProviderInstances(snapshot);
  }
  uiState.snapshot = snapshot;
  if (snapshotSource(snapshot) === 'connector') rememberSeenProviders(snapshot, localStorage, 'connector');
  uiState.stage = stageOfSnapshot(snapshot);
  rollup(snapshot);
}

function rollup(snapshot) {
  for (const step of ['usage-history', 'telemetry-samples', 'recap', 'model-discovery']) runSnapshotStep(step, snapshot);
}

function make() {
  const state = uiState;
  const render = renderApp;
  const supervisor = createConnectorSupervisor({
    state,
    invoke: invoke(),
    storage,
    track: trackEvent,
    render,
    readSnapshot,
    source: snapshotSource,
    t,
    copy: copyToClipboard,
    toast: showToast,
    appVersion: APP_VERSION,
    installerAvailable: () => state.connectorInstallerAvailable,
  });
  const config = createProviderConfigStore({ state, invoke: invoke(), render, refreshSnapshot, t, toast: showToast, track: trackEvent });
  const diagnostics = createConnectorDiagnostics({ state, invoke: invoke(), render, t });
  const feed = createProviderFeedStore({ storage, feedUrl: (language) => providerFeedUrl(DISCOVER_BASE_URL, language) });
  const refreshStatus = createProviderStatusRefresh({
    state,
    feedStore: feed,
    descriptors: PROVIDER_DESCRIPTORS,
    registryStore: createRegistryStore(),
    readCliVersions: () => (invoke() ? invoke()('get_cli_versions', {}).then(cliVersionRows) : null),
    language: currentLanguage,
    checkForUpdates,
    render,
    t,
  });
  const startup = {
    sync: () => syncLaunchAtLogin({ state, invoke: invoke(), storage, render }),
    set: (enabled) => setLaunchAtLogin(enabled, { state, invoke: invoke(), storage, track: trackEvent, render }),
  };
  const setup = createSetupFlow({
    state,
    bridge: invoke() !== null,
    storage,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    track: trackEvent,
    render,
    t,
    source: snapshotSource,
    copy: copyToClipboard,
    refreshSnapshot,
    readSnapshot,
    applySnapshot,
    rollup,
    visibleProviderIds: () => currentVisibleProviders().map((descriptor) => descriptor.key),
    runConnectorInstall: (trigger) => supervisor.runConnectorInstall(trigger),
    syncLaunchAtLogin: startup.sync,
    setLaunchAtLogin: startup.set,
    loadProviderConfig: (force) => config.loadProviderConfig(force),
    markWhatsNewSeen,
    switchView,
    showSetupWindow: () => showWindowIn('setup'),
  });
  // The address the native side reads the connector from (NORVEL_CONNECTOR_URL may move it), and
  // whether it can run the connector's installer here.
  async function readConnectorEndpoint() {
    if (!invoke()) return;
    const reply = await invoke()('get_connector_endpoint', {});
    const endpoint = reply?.endpoint;
    const available = typeof reply?.installerAvailable === 'boolean' ? reply.installerAvailable : null;
    let changed = false;
    if (typeof endpoint === 'string' && endpoint !== '' && endpoint !== state.connectorEndpoint) {
      state.connectorEndpoint = endpoint;
      changed = true;
    }
    if (available !== null && available !== state.connectorInstallerAvailable) {
      state.connectorInstallerAvailable = available;
      changed = true;
    }
    if (changed) render();
  }
  return { supervisor, config, diagnostics, feed, refreshStatus, startup, setup, readConnectorEndpoint };
}

// The page's instances, made on first use.
export function providersPage() {
  made ??= make();
  return made;
}

// The "install-connector" action.
export const installConnector = () => providersPage().supervisor.installConnectorAction(COPY_SNIPPETS.terminal);

// Opens the native file picker for a claude or codex desktop app and saves the choice.
export const chooseDesktopApp = (provider) => providersPage().config.chooseDesktopApp(provider);
