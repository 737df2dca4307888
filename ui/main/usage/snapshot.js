// Snapshot intake: the page's one copy of the connector snapshot in `uiState.snapshot`, read from
// the native side (or, in a browser, straight from the local connector), the fixed pipeline of
// steps every snapshot runs through, the on-demand live usage, and the provider record every
// usage view reads. Each pipeline step runs on its own: a step that fails is reported and the
// next one still runs, and the snapshot stays stored.
import { trackEvent } from '../account/telemetry.js';
import { pushOverlayData } from '../companion/overlay-control.js';
import { evaluatePinsLive } from '../history/pins.js';
import { versionNeedsAutoInstall } from '../providers/connector.js';
import { isEditingText } from '../spine/actions.js';
import { invokeNative, invokeQuietly } from '../spine/bridge.js';
import { CONNECTOR_SNAPSHOT_URL, CONNECTOR_USAGE_URL, TELEMETRY_USAGE_SAMPLE_INTERVAL_MS } from '../spine/constants.js';
import { setWindowVisible } from '../spine/native-events.js';
import { translate } from '../spine/locale.js';
import { renderApp, switchView } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { uiState } from '../spine/state.js';
import { legacyKeysOf, storageRead, storageWrite } from '../spine/storage.js';
import { modelTitle, recordNewModels, rememberSeenProviders } from './catalogue.js';
import { currentVisibleProviders, providerUsage } from './current.js';
import { recordUsageHistory } from './history-store.js';
import {
  connectorStatusProperties,
  dedupeProviderInstances,
  snapshotSource,
  stageOfSnapshot,
  usageSamples,
} from './snapshot-model.js';

export { snapshotSource };
export { currentVisibleProviders, providerDisplayPolicy, providerUsage } from './current.js';

const LIVE_USAGE_TIMEOUT_MS = 45_000;
const MODEL_NOTICE_MS = 6_000;

// A failing step is reported as an uncaught error of its own, after the round has finished.
const reportLater = (error) =>
  setTimeout(() => {
    throw error;
  });

function runStep(step, ...args) {
  try {
    const outcome = step(...args);
    if (outcome && typeof outcome.catch === 'function') outcome.catch(reportLater);
  } catch (error) {
    reportLater(error);
  }
}

// ---- Reading ----

// The current snapshot: the native side's copy (null before its first poll), or in a browser the
// connector's answer.
export async function readSnapshot() {
  if (invokeNative) return invokeNative('get_snapshot', {});
  const response = await fetch(CONNECTOR_SNAPSHOT_URL, { cache: 'no-store' });
  return response.json();
}

// ---- The pipeline's steps ----

function updateMotionStage(snapshot) {
  uiState.stage = stageOfSnapshot(snapshot);
}

function completeConnectorInstall(snapshot, { requireCurrentVersion }) {
  if (!uiState.connectorInstalling) return;
  const source = snapshotSource(snapshot);
  if (source !== 'connector' || snapshot?.requiresConnectorUpdate === true) return;
  if (requireCurrentVersion && versionNeedsAutoInstall(snapshot, source)) return;
  uiState.connectorInstalling = false;
  uiState.connectorInstall = { phase: 'succeeded', logTail: '', completedAt: new Date().toISOString() };
}

function recordHistory(snapshot) {
  recordUsageHistory(uiState, snapshot, {
    storage: localStorage,
    now: new Date(),
    visibleIds: currentVisibleProviders().map((descriptor) => descriptor.key),
    runPinPass: evaluatePinsLive,
  });
}

function sendTelemetrySamples(snapshot) {
  if (!snapshot?.activity) return;
  const telemetry = uiState.telemetry;
  const properties = connectorStatusProperties(snapshot);
  if (properties.status !== telemetry.lastConnectorStatus) {
    telemetry.lastConnectorStatus = properties.status;
    trackEvent('connector_status_changed', properties);
  }
  const now = Date.now();
  if (now - telemetry.lastUsageSampleAt < TELEMETRY_USAGE_SAMPLE_INTERVAL_MS) return;
  const samples = usageSamples(snapshot, currentVisibleProviders().map((descriptor) => descriptor.key), providerUsage);
  if (samples.length === 0) return;
  telemetry.lastUsageSampleAt = now;
  for (const sample of samples) trackEvent('usage_sample', sample);
}

let modelNoticeTimer = 0;

function discoverModels(snapshot) {
  if (uiState.view === 'setup') return;
  const [first] = recordNewModels(snapshot, localStorage);
  if (!first) return;
  const toast = {
    itemID: `model:${first.modelID}`,
    modelID: first.modelID,
    providerID: first.providerID,
    kicker: translate('modelDiscoveryKicker'),
    title: modelTitle(first.modelID) || first.modelID,
  };
  uiState.modelDiscovery.toast = toast;
  clearTimeout(modelNoticeTimer);
  modelNoticeTimer = setTimeout(() => {
    if (uiState.modelDiscovery.toast !== toast) return;
    uiState.modelDiscovery.toast = null;
    renderApp();
  }, MODEL_NOTICE_MS);
  trackEvent('model_discovery_toast_presented', { provider: first.providerID, model: first.modelID });
}

// Once per page session, after the first-run setup: a snapshot without a current connector shows
// the setup view, and only ever once. "No snapshot yet" (the native poller has not run) is not a
// snapshot and decides nothing.
function checkConnectorOnboarding(snapshot) {
  if (uiState.autoOnboardingChecked || snapshot === null || typeof snapshot !== 'object') return;
  if (storageRead(localStorage, 'didCompleteFirstRunSetup', legacyKeysOf('didCompleteFirstRunSetup')) !== '1') return;
  if (storageRead(localStorage, 'didAutoShowConnectorOnboarding', legacyKeysOf('didAutoShowConnectorOnboarding')) === '1') return;
  uiState.autoOnboardingChecked = true;
  if (snapshotSource(snapshot) === 'connector' && snapshot?.requiresConnectorUpdate !== true) return;
  storageWrite(localStorage, 'didAutoShowConnectorOnboarding', '1', legacyKeysOf('didAutoShowConnectorOnboarding'));
  setWindowVisible(true);
  invokeQuietly('show_window', { view: 'setup' });
  switchView('setup');
}

// Steps of later features, in their places.
function superviseConnector(snapshot) {
  void snapshot;
}

function checkQuotaAlerts(snapshot) {
  void snapshot;
}

function uploadQuotaSnapshot(snapshot) {
  void snapshot;
}

function presentRecap() {}

function refreshSponsorBanners() {}

// Steps shared by both variants, after the snapshot is stored, in their fixed order.
function runSharedSteps(snapshot) {
  runStep(superviseConnector, snapshot);
  runStep(recordHistory, snapshot);
  runStep(sendTelemetrySamples, snapshot);
  runStep(checkQuotaAlerts, snapshot);
  runStep(uploadQuotaSnapshot, snapshot);
  runStep(presentRecap);
  runStep(discoverModels, snapshot);
  runStep(checkConnectorOnboarding, snapshot);
  runStep(refreshSponsorBanners);
}

// The "snapshot-updated" event.
export function handleSnapshotUpdated(event) {
  const snapshot = event?.payload ?? null;
  runStep(dedupeProviderInstances, snapshot);
  uiState.snapshot = snapshot;
  runStep(updateMotionStage, snapshot);
  runStep(completeConnectorInstall, snapshot, { requireCurrentVersion: true });
  runSharedSteps(snapshot);
  if (!isEditingText()) runStep(renderApp);
  runStep(pushOverlayData);
}

// Reads the snapshot and runs it through the pipeline. Never rejects: a failed read leaves no
// snapshot and a sleeping pet; a failing later step leaves the snapshot in place.
export async function refreshSnapshot() {
  let snapshot;
  try {
    snapshot = (await readSnapshot()) ?? null;
  } catch {
    uiState.snapshot = null;
    uiState.stage = 'sleeping';
    if (!isEditingText()) renderApp();
    return;
  }
  if (snapshot !== null && typeof snapshot === 'object') runStep(dedupeProviderInstances, snapshot);
  uiState.snapshot = snapshot;
  if (snapshotSource(snapshot) === 'connector') runStep(rememberSeenProviders, snapshot, localStorage, 'connector');
  runStep(updateMotionStage, snapshot);
  runStep(completeConnectorInstall, snapshot, { requireCurrentVersion: false });
  runSharedSteps(snapshot);
  if (!isEditingText()) renderApp();
}

// ---- Live usage ----

async function fetchLiveUsage() {
  if (invokeNative) return invokeNative('get_live_usage', {});
  const response = await timedFetch(CONNECTOR_USAGE_URL, { cache: 'no-store' }, LIVE_USAGE_TIMEOUT_MS);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}

// Fetches live usage on demand; one request at a time.
export async function loadLiveUsage() {
  const live = uiState.liveUsage;
  if (live.loading) return;
  live.loading = true;
  live.error = '';
  renderApp();
  try {
    live.latest = await fetchLiveUsage();
    live.loadedAt = Date.now();
    trackEvent('insights_refresh_clicked', { status: 'ok' });
  } catch (error) {
    live.error = (typeof error === 'string' ? error : error?.message || String(error ?? '')) || translate('unknown');
    trackEvent('insights_refresh_clicked', { status: 'error' });
  } finally {
    live.loading = false;
    renderApp();
  }
}

// Clears the model-discovery notice and records how it was closed.
export function clearModelNotice(event) {
  const toast = uiState.modelDiscovery.toast;
  uiState.modelDiscovery.toast = null;
  if (toast) trackEvent(event, { item: toast.itemID });
  renderApp();
}
