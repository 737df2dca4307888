// Moving between dashboard destinations, and the legacy tab ids that are still the stored form
// of the current route.
import { trackEvent } from '../account/telemetry.js';
import { syncPinsIfDue } from '../history/pins.js';
import { refreshProviderStatus } from '../providers/status-feed.js';
import { registerActions } from '../spine/actions.js';
import { renderApp, showAppView, switchView } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import {
  isLegacyTab,
  LEGACY_TAB_KEY,
  readStoredSubviews,
  routeForTab,
  routeForText,
  SELECTED_TAB_KEY,
  SUBVIEW_KEYS,
  tabForRoute,
} from './routes.js';
import { sponsorController } from './sponsor.js';
import { refreshTrendsIfStale } from './trends.js';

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
  if (route.destination === 'history' && route.subview === 'pins') syncPinsIfDue();
  if (route.destination === 'usage' && route.subview === 'trends') refreshTrendsIfStale();
  renderApp();
  sponsorController.syncRotation();
  if (sponsorController.showsSurface(uiState.view)) sponsorController.fetchBanners({ force: false }).catch(() => {});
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

function openSection(value, surface) {
  const wasDashboard = uiState.view === 'dashboard';
  uiState.view = 'dashboard';
  const tab = selectLegacyTab(value || 'live');
  trackEvent('dashboard_tab_changed', { tab });
  if (tab === 'discover') {
    trackEvent('discover_opened', {
      mode: uiState.discover.mode === 'store' ? 'agent_store' : 'ai_news',
      surface,
      period: uiState.discover.period,
    });
  }
  if (tab === 'trends') trackEvent('trends_opened', { surface });
  if (!wasDashboard) refreshProviderStatus({ force: false }).catch(() => {});
  renderApp();
}

registerActions({
  route: (element) => navigateDashboard(element.getAttribute('data-route') || 'overview'),
  'nav-section': (element) => openSection(element.getAttribute('data-section'), 'nav'),
  'dashboard-tab': (element) => openSection(element.getAttribute('data-tab'), 'dashboard_tab'),
  'overview-action': (element) => {
    const destination = element.getAttribute('data-destination') || 'overview';
    if (destination === 'whats-new') switchView('whats-new');
    else navigateDashboard(destination);
  },
  'soft-discover': (element) => {
    const mode = element.getAttribute('data-mode') === 'store' ? 'store' : 'news';
    uiState.discover.mode = mode;
    localStorage.setItem('norVel.discover.mode', mode);
    trackEvent(mode === 'store' ? 'popover_agent_shop_tapped' : 'popover_ai_news_tapped');
    showAppView('discover');
  },
  'soft-whats-new': () => {
    uiState.corvaneSlide = 0;
    uiState.corvaneModalOpen = false;
    trackEvent('popover_whats_new_tapped');
    showAppView('whats-new');
  },
  'soft-open-dashboard': () => {
    navigateDashboard('providers');
    showAppView('dashboard');
  },
});
