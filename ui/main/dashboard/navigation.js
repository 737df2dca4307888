// The dashboard's ways around: the rail's routes, the legacy section and tab ids, the overview's
// shortcuts, and the popover's ways into the dashboard, discover and what's-new windows.
import { trackEvent, refreshProviderStatus } from '../spine/hooks.js';
import { navigateDashboard, renderApp, selectLegacyTab, showAppView, switchView } from '../spine/render.js';
import { uiState } from '../spine/state.js';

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
  if (!wasDashboard) refreshProviderStatus({ force: false });
  renderApp();
}

export const navigationActions = Object.freeze({
  route: (element) => navigateDashboard(element.getAttribute('data-route') || 'overview'),
  'nav-section': (element) => openSection(element.getAttribute('data-section'), 'nav'),
  'dashboard-tab': (element) => openSection(element.getAttribute('data-tab'), 'dashboard_tab'),
  'overview-action': (element) => {
    const destination = element.getAttribute('data-destination') || 'overview';
    if (destination === 'whats-new') {
      trackEvent('corvane_whatsnew_opened', { surface: 'overview' });
      switchView('whats-new');
    }
    else navigateDashboard(destination);
  },
  'soft-discover': (element) => {
    const mode = element.getAttribute('data-mode') === 'store' ? 'store' : 'news';
    // The other list starts with its own search: the words and the section picked in one list
    // name nothing in the other.
    if (mode !== uiState.discover.mode) {
      uiState.discover.search = '';
      uiState.discover.category = null;
    }
    uiState.discover.mode = mode;
    localStorage.setItem('norVel.discover.mode', mode);
    trackEvent(mode === 'store' ? 'popover_agent_shop_tapped' : 'popover_ai_news_tapped');
    showAppView('discover');
  },
  'soft-whats-new': () => {
    uiState.corvaneSlide = 0;
    uiState.corvaneModalOpen = false;
    trackEvent('popover_whats_new_tapped');
    trackEvent('corvane_whatsnew_opened', { surface: 'popover' });
    showAppView('whats-new');
  },
  'soft-open-dashboard': () => {
    navigateDashboard('providers');
    showAppView('dashboard');
  },
});
