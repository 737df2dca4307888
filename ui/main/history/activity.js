// The activity screen's model: the range and its days, the summary figures, the token calendar,
// the weekday-by-hour heatmap, the provider series, one day's detail and the CSV export text.
// Pure: history, hourly usage, providers and the clock are passed in.
import { dailyUsageRows } from '../usage/history-store.js';
import { isPlainObject, objectOr, tokenCount } from '../usage/numbers.js';
import { localDayKey } from '../spine/time.js';
import { addDays, daysBetweenKeys } from './calendar.js';

export const HISTORY_RANGES = Object.freeze(['7', '30', '90', '365', 'all']);
export const HISTORY_RANGE_KEY = 'norvel.history.range';
export const HISTORY_CHART_MODE_KEY = 'norvel.history.chartMode';

export const normalizeHistoryRange = (value) => (HISTORY_RANGES.includes(value) ? value : '30');
export const normalizeChartMode = (value) => (value === 'cumulative' ? 'cumulative' : 'daily');

// Ranges shown month by month in the calendar.
export const isMonthlyRange = (range) => range === '365' || range === 'all';

const FIXED_RANGE_DAYS = Object.freeze({ 7: 7, 30: 30, 90: 90, 365: 365 });
const ALL_RANGE_MINIMUM_DAYS = 30;

// The smallest day key whose providers hold any tokens; empty when none does.
export function earliestHistoryDayKey(history) {
  let earliest = '';
  for (const [key, providers] of Object.entries(objectOr(history))) {
    if (earliest !== '' && key >= earliest) continue;
    if (Object.values(objectOr(providers)).some((entry) => tokenCount(entry?.tokens) > 0)) earliest = key;
  }
  return earliest;
}

// The days a range covers; "all" reaches back to the earliest recorded day (today included), at
// least 30 days.
export function historyRangeDays(range, earliestKey, now) {
  if (Object.hasOwn(FIXED_RANGE_DAYS, range)) return FIXED_RANGE_DAYS[range];
  if (range !== 'all' || !earliestKey) return ALL_RANGE_MINIMUM_DAYS;
  const span = daysBetweenKeys(earliestKey, localDayKey(now));
  return span === null ? ALL_RANGE_MINIMUM_DAYS : Math.max(ALL_RANGE_MINIMUM_DAYS, span + 1);
}

export function historyRows(history, range, providers, now, earliestKey = earliestHistoryDayKey(history)) {
  return dailyUsageRows(history, providers, historyRangeDays(range, earliestKey, now), now);
}

// Totals, cost, active days, the peak day (oldest among equals) and the providers' totals with
// the top one (display order among equals).
export function historySummary(rows, providers) {
  let total = 0;
  let estimatedCostUSD = null;
  let activeDays = 0;
  let peakDay = null;
  for (const row of rows) {
    total += row.total;
    if (row.totalEstUSD !== null) estimatedCostUSD = (estimatedCostUSD ?? 0) + row.totalEstUSD;
    if (row.total > 0) activeDays += 1;
    if (peakDay === null || row.total > peakDay.total) peakDay = row;
  }
  if (peakDay !== null && peakDay.total === 0) peakDay = null;
  const providerTotals = providers.map((provider) => {
    let sum = 0;
    let days = 0;
    for (const row of rows) {
      const tokens = row.byProvider[provider.key] ?? 0;
      sum += tokens;
      if (tokens > 0) days += 1;
    }
    return { ...provider, total: sum, activeDays: days };
  });
  let topProvider = null;
  for (const entry of providerTotals) if (topProvider === null || entry.total > topProvider.total) topProvider = entry;
  if (topProvider !== null && topProvider.total === 0) topProvider = null;
  return { total, estimatedCostUSD, activeDays, peakDay, providerTotals, topProvider };
}

// One series per provider with tokens in the rows, in display order: the daily values, or their
// running sum in cumulative mode.
export function providerSeries(rows, providers, cumulative) {
  const series = [];
  for (const provider of providers) {
    let running = 0;
    let total = 0;
    let activeDays = 0;
    const points = rows.map((row) => {
      const tokens = row.byProvider[provider.key] ?? 0;
      total += tokens;
      if (tokens > 0) activeDays += 1;
      running += tokens;
      return cumulative ? running : tokens;
    });
    if (total > 0) series.push({ ...provider, points, total, activeDays });
  }
  return series;
}

// The largest point of all series, at least 1 (the sparkline's scale).
export function seriesScale(series) {
  let largest = 1;
  for (const entry of series) for (const point of entry.points) if (point > largest) largest = point;
  return largest;
}

// A part of a whole in 0..1: the value over the largest (at least 1), capped at 1.
export const intensityOf = (value, largest) => Math.min(1, Math.max(0, value) / Math.max(1, largest));

// A bar height in percent with a floor: value over the largest (at least 1) x 100, at least `floor`.
export const barPercent = (value, largest, floor) => Math.max(floor, intensityOf(value, largest) * 100);

// ---- Hourly usage ----

// The sum of every provider's tokens in one hour entry of a day: hour key "HH", else unpadded.
function hourTotal(day, hour) {
  const entry = day[String(hour).padStart(2, '0')] ?? day[String(hour)];
  if (!isPlainObject(entry)) return 0;
  let sum = 0;
  for (const value of Object.values(entry)) sum += tokenCount(value);
  return sum;
}

// 7 x 24 average tokens (Sunday first) over the days of the window that have hourly data.
export function weekdayHourAverages(hourly, now, windowDays) {
  const days = objectOr(hourly?.days);
  const sums = Array.from({ length: 7 }, () => new Array(24).fill(0));
  const counts = new Array(7).fill(0);
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  for (let back = 0; back < windowDays; back++) {
    const date = addDays(today, -back);
    const day = objectOr(days[localDayKey(date)]);
    const values = Array.from({ length: 24 }, (_, hour) => hourTotal(day, hour));
    if (!values.some((value) => value > 0)) continue;
    const weekday = date.getDay();
    counts[weekday] += 1;
    values.forEach((value, hour) => {
      sums[weekday][hour] += value;
    });
  }
  return sums.map((row, weekday) => row.map((sum) => (counts[weekday] === 0 ? 0 : Math.round(sum / counts[weekday]))));
}

// One day's 24 hourly totals, its peak hour (the first of the largest; null when all are 0) and
// the providers with tokens that day.
export function dayDetail(row, hourly, providers) {
  const day = objectOr(objectOr(hourly?.days)[row.key]);
  const hours = Array.from({ length: 24 }, (_, hour) => hourTotal(day, hour));
  let peakHour = null;
  hours.forEach((value, hour) => {
    if (value > 0 && (peakHour === null || value > hours[peakHour])) peakHour = hour;
  });
  const active = providers.filter((provider) => (row.byProvider[provider.key] ?? 0) > 0).map((provider) => ({ ...provider, tokens: row.byProvider[provider.key] }));
  return { hours, peakHour, largestHour: Math.max(1, ...hours), providers: active };
}

// ---- Calendar ----

// The calendar's cells: one per day (with the blanks before the first weekday) for short ranges,
// one per month (key YYYY-MM, "unknown" for a row without a key) for the long ones.
export function calendarModel(rows, range) {
  if (isMonthlyRange(range)) {
    const months = new Map();
    for (const row of rows) {
      const key = row.key ? row.key.slice(0, 7) : 'unknown';
      const month = months.get(key) ?? { key, date: row.date, total: 0 };
      month.total += row.total;
      months.set(key, month);
    }
    const cells = [...months.values()];
    const largest = Math.max(1, ...cells.map((cell) => cell.total));
    return { monthly: true, blanks: 0, months: [], cells: cells.map((cell) => ({ ...cell, intensity: intensityOf(cell.total, largest) })) };
  }
  const largest = Math.max(1, ...rows.map((row) => row.total));
  const months = [];
  for (const row of rows) {
    const month = row.key.slice(0, 7);
    if (!months.some((entry) => entry.key === month)) months.push({ key: month, date: row.date });
  }
  return {
    monthly: false,
    blanks: rows.length > 0 ? rows[0].date.getDay() : 0,
    months,
    cells: rows.map((row) => ({ key: row.key, date: row.date, total: row.total, intensity: intensityOf(row.total, largest) })),
  };
}

// ---- CSV export ----

export const CSV_HEADER = 'date,provider,tokens,est_cost_usd_estimated';

// A field as a spreadsheet reads it safely: a text that would start a formula (=, +, -, @, tab or
// carriage return) gets a leading apostrophe; a field holding a quote, comma, line feed or
// carriage return is quoted with inner quotes doubled.
export function csvField(text, { guardFormula = false } = {}) {
  let value = String(text);
  if (guardFormula && /^[=+\-@\t\r]/.test(value)) value = `'${value}`;
  return /["\n\r,]/.test(value) ? `"${value.replaceAll('"', '""')}"` : value;
}

// The export text of the rows over the providers (sorted by id), or null when no row has tokens.
export function historyCsv(rows, providers) {
  if (!rows.some((row) => row.total > 0)) return null;
  const ids = providers.map((provider) => provider.key).sort((a, b) => a.localeCompare(b));
  const lines = [CSV_HEADER];
  for (const row of rows) {
    for (const id of ids) {
      const tokens = Math.round(row.byProvider[id] ?? 0);
      const cost = Object.hasOwn(row.providerUSD, id) ? row.providerUSD[id] : null;
      if (tokens <= 0 && cost === null) continue;
      lines.push([csvField(row.key), csvField(id, { guardFormula: true }), String(tokens), cost === null ? '' : cost.toFixed(4)].join(','));
    }
  }
  return `${lines.join('\n')}\n`;
}

export const historyCsvName = (rows) => `norvel-history-${rows[0]?.key ?? ''}-${rows.at(-1)?.key ?? ''}.csv`;

// The render context's `history` entry for the range at `now`.
export function historyContext({ history, hourly, providers, range, now }) {
  const earliestKey = earliestHistoryDayKey(history);
  const windowDays = historyRangeDays(range, earliestKey, now);
  const rows = dailyUsageRows(history, providers, windowDays, now);
  const summary = historySummary(rows, providers);
  return Object.freeze({ rows, providers, summary, hourly, windowDays, earliestKey, estimatedCostUSD: summary.estimatedCostUSD });
}
