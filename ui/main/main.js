// The main page's script. Evaluating this module is the page's whole start-up: the order of the
// statements below is the start-up order (storage is migrated before any value is read, listeners
// exist before the first native event, and the first render comes once the state is complete).
import { refreshAccountSession } from './account/session.js';
import { flushTelemetry, installRuntimeErrorTelemetry, sendSessionPing, trackEvent } from './account/telemetry.js';
import { refreshAnnouncements, runNewsCheck } from './account/notifications.js';
import { installMascotListeners, startMascotLoop } from './companion/mascot-loop.js';
import { MASCOT_STYLE_KEY } from './companion/mascots.js';
import { offerReleaseRevealBubble, pushOverlayData, sendOverlaySettings, updateSystemMetricsCard } from './companion/overlay-control.js';
import { checkForUpdates, syncLaunchAtLogin } from './companion/settings.js';
import { selectLegacyTab } from './dashboard/navigation.js';
import { sponsorController } from './dashboard/sponsor.js';
import { grantReleasePin } from './history/pins.js';
import { recapAutoShowCheck } from './history/whats-new.js';
import './account/quiet-hours-input.js';
import './providers/preferences.js';
import { refreshProviderStatus } from './providers/status-feed.js';
import { installActionListeners } from './spine/actions.js';
import { insideShell, invokeNative, invokeQuietly, listenNative } from './spine/bridge.js';
import {
  accountApiBase,
  BROWSER_SNAPSHOT_POLL_MS,
  NEWS_CHECK_INTERVAL_MS,
  SESSION_PING_INTERVAL_MS,
  signInConfigured,
  SPONSOR_METRICS_FLUSH_INTERVAL_MS,
  TELEMETRY_FLUSH_INTERVAL_MS,
  UPDATE_CHECK_INTERVAL_MS,
  WHATS_NEW_RELEASE_ID,
} from './spine/constants.js';
// Names every image so the build carries it (the mascot, pin and art views look them up there).
import './spine/images.js';
import { installKeyboard } from './spine/keyboard.js';
import { setWindowVisible, subscribeNativeEvents, syncWindowVisibility } from './spine/native-events.js';
import './spine/page-actions.js';
import './dashboard/popover-actions.js';
import './usage/actions.js';
import { installRenderListeners, renderApp, switchView } from './spine/render.js';
import { services } from './spine/services.js';
import { createUiState, initUiState, uiState } from './spine/state.js';
import { legacyKeysOf, migrateLegacyKeys, storageRead } from './spine/storage.js';
import { applyTheme } from './spine/theme.js';
import { loadUsageHistoryStores } from './usage/history-store.js';
import { refreshSnapshot } from './usage/snapshot.js';

const swallow = () => {};
const firstRunComplete = () => storageRead(localStorage, 'didCompleteFirstRunSetup', legacyKeysOf('didCompleteFirstRunSetup')) === '1';

// 1. The root and the bridge; the account service's base and whether sign-in can run.
const app = document.getElementById('app');
services.accountApiBase = accountApiBase(localStorage);
services.signInConfigured = signInConfigured(services.accountApiBase);

// 2. Legacy storage keys move to their current names.
migrateLegacyKeys(localStorage);

// 3. The usage history stores.
const usageStores = loadUsageHistoryStores(localStorage);

// 4. The state, from storage.
initUiState(
  createUiState({
    storage: localStorage,
    insideShell,
    documentVisible: !document.hidden,
    usageStores,
    sponsorBanner: sponsorController.initialState(),
  }),
);

// 5. A legacy or unknown stored pet is replaced by the one in use.
localStorage.setItem(MASCOT_STYLE_KEY, uiState.mascot);

// 6. The look.
applyTheme();

// 7. The system colour scheme while the page or the overlay follows it; reduced motion.
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
  if (uiState.appearance === 'system' || uiState.overlayAppearance === 'system') applyTheme();
});
const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

// 8. The release pin.
grantReleasePin();

// 9. The provider configuration store, the sponsor controller and the provider status cache are
// created as their modules load.

// 10. Rendering: the popover observer, the scroll and visibility listeners.
installRenderListeners(app, () => {
  if (sponsorController.reevaluateVisibility()) {
    sponsorController.fetchBanners({ force: false }).catch(swallow);
    sponsorController.scheduleVisibleImpression();
    sponsorController.syncRotation();
  }
});

// 11. Input: actions, keyboard, focus and the modal focus trap.
installActionListeners(app);
installKeyboard(app);

// 12. Native events.
if (listenNative) subscribeNativeEvents();

// 13. The mascot animation's listeners.
installMascotListeners(reducedMotion);

// 14. The tail.
invokeQuietly('set_mascot_style', { style: uiState.mascot });
syncLaunchAtLogin().catch(swallow);
loadTelemetryConfig();
installRuntimeErrorTelemetry();
loadDeviceIdentity();
firstRunRoute();
if (firstRunComplete()) recapAutoShowCheck();
refreshAccountSession().catch(swallow);
refreshSnapshot();
if (insideShell) {
  syncWindowVisibility();
  loadSystemMetrics();
}
if (uiState.overlayEnabled) {
  sendOverlaySettings();
  setTimeout(() => {
    pushOverlayData();
    offerReleaseRevealBubble();
  }, 1_200);
}
sponsorController.fetchBanners({ force: true }).catch(swallow);
refreshProviderStatus({ force: false }).catch(swallow);
checkForUpdates({ force: false }).catch(swallow);
refreshAnnouncements({ force: false }).catch(swallow);
runNewsCheck().catch(swallow);
setInterval(() => runNewsCheck().catch(swallow), NEWS_CHECK_INTERVAL_MS);
armTimers();
addEventListener('beforeunload', () => {
  trackEvent('app_quit');
  flushTelemetry().catch(swallow);
  sponsorController.flushMetrics().catch(swallow);
});
startMascotLoop();

// ---- Steps of the tail ----

function loadTelemetryConfig() {
  const configured = invokeNative
    ? Promise.resolve()
        .then(() => invokeNative('telemetry_config', {}))
        .then((config) => config?.configured === true, () => false)
    : Promise.resolve(false);
  configured.then((value) => {
    uiState.telemetry.configured = value;
    trackEvent('app_launched');
    flushTelemetry().catch(swallow);
    sendSessionPing();
    renderApp();
  });
}

function loadDeviceIdentity() {
  if (!invokeNative) return;
  Promise.resolve()
    .then(() => invokeNative('get_device_identity', {}))
    .then(
      (identity) => identity ?? null,
      () => null,
    )
    .then((identity) => {
      uiState.deviceIdentity = identity;
      renderApp();
    });
}

function loadSystemMetrics() {
  Promise.resolve()
    .then(() => invokeNative('get_system_metrics', {}))
    .then((metrics) => {
      if (metrics === null || metrics === undefined) return;
      uiState.systemMetrics = metrics;
      updateSystemMetricsCard();
    })
    .catch(swallow);
}

// The first view: set-up until the first run is complete; otherwise the dashboard, with the
// release's what's-new slides while they are unseen.
function firstRunRoute() {
  if (!firstRunComplete()) {
    switchView('setup');
    if (insideShell) {
      setWindowVisible(true);
      invokeQuietly('show_window', { view: 'setup' });
    }
    return;
  }
  if (localStorage.getItem('norvel.whatsNew.lastSeenVersion') !== WHATS_NEW_RELEASE_ID) {
    selectLegacyTab('corvane');
    uiState.corvaneModalOpen = true;
    uiState.corvaneSlide = 0;
    if (insideShell) {
      setWindowVisible(true);
      invokeQuietly('show_window', { view: 'dashboard' });
    }
  }
  switchView('dashboard');
}

function armTimers() {
  if (!listenNative) setInterval(() => refreshSnapshot(), BROWSER_SNAPSHOT_POLL_MS);
  setInterval(() => {
    checkForUpdates({ force: false })
      .then(() => renderApp())
      .catch(swallow);
  }, UPDATE_CHECK_INTERVAL_MS);
  setInterval(() => flushTelemetry().catch(swallow), TELEMETRY_FLUSH_INTERVAL_MS);
  setInterval(() => sendSessionPing(), SESSION_PING_INTERVAL_MS);
  setInterval(() => sponsorController.flushMetrics().catch(swallow), SPONSOR_METRICS_FLUSH_INTERVAL_MS);
}
