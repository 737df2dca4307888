// Calls the spine, the usage model and the features make into a feature at fixed moments of the
// page's flow: recording a telemetry event and sending the queue, pushing the overlay's data and
// its speech bubble, the provider status refresh, the connector's health check, doctor and smart
// check, the pins' passes and grants, the update check, marking the what's-new slides seen, the
// sponsor banner controller and what the pins ask of the account. A feature provides its own with
// registerHooks; until one does, the inert default below runs, so every caller may call them at
// any time.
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

// What the pins ask of the account: its notifications, its pins API, its token and what it knows
// of the user's devices and teams.
const PIN_ACCOUNT_METHODS = Object.freeze([
  'deliverNotification', // (payload, category) delivers a pin's notification
  'pinsConfig', // () -> Promise of the pins' remote configuration
  'pinsRarity', // () -> Promise of the pins' rarity
  'pinsSync', // (unlocks) -> Promise of the sync's reply
  'token', // () -> the account's token, the empty text when signed out
  'deviceCount', // () -> how many devices the account hub lists
  'teamFromListEntry', // (entry) -> the team record of an entry of the team list
]);

const INERT_PIN_ACCOUNT = Object.freeze({
  deliverNotification: () => {},
  pinsConfig: async () => null,
  pinsRarity: async () => null,
  pinsSync: async () => null,
  token: () => '',
  deviceCount: () => 0,
  teamFromListEntry: () => ({}),
});

const OBJECT_HOOKS = Object.freeze({ sponsor: SPONSOR_METHODS, pinAccount: PIN_ACCOUNT_METHODS });

const DEFAULTS = Object.freeze({
  trackEvent: () => {},
  flushTelemetry: async () => {},
  recordCardViews: () => {},
  pushOverlayData: () => {},
  showOverlayBubble: () => false,
  refreshProviderStatus: async () => {},
  checkConnectorHealth: async () => {},
  runDoctorCheck: async () => {},
  runSmartCheck: async () => {},
  livePinPass: () => {},
  evaluatePins: () => {},
  syncPins: async () => {},
  grantPin: () => {},
  checkForUpdates: async () => {},
  markWhatsNewSeen: () => {},
  announcementsPending: () => false,
  sponsor: INERT_SPONSOR,
  pinAccount: INERT_PIN_ACCOUNT,
});

function checkHook(name, entry) {
  const methods = OBJECT_HOOKS[name];
  if (!methods) {
    if (typeof entry !== 'function') throw new TypeError(`hook ${name} must be a function`);
    return;
  }
  const missing = methods.filter((method) => typeof entry?.[method] !== 'function');
  if (missing.length > 0) throw new TypeError(`hook ${name} lacks ${missing.join(', ')}`);
}

const hooks = createRegistry('hook', { names: Object.keys(DEFAULTS), check: checkHook });
const hook = (name) => hooks.get(name) ?? DEFAULTS[name];

// Provides hooks by name: trackEvent(name, props), flushTelemetry() -> Promise, recordCardViews(),
// pushOverlayData(), showOverlayBubble(notification, category, durationMs) -> whether it was sent,
// refreshProviderStatus({force}) -> Promise, checkConnectorHealth() -> Promise,
// runDoctorCheck() -> Promise, runSmartCheck() -> Promise, livePinPass(), evaluatePins(),
// syncPins({force}) -> Promise, grantPin(id), checkForUpdates({force}) -> Promise,
// markWhatsNewSeen(), announcementsPending() -> whether a dialog or a pin announcement comes before
// a news toast, sponsor and pinAccount (objects with the methods above). Each hook once.
export const registerHooks = (table) => hooks.register(table);

// Queues a telemetry event; the telemetry feature decides whether it is ever sent.
export const trackEvent = (name, props = {}) => hook('trackEvent')(name, props);

// Sends the queued telemetry events now (before the page goes away).
export const flushTelemetry = () => hook('flushTelemetry')();

// Records which cards of the screen are in view (after an applied render, telemetry on).
export const recordCardViews = () => hook('recordCardViews')();

// Rebuilds the overlay's payload and sends it to the overlay page.
export const pushOverlayData = () => hook('pushOverlayData')();

// Shows the overlay's speech bubble for a notification that was shown, by its category.
export const showOverlayBubble = (...args) => hook('showOverlayBubble')(...args);

// Refreshes the provider status and CLI information; `force` ignores the cache. Never rejects.
export const refreshProviderStatus = ({ force = false } = {}) =>
  Promise.resolve()
    .then(() => hook('refreshProviderStatus')({ force }))
    .catch(() => {});

// The connector's health check; resolves when done.
export const checkConnectorHealth = () => hook('checkConnectorHealth')();

// The connector doctor's run; resolves when done.
export const runDoctorCheck = () => hook('runDoctorCheck')();

// The smart check of the connector set-up.
export const runSmartCheck = () => hook('runSmartCheck')();

// The pins' live pass (evaluation, then sync) that the usage history step may run.
export const livePinPass = () => hook('livePinPass')();

// One evaluation pass of the pin rules.
export const evaluatePins = () => hook('evaluatePins')();

// The sync of unlocked pins with the account service; `force` ignores spacing.
export const syncPins = ({ force = false } = {}) => hook('syncPins')({ force });

// Grants one pin by id (a team created grants `guild_master`).
export const grantPin = (id) => hook('grantPin')(id);

// Whether a dialog covers the page or a pin announcement waits: a news toast comes after them.
export const announcementsPending = () => hook('announcementsPending')() === true;

// The update check; the provider status refresh runs it when it has refreshed. Never rejects.
export const checkForUpdates = ({ force = false } = {}) =>
  Promise.resolve()
    .then(() => hook('checkForUpdates')({ force }))
    .catch(() => {});

// Marks this release's what's-new slides as seen (finishing the first-run set-up does).
export const markWhatsNewSeen = () => hook('markWhatsNewSeen')();

// The sponsor banner controller.
export const sponsor = () => hook('sponsor');

// What the pins ask of the account.
export const pinAccount = () => hook('pinAccount');
