// The providers table's model: one row per provider account (or per provider without accounts),
// in the user's order, with sign-in state, usage source, tokens, live status and model; the two
// desktop-app sources; and the pure rules behind hiding, reordering and renaming. Antigravity is
// shown as part of Gemini: its provider record is folded into Gemini's and its accounts are listed
// in Gemini's group.
import { localDayKey } from '../spine/time.js';
import { isPlainObject, optionalNumber, tokenCount } from '../usage/numbers.js';
import { accountHint } from '../usage/quota.js';

export const DEFAULT_PROVIDER_ORDER = Object.freeze(['codex', 'claude', 'gemini', 'copilot', 'opencode', 'kimi', 'grok', 'cursor', 'hermes']);
export const DESKTOP_APP_PROVIDERS = Object.freeze([
  { id: 'claude', title: 'Claude' },
  { id: 'codex', title: 'Codex' },
]);
export const AUTH_STATES = Object.freeze(['connected', 'expired', 'missing', 'malformed', 'keychain_denied']);
export const LIMIT_ERROR_STATUSES = Object.freeze(['unavailable', 'unsupported', 'error', 'auth_required', 'token_expired', 'not_configured']);
export const SIGNED_OUT_REASONS = Object.freeze(['cli_login_expired', 'not_subscribed', 'unauthorized', 'token_missing']);

const dictionary = () => Object.create(null);
export const foldedId = (id) => (id === 'antigravity' ? 'gemini' : id);
const textOf = (value) => (value === undefined || value === null ? '' : String(value));
const lower = (value) => textOf(value).toLowerCase();

// ---- Records ----

function sumMaps(first, second) {
  const a = isPlainObject(first) ? first : {};
  const b = isPlainObject(second) ? second : {};
  const sum = {};
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) sum[key] = (optionalNumber(a[key]) ?? 0) + (optionalNumber(b[key]) ?? 0);
  return sum;
}

const dailyOf = (record) => record?.dailyTokens ?? record?.daily_tokens;

// Gemini's record with Antigravity's tokens and daily tokens added key by key; Antigravity's
// record alone when Gemini has none.
export function foldGeminiRecord(gemini, antigravity) {
  if (!isPlainObject(antigravity)) return isPlainObject(gemini) ? gemini : null;
  if (!isPlainObject(gemini)) return antigravity;
  return { ...gemini, tokens: sumMaps(gemini.tokens, antigravity.tokens), dailyTokens: sumMaps(dailyOf(gemini), dailyOf(antigravity)) };
}

// The snapshot's provider records by id, with Antigravity folded into Gemini.
export function foldedProviderRecords(snapshot) {
  const providers = isPlainObject(snapshot?.providers) ? snapshot.providers : {};
  const records = dictionary();
  for (const [id, record] of Object.entries(providers)) if (id !== 'antigravity' && id !== 'gemini' && id !== '') records[id] = record;
  const gemini = foldGeminiRecord(providers.gemini, providers.antigravity);
  if (gemini) records.gemini = gemini;
  return records;
}

export const instancesOf = (snapshot) => (Array.isArray(snapshot?.providerInstances) ? snapshot.providerInstances.filter(isPlainObject) : []);
export const instanceProvider = (instance) => textOf(instance?.providerID ?? instance?.provider);

// The token total of a model entry: a number, or the sum of the numbers of an object.
export function modelTokens(value) {
  if (isPlainObject(value)) return Object.values(value).reduce((sum, part) => sum + (optionalNumber(part) ?? 0), 0);
  return optionalNumber(value) ?? 0;
}

// A record's current model and where it comes from: the one it names ("live"), else its busiest
// model ("rollup"), else none ("waiting").
export function recordModel(record) {
  const current = record?.currentModel;
  const named = isPlainObject(current) ? textOf(current.displayName || current.id || current.name) : typeof current === 'string' ? current : '';
  if (named.trim()) return { model: named.trim().replace(/^models\//, ''), note: 'live' };
  let best = '';
  let most = -Infinity;
  for (const [model, value] of Object.entries(isPlainObject(record?.models) ? record.models : {})) {
    const count = modelTokens(value);
    if (count > most) {
      most = count;
      best = model;
    }
  }
  return best ? { model: best, note: 'rollup' } : { model: '', note: 'waiting' };
}

export const currentModelName = (record) => recordModel(record).model;

// Tokens of the usage history for a provider over the `days` local days ending with `now`.
export function historyTokens(history, provider, days, now) {
  let total = 0;
  for (let back = 0; back < days; back++) {
    const day = history?.[localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12))];
    total += tokenCount(day?.[provider]?.tokens);
  }
  return total;
}

function recordTokens(record, key, history, provider, days, now) {
  const tokens = record?.tokens;
  if (isPlainObject(tokens) && Object.hasOwn(tokens, key)) return Math.max(0, optionalNumber(tokens[key]) ?? 0);
  return historyTokens(history, provider, days, now);
}

// ---- Order ----

function defaultRank(id) {
  const index = DEFAULT_PROVIDER_ORDER.indexOf(id);
  return index < 0 ? DEFAULT_PROVIDER_ORDER.length : index;
}

// The saved order's known ids first (Antigravity read as Gemini), then the rest by the default
// order, unlisted ids after the listed ones, ties by id.
export function orderProviders(ids, savedOrder) {
  const set = new Set(ids);
  const order = [];
  for (const saved of Array.isArray(savedOrder) ? savedOrder : []) {
    const id = foldedId(textOf(saved));
    if (set.has(id) && !order.includes(id)) order.push(id);
  }
  const rest = [...set].filter((id) => !order.includes(id));
  rest.sort((a, b) => defaultRank(a) - defaultRank(b) || (a < b ? -1 : a > b ? 1 : 0));
  return [...order, ...rest];
}

// The order after moving `id` by `offset` places (clamped), or null when nothing changes.
export function movedOrder(order, id, offset) {
  const list = [...new Set((Array.isArray(order) ? order : []).map(textOf).filter(Boolean))];
  const from = list.indexOf(id);
  const step = Math.trunc(Number(offset));
  if (from < 0 || !Number.isFinite(step)) return null;
  const to = Math.min(list.length - 1, Math.max(0, from + step));
  if (to === from) return null;
  list.splice(from, 1);
  list.splice(to, 0, id);
  return list;
}

// ---- Desktop apps ----

export function desktopAppRecords(snapshot, configuredApps) {
  const apps = isPlainObject(snapshot?.desktopApps) ? snapshot.desktopApps : {};
  const providers = isPlainObject(snapshot?.providers) ? snapshot.providers : {};
  return DESKTOP_APP_PROVIDERS.map(({ id, title }) => {
    const source = isPlainObject(apps[id]) ? apps[id] : isPlainObject(providers[id]?.desktopApp) ? providers[id].desktopApp : {};
    const configured = configuredApps?.[id];
    const configuredPath = isPlainObject(configured) && typeof configured.path === 'string' ? configured.path : '';
    const status = textOf(source.status);
    return {
      id,
      title,
      source,
      configuredPath,
      status,
      usageImport: textOf(source.usageImport ?? source.usage_import),
      readableFiles: optionalNumber(source.readableFiles ?? source.readable_files) ?? 0,
      configured: configuredPath !== '' || source.configured === true,
      healthy: status === 'ok',
    };
  });
}

// ---- Rows ----

function rowStatus({ enabled, record, stale, instance }) {
  if (!enabled || record?.status === 'disabled') return 'off';
  const limits = isPlainObject(instance?.limits) ? instance.limits : null;
  if (stale || limits?.stale === true) return 'stale';
  if (limits && (LIMIT_ERROR_STATUSES.includes(lower(limits.status)) || SIGNED_OUT_REASONS.includes(lower(limits.reason)))) return 'unavailable';
  if (instance) return 'live';
  if (!record || record.status === 'not_found') return 'detecting';
  return 'live';
}

const authStateOf = (instance) => {
  const state = textOf(instance?.authState ?? instance?.auth_state);
  return AUTH_STATES.includes(state) ? state : 'unknown';
};

// The rows, the provider order and the desktop-app records of the providers table.
//   catalog: catalogue entries ({key} or {id}, name); savedOrder; aliases: instance id -> alias;
//   hidden: set of hidden ids; enabled: id -> enabled flag (or configuration record); configuredApps:
//   id -> {path}; history: the daily usage history; displayName(id); managementAvailable; now.
export function buildProviderRows(snapshot, { catalog = [], savedOrder = [], aliases = {}, hidden = new Set(), enabled = {}, configuredApps = {}, history = {}, displayName = (id) => id, managementAvailable = true, now = new Date() } = {}) {
  const records = foldedProviderRecords(snapshot);
  const instances = instancesOf(snapshot);
  const names = new Map();
  const ids = new Set();
  for (const entry of Array.isArray(catalog) ? catalog : []) {
    const key = textOf(entry?.key ?? entry?.id);
    if (!key) continue;
    ids.add(foldedId(key));
    if (key !== 'antigravity' && typeof entry.name === 'string' && entry.name && !names.has(key)) names.set(key, entry.name);
  }
  for (const id of Object.keys(records)) ids.add(id);
  for (const instance of instances) {
    const id = foldedId(instanceProvider(instance));
    if (id) ids.add(id);
  }
  const order = orderProviders(ids, savedOrder);
  const stale = snapshot?.stale === true || snapshot?.activity?.status === 'stale';
  const apps = desktopAppRecords(snapshot, configuredApps);
  const appOf = new Map(apps.map((app) => [app.id, app]));

  const rows = [];
  order.forEach((providerID, position) => {
    const record = records[providerID] ?? null;
    const flag = enabled?.[providerID];
    const isEnabled = !(flag === false || (isPlainObject(flag) && flag.enabled === false));
    const app = appOf.get(providerID);
    const shared = {
      providerID,
      providerName: names.get(providerID) || displayName(providerID),
      todayTokens: recordTokens(record, 'today', history, providerID, 1, now),
      weekTokens: recordTokens(record, 'week', history, providerID, 7, now),
      model: currentModelName(record),
      source: app && (app.healthy || app.configured) ? 'desktopApp' : 'cli',
      isVisible: !hidden.has(providerID),
      isEnabled,
      canToggleEnabled: managementAvailable,
      canMoveUp: position > 0,
      canMoveDown: position < order.length - 1,
      canChooseDesktopApp: providerID === 'claude' || providerID === 'codex',
    };
    const accounts = instances.filter((instance) => foldedId(instanceProvider(instance)) === providerID);
    const targets = accounts.length > 0 ? accounts : [null];
    targets.forEach((instance, index) => {
      const instanceID = instance ? textOf(instance.id) : '';
      const savedAlias = instanceID && Object.hasOwn(aliases, instanceID) ? textOf(aliases[instanceID]) : '';
      rows.push({
        ...shared,
        id: instance ? `${providerID}|${instanceID}` : providerID,
        instanceID,
        savedAlias,
        accountAlias: instance ? savedAlias || accountHint(instance) : '—',
        // An account folded in from another provider id (Antigravity under Gemini) names it.
        accountOrigin: instance && instanceProvider(instance) !== providerID ? displayName(instanceProvider(instance)) : '',
        authState: authStateOf(instance),
        isDefaultActive: (instance?.defaultActive ?? instance?.default_active) === true,
        status: rowStatus({ enabled: isEnabled, record, stale, instance }),
        reason: textOf(instance?.limits?.reason),
        canRenameAlias: instanceID !== '',
        isGroupStart: index === 0,
      });
    });
  });
  return { rows, order, desktopApps: apps };
}

// ---- Hiding, selection and aliases ----

// The provider the detail falls back to when the selected one is hidden: the first visible known
// provider, else the first known provider, else the first catalogue entry.
export function fallbackDetailProvider(knownIds, hidden, catalogIds) {
  return knownIds.find((id) => !hidden.has(id)) ?? knownIds[0] ?? catalogIds[0] ?? '';
}

// Instance id -> alias as a map without prototype: entries with a non-empty key and a non-empty
// trimmed alias; anything but a plain object gives an empty map.
export function aliasMap(value) {
  const aliases = dictionary();
  if (!isPlainObject(value)) return aliases;
  for (const [id, alias] of Object.entries(value)) {
    const text = typeof alias === 'string' ? alias.trim() : '';
    if (id !== '' && text !== '') aliases[id] = text;
  }
  return aliases;
}

// The aliases with one changed: a non-empty trimmed text is set, an empty one removes it.
export function withAlias(aliases, id, text) {
  const next = aliasMap(aliases);
  const alias = textOf(text).trim();
  if (alias) next[id] = alias;
  else delete next[id];
  return next;
}
