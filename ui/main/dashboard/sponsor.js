// The sponsor banner controller as the page runs it: the page's clock, timers, storage, network,
// window visibility and renderer handed to the controller, the spine's sponsor hook over it, the
// banner of a surface for the render context, and the click and dismiss actions.
import { openExternalLink } from '../spine/actions.js';
import { insideShell, invokeNative, LOCAL_PAGE_ORIGIN } from '../spine/bridge.js';
import { APP_VERSION, MAKER_SITE_URL, POPOVER_SPONSOR_SURFACE, TELEMETRY_BASE_URL } from '../spine/constants.js';
import { trackEvent } from '../spine/hooks.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { uiState } from '../spine/state.js';
import { snapshotSource } from '../usage/snapshot-model.js';
import { createSponsorController, initialSponsorState, sponsorLocale, sponsorRequester } from './sponsor-model.js';

const SPONSOR_TIMEOUT_MS = 10_000;
export const HOMEPAGE_SURFACE = 'dashboard_homepage';

// The surface the main window shows now: the popover's, the overview's (no provider detail), or
// none.
export function activeSurfaceOf(state) {
  if (state.view === 'popover') return POPOVER_SPONSOR_SURFACE;
  if (state.view === 'dashboard' && state.dashboardRoute?.destination === 'overview' && !state.providerDetailOpen) return HOMEPAGE_SURFACE;
  return null;
}

// Reachable inside the shell, or in a browser unless the page comes from the shell's own origin.
// A module loaded outside any page (the tests) reaches nothing.
const remoteAvailable = () => insideShell || (globalThis.location !== undefined && globalThis.location.origin !== LOCAL_PAGE_ORIGIN);

const request = sponsorRequester({
  invoke: invokeNative ?? null,
  base: TELEMETRY_BASE_URL,
  fetchJson: (url, options) => timedFetch(url, options, SPONSOR_TIMEOUT_MS),
});

function mountedBannerId(surface) {
  const banner = [...document.querySelectorAll('.sponsor-banner[data-sponsor-id]')].find((element) => element.getAttribute('data-sponsor-surface') === surface);
  return banner?.getAttribute('data-sponsor-id') ?? null;
}

const env = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (id) => clearTimeout(id),
  get storage() {
    return localStorage;
  },
  request,
  isDebug: false,
  sampleFlag: () => false,
  remoteAvailable,
  bannersEnabled: () => uiState.sponsorBannerEnabled !== false,
  consent: () => uiState.telemetry?.enabled === true && uiState.telemetry?.configured === true,
  anonId: () => localStorage.getItem('norvel.telemetry.anonID'),
  visible: () => uiState.windowVisible === true && globalThis.document?.visibilityState === 'visible',
  activeSurface: () => activeSurfaceOf(uiState),
  connectorVersion: () => (snapshotSource(uiState.snapshot) === 'connector' && typeof uiState.snapshot?.connectorVersion === 'string' ? uiState.snapshot.connectorVersion : null),
  locale: () => sponsorLocale(globalThis.navigator?.language, currentLanguage()),
  appVersion: APP_VERSION,
  siteUrl: MAKER_SITE_URL,
  trackEvent,
  render: () => renderApp(),
  mountedBannerId,
  openUrl: (url) => openExternalLink(url),
  t: (key, ...values) => translate(key, ...values),
};

// A page state without the controller's state (made without `initialState`) shows no banners.
const INERT = Object.freeze({
  syncVisibility: () => false,
  fetchBanners: async () => false,
  scheduleVisibleImpression: () => {},
  syncRotationTimer: () => {},
  flushMetrics: async () => {},
  renderBanner: () => '',
  click: async () => {},
  dismiss: async () => {},
});

// The controller over the page's current sponsor state, made again when the state is replaced.
let controller = null;
let controlled = null;
function banners() {
  const state = uiState.sponsorBanner;
  if (!state?.surfaces || !uiState.sponsorMetrics) return INERT;
  if (controlled !== state) {
    controller = createSponsorController(state, uiState.sponsorMetrics, env);
    controlled = state;
  }
  return controller;
}

// The spine's sponsor hook.
export const sponsorHook = Object.freeze({
  initialState: () => initialSponsorState(),
  reevaluateVisibility: () => banners().syncVisibility(),
  showsSurface: (view) => activeSurfaceOf({ ...uiState, view }) !== null,
  fetchBanners: ({ force = false } = {}) => banners().fetchBanners(force),
  scheduleVisibleImpression: () => banners().scheduleVisibleImpression(),
  syncRotation: () => banners().syncRotationTimer(),
  flushMetrics: () => banners().flushMetrics(),
});

// The render context's `legacy.renderSponsorBanner`: the banner of a surface, or nothing. Only the
// page's own state draws banners (a render of another state draws none).
export const sponsorBannerEntry = (ctx) => (surface = POPOVER_SPONSOR_SURFACE) => (ctx.state === uiState ? banners().renderBanner(surface) : '');

// After every snapshot: the active surface's slots, when their time is up.
export const fetchBannersAfterSnapshot = () => {
  banners().fetchBanners(false).catch(() => {});
};

export const sponsorActions = Object.freeze({
  'sponsor-click': (element) => banners().click(element.getAttribute('data-sponsor-id'), element.getAttribute('data-sponsor-surface')),
  'sponsor-dismiss': (element) => banners().dismiss(element.getAttribute('data-sponsor-id'), element.getAttribute('data-sponsor-surface')),
});
