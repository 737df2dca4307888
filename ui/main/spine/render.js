// Rendering: the whole window is built as one HTML text from `uiState` and patched into `#app`.
// Also the view switch with the window mode each view asks of the native side, the popover's
// height report, and the tray preferences that ride along with every render.
import { recordCardViews, trackEvent } from '../account/telemetry.js';
import { renderTelemetrySettingsModal } from '../account/telemetry-settings.js';
import { pushOverlayData } from '../companion/overlay-control.js';
import { buildRenderContext } from '../dashboard/context.js';
import { renderDiscoverBody } from '../dashboard/discover.js';
import { renderPopoverView } from '../dashboard/popover.js';
import { readStoredSubviews, resolveRoute, routeForTab } from '../dashboard/routes.js';
import { renderDashboardShell } from '../dashboard/shell.js';
import { sponsorController } from '../dashboard/sponsor.js';
import {
  dequeuePinCeremony,
  dequeuePopoverPinToast,
  pinToastShown,
  renderPinCeremony,
  renderPinDetailModal,
  renderPopoverPinToast,
} from '../history/pins.js';
import { renderReportPreviewModal } from '../history/reports.js';
import { renderWhatsNewBody, renderWhatsNewModal } from '../history/whats-new.js';
import { renderProviderDetail } from '../providers/detail.js';
import { renderSetupView } from '../providers/setup.js';
import { providerConfigStore, refreshProviderStatus } from '../providers/status-feed.js';
import { insideShell, invokeNative, invokeQuietly } from './bridge.js';
import { escapeHtml } from './html.js';
import { iconSvg } from './icons.js';
import { currentLanguage, translate } from './locale.js';
import { morphInto } from './morph.js';
import { trayAnimationEnabled, uiState } from './state.js';

export const VIEWS = Object.freeze(['popover', 'dashboard', 'settings', 'setup', 'discover', 'whats-new']);

export const windowModeFor = (view) => (view === 'popover' ? 'popover' : view === 'setup' ? 'setup' : 'app');

// Each view's main scroll containers, reset to the top when the screen changes.
const SCROLL_CONTAINERS = Object.freeze({
  popover: ['.popover-panel'],
  dashboard: ['.soft-module-scroll', '.soft-overview-scroll'],
  settings: ['.soft-module-scroll'],
  setup: ['.setup-panel'],
  discover: ['.soft-aux-scroll'],
  'whats-new': ['.soft-aux-scroll'],
});
const ALWAYS_RESET = ['.soft-dashboard-rail'];
const MODAL_CONTAINERS = [
  '.corvane-modal',
  '.modal-backdrop.corvane-modal-backdrop',
  '.settings-modal',
  '.pin-detail-modal',
  '.pin-ceremony-card',
];

const POPOVER_QUIET_MS = 120;
const POPOVER_SCROLL_SETTLE_MS = 180;

const memory = {
  html: null,
  screenKey: null,
  deferred: false,
  popoverHeight: null,
  popoverTimer: 0,
  popoverScrolling: false,
  scrollTimer: 0,
  observer: null,
  trayPreferences: null,
};

const appRoot = () => document.getElementById('app');

export function screenKey(state) {
  if (state.providerDetailOpen) return `provider-detail:${state.selectedDrilldownProvider || 'unknown'}`;
  if (state.view === 'dashboard') return `dashboard:${state.dashboardTab || 'live'}`;
  return state.view;
}

function renderAuxWindow(state) {
  const discover = state.view === 'discover';
  const title = discover
    ? translate(state.discover.mode === 'store' ? 'discoverStoreTitle' : 'discoverNewsTitle')
    : translate('softWhatsNew');
  const body = discover ? renderDiscoverBody() : renderWhatsNewBody();
  return `<main class="soft-aux-window"><header class="soft-aux-header"><button type="button" class="soft-button" data-action="view" data-view="popover">${iconSvg('chevron-left')}<span>${escapeHtml(translate('softBack'))}</span></button><h1>${escapeHtml(title)}</h1></header><div class="soft-aux-scroll">${body}</div></main>`;
}

function renderBody(state) {
  if (state.view === 'setup') return renderSetupView();
  if (state.view === 'popover') return renderPopoverView();
  if (state.view === 'discover' || state.view === 'whats-new') return renderAuxWindow(state);
  const context = buildRenderContext();
  return state.providerDetailOpen ? renderProviderDetail(context) : renderDashboardShell(context);
}

// The window's whole content as HTML text.
export function renderWindow(state) {
  const parts = [renderBody(state)];
  if (state.telemetrySettingsOpen) parts.push(renderTelemetrySettingsModal());
  if (state.corvaneModalOpen) parts.push(renderWhatsNewModal());
  if (state.reportPreviewOpen) parts.push(renderReportPreviewModal());
  if (state.pins.selectedPinId) parts.push(renderPinDetailModal());
  if (state.view === 'dashboard' && state.pins.ceremonyPinId) parts.push(renderPinCeremony());
  const pinToast = state.pins.popoverToastPinId ? renderPopoverPinToast() : '';
  parts.push(pinToast);
  if (state.toast && !pinToastShown()) {
    parts.push(`<div class="toast" role="status" aria-live="polite">${escapeHtml(state.toast)}</div>`);
  }
  return `<div class="window-root view-${escapeHtml(state.view)}">${parts.join('')}</div>`;
}

function resetScrolls(view) {
  const root = appRoot();
  if (!root) return;
  const selectors = [...ALWAYS_RESET, ...(SCROLL_CONTAINERS[view] ?? []), ...MODAL_CONTAINERS];
  const seen = new Set();
  for (const selector of selectors) {
    for (const element of root.querySelectorAll(selector)) {
      if (seen.has(element)) continue;
      seen.add(element);
      element.scrollTop = 0;
    }
  }
}

export function renderApp() {
  syncTrayPreferences();
  if (document.hidden) {
    memory.deferred = true;
    return;
  }
  if (uiState.view === 'dashboard') dequeuePinCeremony();
  dequeuePopoverPinToast();
  const onProviders = uiState.dashboardRoute?.destination === 'providers' || uiState.providerDetailOpen;
  if (onProviders && !providerConfigStore.loading) {
    providerConfigStore
      .load({ force: false })
      .then((changed) => changed && renderApp())
      .catch(() => {});
  }
  document.documentElement.lang = currentLanguage();
  const key = screenKey(uiState);
  const html = renderWindow(uiState);
  if (html === memory.html) return;
  memory.html = html;
  morphInto(appRoot(), html);
  if (key !== memory.screenKey) resetScrolls(uiState.view);
  memory.screenKey = key;
  sponsorController.scheduleVisibleImpression();
  sponsorController.syncRotation();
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

export function switchView(view) {
  uiState.view = VIEWS.includes(view) ? view : 'dashboard';
  if (uiState.view === 'settings') {
    uiState.dashboardRoute = resolveRoute('settings');
  } else if (uiState.view === 'dashboard' && uiState.dashboardRoute?.destination === 'settings') {
    uiState.dashboardRoute = routeForTab(uiState.dashboardTab, readStoredSubviews(localStorage));
  }
  trackEvent(`${uiState.view}_opened`);
  pushOverlayData();
  renderApp();
  sponsorController.syncRotation();
  if (sponsorController.showsSurface(uiState.view)) sponsorController.fetchBanners({ force: false }).catch(() => {});
  if (insideShell) invokeQuietly('set_window_mode', { view: windowModeFor(uiState.view), cssScale: window.devicePixelRatio });
  if (uiState.view === 'dashboard' || uiState.view === 'settings') refreshProviderStatus({ force: false }).catch(() => {});
}

// Sets the view and asks for the app window mode, without the rest of the view switch.
export function showAppView(view) {
  uiState.view = view;
  renderApp();
  if (insideShell) invokeQuietly('set_window_mode', { view: 'app', cssScale: window.devicePixelRatio });
}

// ---- Popover height ----

function observePopover() {
  if (!memory.observer) return;
  memory.observer.disconnect();
  if (uiState.view !== 'popover') {
    memory.popoverHeight = null;
    return;
  }
  const body = appRoot()?.querySelector('.soft-popover-body');
  if (body) memory.observer.observe(body);
  fitPopoverHeight();
}

export function fitPopoverHeight() {
  if (!insideShell || uiState.view !== 'popover') return;
  clearTimeout(memory.popoverTimer);
  memory.popoverTimer = setTimeout(() => {
    if (memory.popoverScrolling || uiState.view !== 'popover') return;
    const panel = appRoot()?.querySelector('.popover-panel');
    const header = panel?.querySelector('.soft-popover-header');
    const scroll = panel?.querySelector('.soft-popover-scroll');
    const footer = panel?.querySelector('.soft-popover-footer');
    if (!header || !scroll || !footer) return;
    const height = Math.ceil(header.offsetHeight + scroll.scrollHeight + footer.offsetHeight + 2);
    if (memory.popoverHeight !== null && Math.abs(height - memory.popoverHeight) < 2) return;
    memory.popoverHeight = height;
    invokeQuietly('set_popover_content_height', { height, cssScale: window.devicePixelRatio });
  }, POPOVER_QUIET_MS);
}

// The popover's resize observer, the capture-phase scroll listener on `#app` and the document's
// visibility listener. `onVisible` runs first when the document shows again.
export function installRenderListeners(root, onVisible) {
  memory.observer = new ResizeObserver(() => fitPopoverHeight());
  root.addEventListener(
    'scroll',
    (event) => {
      if (!(event.target instanceof Element) || !event.target.matches('[data-soft-popover-scroll]')) return;
      memory.popoverScrolling = true;
      clearTimeout(memory.scrollTimer);
      memory.scrollTimer = setTimeout(() => {
        memory.popoverScrolling = false;
        fitPopoverHeight();
      }, POPOVER_SCROLL_SETTLE_MS);
    },
    true,
  );
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) return;
    onVisible();
    renderDeferred();
  });
}

// ---- Tray preferences ----

export function trayPreferencesPayload(state, storage) {
  return {
    hiddenProviders: [...state.providerHidden].sort(),
    animate: trayAnimationEnabled(storage),
    idle: translate('trayTipIdle'),
    active: translate('trayTipActive'),
    unavailable: translate('trayTipUnavailable'),
    cached: translate('trayTipCached'),
    checking: translate('trayTipChecking'),
    menu: {
      dashboard: translate('dashboard'),
      overlay: translate('trayMenuOverlay'),
      settings: translate('settings'),
      refresh: translate('refresh'),
      connector: translate('trayMenuConnector'),
      quit: translate('quit'),
    },
  };
}

function syncTrayPreferences() {
  if (!insideShell) return;
  const preferences = trayPreferencesPayload(uiState, localStorage);
  const text = JSON.stringify(preferences);
  if (text === memory.trayPreferences) return;
  memory.trayPreferences = text;
  const forget = () => {
    // Sent again by the next render.
    if (memory.trayPreferences === text) memory.trayPreferences = null;
  };
  try {
    Promise.resolve(invokeNative('set_tray_preferences', { preferences })).catch(forget);
  } catch {
    forget();
  }
}
