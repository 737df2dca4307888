// The progress figures the pin conditions are tested against, and the conditions themselves.
// Pure: the stores, the snapshot, the visible providers, the account facts and the clock are
// passed in.
import { projectTotals } from '../usage/aggregation.js';
import { firstPresent, isPlainObject, numberAt, objectOr, optionalNumber, tokenCount } from '../usage/numbers.js';
import { epochMs, isDayKey, localDayKey, localHourKey, localWeekKey } from '../spine/time.js';

const DAY_MS = 86_400_000;
const HOUR_MS = 3_600_000;
// A day below this total never counts for the final-hour rule.
export const FINAL_HOUR_MINIMUM_TOKENS = 1_000_000;

const ABSOLUTE_KEYS = ['totalTokens', 'all', 'month', 'week', 'today'];

// Day keys are read at local noon, so a daylight-saving change never moves a day.
function dateOfKey(key) {
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day, 12);
}

const daysBetween = (a, b) => Math.round((dateOfKey(b) - dateOfKey(a)) / DAY_MS);

const dayAfter = (key) => {
  const date = dateOfKey(key);
  return localDayKey(new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1, 12));
};

function firstPositive(tokens) {
  for (const key of ABSOLUTE_KEYS) {
    const count = tokenCount(tokens[key]);
    if (count > 0) return count;
  }
  return 0;
}

// The longest run of consecutive calendar days among sorted day keys.
function longestRun(sortedKeys) {
  let best = 0;
  let run = 0;
  let previous = null;
  for (const key of sortedKeys) {
    run = previous !== null && daysBetween(previous, key) === 1 ? run + 1 : 1;
    best = Math.max(best, run);
    previous = key;
  }
  return best;
}

// A model entry's name from an object with the given keys, or the text itself.
function modelName(value, keys) {
  if (typeof value === 'string') return value.trim();
  const name = firstPresent(objectOr(value), keys);
  return typeof name === 'string' ? name.trim() : '';
}

const isFlagship = (name) =>
  name.includes('opus') ||
  name.includes('fable') ||
  (name.includes('gpt-5') && name.includes('pro')) ||
  (name.includes('codex') && name.includes('max')) ||
  (name.includes('gemini') && name.includes('ultra'));

const sortedDays = (days) => [...(days instanceof Set ? days : Array.isArray(days) ? days : [])].filter(isDayKey).sort();

// The largest number of projects active in one Monday-to-Sunday week.
function busiestProjectWeek(projectDays) {
  const weeks = new Map();
  for (const [project, days] of Object.entries(objectOr(projectDays))) {
    for (const day of sortedDays(days)) {
      const week = localWeekKey(dateOfKey(day));
      if (!weeks.has(week)) weeks.set(week, new Set());
      weeks.get(week).add(project);
    }
  }
  return Math.max(0, ...[...weeks.values()].map((projects) => projects.size));
}

function activeProviderCount(snapshot, visibleIds) {
  const activity = objectOr(snapshot?.activity);
  const listed = firstPresent(activity, ['activeProviderIDs', 'active_provider_ids']);
  if (Array.isArray(listed)) return new Set(listed).size;
  const counts = objectOr(firstPresent(activity, ['countsByProvider', 'counts_by_provider']));
  return visibleIds.filter((id) => tokenCount(counts[id]) > 0).length;
}

// The user's teams, as {isOwner, memberCount, weekTokens} records.
function teamFigures(teams) {
  const list = Array.isArray(teams) ? teams : [];
  return {
    teamCreated: list.some((team) => team?.isOwner === true),
    teamMembers: Math.max(0, ...list.map((team) => tokenCount(team?.memberCount))),
    teamWeekTokens: Math.max(0, ...list.map((team) => tokenCount(team?.weekTokens))),
  };
}

// One record of progress figures.
//   history: day -> provider -> {tokens}; hourlyUsage: {days: day -> hour -> provider -> tokens};
//   projectDays: project -> day keys; quotaTracker: the usage store's tracker; snapshot;
//   visibleIds: the visible provider ids; record(id): a provider's record (the snapshot entry
//   unless given); recapViews; teams: [{isOwner, memberCount, weekTokens}]; signedIn;
//   hubDeviceCount; now: the clock's Date.
export function pinStats({
  history = {},
  hourlyUsage = {},
  projectDays = {},
  quotaTracker = {},
  snapshot = null,
  visibleIds = [],
  record = (id) => snapshot?.providers?.[id] ?? null,
  recapViews = 0,
  teams = [],
  signedIn = false,
  hubDeviceCount = 0,
  now = new Date(),
} = {}) {
  const todayKey = localDayKey(now);
  const records = visibleIds.map((id) => [id, objectOr(record(id))]);

  const dayTotals = {};
  const dayProviders = {};
  for (const [day, providers] of Object.entries(objectOr(history))) {
    if (!isDayKey(day)) continue;
    let total = 0;
    const ids = new Set();
    for (const [provider, entry] of Object.entries(objectOr(providers))) {
      const tokens = tokenCount(isPlainObject(entry) ? entry.tokens : entry);
      if (tokens <= 0) continue;
      total += tokens;
      ids.add(provider);
    }
    dayTotals[day] = total;
    dayProviders[day] = ids;
  }
  for (const [id, entry] of records) {
    const today = tokenCount(objectOr(entry.tokens).today);
    if (today <= 0) continue;
    dayTotals[todayKey] = Math.max(dayTotals[todayKey] ?? 0, today);
    (dayProviders[todayKey] ??= new Set()).add(id);
  }
  const dayKeys = Object.keys(dayTotals).sort();

  const hourTotals = {};
  for (const [day, hours] of Object.entries(objectOr(hourlyUsage?.days))) {
    if (!isDayKey(day)) continue;
    const totals = {};
    for (const [hour, providers] of Object.entries(objectOr(hours))) {
      const sum = visibleIds.reduce((total, id) => total + tokenCount(objectOr(providers)[id]), 0);
      if (sum > 0) totals[hour] = sum;
    }
    if (Object.keys(totals).length > 0) hourTotals[day] = totals;
  }
  const hourDayKeys = Object.keys(hourTotals).sort();

  const absolute = records.map(([id, entry]) => [id, firstPositive(objectOr(entry.tokens))]);
  const sumOfDays = Object.values(dayTotals).reduce((sum, total) => sum + total, 0);
  const providersEver = new Set(absolute.filter(([, count]) => count > 0).map(([id]) => id));
  for (const ids of Object.values(dayProviders)) for (const id of ids) providersEver.add(id);

  let maxQuotaUsed = 0;
  const weekModels = new Set();
  const flagships = new Set();
  let maxSingleModelTokens = 0;
  let cacheRead = 0;
  let input = 0;
  for (const [, entry] of records) {
    const limits = objectOr(entry.limits);
    const quotas = Array.isArray(limits.quotas) ? limits.quotas : [];
    for (const used of [numberAt(limits, ['shortUsedPercent', 'short_used_percent']), numberAt(limits, ['weeklyUsedPercent', 'weekly_used_percent']), ...quotas.map((quota) => numberAt(quota, ['usedPercent', 'used_percent']))]) {
      if (used !== null) maxQuotaUsed = Math.max(maxQuotaUsed, used);
    }
    const current = firstPresent(entry, ['currentModel', 'current_model']);
    const currentName = modelName(current, ['id', 'displayName', 'display_name']);
    if (currentName) weekModels.add(currentName.toLowerCase());
    const flagshipName = modelName(current, ['id', 'modelID', 'model_id', 'displayName', 'display_name']).toLowerCase();
    if (flagshipName && isFlagship(flagshipName)) flagships.add(flagshipName);
    for (const [name, counts] of Object.entries(objectOr(entry.models))) {
      const model = objectOr(counts);
      if (tokenCount(model.week) > 0 || tokenCount(model.today) > 0) weekModels.add(name.toLowerCase());
      if (isFlagship(name.toLowerCase())) flagships.add(name.toLowerCase());
      for (const period of ['all', 'month', 'week', 'today']) maxSingleModelTokens = Math.max(maxSingleModelTokens, tokenCount(model[period]));
    }
    const tokens = objectOr(entry.tokens);
    cacheRead += tokenCount(numberAt(entry, ['weekCacheRead', 'week_cache_read', 'cacheReadTokensWeek']) ?? numberAt(tokens, ['weekCacheRead', 'week_cache_read', 'cacheReadTokensWeek']));
    input += tokenCount(numberAt(entry, ['weekInput', 'week_input', 'inputTokensWeek']) ?? numberAt(tokens, ['weekInput', 'week_input', 'inputTokensWeek']));
  }

  const summary = objectOr(snapshot?.summary);
  const projectRows = projectTotals(snapshot, visibleIds.map((key) => ({ key })));

  return {
    now,
    todayKey,
    dayTotals,
    dayProviders,
    dayKeys,
    hourTotals,
    hourDayKeys,
    maxDayTokens: Math.max(0, ...Object.values(dayTotals)),
    maxHourTokens: Math.max(0, ...Object.values(hourTotals).flatMap((hours) => Object.values(hours))),
    totalTokens: Math.max(sumOfDays, absolute.reduce((sum, [, count]) => sum + count, 0)),
    activeProviderCount: activeProviderCount(snapshot, visibleIds),
    providersEverCount: providersEver.size,
    providersTodayCount: dayProviders[todayKey]?.size ?? 0,
    streakDays: longestRun(dayKeys.filter((key) => dayTotals[key] > 0)),
    maxQuotaUsed,
    distinctWeekModels: weekModels.size,
    maxSingleModelTokens,
    flagshipModelCount: flagships.size,
    cacheHitRate: input + cacheRead > 0 ? (cacheRead / (input + cacheRead)) * 100 : 0,
    savedUSD: optionalNumber(firstPresent(summary, ['cacheSavingsUSD', 'cache_savings_usd'])) ?? 0,
    projectsInWeek: Math.max(busiestProjectWeek(projectDays), projectRows.filter((row) => row.totalTokens > 0).length),
    projectDays: objectOr(projectDays),
    pendingResetEvents: Array.isArray(quotaTracker?.pendingResetEvents) ? quotaTracker.pendingResetEvents : [],
    quotaExhaustionCount: tokenCount(quotaTracker?.exhaustionCount),
    recapViews: tokenCount(recapViews),
    ...teamFigures(teams),
    devicesSynced: signedIn ? Math.max(1, tokenCount(hubDeviceCount)) : 1,
  };
}

const wholeHour = (value, high) => Math.min(high, Math.max(0, Math.trunc(Number(value) || 0)));

// The hours of a window as [day offset, hour key] pairs: fromHour..toHour-1 of a day, or, when the
// window wraps, fromHour..23 of the day and 0..toHour-1 of the next.
function windowHours(condition) {
  const from = wholeHour(condition.fromHour, 23);
  const to = wholeHour(condition.toHour, 24);
  const hours = [];
  const pad = (hour) => String(hour).padStart(2, '0');
  if (from < to) {
    for (let hour = from; hour < to; hour++) hours.push([0, pad(hour)]);
  } else {
    for (let hour = from; hour < 24; hour++) hours.push([0, pad(hour)]);
    for (let hour = 0; hour < to; hour++) hours.push([1, pad(hour)]);
  }
  return hours;
}

function windowValues(stats, day, hours) {
  const next = dayAfter(day);
  return hours.map(([offset, hour]) => stats.hourTotals[offset === 0 ? day : next]?.[hour] ?? 0);
}

// Tokens of the hour before each pending reset, or else the last active hour of a big day,
// against the share s of that day's total.
function finalHourHolds(stats, share) {
  if (share <= 0) return false;
  for (const event of stats.pendingResetEvents) {
    const end = epochMs(event?.observedAt);
    if (end === null) continue;
    const start = end - HOUR_MS;
    const day = localDayKey(new Date(end));
    if (localDayKey(new Date(start)) !== day) continue;
    const total = stats.dayTotals[day] ?? 0;
    if (total < FINAL_HOUR_MINIMUM_TOKENS) continue;
    const clock = new Date(start);
    clock.setMinutes(0, 0, 0);
    let sum = 0;
    for (let hourStart = clock.getTime(); hourStart < end; hourStart += HOUR_MS) {
      const covered = Math.min(hourStart + HOUR_MS, end) - Math.max(hourStart, start);
      if (covered > 0) sum += (stats.hourTotals[day]?.[localHourKey(new Date(hourStart))] ?? 0) * (covered / HOUR_MS);
    }
    if (sum >= total * share) return true;
  }
  for (const day of stats.hourDayKeys) {
    const total = stats.dayTotals[day] ?? 0;
    if (total < FINAL_HOUR_MINIMUM_TOKENS) continue;
    const hours = Object.keys(stats.hourTotals[day]).filter((hour) => stats.hourTotals[day][hour] > 0).sort();
    if (hours.length > 0 && stats.hourTotals[day][hours.at(-1)] >= total * share) return true;
  }
  return false;
}

const activeDays = (stats) => stats.dayKeys.filter((key) => stats.dayTotals[key] > 0);

// Whether a pin condition holds for the figures of `pinStats`.
export function pinConditionHolds(condition, stats) {
  const n = tokenCount(condition?.value);
  switch (condition?.type) {
    case 'dailyTokens':
      return stats.maxDayTokens >= n;
    case 'totalTokens':
      return stats.totalTokens >= n;
    case 'concurrentProviders':
      return stats.activeProviderCount >= n;
    case 'streakDays':
      return stats.streakDays >= n;
    case 'comebackAfterGap': {
      const days = activeDays(stats);
      return days.some((day, index) => index > 0 && daysBetween(days[index - 1], day) >= n + 1);
    }
    case 'hourTokens':
      return stats.maxHourTokens >= n;
    case 'windowTokens': {
      const hours = windowHours(condition);
      return stats.hourDayKeys.some((day) => windowValues(stats, day, hours).reduce((sum, value) => sum + value, 0) >= n);
    }
    case 'everyHourBetween': {
      const hours = windowHours(condition);
      return stats.hourDayKeys.some((day) => windowValues(stats, day, hours).every((value) => value > 0));
    }
    case 'weekendBothDays':
      return stats.dayKeys.some((day) => dateOfKey(day).getDay() === 6 && stats.dayTotals[day] >= n && (stats.dayTotals[dayAfter(day)] ?? 0) >= n);
    case 'quotaReached':
      return stats.maxQuotaUsed >= n;
    case 'quotaSurvived':
      return stats.pendingResetEvents.some((event) => {
        const peak = optionalNumber(event?.peakUsedPercent);
        return peak !== null && peak >= n && peak < 100;
      });
    case 'finalHourShare':
      return finalHourHolds(stats, Math.max(0, n) / 100);
    case 'quotaExhaustedCount':
      return stats.quotaExhaustionCount >= n;
    case 'providersUsed':
      return stats.providersEverCount >= n;
    case 'providersInDay':
      return stats.providersTodayCount >= n;
    case 'distinctWeekModels':
      return stats.distinctWeekModels >= n;
    case 'flagshipModels':
      return stats.flagshipModelCount >= n;
    case 'modelTotalTokens':
      return stats.maxSingleModelTokens >= n;
    case 'cacheHitRate':
      return stats.cacheHitRate >= n;
    case 'savedUSD':
      return stats.savedUSD >= n;
    case 'projectsInWeek':
      return stats.projectsInWeek >= n;
    case 'projectStreakDays': {
      const length = Math.trunc(Number(condition.value) || 0);
      if (length <= 0) return false;
      return Object.values(stats.projectDays).some((days) => longestRun(sortedDays(days)) >= length);
    }
    case 'recapViews':
      return stats.recapViews >= n;
    case 'teamCreated':
      return stats.teamCreated;
    case 'teamMembers':
      return stats.teamMembers >= n;
    case 'teamWeekTokens':
      return stats.teamWeekTokens >= n;
    case 'devicesSynced':
      return stats.devicesSynced >= n;
    case 'fridayThe13th':
      return stats.now.getDate() === 13 && stats.now.getDay() === 5 && (stats.dayTotals[stats.todayKey] ?? 0) > 0;
    default:
      // newModelWithinHours and serverGranted come only from the account service.
      return false;
  }
}
