// The period report: a window of 1, 7 or 30 local days ending on a chosen day, compared with the
// window before it, with provider, model and project rows, limit utilization and cache savings;
// the end day's storage rules and the archive of earlier windows. Pure: history, snapshot,
// provider records, summaries, clock and texts are passed in.
import { firstPositiveTokens, providerModels } from '../usage/aggregation.js';
import { countsByProvider } from '../usage/catalogue.js';
import { formatClock } from '../usage/format.js';
import { isPlainObject, numberAt, objectOr, optionalNumber, tokenCount } from '../usage/numbers.js';
import { providerQuotaList, quotaUsedPercent } from '../usage/quota.js';
import { localDayKey } from '../spine/time.js';
import { addDays, dateOfDayKey, dayKeysEnding, startOfDay } from './calendar.js';

export const REPORT_PERIOD_KEY = 'norvel.reports.period';
export const REPORT_END_DATE_KEY = 'norvel.reports.endDate';

export const REPORT_PERIODS = Object.freeze({
  daily: Object.freeze({ days: 1, labelKey: 'reportPeriodDaily', cover: 'report-daily-cover-art' }),
  weekly: Object.freeze({ days: 7, labelKey: 'reportPeriodWeekly', cover: 'report-weekly-cover-art' }),
  monthly: Object.freeze({ days: 30, labelKey: 'reportPeriodMonthly', cover: 'report-monthly-cover-art' }),
});

export const normalizeReportPeriod = (value) => (Object.hasOwn(REPORT_PERIODS, value) ? value : 'weekly');

// The period the screen's control shows: monthly, else weekly (daily has no item of its own).
export const screenPeriod = (period) => (period === 'monthly' ? 'monthly' : 'weekly');

const MODEL_ROWS = 10;
const PROJECT_ROWS = 6;
const ARCHIVE_WINDOWS = 8;

// The live counters a provider's record offers for a period, first positive wins.
const LIVE_COUNTERS = Object.freeze({
  daily: ['today', 'tokensToday', 'totalTokensToday'],
  weekly: ['week', 'tokensWeek', 'totalTokensWeek', 'today'],
  monthly: ['month', 'tokensMonth', 'totalTokensMonth', 'week', 'all', 'totalTokens'],
});

// ---- The end day ----

// The stored end day (today when it is not a date), at local midnight, never after today.
export function reportEndDay(storedKey, now) {
  const today = startOfDay(now);
  const stored = dateOfDayKey(storedKey);
  if (!stored) return today;
  const day = startOfDay(stored);
  return day > today ? today : day;
}

// The day key a typed or stored end date is kept as: today for anything that is not a date, and
// today for a later date.
export const clampReportEndKey = (text, now) => localDayKey(reportEndDay(text, now));

// The end day moved by whole windows of the period.
export function shiftedReportEndKey(endKey, step, period, now) {
  const days = REPORT_PERIODS[normalizeReportPeriod(period)].days;
  const moved = addDays(reportEndDay(endKey, now), (Number.isInteger(step) ? step : 0) * days);
  return clampReportEndKey(localDayKey(moved), now);
}

// ---- Dates as the page locale writes them ----

const formats = new Map();

function dateFormat(locale, options) {
  const key = `${locale}|${JSON.stringify(options)}`;
  let format = formats.get(key);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat(locale, options);
    } catch {
      format = new Intl.DateTimeFormat('en', options);
    }
    formats.set(key, format);
  }
  return format;
}

// A date in the locale's form for the options; "—" for a missing or invalid date.
export function formatDate(date, locale, options) {
  if (!(date instanceof Date) || !Number.isFinite(date.getTime())) return '—';
  return dateFormat(locale, options).format(date);
}

export const NUMERIC_MONTH_DAY = Object.freeze({ month: 'numeric', day: 'numeric' });
export const SHORT_MONTH_DAY = Object.freeze({ month: 'short', day: 'numeric' });

// "<start> → <end>" in numeric month and day; one date for a one-day window.
export function rangeText(start, end, locale) {
  const first = formatDate(start, locale, NUMERIC_MONTH_DAY);
  return localDayKey(start) === localDayKey(end) ? first : `${first} → ${formatDate(end, locale, NUMERIC_MONTH_DAY)}`;
}

// The change against the previous window: "+50%", "-20%", or "—" without a previous total.
export const deltaText = (deltaPercent) => (deltaPercent === null ? '—' : `${deltaPercent >= 0 ? '+' : ''}${deltaPercent}%`);

// ---- Building the report ----

const entryCost = (entry) => {
  const cost = numberAt(entry, ['estUSD', 'estimatedCostUSD', 'estimated_cost_usd', 'usd']);
  return cost !== null && cost > 0 ? cost : null;
};

// The tokens and the cost (null when no entry has one) of every provider entry of a day.
function dayTotals(history, key) {
  let tokens = 0;
  let cost = null;
  for (const entry of Object.values(objectOr(history?.[key]))) {
    tokens += tokenCount(entry?.tokens);
    const amount = entryCost(entry);
    if (amount !== null) cost = (cost ?? 0) + amount;
  }
  return { tokens, cost };
}

const sumTokens = (history, keys) => keys.reduce((sum, key) => sum + dayTotals(history, key).tokens, 0);

// The report record.
//   period, endDay (a Date), history (the daily history), providers (visible descriptors),
//   snapshot, usageOf (provider id -> its record with the live quota merged), allTime (the
//   all-time period summary), projects (project totals), now, locale, l (text lookup).
export function buildReport({ period, endDay, history, providers, snapshot, usageOf, allTime, projects = [], now, locale = 'en', l = (key) => key }) {
  const periodId = normalizeReportPeriod(period);
  const { days, labelKey } = REPORT_PERIODS[periodId];
  const end = startOfDay(endDay);
  const start = addDays(end, -(days - 1));
  const today = startOfDay(now);
  const isCurrentWindow = localDayKey(end) === localDayKey(today);
  const windowKeys = dayKeysEnding(end, days);
  const previousKeys = dayKeysEnding(addDays(start, -1), days);
  const processCounts = countsByProvider(snapshot);
  const snapshotProviders = objectOr(snapshot?.providers);
  const allTimeProviders = Array.isArray(allTime?.providers) ? allTime.providers : [];

  const rows = [];
  for (const provider of providers) {
    let tokens = 0;
    let cost = null;
    for (const key of windowKeys) {
      const entry = history?.[key]?.[provider.key];
      if (!isPlainObject(entry)) continue;
      tokens += tokenCount(entry.tokens);
      const amount = entryCost(entry);
      if (amount !== null) cost = (cost ?? 0) + amount;
    }
    if (tokens === 0 && isCurrentWindow) tokens = firstPositiveTokens(usageOf(provider.key), LIVE_COUNTERS[periodId]);
    // The all-time figure stands in only for the current window: a past window never shows it.
    if (cost === null && isCurrentWindow) {
      const fallback = optionalNumber(allTimeProviders.find((row) => row.kind === provider.key)?.estimatedCostUSD);
      if (fallback !== null) cost = fallback;
    }
    const hasRecord = isPlainObject(snapshotProviders[provider.key]);
    const running = tokenCount(processCounts[provider.key]) > 0;
    if (tokens > 0 || hasRecord || running) rows.push({ ...provider, tokens, estimatedCostUSD: cost, sharePercent: 0 });
  }
  rows.sort((a, b) => b.tokens - a.tokens);

  const windowTokens = sumTokens(history, windowKeys);
  const totalTokens = windowTokens > 0 ? windowTokens : rows.reduce((sum, row) => sum + row.tokens, 0);
  const previousTotalTokens = sumTokens(history, previousKeys);
  const deltaPercent = previousTotalTokens > 0 ? Math.round(((totalTokens - previousTotalTokens) / previousTotalTokens) * 100) : null;

  let activeDays = windowKeys.filter((key) => dayTotals(history, key).tokens > 0).length;
  if (activeDays === 0) activeDays = isCurrentWindow && totalTokens > 0 ? 1 : 0;

  const liveSum = (counters) => providers.reduce((sum, provider) => sum + firstPositiveTokens(usageOf(provider.key), counters), 0);
  const todayDayTokens = dayTotals(history, localDayKey(today)).tokens;
  const weekDayTokens = sumTokens(history, dayKeysEnding(today, 7));

  for (const row of rows) row.sharePercent = totalTokens > 0 ? (row.tokens / totalTokens) * 100 : 0;

  const models = providers
    .flatMap((provider) => providerModels(provider.key, snapshot, allTime).map((model) => ({ ...model, provider: provider.key, providerName: provider.name })))
    .sort((a, b) => b.tokens - a.tokens)
    .slice(0, MODEL_ROWS);

  let estimatedCostUSD = null;
  for (const key of windowKeys) {
    const { cost } = dayTotals(history, key);
    if (cost !== null) estimatedCostUSD = (estimatedCostUSD ?? 0) + cost;
  }
  if (estimatedCostUSD === null && isCurrentWindow) {
    const allTimeCost = optionalNumber(allTime?.summary?.estimatedCostUSD);
    if (allTimeCost !== null && allTimeCost > 0) estimatedCostUSD = allTimeCost;
  }

  // A window's use: its `progress` fraction where a source gives one, else the used or remaining
  // percentage the connector's quota windows carry.
  const windowUse = (quota) => {
    const progress = optionalNumber(quota?.progress);
    return progress !== null ? Math.min(100, Math.max(0, progress * 100)) : quotaUsedPercent(quota);
  };
  const planWindows = [];
  for (const provider of providers) {
    const quota = providerQuotaList(usageOf(provider.key), provider.key).find((item) => windowUse(item) !== null);
    if (!quota) continue;
    const resetAt = quota.resetAt ?? quota.reset_at;
    planWindows.push({
      key: provider.key,
      name: provider.name,
      color: provider.color,
      usedPercent: windowUse(quota),
      resetText: resetAt === undefined || resetAt === null ? '' : formatClock(resetAt),
    });
  }
  planWindows.sort((a, b) => b.usedPercent - a.usedPercent);

  const summary = objectOr(snapshot?.summary);
  const savings = isCurrentWindow ? numberAt(summary, ['cacheSavingsUSD', 'cache_savings_usd']) : null;

  return {
    period: periodId,
    periodLabel: l(labelKey),
    dayCount: days,
    rangeStart: start,
    rangeEnd: end,
    rangeText: rangeText(start, end, locale),
    isCurrentWindow,
    totalTokens,
    previousTotalTokens,
    deltaPercent,
    estimatedCostUSD,
    activeDays,
    providers: rows,
    topKind: rows.length > 0 && rows[0].tokens > 0 ? rows[0] : null,
    models,
    projects: (Array.isArray(projects) ? projects : []).slice(0, PROJECT_ROWS),
    planWindows,
    cacheSavingsUSD: savings ?? 0,
    todayTokens: todayDayTokens > 0 ? todayDayTokens : liveSum(LIVE_COUNTERS.daily),
    weekTokens: weekDayTokens > 0 ? weekDayTokens : liveSum(LIVE_COUNTERS.weekly),
  };
}

// The archive's windows, oldest first and the report's own last: each {end, start, current, tokens}
// with the tokens of its own days in the daily history.
export function archiveWindows(endDay, period, history = {}) {
  const { days } = REPORT_PERIODS[normalizeReportPeriod(period)];
  const end = startOfDay(endDay);
  const windows = [];
  for (let k = ARCHIVE_WINDOWS - 1; k >= 0; k--) {
    const windowEnd = addDays(end, -k * days);
    windows.push({ end: windowEnd, start: addDays(windowEnd, -(days - 1)), current: k === 0, tokens: sumTokens(history, dayKeysEnding(windowEnd, days)) });
  }
  return windows;
}
