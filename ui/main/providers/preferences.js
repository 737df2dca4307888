// The user's provider list preferences: which providers are hidden, their order, their display
// aliases and the provider whose detail is open. Stored in local storage; the providers table and
// the detail show them.
import { refreshProviderStatus, trackEvent } from '../spine/hooks.js';
import { focusNextFrame, rowAfterArrow } from '../spine/keyboard.js';
import { navigateDashboard, renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { PROVIDER_DESCRIPTORS } from '../usage/catalogue.js';
import { chooseDesktopApp } from './configuration.js';

const HIDDEN_KEY = 'norvel.providers.hidden';
const ORDER_KEY = 'norvel.providers.order';
const ALIASES_KEY = 'norvel.providers.aliases';
const LAST_SEEN_KEY = 'norvel.providers.lastSeen';
const DRILLDOWN_KEY = 'norVel.drilldown.provider';

// Provider ids of the catalogue, in its order.
export function catalogueProviderIds() {
  return PROVIDER_DESCRIPTORS.map((descriptor) => descriptor.key);
}

// The snapshot's providers, or those seen connected last time, merged with the catalogue.
export function knownProviders(state = uiState, storage = localStorage) {
  const fromSnapshot = Object.keys(state.snapshot?.providers ?? {});
  const seen = fromSnapshot.length > 0 ? fromSnapshot : (storage.getItem(LAST_SEEN_KEY) ?? '').split(',').filter(Boolean);
  return [...new Set([...seen, ...catalogueProviderIds()])];
}

// The detail shows `antigravity` under `gemini`.
const detailId = (provider) => (provider === 'antigravity' ? 'gemini' : provider);

function selectDetailProvider(provider) {
  uiState.selectedDrilldownProvider = detailId(provider);
  localStorage.setItem(DRILLDOWN_KEY, uiState.selectedDrilldownProvider);
}

export function setProviderHidden(provider, hidden) {
  if (hidden) uiState.providerHidden.add(provider);
  else uiState.providerHidden.delete(provider);
  localStorage.setItem(HIDDEN_KEY, [...uiState.providerHidden].sort().join(','));
  if (uiState.providerHidden.has(uiState.selectedDrilldownProvider)) {
    const known = knownProviders();
    const next = known.find((id) => !uiState.providerHidden.has(id)) ?? known[0] ?? catalogueProviderIds()[0];
    if (next) selectDetailProvider(next);
  }
}

// The order the providers table shows (one row per provider), else the stored order.
function currentOrder() {
  const rows = document.querySelectorAll('[data-providers-table] [data-action="providers-select-row"][data-provider]');
  if (rows.length === 0) return [...uiState.providersOrder];
  return [...new Set([...rows].map((row) => row.getAttribute('data-provider')))];
}

// Moves a provider by `offset` places (clamped); stores the whole order when it changed.
export function moveProvider(provider, offset, order = currentOrder()) {
  const from = order.indexOf(provider);
  if (from < 0 || !Number.isFinite(offset)) return false;
  const to = Math.min(order.length - 1, Math.max(0, from + Math.trunc(offset)));
  if (to === from) return false;
  const moved = [...order];
  moved.splice(from, 1);
  moved.splice(to, 0, provider);
  uiState.providersOrder = moved;
  localStorage.setItem(ORDER_KEY, JSON.stringify(moved));
  return true;
}

// Stores the trimmed alias; an empty one removes it. Renaming ends either way.
export function setProviderAlias(id, text) {
  const alias = String(text ?? '').trim();
  if (alias) uiState.providerAliases[id] = alias;
  else delete uiState.providerAliases[id];
  localStorage.setItem(ALIASES_KEY, JSON.stringify(uiState.providerAliases));
  uiState.providersRenamingInstanceID = '';
}

export function openProviderDetail(provider) {
  if (!provider) return;
  selectDetailProvider(provider);
  uiState.providerDetailOpen = true;
  uiState.view = 'dashboard';
  navigateDashboard('providers');
  refreshProviderStatus({ force: false });
}

export const preferenceActions = Object.freeze({
  'providers-select-row': (element) => {
    const row = element.getAttribute('data-row') ?? '';
    uiState.providersSelectedID = uiState.providersSelectedID === row ? '' : row;
    uiState.providersRenamingInstanceID = '';
    renderApp();
  },
  'providers-open-detail': (element) => openProviderDetail(element.getAttribute('data-provider')),
  'usage-provider-details': (element) => openProviderDetail(element.getAttribute('data-provider')),
  'providers-close-detail': () => {
    uiState.providerDetailOpen = false;
    renderApp();
  },
  'providers-toggle-visible': (element) => {
    const provider = element.getAttribute('data-provider');
    if (!provider) return;
    const visible = uiState.providerHidden.has(provider);
    setProviderHidden(provider, !visible);
    trackEvent('provider_visibility_changed', { provider, visible });
    renderApp();
  },
  'providers-rename': (element) => {
    uiState.providersRenamingInstanceID = element.getAttribute('data-instance') ?? '';
    renderApp();
    requestAnimationFrame(() => document.querySelector('[data-provider-alias-input]')?.focus({ preventScroll: true }));
  },
  'providers-reorder': (element) => {
    moveProvider(element.getAttribute('data-provider'), Number(element.getAttribute('data-offset')));
    renderApp();
  },
});

// Committing the alias input (it loses the focus) saves the alias.
export const aliasChange = (input) => setProviderAlias(input.getAttribute('data-provider-alias-input'), input.value);

// In the alias input, Enter saves the alias and Escape ends renaming; other keys type.
export function onAliasKey(event, input) {
  if (event.key === 'Enter') {
    event.preventDefault();
    setProviderAlias(input.getAttribute('data-provider-alias-input'), input.value);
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
  const rows = [...table.querySelectorAll('[data-action="providers-select-row"]')];
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (rows.length === 0 || !PROVIDER_TABLE_KEYS.includes(key)) return false;
  event.preventDefault();
  const selected = rows.findIndex((row) => row.getAttribute('data-row') === uiState.providersSelectedID);
  if (key === 'Escape') {
    uiState.providersSelectedID = '';
    uiState.providersRenamingInstanceID = '';
  } else if (key === 'ArrowUp' || key === 'ArrowDown') {
    uiState.providersSelectedID = rows[rowAfterArrow(rows.length, selected, key)].getAttribute('data-row');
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
  focusNextFrame('[data-providers-table]');
  return true;
}
