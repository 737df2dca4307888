// The community trends: the document the maker's site publishes, read tolerantly into one payload,
// the merged share lists and ranked entries the screen shows, the "as of" caption in Korea time,
// and the fetch that refreshes the cached payload at most every five minutes. Pure: the request,
// the clock and the storage come in as arguments.
import { providerDisplayName } from '../usage/catalogue.js';
import { isPlainObject, objectAt, optionalNumber, textAt } from '../usage/numbers.js';

export const TRENDS_CACHE_KEY = 'norvel.trends.payload.v1';
export const TRENDS_REFRESH_MS = 300_000;
export const TRENDS_TIMEOUT_MS = 15_000;

const numberOf = (object, keys) => {
  for (const key of keys) {
    const value = optionalNumber(object?.[key]);
    if (value !== null) return value;
  }
  return null;
};
const listOf = (object, keys) => {
  for (const key of keys) if (object?.[key] !== undefined && object?.[key] !== null) return Array.isArray(object[key]) ? object[key].filter(isPlainObject) : [];
  return [];
};
const textOf = (object, keys) => textAt(object, keys);

// The normalised payload of a trends document; anything malformed reads as null or empty.
export function normalizeTrends(document) {
  const doc = isPlainObject(document) ? document : {};
  // A payload normalised before (the stored cache) reads back as itself.
  const totals = objectAt(doc, ['totals']) ?? doc;
  const cache = objectAt(doc, ['cacheEfficiency', 'cache_efficiency']) ?? { hitPercent: doc.cacheHitPercent };
  const max = objectAt(doc, ['singleUserMax', 'single_user_max']);
  const topUser = objectAt(doc, ['topUser']);
  const day = objectAt(max, ['day']) ?? (topUser ? { tokens: topUser.tokens, primaryModel: topUser.primaryModel, primaryProvider: topUser.primaryProvider } : null);
  const distribution = objectAt(doc, ['userTokenDistribution', 'user_token_distribution']) ?? doc;
  const isPublic = [doc.isPublic, doc.is_public].find((value) => typeof value === 'boolean');
  const payload = {
    asOf: textOf(doc, ['asOf', 'as_of']) || null,
    allTimeTokens: numberOf(totals, ['allTimeTokens', 'all_time_tokens']),
    cacheHitPercent: numberOf(cache, ['hitPercent', 'hit_percent']),
    topUser: day
      ? { tokens: numberOf(day, ['tokens']), primaryModel: textOf(day, ['primaryModel', 'primary_model']), primaryProvider: textOf(day, ['primaryProvider', 'primary_provider']) }
      : null,
    providersByUsers: listOf(doc, ['providersByUsers', 'providers_by_users']).map((entry) => ({ name: textOf(entry, ['name']), users: numberOf(entry, ['users']), percent: numberOf(entry, ['percent']) })),
    providersByTokens: listOf(doc, ['providersByTokens', 'providers_by_tokens']).map((entry) => ({ name: textOf(entry, ['name']), tokens: numberOf(entry, ['tokens']), percent: numberOf(entry, ['percent']) })),
    modelsTop: listOf(doc, ['modelsTop', 'models_top']).map((entry) => ({ name: textOf(entry, ['name']), provider: textOf(entry, ['provider']), tokens: numberOf(entry, ['tokens']) })),
    mascotsTop: listOf(doc, ['mascotsTop', 'mascots_top']).map((entry) => ({ name: textOf(entry, ['name']), events: numberOf(entry, ['events']) })),
    weekdayShare: listOf(doc, ['weekdayShare', 'weekday_share']).map((entry) => ({ day: numberOf(entry, ['day']), share: numberOf(entry, ['share']) ?? 0 })),
    top10TokenShare: numberOf(distribution, ['top10TokenShare', 'top10_token_share']),
  };
  if (typeof doc.mode === 'string') payload.mode = doc.mode;
  if (isPublic !== undefined) payload.isPublic = isPublic;
  return payload;
}

export const isPublicTrends = (payload) => isPlainObject(payload) && payload.mode !== 'preview' && payload.isPublic !== false;

const clampShare = (value) => Math.min(100, Math.max(0, value));

// Entries merged by name (trimmed, any case), with their values summed and their percents either
// recomputed from the values (when every entry has one) or summed as given; largest first.
export function mergeShares(list, valueKey) {
  const merged = new Map();
  for (const entry of Array.isArray(list) ? list : []) {
    const key = String(entry?.name ?? '').trim().toLowerCase();
    if (!key) continue;
    const row = merged.get(key) ?? { name: key, value: 0, valued: true, percentSum: 0, percented: false };
    const value = optionalNumber(entry[valueKey]);
    if (value === null) row.valued = false;
    else row.value += Math.max(0, value);
    const percent = optionalNumber(entry.percent);
    if (percent !== null) {
      row.percentSum += clampShare(percent);
      row.percented = true;
    }
    merged.set(key, row);
  }
  const rows = [...merged.values()];
  const total = rows.reduce((sum, row) => sum + row.value, 0);
  const fromValues = rows.length > 0 && rows.every((row) => row.valued) && total > 0;
  return rows
    .map((row) => ({ name: row.name, value: row.value, percent: fromValues ? (row.value / total) * 100 : row.percented ? row.percentSum : null }))
    .sort((a, b) => (b.percent ?? -1) - (a.percent ?? -1) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

// "Claude Code" for claude, the display name otherwise, "—" for nothing.
export function agentLabel(name, displayName = providerDisplayName) {
  const key = String(name ?? '').trim();
  if (!key) return '—';
  if (key.toLowerCase() === 'claude') return 'Claude Code';
  return displayName(key.toLowerCase()) || '—';
}

// The first five entries with each one's share of their summed `valueKey`; null shares when the
// sum is 0.
export function rankedTopFive(list, valueKey) {
  const top = (Array.isArray(list) ? list : []).slice(0, 5);
  const sum = top.reduce((total, entry) => total + Math.max(0, optionalNumber(entry[valueKey]) ?? 0), 0);
  return top.map((entry) => ({ ...entry, percent: sum > 0 ? (Math.max(0, optionalNumber(entry[valueKey]) ?? 0) / sum) * 100 : null }));
}

// A rank row's bar: its percent against the card's largest, 0 when nothing is larger than 0.
export function relativeBar(percent, largest) {
  return largest > 0 && percent !== null ? Math.min(100, Math.max(0, (percent / largest) * 100)) : 0;
}

// Weekday bars: heights in pixels (at least 6) and the day index, or null for an unknown day.
export function weekdayBars(weekdayShare) {
  const entries = Array.isArray(weekdayShare) ? weekdayShare : [];
  const largest = Math.max(0, ...entries.map((entry) => optionalNumber(entry.share) ?? 0));
  return entries.map((entry) => {
    const share = optionalNumber(entry.share) ?? 0;
    const day = Number.isInteger(entry.day) && entry.day >= 0 && entry.day <= 6 ? entry.day : null;
    return { day, share, height: largest > 0 ? Math.max(6, (share / largest) * 104) : 6 };
  });
}

// The heaviest users' share as a percent: a fraction up to 1 is scaled, clamped to 0..100.
export function topTenPercent(value) {
  const number = optionalNumber(value);
  if (number === null) return null;
  return clampShare(number <= 1 ? number * 100 : number);
}

const SEOUL_OFFSET_MS = 9 * 3_600_000;
const HAS_OFFSET = /(?:z|[+-]\d{2}:?\d{2})$/i;
const pad = (n) => String(n).padStart(2, '0');

// The "as of" time in Korea's clock (UTC+9, no daylight time) as M/D HH:MM. A text without an
// offset is a Korea time; null when the text is no time.
export function seoulDateTime(asOf) {
  if (typeof asOf !== 'string' || asOf.trim() === '') return null;
  let text = asOf.trim().replace(' ', 'T');
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) text += 'T00:00:00';
  if (!HAS_OFFSET.test(text)) text += '+09:00';
  const time = Date.parse(text);
  if (!Number.isFinite(time)) return null;
  const seoul = new Date(time + SEOUL_OFFSET_MS);
  return `${seoul.getUTCMonth() + 1}/${seoul.getUTCDate()} ${pad(seoul.getUTCHours())}:${pad(seoul.getUTCMinutes())}`;
}

// Whether visiting the screen should fetch: none running and the last one over five minutes ago.
export const trendsStale = (trends, now) => !trends.loading && now - trends.fetchedAt > TRENDS_REFRESH_MS;

// Fetches the trends document into `trends` (the page state's record).
//   request(): the parsed document, or a thrown error ("HTTP <status>" for a refused status);
//   now(): the clock; storage: for the cache; changed(): re-renders when the screen shows.
export async function fetchTrends(trends, { force = false, request, now, storage, changed = () => {} }) {
  if (trends.loading) return false;
  if (!force && trends.payload && now() - trends.fetchedAt < TRENDS_REFRESH_MS) return false;
  trends.loading = true;
  changed();
  try {
    const payload = normalizeTrends(await request());
    trends.payload = payload;
    trends.error = '';
    try {
      storage.setItem(TRENDS_CACHE_KEY, JSON.stringify(payload));
    } catch {
      // A full or locked storage keeps the payload for this session only.
    }
  } catch (error) {
    trends.error = String(error?.message ?? error);
  } finally {
    trends.loading = false;
    trends.fetchedAt = now();
    changed();
  }
  return true;
}
