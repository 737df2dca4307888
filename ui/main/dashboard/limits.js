// The limits screen: every quota window of every account as a row with its state and reset, four
// summary tiles, a state filter, the drawer with the monthly budget of the selected row's
// provider, and the Codex reset credits while the connector offers any. Also its actions and the
// grid's keys.
import { showToast } from '../spine/actions.js';
import { invokeNative } from '../spine/bridge.js';
import { trackEvent } from '../spine/hooks.js';
import { focusNextFrame } from '../spine/keyboard.js';
import { translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { formatRelativeTime } from '../usage/format.js';
import { isSnapshotFresh, providerRecord } from '../usage/snapshot-model.js';
import { refreshSnapshot } from '../usage/snapshot.js';
import { bar, button, card, cardHeader, caption, chip, moduleScreen, segmented, statTile } from '../spine/card-kit.js';
import {
  availableResetCredits,
  budgetFor,
  buildLimitsModel,
  LIMIT_FILTERS,
  redeemResetCredit,
  saveBudget,
  saveBudgetText,
  selectionAfterKey,
} from '../usage/limits-model.js';

const FILTER_KEYS = Object.freeze({ all: 'limitsFilterAll', nearLimit: 'limitsFilterNear', stale: 'limitsFilterStale', unavailable: 'limitsFilterUnavailable' });
const REASON_KEYS = Object.freeze({
  cli_login_expired: 'softReasonCliLoginExpired',
  token_expired: 'softReasonCliLoginExpired',
  not_subscribed: 'softReasonNotSubscribed',
  unauthorized: 'softReasonUnauthorized',
  token_missing: 'softReasonTokenMissing',
});
const reasonText = (ctx, reason) => ctx.l(Object.hasOwn(REASON_KEYS, reason) ? REASON_KEYS[reason] : 'limitsReasonUnavailable');
const ROW_TONES = Object.freeze({ crit: 'blocked', warn: 'low', stale: 'low' });
const MUTED_ALPHA = 0.72;

// The limits model of the context's snapshot (the gauge model supplies the accounts' fallbacks).
export function limitsModelOf(ctx, now = Date.now()) {
  return buildLimitsModel(ctx.snapshot, ctx.softGaugeModel(), {
    filter: ctx.state.usageLimitsFilter,
    frozenOrder: ctx.state.usageLimitsProviderOrder,
    displayName: ctx.providerDisplayName,
    locale: ctx.locale,
    policy: ctx.providerDisplayPolicy,
    t: ctx.l,
    now,
  });
}

// The Codex record the reset credits are read from: the snapshot's, stale when it is old.
const codexRecord = (snapshot, liveUsage, now) => providerRecord(snapshot, liveUsage?.latest ?? null, 'codex', { now });

function tiles(ctx, model) {
  const { tightest, nextReset, available, passes } = model.tiles;
  const tone = tightest.remaining === null ? 'neutral' : tightest.remaining <= 10 ? 'bad' : tightest.remaining <= 30 ? 'low' : 'neutral';
  const usable = available.value === '—' ? '' : `${ctx.l('limitsBlockedLow', available.blocked, available.low)}${available.unknown > 0 ? ctx.l('limitsUnchecked', available.unknown) : ''}`;
  const passList = passes.byProvider.filter(([, count]) => count > 0).map(([name, count]) => `${name} ${count}`).join(' · ');
  return `<div class="usage-stat-grid" data-key="limits-tiles">${[
    statTile(ctx.l('limitsTightest'), tightest.value, { detail: tightest.note, tone }),
    statTile(ctx.l('limitsNextReset'), ctx.format.relativeTime(nextReset.value) ?? '—', { detail: nextReset.note }),
    statTile(ctx.l('limitsUsableNow'), available.value, { detail: usable }),
    statTile(ctx.l('limitsPassesLeft'), passes.value ?? '—', { detail: passList }),
  ].join('')}</div>`;
}

function resetCreditCard(ctx, credits) {
  if (credits.length === 0) return '';
  const { resetCreditConfirm: confirming, resetCreditBusy: busy, resetCreditError: error } = ctx.state;
  const rows = credits
    .map((credit) => {
      const expires = credit.expiresAt === undefined || credit.expiresAt === null ? '' : ctx.l('limitsResetCreditExpires', ctx.format.shortDate(credit.expiresAt));
      const chosen = credit.id === confirming;
      const controls = chosen
        ? `<p class="reset-credit-confirm">${ctx.html(ctx.l('limitsResetCreditConfirm'))}</p>${button(busy ? ctx.l('limitsResetCreditBusy') : ctx.l('limitsResetCreditUse'), 'consume-reset-credit', { kind: 'primary', attributes: { disabled: busy } })}${button(ctx.l('limitsResetCreditCancel'), 'cancel-reset-credit', { attributes: { disabled: busy } })}`
        : button(ctx.l('limitsResetCreditUse'), 'prepare-reset-credit', { attributes: { 'data-credit': credit.id, disabled: busy } });
      return `<div class="reset-credit-row${chosen ? ' selected' : ''}" data-key="credit-${ctx.html(credit.id)}"><span>${expires ? caption(expires) : ''}</span>${controls}</div>`;
    })
    .join('');
  const failure = error ? `<p class="reset-credit-error" role="alert">${ctx.html(error)}</p>` : '';
  return card(`${cardHeader(ctx.l('limitsResetCreditsTitle'), { subtitle: ctx.l('limitsResetCreditsDetail') })}${rows}${failure}`, { className: 'reset-credit-card', attributes: { 'data-key': 'reset-credits' } });
}

function windowRow(ctx, row, selected) {
  const tone = ROW_TONES[row.state] ?? 'good';
  const reset = ctx.format.relativeTime(row.resetAt) ?? '—';
  const percent = row.remaining === null ? '—' : `${Math.round(row.remaining)}%`;
  return `<button type="button" class="usage-window-row${selected ? ' selected' : ''}" data-action="usage-limit-row" data-row="${ctx.html(row.id)}" aria-selected="${selected}" data-key="row-${ctx.html(row.id)}"><span class="usage-window-title">${ctx.html(row.windowTitle)}${row.observed ? `<small>${ctx.html(ctx.l('limitsObserved'))}</small>` : ''}</span>${bar(row.remaining, { tone })}<b class="usage-window-percent tone-${tone}">${ctx.html(percent)}</b><small class="usage-window-reset${row.state === 'crit' ? ' danger' : ''}">${ctx.html(reset)}</small></button>`;
}

function accountBlock(ctx, account, selected) {
  const states = new Set(account.rows.map((row) => row.state));
  const unavailable = states.has('unavailable');
  const stale = states.has('stale');
  const state = unavailable ? chip(reasonText(ctx, account.reason), { tone: 'bad' }) : stale ? chip(ctx.l('limitsStale'), { tone: 'low' }) : chip(ctx.l('limitsLive'), { tone: 'good' });
  const chips = [];
  if (account.resetPasses > 0) chips.push(chip(ctx.l('softPasses', account.resetPasses)));
  if (account.renewsAt) chips.push(chip(ctx.l(account.renewalEstimated ? 'softRenewsEstimated' : 'softRenews', ctx.format.shortDate(account.renewsAt))));
  if (account.extraUsageEnabled) chips.push(chip(ctx.l('softExtraUsageOn')));
  const reason = account.reason
    ? `<p class="usage-account-reason"><b>${ctx.html(reasonText(ctx, account.reason))}</b>${account.reason === 'cli_login_expired' ? `<small>${ctx.html(ctx.l('limitsCliHint'))}</small>` : ''}</p>`
    : '';
  // The selected window's drawer opens right under its row.
  const rows = account.rows.map((row) => (row.id === selected?.id ? windowRow(ctx, row, true) + drawer(ctx, selected) : windowRow(ctx, row, false))).join('');
  // A stale or unavailable account is drawn faded.
  const muted = unavailable || stale;
  return `<div class="usage-account${muted ? ' muted' : ''}" style="--usage-alpha:${muted ? MUTED_ALPHA : 1}" data-key="account-${ctx.html(account.instanceID ?? account.providerID)}"><div class="usage-account-head"><strong>${ctx.html(account.alias)}</strong>${state}${chips.join('')}</div>${reason}${rows}</div>`;
}

function providerCard(ctx, entry, selected) {
  const plan = entry.plan ? chip(entry.plan, { className: 'soft-provider-plan' }) : '';
  const head = `<header class="usage-provider-head"><strong>${ctx.html(entry.name)}</strong>${plan}<span class="soft-provider-spacer"></span>${button(ctx.l('softDetails'), 'usage-provider-details', { attributes: { 'data-provider': entry.id } })}</header>`;
  // The accounts stack as rows under the header.
  const accounts = entry.accounts.map((account) => accountBlock(ctx, account, selected)).join('');
  return card(`${head}${accounts}`, {
    tag: 'article',
    className: 'usage-provider-card',
    attributes: { 'data-provider': ctx.html(entry.id), 'data-key': `limits-${ctx.html(entry.id)}`, style: ctx.html(providerColorStyle(entry.id)) },
  });
}

const FILTER_EMPTY_KEYS = Object.freeze({ nearLimit: 'limitsFilterEmptyNear', stale: 'limitsFilterEmptyStale', unavailable: 'limitsFilterEmptyUnavailable' });

// Accounts are there, the filter keeps none of their windows: say so, and offer them all.
function filterEmptyCard(ctx, filter) {
  const body = `<strong>${ctx.html(ctx.l(FILTER_EMPTY_KEYS[filter] ?? 'limitsFilterEmptyNear'))}</strong><div class="soft-button-row">${button(ctx.l('limitsFilterShowAll'), 'usage-limit-filter', { attributes: { 'data-value': 'all' } })}</div>`;
  return card(body, { className: 'usage-empty-card usage-filter-empty', attributes: { 'data-key': 'limits-filter-empty' } });
}

function emptyCard(ctx) {
  const body = `<strong>${ctx.html(ctx.l('limitsEmptyTitle'))}</strong><p>${ctx.html(ctx.l('limitsEmptyDetail'))}</p><div class="soft-button-row">${button(ctx.l('limitsSetup'), 'view', { kind: 'primary', attributes: { 'data-view': 'setup' } })}${button(ctx.l('refresh'), 'refresh', { icon: 'refresh' })}</div>`;
  return card(body, { className: 'usage-empty-card', attributes: { 'data-key': 'limits-empty' } });
}

function drawer(ctx, row) {
  const budget = budgetFor(ctx.state.budgets, row.providerID);
  const input = `<input type="text" class="usage-budget-input" data-provider="${ctx.html(row.providerID)}" inputmode="decimal" value="${budget > 0 ? ctx.html(budget) : ''}" placeholder="0" aria-label="${ctx.html(ctx.l('limitsBudgetAlert'))}">`;
  const buttons = [
    button(ctx.l('limitsEdit'), 'usage-budget-save', { kind: 'primary', attributes: { 'data-provider': row.providerID } }),
    button(ctx.l('dashboardHistory'), 'route', { attributes: { 'data-route': 'history/activity' } }),
    button(ctx.l('softDetails'), 'usage-provider-details', { attributes: { 'data-provider': row.providerID } }),
  ].join('');
  return `<section class="usage-limit-drawer" data-key="limits-drawer"><small class="soft-caption">${ctx.html(ctx.l('limitsSelected', row.providerName, row.accountAlias, row.windowTitle))}</small><label class="usage-budget-field"><span>${ctx.html(ctx.l('limitsBudgetAlert'))}</span><b aria-hidden="true">$</b>${input}</label><div class="soft-button-row">${buttons}</div></section>`;
}

export function renderLimitsScreen(ctx, { now = Date.now() } = {}) {
  const model = limitsModelOf(ctx, now);
  const selectedId = ctx.state.usageLimitsSelectedID;
  const credits = availableResetCredits(codexRecord(ctx.snapshot, ctx.state.liveUsage, now), now);
  const filters = segmented(
    LIMIT_FILTERS.map((id) => ({ id, title: ctx.l(FILTER_KEYS[id]) })),
    model.filter,
    'usage-limit-filter',
    ctx.l('limitsState'),
  );
  const selected = model.rows.find((row) => row.id === selectedId);
  let grid;
  if (model.cards.length > 0) grid = model.cards.map((entry) => providerCard(ctx, entry, selected)).join('');
  else grid = model.allRows.length > 0 ? filterEmptyCard(ctx, model.filter) : emptyCard(ctx);
  const body = [
    tiles(ctx, model),
    resetCreditCard(ctx, credits),
    `<div class="usage-filter-row" data-key="limits-filter">${filters}${caption(ctx.l('limitsKeyHint'))}</div>`,
    `<div class="usage-provider-grid" data-usage-limit-table tabindex="0" data-key="limits-grid">${grid}</div>`,
  ].join('');
  return moduleScreen(ctx.l('dashboardLimits'), body, { route: 'usage/limits' });
}

// ---- Keys of the grid ----

const LIMIT_TABLE_KEYS = Object.freeze(['ArrowUp', 'ArrowDown', 'Enter', 'Escape']);

// Walks the row buttons in document order; renders and puts the focus back on the grid.
export function onLimitTableKey(event, table) {
  if (!LIMIT_TABLE_KEYS.includes(event.key)) return false;
  const ids = [...table.querySelectorAll('[data-action="usage-limit-row"]')].map((row) => row.getAttribute('data-row'));
  if (ids.length === 0 && event.key !== 'Escape') return false;
  event.preventDefault();
  uiState.usageLimitsSelectedID = selectionAfterKey(ids, uiState.usageLimitsSelectedID, event.key);
  renderApp();
  focusNextFrame('[data-usage-limit-table]');
  return true;
}

// ---- Actions ----

const budgetInput = (selector, provider) => [...document.querySelectorAll(selector)].find((input) => input.getAttribute('data-provider') === provider) ?? null;

// Saves a typed budget: "Monthly budget saved", or an error toast that keeps the stored budget.
function saveTypedBudget(provider, input) {
  if (!provider) return false;
  const saved = saveBudgetText(localStorage, uiState.budgets, provider, input?.value ?? '');
  showToast(translate(saved ? 'limitsBudgetSaved' : 'limitsBudgetInvalid'));
  return saved;
}

export const limitsActions = Object.freeze({
  'usage-limit-filter': (element) => {
    if (uiState.usageLimitsProviderOrder.length === 0) {
      uiState.usageLimitsProviderOrder = [...document.querySelectorAll('.usage-provider-card[data-provider]')].map((entry) => entry.getAttribute('data-provider'));
    }
    const value = element.getAttribute('data-value');
    uiState.usageLimitsFilter = LIMIT_FILTERS.includes(value) ? value : 'all';
    uiState.usageLimitsSelectedID = '';
    renderApp();
  },
  'usage-limit-row': (element) => {
    const row = element.getAttribute('data-row') ?? '';
    uiState.usageLimitsSelectedID = uiState.usageLimitsSelectedID === row ? '' : row;
    renderApp();
    focusNextFrame(`[data-action="usage-limit-row"][data-row="${CSS.escape(row)}"]`);
  },
  'usage-budget-save': (element) => {
    const provider = element.getAttribute('data-provider') ?? '';
    saveTypedBudget(provider, budgetInput('.usage-budget-input', provider));
  },
  'save-budget-cap': (element) => {
    const provider = element.getAttribute('data-provider') ?? '';
    if (saveTypedBudget(provider, budgetInput('.settings-budget-input', provider))) trackEvent('budget_cap_changed', { provider, enabled: budgetFor(uiState.budgets, provider) > 0 });
  },
  'clear-budget-cap': (element) => {
    const provider = element.getAttribute('data-provider') ?? '';
    if (!provider) return;
    saveBudget(localStorage, uiState.budgets, provider, 0);
    showToast(translate('limitsBudgetSaved'));
    trackEvent('budget_cap_changed', { provider, enabled: false });
  },
  'prepare-reset-credit': (element) => {
    uiState.resetCreditConfirm = element.getAttribute('data-credit') ?? '';
    uiState.resetCreditError = '';
    renderApp();
  },
  'cancel-reset-credit': () => {
    uiState.resetCreditConfirm = '';
    renderApp();
  },
  'consume-reset-credit': () => redeemResetCredit(uiState, {
    invoke: invokeNative ?? null,
    fresh: isSnapshotFresh(uiState.snapshot),
    codexRecord: codexRecord(uiState.snapshot, uiState.liveUsage, Date.now()),
    now: Date.now(),
    randomUUID: () => crypto.randomUUID(),
    render: renderApp,
    toast: (text) => showToast(text),
    refresh: refreshSnapshot,
    t: translate,
  }),
});
