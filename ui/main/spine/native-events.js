// What the page does with each native event, and the window-visibility and install-status
// handlers the events and the start-up share.
import { updateSystemMetricsCard } from '../companion/overlay-control.js';
import { selectLegacyTab } from '../dashboard/navigation.js';
import { sponsorController } from '../dashboard/sponsor.js';
import { isEmbeddedPythonFailure, recordAutoRecoveryOutcome } from '../providers/connector.js';
import { openProviderDetail } from '../providers/preferences.js';
import { handleSnapshotUpdated, refreshSnapshot } from '../usage/snapshot.js';
import { invokeNative, listenNative } from './bridge.js';
import { connectorText } from './i18n.js';
import { currentLanguage, translate } from './locale.js';
import { renderApp, renderDeferred, switchView } from './render.js';
import { uiState } from './state.js';
import { applyNativeAppearance } from './theme.js';

// Event names of the main window gaining and losing the focus.
export const WINDOW_FOCUS_EVENT = 'window-focus';
export const WINDOW_BLUR_EVENT = 'window-blur';

export function setWindowVisible(visible) {
  const cameIntoView = visible === true && uiState.windowVisible !== true;
  uiState.windowVisible = visible === true;
  // The native side sends the machine's figures only while a window of ours is shown.
  if (cameIntoView) readSystemMetrics();
  if (!sponsorController.reevaluateVisibility()) return;
  renderDeferred();
  sponsorController.fetchBanners({ force: false }).catch(() => {});
  sponsorController.scheduleVisibleImpression();
  sponsorController.syncRotation();
}

// The latest sample of the machine's figures, into the state and the card.
function readSystemMetrics() {
  if (!invokeNative) return;
  Promise.resolve()
    .then(() => invokeNative('get_system_metrics', {}))
    .then((metrics) => {
      if (metrics === null || metrics === undefined) return;
      uiState.systemMetrics = metrics;
      updateSystemMetricsCard();
    })
    .catch(() => {});
}

// Asks the native side whether the main window shows.
export function syncWindowVisibility() {
  if (!invokeNative) return;
  try {
    Promise.resolve(invokeNative('is_window_visible', {}))
      .then((visible) => setWindowVisible(visible))
      .catch(() => {});
  } catch {
    // Nothing to update without an answer.
  }
}

export function handleInstallStatus(status) {
  const state = String(status?.state ?? '').toLowerCase();
  const message = String(status?.message ?? '').trim();
  if (state === 'running') {
    uiState.connectorInstalling = true;
    uiState.connectorInstall = { phase: 'running', logTail: message, completedAt: '' };
    if (uiState.setupAutomation.running) uiState.setupAutomation.status = translate('setupOneClickWaitingConnector');
  } else if (state === 'success') {
    recordAutoRecoveryOutcome(true);
    // Finished only once a connector snapshot confirms it.
    uiState.connectorInstall = { phase: 'running', logTail: message, completedAt: '' };
    uiState.toast = translate('connectorInstallStarted');
  } else if (state === 'failed') {
    recordAutoRecoveryOutcome(false);
    uiState.connectorInstalling = false;
    uiState.connectorInstall = { phase: 'failed', logTail: message || translate('unknown'), completedAt: new Date().toISOString() };
    const python = isEmbeddedPythonFailure(message) ? connectorText(currentLanguage(), 'connectorPythonRequired') : '';
    if (uiState.setupAutomation.running) {
      uiState.setupAutomation.running = false;
      uiState.setupAutomation.error = python || message || translate('unknown');
    }
    uiState.toast = python || message || translate('connectorUpdateHeadlineInstallFailed');
  } else {
    return;
  }
  renderApp();
}

function openOverlayDestination(destination) {
  const text = String(destination ?? '');
  if (text === 'whats-new') {
    uiState.view = 'dashboard';
    selectLegacyTab('corvane');
    uiState.corvaneModalOpen = true;
    uiState.corvaneSlide = 0;
    renderApp();
  } else if (text.startsWith('settings')) {
    switchView('settings');
    if (text === 'settings-overlay') {
      requestAnimationFrame(() => document.querySelector('[data-settings-anchor="overlay"]')?.scrollIntoView({ block: 'start' }));
    }
  }
}

function overlayPositionChanged(position) {
  const x = position?.x;
  const y = position?.y;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return;
  uiState.overlayCustomX = x;
  uiState.overlayCustomY = y;
  localStorage.setItem('norVel.overlay.customX', String(x));
  localStorage.setItem('norVel.overlay.customY', String(y));
}

const payloadOf = (event) => event?.payload;

// Event name -> handler of the event object, in the order they are subscribed.
const SUBSCRIPTIONS = [
  ['connector-install-status', (event) => handleInstallStatus(payloadOf(event))],
  [
    'overlay-hidden',
    () => {
      uiState.overlayEnabled = false;
      localStorage.setItem('norVel.overlay.enabled', '0');
      renderApp();
    },
  ],
  ['snapshot-updated', (event) => handleSnapshotUpdated(event)],
  ['navigate-view', (event) => switchView(payloadOf(event) || 'popover')],
  ['main-window-visibility', (event) => setWindowVisible(payloadOf(event))],
  [WINDOW_FOCUS_EVENT, () => syncWindowVisibility()],
  [WINDOW_BLUR_EVENT, () => syncWindowVisibility()],
  ['native-appearance', (event) => applyNativeAppearance(document.documentElement, payloadOf(event))],
  ['open-provider-detail', (event) => openProviderDetail(typeof payloadOf(event) === 'string' ? payloadOf(event) : '')],
  ['open-overlay-destination', (event) => openOverlayDestination(payloadOf(event))],
  ['overlay-position-changed', (event) => overlayPositionChanged(payloadOf(event))],
  ['refresh-requested', () => refreshSnapshot()],
  [
    'system-metrics',
    (event) => {
      uiState.systemMetrics = payloadOf(event) ?? null;
      updateSystemMetricsCard();
    },
  ],
];

function listen(name, handler) {
  try {
    Promise.resolve(listenNative(name, handler)).catch(() => {});
  } catch {
    // A subscription the bridge refuses leaves that event unheard.
  }
}

// Subscribes to every native event once. The native appearance is read once right after its
// event is subscribed, so no change is missed between the two.
export function subscribeNativeEvents() {
  if (!listenNative) return;
  for (const [name, handler] of SUBSCRIPTIONS) {
    listen(name, handler);
    if (name === 'native-appearance' && invokeNative) {
      try {
        Promise.resolve(invokeNative('native_appearance', {}))
          .then((appearance) => applyNativeAppearance(document.documentElement, appearance))
          .catch(() => {});
      } catch {
        // The fallback accent stays.
      }
    }
  }
}
