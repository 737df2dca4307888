// Rendering: the whole window is built as one HTML text from the registered views and layers and
// patched into `#app`. Also the view switch with the window mode each view asks of the native
// side, and the dashboard's navigation with the loads its routes start.
import {
  isLegacyTab,
  LEGACY_TAB_KEY,
  readStoredSubviews,
  resolveRoute,
  routeForTab,
  routeForText,
  routeKey,
  SELECTED_TAB_KEY,
  SUBVIEW_KEYS,
  tabForRoute,
} from './routes.js';
import { insideShell, invokeQuietly } from './bridge.js';
import { buildRenderContext } from './context.js';
import { pushOverlayData, recordCardViews, refreshProviderStatus, sponsor, trackEvent } from './hooks.js';
import { currentLanguage } from './locale.js';
import { morphInto } from './morph.js';
import { observePopover } from './popover-fit.js';
import { createRegistry, mustBeFunction } from './registry.js';
import { layerEntry, PROVIDER_DETAIL, registeredLayers, registerLayers, ROUTE_KEYS, VIEWS, viewEntry, windowModeFor } from './screens.js';
import { uiState } from './state.js';
import { syncTrayPreferences } from './tray-preferences.js';

const memory = {
  html: null,
  screenKey: null,
  deferred: false,
};

const appRoot = () => document.getElementById('app');

// The views a provider's open detail replaces.
const DETAIL_VIEWS = Object.freeze(['dashboard', 'settings']);

// The entry that draws the body of `state`'s view: the provider detail while it is open over the
// dashboard or the settings, else the view itself.
function bodyOf(state) {
  if (state.providerDetailOpen && DETAIL_VIEWS.includes(state.view) && viewEntry(PROVIDER_DETAIL)) return viewEntry(PROVIDER_DETAIL);
  return viewEntry(state.view);
}

// What counts as one screen: a change resets the scroll containers.
export function screenKey(state) {
  return bodyOf(state)?.screenKey?.(state) ?? state.view;
}

// The transient notice: above every dialog and beside the pin-unlock toast (the style sheet stacks
// them), so that no notice is ever hidden.
registerLayers({
  toast: {
    render: (ctx) => (ctx.state.toast ? `<div class="toast" role="status" aria-live="polite">${ctx.html(ctx.state.toast)}</div>` : ''),
  },
});

// The window's whole content as HTML text: the view's body, then every layer that shows.
export function renderWindow(ctx) {
  const parts = [bodyOf(ctx.state)?.render(ctx) ?? ''];
  for (const name of registeredLayers()) parts.push(layerEntry(name).render(ctx));
  return `<div class="window-root view-${ctx.html(ctx.state.view)}">${parts.join('')}</div>`;
}

function resetScrolls(state) {
  const root = appRoot();
  if (!root) return;
  const selectors = [...(bodyOf(state)?.scroll ?? []), ...registeredLayers().flatMap((name) => layerEntry(name).scroll ?? [])];
  const seen = new Set();
  for (const selector of selectors) {
    for (const element of root.querySelectorAll(selector)) {
      if (seen.has(element)) continue;
      seen.add(element);
      element.scrollTop = 0;
    }
  }
}

// The render context of the page's state now.
export const currentRenderContext = () => buildRenderContext(uiState, { navigate: navigateDashboard });

export function renderApp() {
  syncTrayPreferences();
  if (document.hidden) {
    memory.deferred = true;
    return;
  }
  for (const name of registeredLayers()) layerEntry(name).prepare?.(uiState);
  // Set only when it changes: the same value written again still counts as a change of the
  // attribute, and a browser may restyle the whole document for it.
  const language = currentLanguage();
  if (document.documentElement.lang !== language) document.documentElement.lang = language;
  const key = screenKey(uiState);
  const html = renderWindow(currentRenderContext());
  if (html === memory.html) return;
  memory.html = html;
  morphInto(appRoot(), html);
  if (key !== memory.screenKey) resetScrolls(uiState);
  memory.screenKey = key;
  sponsor().scheduleVisibleImpression();
  sponsor().syncRotation();
  if (uiState.telemetry.enabled && uiState.telemetry.configured) requestAnimationFrame(() => recordCardViews());
  observePopover();
}

// Renders now when a render waited for the document to show.
export function renderDeferred() {
  if (memory.deferred && !document.hidden) {
    memory.deferred = false;
    renderApp();
  }
}

function showSponsorSurface() {
  sponsor().syncRotation();
  if (sponsor().showsSurface(uiState.view)) sponsor().fetchBanners({ force: false }).catch(() => {});
}

export function switchView(view) {
  uiState.view = VIEWS.includes(view) ? view : 'dashboard';
  if (uiState.view === 'settings') {
    uiState.dashboardRoute = resolveRoute('settings');
  } else if (uiState.view === 'dashboard' && uiState.dashboardRoute?.destination === 'settings') {
    uiState.dashboardRoute = routeForTab(uiState.dashboardTab, readStoredSubviews(localStorage));
  }
  trackEvent(`${uiState.view}_opened`);
  pushOverlayData();
  // Showing the dashboard opens its current route too (at start-up, from the tray).
  if (uiState.view === 'dashboard' || uiState.view === 'settings') routeLoads.get(routeKey(uiState.dashboardRoute ?? resolveRoute('overview')))?.();
  renderApp();
  showSponsorSurface();
  if (insideShell) invokeQuietly('set_window_mode', { view: windowModeFor(uiState.view), cssScale: window.devicePixelRatio });
  if (uiState.view === 'dashboard' || uiState.view === 'settings') refreshProviderStatus({ force: false });
}

// Sets the view and asks for the app window mode, without the rest of the view switch.
export function showAppView(view) {
  uiState.view = view;
  renderApp();
  if (insideShell) invokeQuietly('set_window_mode', { view: 'app', cssScale: window.devicePixelRatio });
}

// ---- Dashboard navigation ----

const routeLoads = createRegistry('route load', { names: ROUTE_KEYS, check: mustBeFunction('route load') });

// Adds loads by route key (one of ROUTE_KEYS): load() runs when navigateDashboard opens that
// route, before it renders. A load starts its work (when its data is due) and returns; what it
// fetches arrives with a render of its own.
export const registerRouteLoads = (table) => routeLoads.register(table);

// Navigates to "destination" or "destination/subview" (an empty text is the overview).
export function navigateDashboard(text = 'overview') {
  const given = String(text || 'overview');
  const route = routeForText(given, readStoredSubviews(localStorage));
  uiState.dashboardRoute = route;
  uiState.dashboardTab = tabForRoute(route);
  localStorage.setItem(SELECTED_TAB_KEY, uiState.dashboardTab);
  if (Object.hasOwn(SUBVIEW_KEYS, route.destination) && route.subview) localStorage.setItem(SUBVIEW_KEYS[route.destination], route.subview);
  uiState.view = route.destination === 'settings' ? 'settings' : 'dashboard';
  trackEvent('dashboard_tab_changed', { tab: uiState.dashboardTab, route: given });
  routeLoads.get(routeKey(route))?.();
  renderApp();
  showSponsorSurface();
}

// Selects a legacy tab id (`live` when unknown) and its route; returns the id.
export function selectLegacyTab(id) {
  const tab = isLegacyTab(id) ? id : 'live';
  uiState.dashboardTab = tab;
  uiState.dashboardRoute = routeForTab(tab, readStoredSubviews(localStorage));
  localStorage.setItem(SELECTED_TAB_KEY, tab);
  localStorage.removeItem(LEGACY_TAB_KEY);
  trackEvent('screen_viewed', { surface: tab });
  return tab;
}
