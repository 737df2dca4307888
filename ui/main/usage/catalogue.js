// The provider and model catalogue: the known providers with their names, order and colours,
// which providers a snapshot shows evidence for, which of them a view lists, Google folding,
// model families and titles, and the notice of models seen for the first time. Pure: the snapshot,
// the storage and the clock are passed in.
import { PAGE_HOSTS } from '../spine/hosts.js';
import { STORE_LIMITS } from './bounds.js';
import { firstPresent, isPlainObject, objectOr, optionalNumber, textAt, tokenCount } from './numbers.js';

export const PROVIDER_ORDER = Object.freeze([
  'codex', 'claude', 'gemini', 'antigravity', 'copilot', 'opencode', 'cursor', 'kiro', 'roo-code',
  'kilo-code', 'goose', 'qwen', 'grok', 'kimi', 'droid', 'crush', 'pi',
]);
export const UNKNOWN_ORDER_INDEX = 1_000;

const PROVIDER_NAMES = Object.freeze({
  codex: 'Codex', claude: 'Claude', gemini: 'Gemini', copilot: 'Copilot', opencode: 'OpenCode',
  cursor: 'Cursor', kiro: 'Kiro', 'roo-code': 'Roo Code', 'kilo-code': 'Kilo Code', goose: 'Goose',
  antigravity: 'Antigravity', qwen: 'Qwen', grok: 'Grok', kimi: 'Kimi', droid: 'Droid', crush: 'Crush',
  pi: 'Pi',
});

export const COLOR_TOKENS = Object.freeze(['codex', 'claude', 'gemini', 'antigravity', 'mint', 'violet', 'amber', 'rose', 'slate']);

const NPM_PACKAGE_URL = `${PAGE_HOSTS.npmRegistry}/`;
const OPENAI_STATUS_URL = `${PAGE_HOSTS.openaiStatus}/api/v2/summary.json`;
const CLAUDE_STATUS_URL = `${PAGE_HOSTS.claudeStatus}/api/v2/summary.json`;
const GOOGLE_CLOUD_INCIDENTS_URL = `${PAGE_HOSTS.googleCloudStatus}/incidents.json`;

// The built-in provider descriptors, in catalogue order.
export const PROVIDER_DESCRIPTORS = Object.freeze(
  [
    { key: 'hermes', name: 'Hermes', color: 'amber', registryUrl: '', statusUrl: '' },
    { key: 'codex', name: 'Codex', color: 'codex', registryUrl: `${NPM_PACKAGE_URL}@openai/codex`, statusUrl: OPENAI_STATUS_URL },
    { key: 'claude', name: 'Claude', color: 'claude', registryUrl: `${NPM_PACKAGE_URL}@anthropic-ai/claude-code`, statusUrl: CLAUDE_STATUS_URL },
    { key: 'gemini', name: 'Gemini', color: 'gemini', registryUrl: `${NPM_PACKAGE_URL}@google/gemini-cli`, statusUrl: GOOGLE_CLOUD_INCIDENTS_URL },
    { key: 'antigravity', name: 'Antigravity', color: 'antigravity', registryUrl: '', statusUrl: GOOGLE_CLOUD_INCIDENTS_URL },
    { key: 'grok', name: 'Grok', color: 'amber', registryUrl: '', statusUrl: '' },
    { key: 'kimi', name: 'Kimi', color: 'rose', registryUrl: '', statusUrl: '' },
  ].map((descriptor) => Object.freeze(descriptor)),
);
const DESCRIPTOR_BY_KEY = new Map(PROVIDER_DESCRIPTORS.map((descriptor) => [descriptor.key, descriptor]));

export const LAST_SEEN_KEY = 'norvel.providers.lastSeen';
export const MODELS_FIRST_SEEN_KEY = 'norvel.models.firstSeen';
export const MODELS_SEEDED_KEY = 'norvel.models.seeded';

export function providerOrderIndex(id) {
  const index = PROVIDER_ORDER.indexOf(id);
  return index < 0 ? UNKNOWN_ORDER_INDEX : index;
}

const titleCase = (id) =>
  String(id ?? '')
    .split(/[-_\s]+/)
    .filter(Boolean)
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(' ');

// The display name of a provider id; `unknown` is the text for an empty id.
export function providerDisplayName(id, unknown = 'Unknown') {
  const key = String(id ?? '');
  if (DESCRIPTOR_BY_KEY.has(key)) return DESCRIPTOR_BY_KEY.get(key).name;
  if (Object.hasOwn(PROVIDER_NAMES, key)) return PROVIDER_NAMES[key];
  return titleCase(key) || unknown;
}

// The colour token of a provider by its place in the provider order.
export const providerColorToken = (id) => COLOR_TOKENS[Math.max(0, providerOrderIndex(id)) % COLOR_TOKENS.length];

// A provider's colour as a CSS value: its colour variable, the fallback colour when the style
// sheet has none. The id is cleaned to a-z, 0-9 and "-" first.
export function providerColorValue(id) {
  const clean = String(id ?? '').toLowerCase().replace(/[^a-z0-9-]/g, '') || 'fallback';
  return `var(--provider-${clean},var(--provider-fallback))`;
}

// The inline style that sets a card's provider colour.
export const providerColorStyle = (id) => `--soft-provider:${providerColorValue(id)}`;

const byOrderThenName = (a, b) => providerOrderIndex(a) - providerOrderIndex(b) || (a < b ? -1 : a > b ? 1 : 0);

// ---- Evidence and presence ----

const hasKeys = (value) => isPlainObject(value) && Object.keys(value).length > 0;

// Whether a provider entry shows use: counters, limits, a source or activity.
export function providerShowsUse(entry) {
  if (!isPlainObject(entry)) return false;
  if (hasKeys(entry.tokens) || hasKeys(entry.models) || hasKeys(firstPresent(entry, ['dailyTokens', 'daily_tokens']))) return true;
  if (entry.limits !== undefined && entry.limits !== null) return true;
  if (entry.source !== undefined && entry.source !== null) return true;
  return tokenCount(firstPresent(entry, ['activityCount', 'activity_count'])) > 0;
}

const statusOf = (entry) => {
  const status = firstPresent(entry, ['status', 'connectorStatus', 'connector_status']);
  return typeof status === 'string' ? status : '';
};

export function providerDisabled(entry) {
  if (!isPlainObject(entry)) return false;
  return entry.enabled === false || entry.disabled === true || statusOf(entry).toLowerCase() === 'disabled';
}

// Process counts by provider from the activity (either spelling).
export function countsByProvider(snapshot) {
  return objectOr(firstPresent(objectOr(snapshot?.activity), ['countsByProvider', 'counts_by_provider']));
}

// Providers active in the activity: a process count above 0, or listed as active.
export function activeProviderIds(snapshot) {
  const activity = objectOr(snapshot?.activity);
  const ids = new Set();
  for (const [id, count] of Object.entries(countsByProvider(snapshot))) if (tokenCount(count) > 0) ids.add(id);
  const listed = firstPresent(activity, ['activeProviderIDs', 'active_provider_ids']);
  if (Array.isArray(listed)) for (const id of listed) if (typeof id === 'string' && id) ids.add(id);
  return ids;
}

// The provider ids a snapshot shows, sorted by provider order then by name.
export function snapshotProviderIds(snapshot, { connectedOnly = false } = {}) {
  const active = activeProviderIds(snapshot);
  const ids = new Set();
  for (const [id, entry] of Object.entries(objectOr(snapshot?.providers))) {
    if (!isPlainObject(entry) || providerDisabled(entry)) continue;
    const shows = providerShowsUse(entry);
    if (connectedOnly ? active.has(id) || (statusOf(entry) !== 'not_found' && shows) : shows || statusOf(entry) !== '') ids.add(id);
  }
  for (const id of active) ids.add(id);
  return [...ids].sort(byOrderThenName);
}

// Descriptors of the given ids: built-in ones as they are, others named and coloured.
export function providerDescriptors(ids) {
  const distinct = [...new Set((ids ?? []).filter((id) => typeof id === 'string' && id !== ''))].sort(byOrderThenName);
  return distinct.map((key, position) => {
    const known = DESCRIPTOR_BY_KEY.get(key);
    if (known) return { ...known };
    return { key, name: providerDisplayName(key), color: COLOR_TOKENS[position % COLOR_TOKENS.length], registryUrl: '', statusUrl: '' };
  });
}

const storedLastSeen = (storage) => {
  try {
    return (storage?.getItem(LAST_SEEN_KEY) ?? '').split(',').filter(Boolean).slice(0, STORE_LIMITS.lastSeenProviders);
  } catch {
    return [];
  }
};

// Descriptors of the snapshot's providers, or, without a snapshot, of the providers last seen
// connected.
export function knownProviders(snapshot, storage) {
  return providerDescriptors(snapshot ? snapshotProviderIds(snapshot) : storedLastSeen(storage));
}

// `knownProviders` without the providers the user hid.
export function visibleProviders(snapshot, hidden, storage) {
  return knownProviders(snapshot, storage).filter((descriptor) => !hidden?.has(descriptor.key));
}

// Stores the providers a connector snapshot shows connected (an empty list stores nothing).
export function rememberSeenProviders(snapshot, storage, source) {
  if (source !== 'connector') return;
  const ids = [...new Set(snapshotProviderIds(snapshot, { connectedOnly: true }))].slice(0, STORE_LIMITS.lastSeenProviders);
  if (ids.length > 0) storage.setItem(LAST_SEEN_KEY, ids.join(','));
}

// ---- Google folding and visibility ----

const foldedId = (id) => (id === 'antigravity' ? 'gemini' : id);

function sumByKey(a, b) {
  const sum = { ...objectOr(a) };
  for (const [key, value] of Object.entries(objectOr(b))) sum[key] = tokenCount(sum[key]) + tokenCount(value);
  return sum;
}

// The providers map with Antigravity merged into Gemini: later fields replace earlier ones,
// except that today's tokens and the daily tokens add up.
export function foldGoogleProviders(providers) {
  const folded = {};
  for (const [id, entry] of Object.entries(objectOr(providers))) {
    if (!isPlainObject(entry)) continue;
    const key = foldedId(id);
    const earlier = folded[key];
    if (!earlier) {
      folded[key] = { ...entry };
      continue;
    }
    const merged = { ...earlier, ...entry };
    if (isPlainObject(earlier.tokens) || isPlainObject(entry.tokens)) {
      merged.tokens = { ...objectOr(earlier.tokens), ...objectOr(entry.tokens) };
      merged.tokens.today = tokenCount(earlier.tokens?.today) + tokenCount(entry.tokens?.today);
    }
    for (const dailyKey of ['dailyTokens', 'daily_tokens']) {
      if (isPlainObject(earlier[dailyKey]) || isPlainObject(entry[dailyKey])) merged[dailyKey] = sumByKey(earlier[dailyKey], entry[dailyKey]);
    }
    folded[key] = merged;
  }
  return folded;
}

const instanceProviderId = (instance) => textAt(instance, ['providerID', 'provider_id', 'provider']);

function instanceHasEvidence(instance) {
  if ((optionalNumber(instance?.balances?.remainingUsd) ?? 0) > 0) return true;
  const limits = instance?.limits;
  // Stale limits say nothing of use now; the connector's last limits, carried while it is away, do.
  if (!isPlainObject(limits) || (limits.stale === true && limits.carried !== true)) return false;
  const quotas = Array.isArray(limits.quotas) ? limits.quotas : [];
  if (quotas.some((quota) => (optionalNumber(firstPresent(quota, ['usedPercent', 'used_percent'])) ?? 0) > 0)) return true;
  const weekly = optionalNumber(firstPresent(limits, ['weeklyUsedPercent', 'weekly_used_percent'])) ?? 0;
  const short = optionalNumber(firstPresent(limits, ['shortUsedPercent', 'short_used_percent'])) ?? 0;
  return weekly > 0 || short > 0;
}

// A test per provider id: shown when neither it nor its folded id is hidden and, when the policy
// asks for evidence, it is not disabled and shows real use (instance quotas or balance, running
// processes, or tokens this day, week or month).
export function providerVisibleUnderPolicy(snapshot, policy) {
  const providers = objectOr(snapshot?.providers);
  const counts = countsByProvider(snapshot);
  const instances = Array.isArray(snapshot?.providerInstances) ? snapshot.providerInstances : [];
  const isHidden = (id) => policy?.isHidden?.(id) === true;
  const passes = (id) => {
    if (isHidden(id) || isHidden(foldedId(id))) return false;
    return !policy?.requiresEvidence || statusOf(providers[id]).toLowerCase() !== 'disabled';
  };
  const ownUse = (id) => {
    if (!passes(id)) return false;
    if (tokenCount(counts[id]) > 0) return true;
    const tokens = objectOr(providers[id]?.tokens);
    return tokenCount(tokens.today) > 0 || tokenCount(tokens.week) > 0 || tokenCount(tokens.month) > 0;
  };
  return (id) => {
    if (!passes(id)) return false;
    if (!policy?.requiresEvidence) return true;
    const group = id === 'gemini' ? ['gemini', 'antigravity'] : [id];
    if (instances.some((instance) => group.includes(instanceProviderId(instance)) && instanceHasEvidence(instance))) return true;
    return group.some((member) => ownUse(member));
  };
}

// ---- Models ----

// A family name for a model label.
export function modelFamily(label) {
  const text = String(label ?? '').trim();
  const lower = text.toLowerCase();
  if (lower.includes('fable')) return 'Fable';
  if (lower.includes('spark')) return 'Spark';
  if (lower.includes('claude+gpt') || lower.includes('claude and gpt')) return 'Claude+GPT';
  if (lower.includes('gemini') && lower.includes('pro')) return 'Gemini Pro';
  if (lower.includes('gemini') && lower.includes('flash')) return 'Gemini Flash';
  if (lower.includes('gemini')) return 'Gemini';
  if (lower.includes('opus')) return 'Opus';
  if (lower.includes('sonnet')) return 'Sonnet';
  if (lower.includes('haiku')) return 'Haiku';
  return text || 'Model';
}

// A readable title for a model id: claude-opus-4-5 reads "Opus 4 5", gpt-5-codex "GPT 5 Codex".
export function modelTitle(id) {
  const words = String(id ?? '')
    .replace(/^(claude[-_]|openai[-_]|models\/)/i, '')
    .split(/[-_]+/)
    .flatMap((part) => part.split(/\s+/))
    .filter(Boolean);
  return words
    .map((word) => {
      const lower = word.toLowerCase();
      if (lower === 'gpt') return 'GPT';
      if (lower === 'api') return 'API';
      if (/^\d/.test(word)) return word;
      return word[0].toUpperCase() + word.slice(1);
    })
    .join(' ');
}

// A provider's current model id (`currentModel` or `current_model`), or the empty text.
export function currentModelIdOf(entry) {
  const current = firstPresent(objectOr(entry), ['currentModel', 'current_model']);
  if (typeof current === 'string') return current.trim();
  return textAt(current, ['id', 'modelID', 'model_id']);
}

// The real model ids of a provider entry: its `models` keys and its current model.
export function providerModelIds(entry) {
  const ids = [...Object.keys(objectOr(entry?.models)), currentModelIdOf(entry)];
  const distinct = new Set();
  for (const id of ids) {
    const text = String(id ?? '').trim();
    if (text && text.toLowerCase() !== 'unknown') distinct.add(text);
  }
  return [...distinct];
}

// Deletes the models seen first until the map is within its bound; true when it deleted.
function pruneFirstSeen(map) {
  const ids = Object.keys(map);
  if (ids.length <= STORE_LIMITS.modelsFirstSeen) return false;
  ids.sort((a, b) => map[a] - map[b]);
  for (const id of ids.slice(0, ids.length - STORE_LIMITS.modelsFirstSeen)) delete map[id];
  return true;
}

function readFirstSeen(storage) {
  try {
    const parsed = JSON.parse(storage.getItem(MODELS_FIRST_SEEN_KEY));
    if (!isPlainObject(parsed)) return {};
    const map = {};
    for (const [id, seconds] of Object.entries(parsed)) {
      if (id.trim() && id.trim().toLowerCase() !== 'unknown' && typeof seconds === 'number' && Number.isFinite(seconds)) map[id] = seconds;
    }
    pruneFirstSeen(map);
    return map;
  } catch {
    return {};
  }
}

// Records the snapshot's models not seen before. Returns the models to announce (only once the
// map was seeded by an earlier run), in snapshot order.
// A snapshot that names no model at all (none yet, or a process scan) seeds nothing, so the first
// models seen later are recorded silently rather than announced.
export function recordNewModels(snapshot, storage, now = Date.now()) {
  const entries = Object.entries(objectOr(snapshot?.providers)).map(([providerID, entry]) => [providerID, providerModelIds(entry)]);
  if (!entries.some(([, ids]) => ids.length > 0)) return [];
  const firstSeen = readFirstSeen(storage);
  const seeded = storage.getItem(MODELS_SEEDED_KEY) === '1';
  const collected = [];
  let changed = false;
  for (const [providerID, ids] of entries) {
    for (const modelID of ids) {
      if (Object.hasOwn(firstSeen, modelID)) continue;
      firstSeen[modelID] = Math.floor(now / 1_000);
      changed = true;
      if (seeded) collected.push({ modelID, providerID });
    }
  }
  if (changed) {
    pruneFirstSeen(firstSeen);
    storage.setItem(MODELS_FIRST_SEEN_KEY, JSON.stringify(firstSeen));
  }
  if (!seeded) storage.setItem(MODELS_SEEDED_KEY, '1');
  return collected;
}

// The provider's own web page for usage settings, where it has one.
export function providerUsagePageUrl(id) {
  if (id === 'claude') return 'https://claude.ai/settings/usage';
  if (id === 'codex') return 'https://chatgpt.com/codex/settings/usage';
  return null;
}
