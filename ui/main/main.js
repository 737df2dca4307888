// The main page's script. Evaluating this module is the page's whole start-up: the order of the
// statements below is the start-up order (storage is migrated before any value is read, listeners
// exist before the first native event, and the first render comes once the state is complete).
//
// How a view joins. Imports point into `spine/`, never out of it: the spine keeps tables, and
// each feature folder fills them from its one `views.js` (the usage model from `usage/model.js`),
// which this file calls at step 1. A new screen is its own files plus a line there:
//
//   // history/reports.js: a screen draws from the render context alone
//   export const renderReportsScreen = (ctx) => `<section ...>${ctx.html(ctx.reports.report.title)}</section>`;
//
//   // history/views.js
//   export function addHistoryViews() {
//     ...
//     registerScreens({ 'history/reports': renderReportsScreen });
//     registerContext({ reports: (ctx) => reportsEntry(ctx.state, ctx.locale) });
//     registerActions({ 'history-report-today': showToday });
//   }
//
// The tests that draw every registered view, layer and screen (hostile connector texts, text
// keys in four languages) then cover it without an edit.
//
// The tables (each name once; a second registration, or a name outside a table's fixed list,
// throws):
//   spine/screens.js        registerViews, registerLayers, registerScreens
//   spine/context.js        registerContext (the render context's keys the screens know)
//   spine/render.js         registerRouteLoads (run when the dashboard opens a route)
//   spine/actions.js        registerActions, registerInputHandlers, registerChangeHandlers
//   spine/keyboard.js       registerModals (Escape), registerFieldKeys, registerTableKeys
//   spine/native-events.js  registerNativeEvents
//   spine/pipeline.js       registerSnapshotSteps (the per-snapshot steps, in their fixed order)
//   spine/startup.js        registerStartupSteps (the named places of the start-up below)
//   spine/hooks.js          registerHooks (telemetry, overlay push and bubble, provider status,
//                           connector checks, pins, update check, sponsor, the pins' account)
// Screens, views and layers are `context -> HTML`; registering only fills tables, so the join
// functions read no state and start nothing. The feature folders stand side by side: each imports
// the spine, the usage model and its own files only, so what one feature asks of another at run
// time (the pins of the account, the account of the pins, the overlay's bubble, the connector's
// checks) goes through these tables, filled by the feature that answers. ui/tests/unit/imports.test.mjs holds the import rules.
import { addAccountViews } from './account/views.js';
import { addCompanionViews } from './companion/views.js';
import { MASCOT_STYLE_KEY } from './spine/mascots.js';
import { addDashboardViews } from './dashboard/views.js';
import { addHistoryViews } from './history/views.js';
import { addProvidersViews } from './providers/views.js';
import { installActionListeners } from './spine/actions.js';
import { insideShell, invokeQuietly } from './spine/bridge.js';
import { accountApiBase, signInConfigured, SPONSOR_METRICS_FLUSH_INTERVAL_MS, WHATS_NEW_RELEASE_ID } from './spine/constants.js';
import { refreshProviderStatus, sponsor, trackEvent } from './spine/hooks.js';
import { installKeyboard } from './spine/keyboard.js';
import { subscribeNativeEvents } from './spine/native-events.js';
import { installPopoverFit } from './spine/popover-fit.js';
import { switchView } from './spine/render.js';
import { services } from './spine/services.js';
import { runStartupStep } from './spine/startup.js';
import { createUiState, initUiState, uiState } from './spine/state.js';
// Names every image so the build carries it (the tray reads the sprite sheets from the build too).
import './spine/images.js';
import { legacyKeysOf, migrateLegacyKeys, storageRead } from './spine/storage.js';
import { applyTheme } from './spine/theme.js';
import { installVisibilityListener, showWindowIn, syncWindowVisibility } from './spine/window.js';
import { loadUsageHistoryStores } from './usage/history-store.js';
import { addUsageModel } from './usage/model.js';

const swallow = () => {};
const firstRunComplete = () => storageRead(localStorage, 'didCompleteFirstRunSetup', legacyKeysOf('didCompleteFirstRunSetup')) === '1';

// 1. The root and the bridge; the account service's base and whether sign-in can run. The usage
// model and the features join the spine.
const app = document.getElementById('app');
services.accountApiBase = accountApiBase(localStorage);
services.signInConfigured = signInConfigured(services.accountApiBase);
addUsageModel();
addDashboardViews();
addProvidersViews();
addHistoryViews();
addAccountViews();
addCompanionViews();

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
    sponsorBanner: sponsor().initialState(),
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
runStartupStep('release-pin');

// 9. The provider configuration store, the sponsor controller and the provider status cache are
// created as their modules load.

// 10. Rendering: the popover observer, the scroll and visibility listeners.
installPopoverFit(app);
installVisibilityListener();

// 11. Input: actions, keyboard, focus and the modal focus trap.
installActionListeners(app);
installKeyboard(app);

// 12. Native events.
subscribeNativeEvents();

// 13. The mascot animation's listeners.
runStartupStep('mascot-listeners', reducedMotion);

// 14. The tail.
invokeQuietly('set_mascot_style', { style: uiState.mascot });
runStartupStep('launch-at-login');
runStartupStep('connector-endpoint');
runStartupStep('telemetry-config');
runStartupStep('runtime-error-reporting');
runStartupStep('device-identity');
firstRunRoute();
if (firstRunComplete()) runStartupStep('recap-check');
runStartupStep('account-session');
runStartupStep('snapshot');
if (insideShell) {
  syncWindowVisibility();
  runStartupStep('system-metrics');
}
runStartupStep('overlay');
sponsor().fetchBanners({ force: true }).catch(swallow);
refreshProviderStatus({ force: false });
runStartupStep('update-check');
runStartupStep('announcements');
runStartupStep('news-check');
runStartupStep('snapshot-poll-timer');
runStartupStep('update-check-timer');
runStartupStep('telemetry-timers');
setInterval(() => sponsor().flushMetrics().catch(swallow), SPONSOR_METRICS_FLUSH_INTERVAL_MS);
runStartupStep('telemetry-unload');
addEventListener('beforeunload', () => sponsor().flushMetrics().catch(swallow));
runStartupStep('mascot-loop');
runStartupStep('ceremony-float', reducedMotion);

// The first view: set-up until the first run is complete; otherwise the dashboard, with the
// release's what's-new slides while they are unseen.
function firstRunRoute() {
  if (!firstRunComplete()) {
    showWindowIn('setup');
    return;
  }
  // The slides open over the dashboard's own start destination (its stored screen, else the
  // overview); they have nothing to do with any one screen.
  if (localStorage.getItem('norvel.whatsNew.lastSeenVersion') !== WHATS_NEW_RELEASE_ID) {
    uiState.corvaneModalOpen = true;
    uiState.corvaneSlide = 0;
    trackEvent('corvane_whatsnew_opened', { surface: 'launch' });
    showWindowIn('dashboard');
    return;
  }
  switchView('dashboard');
}
