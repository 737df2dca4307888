// Keyboard and focus: the focus stays inside the topmost modal dialog, Escape closes it by its
// kind, Tab cycles within it; the dashboard answers its shortcuts, and the fields and tables
// features register take their keys; Escape hides the popover.
import { destinationBeside, KEYBOARD_DESTINATIONS, subviewBeside } from './routes.js';
import { insideShell, invokeQuietly } from './bridge.js';
import { createRegistry, mustBeFunction } from './registry.js';
import { navigateDashboard, renderApp } from './render.js';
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

// The modal kinds of the page; Escape closes the top modal through its kind's entry.
export const MODAL_KINDS = Object.freeze(['telemetry', 'corvane', 'report-preview', 'pin-detail', 'pin-ceremony', 'quit']);

const modals = createRegistry('modal', { names: MODAL_KINDS, check: mustBeFunction('modal') });

// Adds modal closers by kind (one of MODAL_KINDS): close(state) changes the state so that the
// modal is gone; the page renders after it.
export const registerModals = (table) => modals.register(table);

// Closes the modal of a kind; false for a kind nobody closes (the key then goes on).
export function closeModalByKind(kind) {
  const close = modals.get(kind);
  if (!close) return false;
  close(uiState);
  return true;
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

const keyHandler = (kind) => (name, entry) => {
  if (typeof entry !== 'function') throw new TypeError(`${kind} ${name} must be a function (event, element) -> handled`);
  // An invalid selector throws here rather than at the first key press.
  if (typeof globalThis.document?.createDocumentFragment === 'function') document.createDocumentFragment().querySelector(name);
};

const fieldKeys = createRegistry('field keys', { check: keyHandler('field keys') });
const tableKeys = createRegistry('table keys', { check: keyHandler('table keys') });

// Adds key handlers for text fields by selector: handler(event, field) for every key pressed in a
// field that matches, in the dashboard and settings views with no modal open; the page's own keys
// then leave the event alone. Other text fields keep their keys to themselves.
export const registerFieldKeys = (table) => fieldKeys.register(table);

// Adds key handlers for keyboard-driven tables by selector: handler(event, table) when the event's
// target or the focused element lies inside a matching table (dashboard and settings views, no
// modal open, not typing). It returns true when it took the key; it then prevents the default and
// renders itself.
export const registerTableKeys = (table) => tableKeys.register(table);

// The row an arrow key selects in a table of `count` rows: ArrowDown the next (the first with none
// selected), ArrowUp the previous (the last with none), clamped at both ends.
export function rowAfterArrow(count, selected, key) {
  if (key === 'ArrowDown') return selected < 0 ? 0 : Math.min(selected + 1, count - 1);
  return selected < 0 ? count - 1 : Math.max(selected - 1, 0);
}

// Gives the element of `selector` the focus on the next frame, without scrolling (a table whose
// key handler has just rendered).
export function focusNextFrame(selector) {
  requestAnimationFrame(() => document.querySelector(selector)?.focus({ preventScroll: true }));
}

function tableOf(event, selector) {
  const fromTarget = event.target instanceof Element ? event.target.closest(selector) : null;
  return fromTarget ?? document.activeElement?.closest?.(selector) ?? null;
}

function onDashboardKey(event) {
  if ((uiState.view !== 'dashboard' && uiState.view !== 'settings') || topModal()) return;
  const target = event.target instanceof Element ? event.target : null;
  for (const selector of fieldKeys.names()) {
    const field = target?.closest(selector);
    if (field) {
      fieldKeys.get(selector)(event, field);
      return;
    }
  }
  if (target?.matches(TEXT_FIELD)) return;
  if (event.key === 'Escape' && uiState.providerDetailOpen) {
    event.preventDefault();
    uiState.providerDetailOpen = false;
    renderApp();
    return;
  }
  for (const selector of tableKeys.names()) {
    const table = tableOf(event, selector);
    if (table && tableKeys.get(selector)(event, table)) return;
  }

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
