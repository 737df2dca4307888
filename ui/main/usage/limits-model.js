// The limits screen's model: one row per quota window of every provider account with its state,
// the provider cards the rows are grouped into, the four summary tiles, the keyboard walk over the
// rows, the monthly budgets and the Codex reset credits. Pure: the snapshot, the gauge model, the
// storage, the clock and the native calls come in as arguments.
import { providerDisplayName, providerVisibleUnderPolicy } from './catalogue.js';
import { joinNames, planLabel, quotaTitle } from './format.js';
import { firstPresent, isPlainObject, numberAt, objectOr, optionalNumber, textAt } from './numbers.js';
import { accountRemainingPercent, hasUsableLimits } from './quota.js';
import { epochMs, parseTimestamp } from '../spine/time.js';

export const LIMIT_FILTERS = Object.freeze(['all', 'nearLimit', 'stale', 'unavailable']);
export const STATE_ORDER = Object.freeze({ crit: 0, warn: 1, stale: 2, unavailable: 3, ok: 4 });

const UNAVAILABLE_STATUSES = ['unavailable', 'unsupported', 'error', 'auth_required', 'token_expired', 'not_configured'];
const UNAVAILABLE_REASONS = ['cli_login_expired', 'not_subscribed', 'unauthorized', 'token_missing', 'token_expired'];

const folded = (id) => (id === 'antigravity' ? 'gemini' : id);
const lower = (value) => (typeof value === 'string' ? value.toLowerCase() : '');
const idText = (value) => (value === undefined || value === null ? '' : String(value));

export const snapshotIsStale = (snapshot) => snapshot?.stale === true || snapshot?.activity?.status === 'stale';

// The state of a row with `remaining` under `limits`.
export function rowState(remaining, limits, snapshotStale) {
  if (snapshotStale || limits?.stale === true) return 'stale';
  if (UNAVAILABLE_STATUSES.includes(lower(limits?.status)) || UNAVAILABLE_REASONS.includes(lower(limits?.reason)) || remaining === null) return 'unavailable';
  if (remaining <= 10) return 'crit';
  return remaining <= 30 ? 'warn' : 'ok';
}

// The quota windows of an account: its limits' list, else up to two built from the short and
// weekly fields.
function accountWindows(limits) {
  const quotas = Array.isArray(limits.quotas) ? limits.quotas.filter(isPlainObject) : [];
  if (quotas.length > 0) return quotas;
  const built = [];
  for (const [prefix, snake, window] of [['short', 'short', { id: 'short', label: '5h', window: '5h' }], ['weekly', 'weekly', { id: 'weekly', label: '7d', window: '168h' }]]) {
    const used = numberAt(limits, [`${prefix}UsedPercent`, `${snake}_used_percent`]);
    const remaining = numberAt(limits, [`${prefix}RemainingPercent`, `${snake}_remaining_percent`]);
    if (used === null && remaining === null) continue;
    built.push({ ...window, usedPercent: used ?? 100 - remaining, resetAt: firstPresent(limits, [`${prefix}ResetAt`, `${snake}_reset_at`]) ?? null });
  }
  return built;
}

// The rows of one account's limits.
function limitRows(owner, limits, snapshotStale, { locale, t }) {
  const windows = accountWindows(limits);
  const base = `${owner.providerID}:${owner.instanceID ?? 'provider'}`;
  const common = { providerID: owner.providerID, providerName: owner.providerName, instanceID: owner.instanceID, accountAlias: owner.alias, reason: textAt(limits, ['reason']) };
  if (windows.length === 0) {
    const stale = snapshotStale || limits.stale === true;
    return [{ ...common, id: `${base}:unavailable`, windowTitle: '—', remaining: null, usedPercent: null, resetAt: null, state: stale ? 'stale' : 'unavailable', observed: false, metricIndex: 0 }];
  }
  return windows.map((quota, position) => {
    const remaining = accountRemainingPercent(quota);
    const key = idText(quota.id) || idText(quota.window) || String(position);
    const named = { ...quota, label: textAt(quota, ['label', 'name']) || undefined };
    const reset = epochMs(firstPresent(quota, ['resetAt', 'reset_at']));
    return {
      ...common,
      id: `${base}:${key}`,
      windowTitle: quotaTitle(named, locale) || t('limitsWindowTitle', position + 1),
      remaining,
      usedPercent: remaining === null ? null : 100 - remaining,
      resetAt: reset === null ? null : new Date(reset),
      state: rowState(remaining, limits, snapshotStale),
      observed: quota.observed === true,
      metricIndex: position,
    };
  });
}

// An account's short name from its instance when the gauge model has none.
function aliasOf(instance) {
  const label = typeof instance?.label === 'string' ? instance.label : '';
  const last = (label.split('·').pop() ?? '').trim();
  if (last) {
    const at = last.indexOf('@');
    if (at > 0 && at < last.length - 1 && !last.includes(' ')) return `${last.slice(0, 2).toLowerCase()}**`;
    return last;
  }
  const id = idText(instance?.id);
  const tail = id.slice(id.lastIndexOf(':') + 1).slice(-4);
  return tail || '—';
}

const accountHasRows = (account) => account.rows.length > 0;

function tiles(rows, accounts, { now }) {
  const rankable = rows.filter((row) => !row.observed && row.remaining !== null && row.state !== 'stale' && row.state !== 'unavailable');
  const tightestRow = rankable.reduce((best, row) => (best === null || row.remaining < best.remaining ? row : best), null);
  const tightest = tightestRow
    ? { value: `${Math.round(tightestRow.remaining)}%`, remaining: tightestRow.remaining, note: `${joinNames(tightestRow.providerName, tightestRow.accountAlias)} · ${tightestRow.windowTitle}` }
    : { value: '—', remaining: null, note: ' ' };
  const ahead = rows.filter((row) => row.resetAt && row.resetAt.getTime() > now);
  const soonest = ahead.reduce((best, row) => (best === null || row.resetAt < best.resetAt ? row : best), null);
  const nextReset = soonest ? { value: soonest.resetAt, note: joinNames(soonest.providerName, soonest.accountAlias) } : { value: null, note: '' };
  const states = (account) => new Set(account.rows.map((row) => row.state));
  let blocked = 0;
  let available = 0;
  let low = 0;
  for (const account of accounts) {
    const seen = states(account);
    if (seen.has('crit')) blocked += 1;
    else {
      if (!seen.has('stale') && !seen.has('unavailable') && (seen.has('ok') || seen.has('warn'))) available += 1;
      if (seen.has('warn')) low += 1;
    }
  }
  const total = accounts.length;
  const counted = accounts.filter((account) => account.resetPasses !== null);
  const byProvider = new Map();
  for (const account of counted) byProvider.set(account.providerName, (byProvider.get(account.providerName) ?? 0) + account.resetPasses);
  return {
    tightest,
    nextReset,
    available: { value: total === 0 ? '—' : `${available} / ${total}`, blocked, low, unknown: Math.max(0, total - available - blocked) },
    passes: { value: counted.length === 0 ? null : counted.reduce((sum, account) => sum + account.resetPasses, 0), byProvider: [...byProvider] },
  };
}

const keepsRow = (filter) => {
  if (filter === 'nearLimit') return (row) => !row.observed && (row.state === 'crit' || row.state === 'warn');
  if (filter === 'stale' || filter === 'unavailable') return (row) => row.state === filter;
  return () => true;
};

// The limits model.
//   gauge: the gauge model of the same snapshot (its accounts supply fallbacks);
//   filter, frozenOrder: the screen's filter and the provider order captured at its first change;
//   displayName(id), locale, policy {isHidden(id), requiresEvidence}, t(key, ...values), now (ms).
export function buildLimitsModel(snapshot, gauge, { filter = 'all', frozenOrder = [], displayName = providerDisplayName, locale = 'en', policy = { isHidden: () => false, requiresEvidence: true }, t = (key) => key, now = Date.now() } = {}) {
  const chosen = LIMIT_FILTERS.includes(filter) ? filter : 'all';
  const empty = { filter: chosen, rows: [], allRows: [], cards: [], providerOrder: [], accounts: [] };
  if (!isPlainObject(snapshot)) return { ...empty, tiles: tiles([], [], { now }) };
  const visible = providerVisibleUnderPolicy(snapshot, policy);
  const stale = snapshotIsStale(snapshot);
  const gaugeCards = new Map((gauge?.cards ?? []).map((card) => [card.id, card]));
  const accounts = [];

  const withInstance = new Set();
  for (const instance of Array.isArray(snapshot.providerInstances) ? snapshot.providerInstances : []) {
    const providerID = textAt(instance, ['providerID', 'provider_id', 'provider']);
    if (!providerID || !visible(providerID)) continue;
    withInstance.add(providerID);
    const card = gaugeCards.get(folded(providerID));
    const gaugeAccount = card?.accounts.find((account) => account.id === idText(instance.id)) ?? null;
    const limits = objectOr(instance.limits);
    const owner = {
      providerID,
      providerName: displayName(providerID),
      instanceID: idText(instance.id) || null,
      alias: gaugeAccount?.hint || aliasOf(instance),
    };
    accounts.push({
      ...owner,
      plan: planLabel(instance.planType) ?? planLabel(limits.planType) ?? card?.plan ?? '',
      reason: textAt(limits, ['reason']) || gaugeAccount?.signInReason || '',
      resetPasses: optionalNumber(limits.resetCreditsAvailable) ?? gaugeAccount?.resetPasses ?? null,
      renewsAt: parseTimestamp(instance.billing?.renewsAt),
      renewalEstimated: instance.billing?.estimated === true,
      extraUsageEnabled: instance.extraUsageEnabled === true,
      rows: limitRows(owner, limits, stale, { locale, t }),
    });
  }
  for (const [providerID, entry] of Object.entries(objectOr(snapshot.providers))) {
    if (withInstance.has(providerID) || !isPlainObject(entry) || !visible(providerID)) continue;
    const limits = objectOr(entry.limits);
    const name = displayName(providerID);
    const owner = { providerID, providerName: name, instanceID: null, alias: name };
    const rows = limitRows(owner, limits, stale, { locale, t });
    if (lower(entry.status) === 'not_found' && rows.every((row) => row.remaining === null)) continue;
    const credits = Array.isArray(limits.resetCredits) ? limits.resetCredits : null;
    accounts.push({
      ...owner,
      plan: planLabel(limits.planType) ?? '',
      reason: textAt(limits, ['reason']),
      resetPasses: credits ? credits.filter((credit) => lower(credit?.status) === 'available').length : null,
      renewsAt: null,
      renewalEstimated: false,
      extraUsageEnabled: false,
      rows,
    });
  }

  const allRows = accounts
    .flatMap((account) => account.rows)
    .sort((a, b) => STATE_ORDER[a.state] - STATE_ORDER[b.state] || (b.usedPercent ?? -1) - (a.usedPercent ?? -1));
  const present = new Set(allRows.map((row) => row.providerID));
  const providerOrder = frozenOrder.filter((id) => present.has(id));
  for (const row of allRows) if (!providerOrder.includes(row.providerID)) providerOrder.push(row.providerID);

  const keep = keepsRow(chosen);
  const rows = allRows.filter(keep);
  const cards = providerOrder
    .map((id) => {
      const own = accounts
        .filter((account) => account.providerID === id)
        .map((account) => ({ ...account, rows: account.rows.filter(keep).sort((a, b) => a.metricIndex - b.metricIndex) }))
        .filter(accountHasRows);
      if (own.length === 0) return null;
      return { id, name: own[0].providerName, plan: own.find((account) => account.plan)?.plan ?? '', accounts: own };
    })
    .filter(Boolean);
  return { filter: chosen, rows, allRows, cards, providerOrder, accounts, tiles: tiles(allRows, accounts, { now }) };
}

// ---- Selection and keyboard ----

// The selected row after a key in the grid: Down and Up walk the rows (from none, the first or
// the last), Enter keeps the selection or takes the first row, Escape clears it.
export function selectionAfterKey(rowIds, selected, key) {
  if (key === 'Escape') return '';
  if (rowIds.length === 0) return selected;
  const index = rowIds.indexOf(selected);
  if (key === 'Enter') return index >= 0 ? selected : rowIds[0];
  if (key === 'ArrowDown') return index < 0 ? rowIds[0] : rowIds[Math.min(rowIds.length - 1, index + 1)];
  if (key === 'ArrowUp') return index < 0 ? rowIds.at(-1) : rowIds[Math.max(0, index - 1)];
  return selected;
}

// ---- Budgets ----

export const BUDGET_PREFIX = 'norvel.budget.';

export function budgetFor(budgets, providerId) {
  const amount = budgets && Object.hasOwn(budgets, providerId) ? budgets[providerId] : 0;
  return Number.isFinite(amount) && amount > 0 ? amount : 0;
}

// A budget text as an amount in cents: "$", "," and white space are ignored; the empty text is 0
// (no budget). Anything that is not a finite number of 0 or more gives null.
export function parseBudgetInput(text) {
  const cleaned = String(text ?? '').replace(/[$,\s]/g, '');
  if (cleaned === '') return 0;
  if (!/^(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i.test(cleaned)) return null;
  const amount = Number(cleaned);
  return Number.isFinite(amount) ? Math.round(amount * 100) / 100 : null;
}

// Stores an amount above 0 as the provider's budget, or removes it at 0.
export function saveBudget(storage, budgets, providerId, amount) {
  if (!providerId) return;
  const key = `${BUDGET_PREFIX}${providerId}`;
  if (amount > 0) {
    storage.setItem(key, String(amount));
    budgets[providerId] = amount;
  } else {
    storage.removeItem(key);
    delete budgets[providerId];
  }
}

// Saves a budget text typed by the user. An unreadable text changes nothing: false.
export function saveBudgetText(storage, budgets, providerId, text) {
  const amount = parseBudgetInput(text);
  if (amount === null) return false;
  saveBudget(storage, budgets, providerId, amount);
  return true;
}

// ---- Reset credits ----

// The reset credits a provider record offers now, soonest expiry first.
export function availableResetCredits(record, now = Date.now()) {
  if (!hasUsableLimits(record)) return [];
  const credits = Array.isArray(record.limits.resetCredits) ? record.limits.resetCredits : [];
  return credits
    .filter((credit) => isPlainObject(credit) && typeof credit.id === 'string' && credit.id.trim() !== '')
    .filter((credit) => lower(credit.status) === 'available' && (credit.redeemedAt === undefined || credit.redeemedAt === null))
    .map((credit) => ({ credit, expires: credit.expiresAt === undefined || credit.expiresAt === null ? null : epochMs(credit.expiresAt) }))
    .filter(({ credit, expires }) => (credit.expiresAt === undefined || credit.expiresAt === null ? true : expires !== null && expires > now))
    .sort((a, b) => (a.expires ?? Number.POSITIVE_INFINITY) - (b.expires ?? Number.POSITIVE_INFINITY))
    .map(({ credit }) => credit);
}

// Redeems the credit awaiting confirmation through the connector.
//   state: the page state (resetCreditConfirm, resetCreditBusy, resetCreditError);
//   invoke: the native call, or null without the bridge; fresh: whether the snapshot is fresh;
//   codexRecord: the codex provider record; now, randomUUID, render, toast(text), refresh(), t.
export async function redeemResetCredit(state, { invoke, fresh, codexRecord, now = Date.now(), randomUUID, render, toast, refresh, t }) {
  if (!invoke || state.resetCreditBusy || !fresh) return false;
  const credit = availableResetCredits(codexRecord, now).find((entry) => entry.id === state.resetCreditConfirm);
  if (!credit) return false;
  state.resetCreditBusy = true;
  state.resetCreditError = '';
  render();
  let redeemed = false;
  try {
    await invoke('consume_codex_reset_credit', { creditId: credit.id, confirmation: randomUUID() });
    redeemed = true;
    state.resetCreditConfirm = '';
    toast(t('limitsResetCreditRedeemed'));
  } catch {
    state.resetCreditError = t('limitsResetCreditFailed');
  } finally {
    state.resetCreditBusy = false;
    render();
  }
  if (redeemed) await refresh();
  return redeemed;
}
