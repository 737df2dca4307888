// The long-lived usage record the page keeps in local storage, because the connector's counters
// may reset, drop or stop at any time: the daily history per provider with its baselines, the
// hourly usage of the last 30 days, the per-project daily usage of the last 365 days, the days
// each project was active, and the page session's quota tracker. Storage and clock are passed in.
// Every store is bounded (STORE_LIMITS): past its bound the oldest entries go, and a day that
// holds its most providers or projects takes no new one.
import { hasCapability, lastActiveOf, projectEntries, projectPathKey } from './aggregation.js';
import { dropEarliest, dropFirst, STORE_LIMITS } from './bounds.js';
import { firstPresent, isPlainObject, numberAt, objectAt, objectOr, optionalNumber, textAt, tokenCount } from './numbers.js';
import { dayKeyBefore, isDayKey, localDayKey, localHourKey } from '../spine/time.js';

export const DAILY_HISTORY_KEY = 'norvel.dailyUsageHistory.v2';
export const DAILY_HISTORY_V1_KEY = 'norvel.dailyUsageHistory.v1';
export const LEGACY_DAILY_HISTORY_KEY = 'norVel.dailyUsage.v2';
export const HOURLY_USAGE_KEY = 'norvel.hourlyUsage.v1';
export const PROJECT_DAILY_KEY = 'norvel.projectDaily.v1';
export const PROJECT_DAYS_KEY = 'norvel.pins.projectDays';

export const HOURLY_RETENTION_DAYS = 30;
export const PROJECT_DAILY_RETENTION_DAYS = 365;
export const PROJECT_DAYS_RETENTION_DAYS = 200;
const RESET_FROM_PERCENT = 30;
const RESET_TO_PERCENT = 10;
export const PIN_LIVE_PASS_SPACING_MS = 60_000;

function readJson(storage, key) {
  try {
    const text = storage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

// ---- Format A: daily history ----

function dailyEntry(value) {
  if (typeof value === 'number' || typeof value === 'string') {
    const tokens = tokenCount(value);
    return tokens > 0 ? { tokens } : null;
  }
  if (!isPlainObject(value)) return null;
  const tokens = tokenCount(firstPresent(value, ['tokens', 'totalTokens', 'total_tokens', 'value']));
  const cost = numberAt(value, ['estUSD', 'estimatedCostUSD', 'estimated_cost_usd', 'usd']);
  if (tokens === 0 && !(cost > 0)) return null;
  return cost > 0 ? { tokens, estUSD: cost } : { tokens };
}

// The valid day keys of `object`, the latest `count` of them.
const latestDays = (object, count) => Object.keys(objectOr(object)).filter(isDayKey).sort().slice(-count);

function normalizeDays(days) {
  const source = objectOr(days);
  const result = {};
  for (const day of latestDays(source, STORE_LIMITS.dailyDays)) {
    const providers = source[day];
    if (!isPlainObject(providers)) continue;
    const entries = {};
    let count = 0;
    for (const [provider, value] of Object.entries(providers)) {
      const entry = dailyEntry(value);
      if (!entry || count >= STORE_LIMITS.providersPerDay) continue;
      entries[provider] = entry;
      count += 1;
    }
    if (count > 0) result[day] = entries;
  }
  return result;
}

// Deletes the baselines seen longest ago until at most `count` are left.
function pruneBaselines(baselines, count) {
  const providers = Object.keys(baselines);
  if (providers.length <= count) return false;
  providers.sort((a, b) => (baselines[a].dayKey < baselines[b].dayKey ? -1 : baselines[a].dayKey > baselines[b].dayKey ? 1 : 0));
  for (const provider of providers.slice(0, providers.length - count)) delete baselines[provider];
  return true;
}

function normalizeBaselines(baselines) {
  const result = {};
  for (const [provider, value] of Object.entries(objectOr(baselines))) {
    const absoluteTokens = tokenCount(value?.absoluteTokens);
    if (isDayKey(value?.dayKey) && absoluteTokens > 0) result[provider] = { dayKey: value.dayKey, absoluteTokens };
  }
  pruneBaselines(result, STORE_LIMITS.baselines);
  return result;
}

// {days, baselines} from a stored value with or without the {days, baselines} wrapper.
export function normalizeDailyHistory(raw) {
  if (!isPlainObject(raw)) return { days: {}, baselines: {} };
  const wrapped = isPlainObject(raw.days) || isPlainObject(raw.baselines);
  return wrapped ? { days: normalizeDays(raw.days), baselines: normalizeBaselines(raw.baselines) } : { days: normalizeDays(raw), baselines: {} };
}

const isEmptyHistory = (history) => Object.keys(history.days).length === 0 && Object.keys(history.baselines).length === 0;

export function saveDailyUsageHistory(storage, days, baselines) {
  storage.setItem(DAILY_HISTORY_KEY, JSON.stringify(normalizeDailyHistory({ days, baselines })));
  storage.removeItem(LEGACY_DAILY_HISTORY_KEY);
}

// The daily history: the current key, else the older v1 key, else the legacy key (moved to the
// current key when found there); an empty history when none holds anything.
export function loadDailyUsageHistory(storage) {
  const current = normalizeDailyHistory(readJson(storage, DAILY_HISTORY_KEY));
  if (!isEmptyHistory(current)) return current;
  for (const key of [DAILY_HISTORY_V1_KEY, LEGACY_DAILY_HISTORY_KEY]) {
    const older = normalizeDailyHistory(readJson(storage, key));
    if (isEmptyHistory(older)) continue;
    saveDailyUsageHistory(storage, older.days, older.baselines);
    return older;
  }
  return { days: {}, baselines: {} };
}

// ---- Format B: hourly usage ----

function hourKeyOf(key) {
  const match = /^(\d{1,2})/.exec(String(key));
  if (!match) return null;
  const hour = Number(match[1]);
  return hour <= 23 ? String(hour).padStart(2, '0') : null;
}

// Whether `slot` (provider -> value) may take `provider`: it has it, or has room for one more.
const hasRoom = (slot, provider, limit) => Object.hasOwn(slot, provider) || Object.keys(slot).length < limit;

export function normalizeHourlyUsage(raw) {
  const value = objectOr(raw);
  const days = {};
  const storedDays = objectOr(value.days);
  for (const day of latestDays(storedDays, STORE_LIMITS.hourlyDays)) {
    const byHour = {};
    for (const [key, providers] of Object.entries(objectOr(storedDays[day]))) {
      const hour = hourKeyOf(key);
      if (hour === null) continue;
      for (const [provider, count] of Object.entries(objectOr(providers))) {
        const tokens = tokenCount(count);
        if (tokens <= 0 || !hasRoom(byHour[hour] ?? {}, provider, STORE_LIMITS.providersPerDay)) continue;
        (byHour[hour] ??= {})[provider] = Math.max(byHour[hour][provider] ?? 0, tokens);
      }
    }
    if (Object.keys(byHour).length > 0) days[day] = byHour;
  }
  const lastTodayByProvider = {};
  for (const [provider, count] of Object.entries(objectOr(value.lastTodayByProvider))) {
    const tokens = tokenCount(count);
    if (tokens > 0 && Object.keys(lastTodayByProvider).length < STORE_LIMITS.lastTodayCounters) lastTodayByProvider[provider] = tokens;
  }
  return { days, lastTodayByProvider, lastDayKey: isDayKey(value.lastDayKey) ? value.lastDayKey : '' };
}

export const loadHourlyUsage = (storage) => normalizeHourlyUsage(readJson(storage, HOURLY_USAGE_KEY));
export const saveHourlyUsage = (storage, hourly) => storage.setItem(HOURLY_USAGE_KEY, JSON.stringify(normalizeHourlyUsage(hourly)));

// ---- Format C: project daily usage ----

function projectEntry(value) {
  if (!isPlainObject(value)) return null;
  const providers = {};
  for (const [provider, item] of Object.entries(objectOr(value.providers))) {
    const tokens = tokenCount(firstPresent(item, ['tokens', 'totalTokens', 'total_tokens']));
    if (tokens === 0) continue;
    const entry = { tokens };
    const cost = numberAt(item, ['estCostUSD', 'est_cost_usd', 'estimatedCostUSD', 'estimated_cost_usd']);
    if (cost !== null && cost > 0) entry.estCostUSD = cost;
    const model = textAt(item, ['topModel', 'top_model']);
    if (model) entry.topModel = model;
    providers[provider] = entry;
  }
  let total = tokenCount(firstPresent(value, ['total', 'totalTokens', 'total_tokens']));
  if (total === 0) total = Object.values(providers).reduce((sum, entry) => sum + entry.tokens, 0);
  if (total === 0 && Object.keys(providers).length === 0) return null;
  return { total, providers };
}

export function normalizeProjectDaily(raw) {
  const value = objectOr(raw);
  const source = isPlainObject(value.days) ? value.days : value;
  const days = {};
  for (const day of latestDays(source, STORE_LIMITS.projectDailyDays)) {
    const entries = {};
    let count = 0;
    for (const [project, item] of Object.entries(objectOr(source[day]))) {
      const entry = projectEntry(item);
      if (!entry || count >= STORE_LIMITS.projectsPerDay) continue;
      entries[project] = entry;
      count += 1;
    }
    if (count > 0) days[day] = entries;
  }
  return { days };
}

export const loadProjectDaily = (storage) => normalizeProjectDaily(readJson(storage, PROJECT_DAILY_KEY));
export const saveProjectDaily = (storage, projectDaily) => storage.setItem(PROJECT_DAILY_KEY, JSON.stringify(normalizeProjectDaily(projectDaily)));

// ---- Format D: project active days ----

// Bounds the project active days in place: each project's latest days, and the projects active
// most lately.
function pruneProjectDays(result) {
  let changed = false;
  for (const [project, set] of Object.entries(result)) {
    if (set.size <= STORE_LIMITS.projectDaysPerProject) continue;
    result[project] = new Set([...set].sort().slice(-STORE_LIMITS.projectDaysPerProject));
    changed = true;
  }
  const projects = Object.keys(result);
  if (projects.length > STORE_LIMITS.projectDaysProjects) {
    const lastDay = (project) => [...result[project]].sort().at(-1);
    projects.sort((a, b) => (lastDay(a) < lastDay(b) ? -1 : lastDay(a) > lastDay(b) ? 1 : 0));
    for (const project of projects.slice(0, projects.length - STORE_LIMITS.projectDaysProjects)) delete result[project];
    changed = true;
  }
  return changed;
}

// Project key -> Set of day keys; invalid dates and empty projects dropped.
export function normalizeProjectDays(raw) {
  const result = {};
  for (const [project, days] of Object.entries(objectOr(raw))) {
    const list = days instanceof Set ? [...days] : Array.isArray(days) ? days : [];
    const valid = new Set(list.filter(isDayKey));
    if (valid.size > 0) result[project] = valid;
  }
  pruneProjectDays(result);
  return result;
}

export const loadProjectDays = (storage) => normalizeProjectDays(readJson(storage, PROJECT_DAYS_KEY));

export function saveProjectDays(storage, projectDays) {
  const stored = {};
  for (const [project, days] of Object.entries(normalizeProjectDays(projectDays))) stored[project] = [...days].sort();
  storage.setItem(PROJECT_DAYS_KEY, JSON.stringify(stored));
}

// Every store, read at page start.
export function loadUsageHistoryStores(storage) {
  const daily = loadDailyUsageHistory(storage);
  return {
    history: daily.days,
    historyBaselines: daily.baselines,
    hourlyUsage: loadHourlyUsage(storage),
    projectDaily: loadProjectDaily(storage),
    projectDays: loadProjectDays(storage),
  };
}

// ---- The per-snapshot update ----

const jsonOf = (value) => JSON.stringify(value);

// The provider's absolute counter: all-time, else month, else week.
const absoluteCounter = (entry) => tokenCount(firstPresent(objectOr(entry.tokens), ['totalTokens', 'all', 'month', 'week']));

const todayCounter = (entry) => {
  const tokens = objectOr(entry.tokens);
  return tokenCount(firstPresent(tokens, ['today']) ?? firstPresent(entry, ['todayTokens', 'today_tokens']));
};

function updateHourly(state, snapshot, visibleIds, now) {
  // Updated in place: the page is single-threaded, and a failed save keeps the update in memory.
  const hourly = isPlainObject(state.hourlyUsage) ? state.hourlyUsage : normalizeHourlyUsage(null);
  hourly.days ??= {};
  hourly.lastTodayByProvider ??= {};
  let changed = false;
  const today = localDayKey(now);
  const hour = localHourKey(now);
  if (hourly.lastDayKey !== today) {
    hourly.lastDayKey = today;
    hourly.lastTodayByProvider = {};
    changed = true;
  }
  const addTo = (day, hourKey, provider, amount, merge) => {
    if (amount <= 0) return;
    if (!hasRoom(hourly.days[day]?.[hourKey] ?? {}, provider, STORE_LIMITS.providersPerDay)) return;
    const slot = ((hourly.days[day] ??= {})[hourKey] ??= {});
    const next = merge ? Math.max(slot[provider] ?? 0, amount) : (slot[provider] ?? 0) + amount;
    if (next !== slot[provider]) {
      slot[provider] = next;
      changed = true;
    }
  };
  const providers = objectOr(snapshot.providers);
  for (const id of visibleIds) {
    const entry = providers[id];
    if (!isPlainObject(entry)) continue;
    const counter = todayCounter(entry);
    const map = objectAt(entry, ['hourlyTokens', 'hourly_tokens', 'tokensByHour', 'tokens_by_hour']);
    if (map) {
      for (const [stamp, value] of Object.entries(map)) {
        const match = /^(\d{4}-\d{2}-\d{2})T(\d{2})/.exec(stamp);
        if (!match || Number(match[2]) > 23) continue;
        addTo(match[1], match[2], id, tokenCount(value), true);
      }
    } else {
      const stored = hourly.lastTodayByProvider[id];
      addTo(today, hour, id, stored === undefined ? 0 : Math.max(0, counter - stored), false);
    }
    if (hourly.lastTodayByProvider[id] === (counter > 0 ? counter : undefined)) continue;
    if (counter > 0 && !hasRoom(hourly.lastTodayByProvider, id, STORE_LIMITS.lastTodayCounters)) continue;
    if (counter > 0) hourly.lastTodayByProvider[id] = counter;
    else delete hourly.lastTodayByProvider[id];
    changed = true;
  }
  const oldest = dayKeyBefore(now, HOURLY_RETENTION_DAYS);
  const kept = new Set(latestDays(hourly.days, STORE_LIMITS.hourlyDays));
  for (const day of Object.keys(hourly.days)) {
    if (day >= oldest && kept.has(day)) continue;
    delete hourly.days[day];
    changed = true;
  }
  return changed ? hourly : null;
}

function updateProjectDaily(state, snapshot, now) {
  const source = firstPresent(objectOr(snapshot), ['projectsDailyCost', 'projects_daily_cost', 'projectDailyCost', 'project_daily_cost']);
  if (!isPlainObject(source) || Object.keys(source).length === 0) return null;
  const incoming = normalizeProjectDaily(source);
  const stored = normalizeProjectDaily(state.projectDaily);
  let changed = false;
  for (const [day, projects] of Object.entries(incoming.days)) {
    for (const [project, entry] of Object.entries(projects)) {
      const current = stored.days[day]?.[project];
      if (current && current.total > entry.total) continue;
      if (current && jsonOf(current) === jsonOf(entry)) continue;
      if (!hasRoom(stored.days[day] ?? {}, project, STORE_LIMITS.projectsPerDay)) continue;
      (stored.days[day] ??= {})[project] = entry;
      changed = true;
    }
  }
  const oldest = dayKeyBefore(now, PROJECT_DAILY_RETENTION_DAYS);
  const kept = new Set(latestDays(stored.days, STORE_LIMITS.projectDailyDays));
  for (const day of Object.keys(stored.days)) {
    if (day < oldest || !kept.has(day)) {
      delete stored.days[day];
      changed = true;
    }
  }
  return changed ? stored : null;
}

const projectKeyOf = (text) => (/[\\/]/.test(text) ? projectPathKey(text) : text.trim());

function updateProjectDays(state, snapshot, now) {
  const days = normalizeProjectDays(state.pins?.projectDays);
  const before = jsonOf(Object.fromEntries(Object.entries(days).map(([project, set]) => [project, [...set].sort()])));
  for (const entry of Object.values(objectOr(snapshot.providers))) {
    for (const [mapKey, project] of projectEntries(entry?.projects)) {
      if (tokenCount(firstPresent(project, ['tokens', 'totalTokens', 'total_tokens'])) === 0) continue;
      const day = String(lastActiveOf(project) ?? '').slice(0, 10);
      const path = textAt(project, ['path', 'id', 'cwd', 'name']) || mapKey || '';
      if (!isDayKey(day) || !path.trim()) continue;
      (days[projectKeyOf(path)] ??= new Set()).add(day);
    }
  }
  const oldest = dayKeyBefore(now, PROJECT_DAYS_RETENTION_DAYS);
  for (const [project, set] of Object.entries(days)) {
    for (const day of set) if (day < oldest) set.delete(day);
    if (set.size === 0) delete days[project];
  }
  pruneProjectDays(days);
  const after = jsonOf(Object.fromEntries(Object.entries(days).map(([project, set]) => [project, [...set].sort()])));
  return after === before ? null : days;
}

// Today's estimated cost per provider from the connector's "today" insights, when it has them.
export function todayCostsByProvider(snapshot) {
  const costs = {};
  if (!hasCapability(snapshot, 'insights.periods')) return costs;
  const today = snapshot?.insightsByPeriod?.today;
  if (!isPlainObject(today) || (today.status !== undefined && today.status !== 'ok')) return costs;
  const insights = isPlainObject(today.insights) ? today.insights : today;
  for (const item of Array.isArray(insights.providers) ? insights.providers : []) {
    const provider = textAt(item, ['kind', 'provider', 'providerId', 'provider_id', 'id']);
    const cost = numberAt(item, ['estimatedCostUSD', 'estimated_cost_usd', 'costUSD', 'cost_usd']);
    if (provider && cost !== null && cost > 0) costs[provider] = Math.max(costs[provider] ?? 0, cost);
  }
  return costs;
}

const isShortWindow = (text) => ['5h', 'five', 'short'].some((word) => text.includes(word));

// Follows every quota window of the snapshot: exhaustion of short windows (once per reset time,
// else once per clock hour) and resets (a window at 30 % or more falling to 10 % or less).
export function updateQuotaTracker(tracker, snapshot, now) {
  const today = localDayKey(now);
  if (tracker.dayKey !== today) {
    tracker.dayKey = today;
    tracker.exhaustionMarkers = [];
    tracker.exhaustionCount = 0;
  }
  const windows = [];
  for (const [provider, entry] of Object.entries(objectOr(snapshot?.providers))) {
    const limits = objectOr(entry?.limits);
    const short = numberAt(limits, ['shortUsedPercent', 'short_used_percent']);
    if (short !== null) windows.push({ key: `${provider}.short`, used: short, resetAt: firstPresent(limits, ['shortResetAt', 'short_reset_at']), short: true });
    const weekly = numberAt(limits, ['weeklyUsedPercent', 'weekly_used_percent']);
    if (weekly !== null) windows.push({ key: `${provider}.weekly`, used: weekly, resetAt: firstPresent(limits, ['weeklyResetAt', 'weekly_reset_at']), short: false });
    (Array.isArray(limits.quotas) ? limits.quotas : []).forEach((quota, position) => {
      const used = numberAt(quota, ['usedPercent', 'used_percent']);
      if (used === null) return;
      const name = textAt(quota, ['id']) || textAt(quota, ['window']) || textAt(quota, ['label']) || `q${position}`;
      const text = `${String(quota.window ?? '')} ${String(quota.id ?? '')}`.toLowerCase();
      windows.push({ key: `${provider}.${name}`, used, resetAt: firstPresent(quota, ['resetAt', 'reset_at']), short: isShortWindow(text) });
    });
  }
  const seenNow = new Set(windows.map((window) => window.key));
  for (const window of windows) {
    if (window.short && window.used >= 100) {
      const stamp = window.resetAt ?? Math.floor(now.getTime() / 3_600_000);
      const marker = `${window.key}.${stamp}`;
      if (!tracker.exhaustionMarkers.includes(marker)) {
        tracker.exhaustionMarkers.push(marker);
        tracker.exhaustionCount += 1;
      }
    }
    const seen = tracker.windows[window.key];
    if (!seen) {
      tracker.windows[window.key] = { lastUsedPercent: window.used, peakUsedPercent: window.used };
      continue;
    }
    if (seen.lastUsedPercent >= RESET_FROM_PERCENT && window.used <= RESET_TO_PERCENT) {
      tracker.pendingResetEvents.push({ windowKey: window.key, peakUsedPercent: seen.peakUsedPercent, observedAt: now.toISOString() });
      seen.peakUsedPercent = window.used;
    } else {
      seen.peakUsedPercent = Math.max(seen.peakUsedPercent, window.used);
    }
    seen.lastUsedPercent = window.used;
  }
  // Windows this snapshot did not show go first, the ones followed longest first.
  dropEarliest(tracker.windows, STORE_LIMITS.trackerWindows, (key) => seenNow.has(key));
  dropFirst(tracker.pendingResetEvents, STORE_LIMITS.pendingResetEvents);
  dropFirst(tracker.exhaustionMarkers, STORE_LIMITS.exhaustionMarkers);
  return tracker;
}

// The day's entry of the provider, made when the day has room for it; null when it has none.
function dayEntry(days, day, provider) {
  if (!hasRoom(days[day] ?? {}, provider, STORE_LIMITS.providersPerDay)) return null;
  return ((days[day] ??= {})[provider] ??= { tokens: 0 });
}

function mergeMax(days, day, provider, value) {
  const count = tokenCount(value);
  if (count <= 0) return false;
  const entry = dayEntry(days, day, provider);
  if (!entry) return false;
  if (count <= entry.tokens) return false;
  entry.tokens = count;
  return true;
}

function addTokens(days, day, provider, value) {
  if (value <= 0) return false;
  const entry = dayEntry(days, day, provider);
  if (!entry) return false;
  entry.tokens += value;
  return true;
}

// The per-snapshot update of every store. `state` holds history, historyBaselines, hourlyUsage,
// projectDaily and pins {projectDays, quotaTracker, lastLivePassAt}; each store changes in place
// and is written through when it changed. `visibleIds` are the visible provider ids;
// `runPinPass` runs the pin evaluation and sync when a live pass is due.
export function recordUsageHistory(state, snapshot, { storage, now = new Date(), visibleIds = [], runPinPass = () => {} }) {
  if (!isPlainObject(snapshot?.providers)) return;
  updateQuotaTracker(state.pins.quotaTracker, snapshot, now);

  const hourly = updateHourly(state, snapshot, visibleIds, now);
  if (hourly) {
    state.hourlyUsage = hourly;
    saveHourlyUsage(storage, hourly);
  }
  const projectDaily = updateProjectDaily(state, snapshot, now);
  if (projectDaily) {
    state.projectDaily = projectDaily;
    saveProjectDaily(storage, projectDaily);
  }
  const projectDays = updateProjectDays(state, snapshot, now);
  if (projectDays) {
    state.pins.projectDays = projectDays;
    saveProjectDays(storage, projectDays);
  }

  const costs = todayCostsByProvider(snapshot);
  const today = localDayKey(now);
  const days = state.history;
  const baselines = state.historyBaselines;
  let changed = false;
  const setBaseline = (provider, absoluteTokens) => {
    const current = baselines[provider];
    if (absoluteTokens <= 0 || (current?.dayKey === today && current.absoluteTokens === absoluteTokens)) return;
    baselines[provider] = { dayKey: today, absoluteTokens };
    changed = true;
  };
  for (const provider of visibleIds) {
    const entry = snapshot.providers[provider];
    if (!isPlainObject(entry)) continue;
    const daily = objectOr(firstPresent(entry, ['dailyTokens', 'daily_tokens']));
    const dailyPairs = Object.entries(daily).filter(([day]) => isDayKey(day));
    for (const [day, value] of dailyPairs) changed = mergeMax(days, day, provider, value) || changed;
    const todayTokens = tokenCount(objectOr(entry.tokens).today);
    const absolute = absoluteCounter(entry);
    if (todayTokens > 0) {
      changed = mergeMax(days, today, provider, todayTokens) || changed;
      setBaseline(provider, absolute || todayTokens);
      continue;
    }
    if (dailyPairs.length === 0 && absolute > 0) {
      const old = baselines[provider];
      setBaseline(provider, absolute);
      if (old?.dayKey === today && absolute >= old.absoluteTokens) changed = addTokens(days, today, provider, absolute - old.absoluteTokens) || changed;
    }
  }
  for (const [provider, cost] of Object.entries(costs)) {
    const entry = dayEntry(days, today, provider);
    if (entry && cost > (optionalNumber(entry.estUSD) ?? 0)) {
      entry.estUSD = cost;
      changed = true;
    }
  }
  if (changed) {
    // The oldest days and the baselines seen longest ago go first (in memory as in storage).
    const kept = new Set(latestDays(days, STORE_LIMITS.dailyDays));
    for (const day of Object.keys(days)) if (!kept.has(day)) delete days[day];
    pruneBaselines(baselines, STORE_LIMITS.baselines);
    saveDailyUsageHistory(storage, days, baselines);
  }

  const pins = state.pins;
  const due = pins.quotaTracker.pendingResetEvents.length > 0 || pins.lastLivePassAt === 0 || now.getTime() - pins.lastLivePassAt >= PIN_LIVE_PASS_SPACING_MS;
  if (due) {
    pins.lastLivePassAt = now.getTime();
    runPinPass();
  }
}

// One row per local day for the `count` days ending today, oldest first.
export function dailyUsageRows(history, descriptors, count = 30, now = new Date()) {
  const keys = (Array.isArray(descriptors) ? descriptors : []).map((descriptor) => descriptor.key);
  const rows = [];
  for (let back = count - 1; back >= 0; back--) {
    const date = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
    const key = localDayKey(date);
    const day = objectOr(history?.[key]);
    const byProvider = {};
    const providerUSD = {};
    let total = 0;
    let totalEstUSD = null;
    for (const provider of keys) {
      const tokens = tokenCount(day[provider]?.tokens);
      byProvider[provider] = tokens;
      total += tokens;
      const cost = optionalNumber(day[provider]?.estUSD);
      if (cost !== null && cost > 0) {
        providerUSD[provider] = cost;
        totalEstUSD = (totalEstUSD ?? 0) + cost;
      }
    }
    rows.push({ key, date, total, byProvider, providerUSD, totalEstUSD });
  }
  return rows;
}
