// Calls the spine (and the usage model) make into features at fixed moments of the page's flow:
// recording a telemetry event, pushing the overlay's data, the provider status refresh, the pins'
// live pass, the update check, marking the what's-new slides seen and the sponsor banner
// controller. A feature provides its own with registerHooks;
// until one does, the inert default below runs, so every caller may call them at any time.
import { createRegistry } from './registry.js';

// The sponsor banner controller as the page meets it (the banner itself reaches screens through
// the render context's `legacy.renderSponsorBanner`).
const SPONSOR_METHODS = Object.freeze([
  'initialState', // () -> the initial `uiState.sponsorBanner`
  'reevaluateVisibility', // () -> true when the window's visibility changed what a surface shows
  'showsSurface', // (view) -> whether the view shows a sponsor surface
  'fetchBanners', // ({force}) -> Promise
  'scheduleVisibleImpression', // ()
  'syncRotation', // () re-arms the rotation timer
  'flushMetrics', // () -> Promise
]);

const INERT_SPONSOR = Object.freeze({
  initialState: () => ({}),
  reevaluateVisibility: () => false,
  showsSurface: () => false,
  fetchBanners: async () => {},
  scheduleVisibleImpression: () => {},
  syncRotation: () => {},
  flushMetrics: async () => {},
});

const DEFAULTS = Object.freeze({
  trackEvent: () => {},
  recordCardViews: () => {},
  pushOverlayData: () => {},
  refreshProviderStatus: async () => {},
  livePinPass: () => {},
  checkForUpdates: async () => {},
  markWhatsNewSeen: () => {},
  sponsor: INERT_SPONSOR,
});

function checkHook(name, entry) {
  if (name !== 'sponsor') {
    if (typeof entry !== 'function') throw new TypeError(`hook ${name} must be a function`);
    return;
  }
  const missing = SPONSOR_METHODS.filter((method) => typeof entry?.[method] !== 'function');
  if (missing.length > 0) throw new TypeError(`hook sponsor lacks ${missing.join(', ')}`);
}

const hooks = createRegistry('hook', { names: Object.keys(DEFAULTS), check: checkHook });
const hook = (name) => hooks.get(name) ?? DEFAULTS[name];

// Provides hooks by name: trackEvent(name, props), recordCardViews(), pushOverlayData(),
// refreshProviderStatus({force}) -> Promise, livePinPass(), checkForUpdates({force}) -> Promise,
// markWhatsNewSeen(), sponsor (an object with the methods above). Each hook once.
export const registerHooks = (table) => hooks.register(table);

// Queues a telemetry event; the telemetry feature decides whether it is ever sent.
export const trackEvent = (name, props = {}) => hook('trackEvent')(name, props);

// Records which cards of the screen are in view (after an applied render, telemetry on).
export const recordCardViews = () => hook('recordCardViews')();

// Rebuilds the overlay's payload and sends it to the overlay page.
export const pushOverlayData = () => hook('pushOverlayData')();

// Refreshes the provider status and CLI information; `force` ignores the cache. Never rejects.
export const refreshProviderStatus = ({ force = false } = {}) =>
  Promise.resolve()
    .then(() => hook('refreshProviderStatus')({ force }))
    .catch(() => {});

// The pins' live pass (evaluation, then sync) that the usage history step may run.
export const livePinPass = () => hook('livePinPass')();

// The update check; the provider status refresh runs it when it has refreshed. Never rejects.
export const checkForUpdates = ({ force = false } = {}) =>
  Promise.resolve()
    .then(() => hook('checkForUpdates')({ force }))
    .catch(() => {});

// Marks this release's what's-new slides as seen (finishing the first-run set-up does).
export const markWhatsNewSeen = () => hook('markWhatsNewSeen')();

// The sponsor banner controller.
export const sponsor = () => hook('sponsor');
