// Keyboard and focus: the focus stays inside the topmost modal dialog, Escape closes it, Tab
// cycles within it; the dashboard answers its shortcuts and table keys; Escape hides the popover.
import { trackEvent } from '../account/telemetry.js';
import { navigateDashboard } from '../dashboard/navigation.js';
import { destinationBeside, KEYBOARD_DESTINATIONS, subviewBeside } from '../dashboard/routes.js';
import { moveProvider, openProviderDetail, setProviderAlias } from '../providers/preferences.js';
import { chooseDesktopApp } from '../providers/status-feed.js';
import { insideShell, invokeQuietly } from './bridge.js';
import { WHATS_NEW_RELEASE_ID } from './constants.js';
import { renderApp } from './render.js';
import { uiState } from './state.js';

const MODAL = '[role="dialog"][aria-modal="true"][data-modal]';
const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'summary',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  "[contenteditable='true']",
  "[tabindex]:not([tabindex='-1'])",
].join(', ');
const TEXT_FIELD = "input, textarea, select, [contenteditable='true']";

const appRoot = () => document.getElementById('app');
const modalsIn = (root) => (root ? [...root.querySelectorAll(MODAL)] : []);

function stackLevel(modal) {
  const host = modal.closest('.modal-backdrop') ?? modal;
  const level = Number(getComputedStyle(host).zIndex);
  return Number.isInteger(level) ? level : 0;
}

// The modal on top: the highest stacking level; among equals the later one in document order.
export function topModal(root = appRoot()) {
  let top = null;
  let topLevel = -Infinity;
  for (const modal of modalsIn(root)) {
    const level = stackLevel(modal);
    if (level >= topLevel) {
      top = modal;
      topLevel = level;
    }
  }
  return top;
}

function shown(element) {
  if (element.hidden || element.getAttribute('aria-hidden') === 'true') return false;
  const style = getComputedStyle(element);
  if (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse') return false;
  return element.getClientRects().length > 0;
}

const focusablesIn = (modal) => [...modal.querySelectorAll(FOCUSABLE)].filter(shown);

function focusInto(modal, preferred) {
  const candidates = focusablesIn(modal);
  let target = preferred && candidates.includes(preferred) ? preferred : null;
  target ??= candidates.find((element) => element.hasAttribute('data-dialog-initial-focus')) ?? candidates[0] ?? modal;
  if (target === modal && !modal.hasAttribute('tabindex')) modal.setAttribute('tabindex', '-1');
  target.focus({ preventScroll: true });
}

const trap = { kind: '', saved: new Map() };

// Keeps the focus trap on the topmost modal: saves the focus when a modal opens, moves it in, and
// gives it back when the last modal closes.
export function syncModals() {
  const root = appRoot();
  const top = topModal(root);
  const kind = top?.getAttribute('data-modal') ?? '';
  const open = new Set(modalsIn(root).map((modal) => modal.getAttribute('data-modal')));
  if (kind !== trap.kind) {
    const previous = trap.kind;
    if (top) {
      if (!trap.saved.has(kind)) {
        const active = document.activeElement;
        if (active && active !== document.body) trap.saved.set(kind, active);
      }
      trap.kind = kind;
      if (previous && !open.has(previous)) {
        const saved = trap.saved.get(previous);
        trap.saved.delete(previous);
        focusInto(top, saved);
      } else {
        focusInto(top, null);
      }
    } else {
      trap.kind = '';
      if (previous) {
        const saved = trap.saved.get(previous);
        trap.saved.delete(previous);
        if (saved?.isConnected) saved.focus({ preventScroll: true });
      }
    }
  }
  for (const saved of [...trap.saved.keys()]) if (!open.has(saved)) trap.saved.delete(saved);
}

// Closes the modal of a kind; false for a kind this page does not close.
export function closeModalByKind(kind) {
  switch (kind) {
    case 'telemetry':
      uiState.telemetrySettingsOpen = false;
      return true;
    case 'corvane':
      localStorage.setItem('norvel.whatsNew.lastSeenVersion', WHATS_NEW_RELEASE_ID);
      uiState.corvaneModalOpen = false;
      trackEvent('corvane_whatsnew_completed', { slide: uiState.corvaneSlide, via: 'escape' });
      return true;
    case 'report-preview':
      uiState.reportPreviewOpen = false;
      return true;
    case 'pin-detail':
      uiState.pins.selectedPinId = '';
      return true;
    case 'pin-ceremony':
      trackEvent('pins_ceremony_dismiss_tapped', { pin: uiState.pins.ceremonyPinId, via: 'escape' });
      uiState.pins.ceremonyPinId = uiState.pins.ceremonyQueue.shift() ?? '';
      return true;
    default:
      return false;
  }
}

function onModalKey(event) {
  const modal = topModal();
  if (!modal) return;
  if (event.key === 'Escape') {
    if (!closeModalByKind(modal.getAttribute('data-modal'))) return;
    event.preventDefault();
    event.stopPropagation();
    renderApp();
    return;
  }
  if (event.key !== 'Tab') return;
  const candidates = focusablesIn(modal);
  if (candidates.length === 0) {
    event.preventDefault();
    focusInto(modal, null);
    return;
  }
  const active = document.activeElement;
  const outside = !modal.contains(active);
  if (event.shiftKey && (outside || active === candidates[0])) {
    event.preventDefault();
    candidates.at(-1).focus({ preventScroll: true });
  } else if (!event.shiftKey && (outside || active === candidates.at(-1))) {
    event.preventDefault();
    candidates[0].focus({ preventScroll: true });
  }
}

function refocus(selector) {
  requestAnimationFrame(() => document.querySelector(selector)?.focus({ preventScroll: true }));
}

function tableOf(event, selector) {
  const fromTarget = event.target instanceof Element ? event.target.closest(selector) : null;
  return fromTarget ?? document.activeElement?.closest?.(selector) ?? null;
}

function moveSelection(rows, selected, key) {
  if (key === 'ArrowDown') return selected < 0 ? 0 : Math.min(selected + 1, rows.length - 1);
  return selected < 0 ? rows.length - 1 : Math.max(selected - 1, 0);
}

const PROVIDER_TABLE_KEYS = ['ArrowUp', 'ArrowDown', 'Enter', 'Escape', 'j', 'k', 'a', 'd'];

function onProvidersTableKey(event, table) {
  const rows = [...table.querySelectorAll('[data-action="providers-select-row"]')];
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (rows.length === 0 || !PROVIDER_TABLE_KEYS.includes(key)) return false;
  event.preventDefault();
  const selected = rows.findIndex((row) => row.getAttribute('data-row') === uiState.providersSelectedID);
  if (key === 'Escape') {
    uiState.providersSelectedID = '';
    uiState.providersRenamingInstanceID = '';
  } else if (key === 'ArrowUp' || key === 'ArrowDown') {
    uiState.providersSelectedID = rows[moveSelection(rows, selected, key)].getAttribute('data-row');
  } else {
    const row = rows[selected < 0 ? 0 : selected];
    const provider = row.getAttribute('data-provider');
    uiState.providersSelectedID = row.getAttribute('data-row');
    if (key === 'Enter') {
      openProviderDetail(provider);
      return true;
    }
    if (key === 'j' || key === 'k') moveProvider(provider, key === 'j' ? 1 : -1);
    if (key === 'a' && row.getAttribute('data-instance')) uiState.providersRenamingInstanceID = row.getAttribute('data-instance');
    if (key === 'd') {
      if (provider === 'claude' || provider === 'codex') {
        chooseDesktopApp(provider).catch(() => {}).finally(renderApp);
      }
      return true;
    }
  }
  renderApp();
  refocus('[data-providers-table]');
  return true;
}

function onLimitTableKey(event, table) {
  const rows = [...table.querySelectorAll('[data-action="usage-limit-row"]')];
  if (rows.length === 0 || !['ArrowUp', 'ArrowDown', 'Enter', 'Escape'].includes(event.key)) return false;
  event.preventDefault();
  const selected = rows.findIndex((row) => row.getAttribute('data-row') === uiState.usageLimitsSelectedID);
  if (event.key === 'Escape') uiState.usageLimitsSelectedID = '';
  else if (event.key === 'Enter') uiState.usageLimitsSelectedID = rows[selected < 0 ? 0 : selected].getAttribute('data-row');
  else uiState.usageLimitsSelectedID = rows[moveSelection(rows, selected, event.key)].getAttribute('data-row');
  renderApp();
  refocus('[data-usage-limit-table]');
  return true;
}

function onDashboardKey(event) {
  if ((uiState.view !== 'dashboard' && uiState.view !== 'settings') || topModal()) return;
  const target = event.target instanceof Element ? event.target : null;
  const alias = target?.closest('[data-provider-alias-input]');
  if (alias) {
    if (event.key === 'Enter') {
      event.preventDefault();
      setProviderAlias(alias.getAttribute('data-provider-alias-input'), alias.value);
      uiState.providersRenamingInstanceID = '';
      renderApp();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      uiState.providersRenamingInstanceID = '';
      renderApp();
    }
    return;
  }
  if (target?.matches(TEXT_FIELD)) return;
  if (event.key === 'Escape' && uiState.providerDetailOpen) {
    event.preventDefault();
    uiState.providerDetailOpen = false;
    renderApp();
    return;
  }
  const providers = tableOf(event, '[data-providers-table]');
  if (providers && onProvidersTableKey(event, providers)) return;
  const limits = tableOf(event, '[data-usage-limit-table]');
  if (limits && onLimitTableKey(event, limits)) return;

  if (event.ctrlKey && !event.altKey && !event.shiftKey && Object.hasOwn(KEYBOARD_DESTINATIONS, event.key)) {
    event.preventDefault();
    navigateDashboard(KEYBOARD_DESTINATIONS[event.key]);
    return;
  }
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const route = uiState.dashboardRoute;
  if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
    const destination = destinationBeside(route.destination, event.key === 'ArrowDown' ? 1 : -1);
    if (!destination) return;
    event.preventDefault();
    navigateDashboard(destination);
  } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    const subview = subviewBeside(route, event.key === 'ArrowRight' ? 1 : -1);
    if (!subview) return;
    event.preventDefault();
    navigateDashboard(`${route.destination}/${subview}`);
  }
}

function onPopoverKey(event) {
  if (event.key !== 'Escape' || event.defaultPrevented || uiState.view !== 'popover' || topModal()) return;
  if (!insideShell) return;
  event.preventDefault();
  invokeQuietly('hide_window', {});
}

// The modal observer, the three keydown listeners and the focusin listener, then one modal sync.
export function installKeyboard(root) {
  let scheduled = false;
  new MutationObserver(() => {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      syncModals();
    });
  }).observe(root, { childList: true, subtree: true });
  document.addEventListener('keydown', onModalKey, true);
  document.addEventListener('keydown', onDashboardKey, true);
  document.addEventListener('keydown', onPopoverKey);
  document.addEventListener('focusin', (event) => {
    const modal = topModal();
    if (modal && event.target instanceof Node && !modal.contains(event.target)) focusInto(modal, null);
  });
  syncModals();
}
