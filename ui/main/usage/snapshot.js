// Snapshot intake: the page's one copy of the connector snapshot in `uiState.snapshot`, read from
// the native side (or, in a browser, straight from the local connector), and the fixed pipeline of
// steps every snapshot runs through. The steps below are the pipeline's places; each feature
// fills its own.
import { pushOverlayData } from '../companion/overlay-control.js';
import { isEditingText } from '../spine/actions.js';
import { invokeNative } from '../spine/bridge.js';
import { CONNECTOR_SNAPSHOT_URL } from '../spine/constants.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';

// Where a snapshot came from: "connector" when the local connector answered.
export function snapshotSource(snapshot) {
  return snapshot?.source || snapshot?.activity?.source || 'process-scan';
}

// The current snapshot: the native side's copy (null before its first poll), or in a browser the
// connector's answer.
export async function readSnapshot() {
  if (invokeNative) return invokeNative('get_snapshot', {});
  const response = await fetch(CONNECTOR_SNAPSHOT_URL, { cache: 'no-store' });
  return response.json();
}

// ---- The pipeline's places, in their order ----

function dedupeProviderInstances(snapshot) {
  void snapshot;
}

function rememberConnectedProviders(snapshot) {
  void snapshot;
}

function updateMotionStage(snapshot) {
  void snapshot;
}

function completeConnectorInstall(snapshot, { requireCurrentVersion }) {
  void snapshot;
  void requireCurrentVersion;
}

function superviseConnector(snapshot) {
  void snapshot;
}

function recordUsageHistory(snapshot) {
  void snapshot;
}

function sendTelemetrySamples(snapshot) {
  void snapshot;
}

function checkQuotaAlerts(snapshot) {
  void snapshot;
}

function uploadQuotaSnapshot(snapshot) {
  void snapshot;
}

function presentRecap() {}

function discoverModels(snapshot) {
  void snapshot;
}

function checkConnectorOnboarding(snapshot) {
  void snapshot;
}

function refreshSponsorBanners() {}

// Steps shared by both variants, after the snapshot is stored.
function runSharedSteps(snapshot) {
  superviseConnector(snapshot);
  recordUsageHistory(snapshot);
  sendTelemetrySamples(snapshot);
  checkQuotaAlerts(snapshot);
  uploadQuotaSnapshot(snapshot);
  presentRecap();
  discoverModels(snapshot);
  checkConnectorOnboarding(snapshot);
  refreshSponsorBanners();
}

// The "snapshot-updated" event.
export function handleSnapshotUpdated(event) {
  const snapshot = event?.payload ?? null;
  dedupeProviderInstances(snapshot);
  uiState.snapshot = snapshot;
  updateMotionStage(snapshot);
  completeConnectorInstall(snapshot, { requireCurrentVersion: true });
  runSharedSteps(snapshot);
  if (!isEditingText()) renderApp();
  pushOverlayData();
}

// Reads the snapshot and runs it through the pipeline. Never rejects: a failure leaves no
// snapshot and a sleeping pet.
export async function refreshSnapshot() {
  try {
    const snapshot = (await readSnapshot()) ?? null;
    if (snapshot !== null && typeof snapshot === 'object') dedupeProviderInstances(snapshot);
    uiState.snapshot = snapshot;
    if (snapshotSource(snapshot) === 'connector') rememberConnectedProviders(snapshot);
    updateMotionStage(snapshot);
    completeConnectorInstall(snapshot, { requireCurrentVersion: false });
    runSharedSteps(snapshot);
  } catch {
    uiState.snapshot = null;
    uiState.stage = 'sleeping';
  }
  if (!isEditingText()) renderApp();
}
