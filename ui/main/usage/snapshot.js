// Snapshot intake: the page's one copy of the connector snapshot in `uiState.snapshot`, read from
// the native side (or, in a browser, straight from the local connector) and handed to the spine's
// per-snapshot pipeline; the pipeline steps the usage model owns; the on-demand live usage. Each
// step runs on its own: a step that fails is reported and the next one still runs, and the
// snapshot stays stored.
import { isEditingText } from '../spine/actions.js';
import { invokeNative } from '../spine/bridge.js';
import { CONNECTOR_SNAPSHOT_URL, CONNECTOR_USAGE_URL, TELEMETRY_USAGE_SAMPLE_INTERVAL_MS } from '../spine/constants.js';
import { livePinPass, trackEvent } from '../spine/hooks.js';
import { translate } from '../spine/locale.js';
import { runSnapshotSteps } from '../spine/pipeline.js';
import { runIsolated } from '../spine/registry.js';
import { renderApp } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { uiState } from '../spine/state.js';
import { boundSnapshot, describeLimits } from './bounds.js';
import { modelTitle, recordNewModels, rememberSeenProviders } from './catalogue.js';
import { currentVisibleProviders, providerUsage } from './current.js';
import { recordUsageHistory } from './history-store.js';
import {
  carryLastConnectorUsage,
  completeConnectorInstall,
  connectorStatusProperties,
  dedupeProviderInstances,
  isCarriedSnapshot,
  snapshotSource,
  stageOfSnapshot,
  usageSamples,
} from './snapshot-model.js';

const LIVE_USAGE_TIMEOUT_MS = 45_000;
const MODEL_NOTICE_MS = 6_000;

// ---- Reading ----

// The current snapshot: the native side's copy (null before its first poll), or in a browser the
// connector's answer.
export async function readSnapshot() {
  if (invokeNative) return invokeNative('get_snapshot', {});
  const response = await fetch(CONNECTOR_SNAPSHOT_URL, { cache: 'no-store' });
  return response.json();
}

// ---- Intake and the usage model's pipeline steps ----

let warnedLimits = new Set();

// Leaves out of the snapshot what lies past the page's limits. A streak of such snapshots gets
// one warning (again only when another limit is met), not one a poll.
export function boundIncoming(snapshot) {
  const hit = boundSnapshot(snapshot);
  if (hit.some((name) => !warnedLimits.has(name))) console.warn(`snapshot past its limits, the rest left out: ${describeLimits(hit)}`);
  warnedLimits = new Set(hit);
}

// The connector's last snapshot of this page session; while only the process scan answers, the
// scan's snapshot carries its usage, marked stale.
let lastConnectorSnapshot = null;

function withLastKnownUsage(snapshot) {
  if (snapshotSource(snapshot) === 'connector') {
    lastConnectorSnapshot = snapshot;
    return snapshot;
  }
  return carryLastConnectorUsage(snapshot, lastConnectorSnapshot);
}

function updateMotionStage(snapshot) {
  uiState.stage = stageOfSnapshot(snapshot);
}

// The usage history adds the day's growth; it also feeds the pins' live pass.
export function recordHistory(snapshot) {
  // Carried usage is not new usage.
  if (isCarriedSnapshot(snapshot)) return;
  recordUsageHistory(uiState, snapshot, {
    storage: localStorage,
    now: new Date(),
    visibleIds: currentVisibleProviders().map((descriptor) => descriptor.key),
    runPinPass: livePinPass,
  });
}

// The connector status when it changed, and the usage samples at most every 15 minutes.
export function sendTelemetrySamples(snapshot) {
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

// A model seen for the first time gets the popover's notice for a few seconds.
export function discoverModels(snapshot) {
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

// The "snapshot-updated" event's payload.
export function handleSnapshotUpdated(payload) {
  const incoming = payload ?? null;
  runIsolated(boundIncoming, incoming);
  runIsolated(dedupeProviderInstances, incoming);
  const snapshot = withLastKnownUsage(incoming);
  uiState.snapshot = snapshot;
  runIsolated(updateMotionStage, snapshot);
  runIsolated(completeConnectorInstall, uiState, snapshot, { requireCurrentVersion: true });
  runSnapshotSteps(snapshot, 'event');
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
  if (snapshot !== null && typeof snapshot === 'object') {
    runIsolated(boundIncoming, snapshot);
    runIsolated(dedupeProviderInstances, snapshot);
  }
  snapshot = withLastKnownUsage(snapshot);
  uiState.snapshot = snapshot;
  if (snapshotSource(snapshot) === 'connector') runIsolated(rememberSeenProviders, snapshot, localStorage, 'connector');
  runIsolated(updateMotionStage, snapshot);
  runIsolated(completeConnectorInstall, uiState, snapshot, { requireCurrentVersion: false });
  runSnapshotSteps(snapshot, 'refresh');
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
