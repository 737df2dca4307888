// The user's provider list preferences: which providers are hidden, their order, their display
// aliases and the provider whose detail is open. Stored in local storage; the providers table and
// the detail show them. Also the table's actions and keys, and the connector configuration's
// switches and desktop apps as the table drives them.
import { refreshProviderStatus, trackEvent } from '../spine/hooks.js';
import { focusNextFrame, rowAfterArrow } from '../spine/keyboard.js';
import { navigateDashboard, renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { knownProviders, PROVIDER_DESCRIPTORS } from '../usage/catalogue.js';
import { chooseDesktopApp, providersPage } from './page.js';
import { fallbackDetailProvider, foldedId, movedOrder, withAlias } from './rows.js';

const HIDDEN_KEY = 'norvel.providers.hidden';
const ORDER_KEY = 'norvel.providers.order';
const ALIASES_KEY = 'norvel.providers.aliases';
const DRILLDOWN_KEY = 'norVel.drilldown.provider';

// A provider id as a command takes it: 1 to 80 ASCII letters, digits, ".", "-" or "_".
export const isProviderId = (value) => typeof value === 'string' && /^[A-Za-z0-9._-]{1,80}$/.test(value);

function store(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // The choice holds for this session.
  }
}

function selectDetailProvider(provider) {
  uiState.selectedDrilldownProvider = foldedId(provider);
  store(DRILLDOWN_KEY, uiState.selectedDrilldownProvider);
}

// Hides or shows a provider in the popover, overlay, tray and the views that list visible
// providers. A hidden provider whose detail was selected gives the selection to another.
export function setProviderVisible(provider, visible) {
  if (visible) uiState.providerHidden.delete(provider);
  else uiState.providerHidden.add(provider);
  store(HIDDEN_KEY, [...uiState.providerHidden].sort().join(','));
  if (!uiState.providerHidden.has(uiState.selectedDrilldownProvider)) return;
  const known = knownProviders(uiState.snapshot, localStorage).map((descriptor) => descriptor.key);
  const next = fallbackDetailProvider(known, uiState.providerHidden, PROVIDER_DESCRIPTORS.map((descriptor) => descriptor.key));
  if (next) selectDetailProvider(next);
}

// The order the providers table shows (a group's rows stand together), else the stored order.
function displayedOrder() {
  const rows = document.querySelectorAll('[data-providers-table] [data-action="providers-select-row"][data-provider]');
  if (rows.length === 0) return [...uiState.providersOrder];
  return [...new Set([...rows].map((row) => row.getAttribute('data-provider')))];
}

// Moves a provider by `offset` places (clamped); stores the whole order when it changed.
export function moveProvider(provider, offset, order = displayedOrder()) {
  const moved = movedOrder(order, provider, offset);
  if (!moved) return false;
  uiState.providersOrder = moved;
  store(ORDER_KEY, JSON.stringify(moved));
  return true;
}

// Stores the trimmed alias; an empty one removes it. Renaming ends either way.
export function saveProviderAlias(id, text) {
  uiState.providerAliases = withAlias(uiState.providerAliases, id, text);
  store(ALIASES_KEY, JSON.stringify(uiState.providerAliases));
  uiState.providersRenamingInstanceID = '';
}

// Opens a provider's detail over the dashboard's providers destination; an empty id keeps the
// previous selection.
export function openProviderDetail(provider) {
  if (provider) selectDetailProvider(provider);
  uiState.providerDetailOpen = true;
  uiState.view = 'dashboard';
  navigateDashboard('providers');
  refreshProviderStatus({ force: false });
}

// The native event "open-provider-detail": only a provider id opens anything.
export function openProviderDetailFromEvent(payload) {
  if (isProviderId(payload)) openProviderDetail(payload);
}

// Scanning off or on in the connector's configuration; telemetry once the store has answered.
async function toggleEnabled(provider) {
  if (!provider) return;
  const { config } = providersPage();
  const enabled = !config.providerEnabled(provider);
  const result = await config.setProviderEnabled(provider, enabled);
  if (result) trackEvent('provider_scan_changed', { provider, enabled, error: result.error, superseded: result.superseded });
}

const provider = (element) => element.getAttribute('data-provider') ?? '';

export const preferenceActions = Object.freeze({
  'providers-select-row': (element) => {
    const row = element.getAttribute('data-row') ?? '';
    uiState.providersSelectedID = uiState.providersSelectedID === row ? '' : row;
    uiState.providersRenamingInstanceID = '';
    renderApp();
    // The focus stays on the clicked row, so the table's keys go on from there.
    focusNextFrame(`[data-action="providers-select-row"][data-row="${CSS.escape(row)}"]`);
  },
  'providers-open-detail': (element) => openProviderDetail(provider(element)),
  'usage-provider-details': (element) => openProviderDetail(provider(element)),
  'providers-close-detail': () => {
    uiState.providerDetailOpen = false;
    renderApp();
  },
  'providers-toggle-visible': (element) => {
    const id = provider(element);
    if (!id) return;
    const visible = uiState.providerHidden.has(id);
    setProviderVisible(id, visible);
    trackEvent('provider_visibility_changed', { provider: id, visible });
    renderApp();
  },
  'providers-toggle-enabled': (element) => toggleEnabled(provider(element)).finally(renderApp),
  'providers-rename': (element) => {
    uiState.providersRenamingInstanceID = element.getAttribute('data-instance') ?? '';
    renderApp();
    focusNextFrame('[data-provider-alias-input]');
  },
  'providers-reorder': (element) => {
    moveProvider(provider(element), Number(element.getAttribute('data-offset')));
    renderApp();
  },
  'providers-choose-app': (element) =>
    chooseDesktopApp(provider(element))
      .catch(() => {})
      .finally(renderApp),
  'providers-clear-app': (element) =>
    providersPage()
      .config.setDesktopAppPath(provider(element), '')
      .catch(() => {})
      .finally(renderApp),
});

// Committing the alias input (it loses the focus) saves the alias.
export const aliasChange = (input) => saveProviderAlias(input.getAttribute('data-provider-alias-input'), input.value);

// In the alias input, Enter saves the alias and Escape ends renaming; other keys type.
export function onAliasKey(event, input) {
  if (event.key === 'Enter') {
    event.preventDefault();
    saveProviderAlias(input.getAttribute('data-provider-alias-input'), input.value);
    renderApp();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    uiState.providersRenamingInstanceID = '';
    renderApp();
  }
}

const PROVIDER_TABLE_KEYS = Object.freeze(['ArrowUp', 'ArrowDown', 'Enter', 'Escape', 'j', 'k', 'a', 'd']);

// The providers table's keys: Escape clears the selection and the renaming; the arrows move the
// selection; Enter opens the detail, j and k move the provider, a renames its instance and d picks
// the desktop app, each on the selected (or first) row. Letters in either case.
export function onProvidersTableKey(event, table) {
  // The drawer's buttons sit in the table under their row; their keys are their own.
  if (event.target instanceof Element && event.target.closest('[data-provider-drawer]')) return false;
  const rows = [...table.querySelectorAll('[data-action="providers-select-row"]')];
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (rows.length === 0 || !PROVIDER_TABLE_KEYS.includes(key)) return false;
  event.preventDefault();
  const selected = rows.findIndex((row) => row.getAttribute('data-row') === uiState.providersSelectedID);
  const done = () => {
    renderApp();
    focusNextFrame('[data-providers-table]');
  };
  if (key === 'Escape') {
    uiState.providersSelectedID = '';
    uiState.providersRenamingInstanceID = '';
  } else if (key === 'ArrowUp' || key === 'ArrowDown') {
    uiState.providersSelectedID = rows[rowAfterArrow(rows.length, selected, key)].getAttribute('data-row');
  } else {
    const row = rows[selected < 0 ? 0 : selected];
    const id = row.getAttribute('data-provider');
    uiState.providersSelectedID = row.getAttribute('data-row');
    if (key === 'Enter') {
      openProviderDetail(id);
      return true;
    }
    if (key === 'j' || key === 'k') moveProvider(id, key === 'j' ? 1 : -1);
    if (key === 'a' && row.getAttribute('data-instance')) uiState.providersRenamingInstanceID = row.getAttribute('data-instance');
    if (key === 'd' && (id === 'claude' || id === 'codex')) {
      chooseDesktopApp(id)
        .catch(() => {})
        .finally(done);
      return true;
    }
  }
  done();
  return true;
}
