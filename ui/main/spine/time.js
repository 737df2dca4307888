// The page's one reader of times, and the local calendar keys the usage stores are filed under.
// An epoch number (or a text made only of digits) above 10,000,000,000 is milliseconds, else
// seconds; any other text is parsed as a date.

const EPOCH_MS_ABOVE = 10_000_000_000;

// Epoch milliseconds of a time value (Date, epoch number, digits, or a date text), or null.
export function epochMs(value) {
  if (value instanceof Date) {
    const time = value.getTime();
    return Number.isFinite(time) ? time : null;
  }
  let number = null;
  if (typeof value === 'number') number = value;
  else if (typeof value === 'string' && /^\d+$/.test(value.trim())) number = Number(value.trim());
  if (number !== null) {
    if (!Number.isFinite(number)) return null;
    return number > EPOCH_MS_ABOVE ? number : number * 1_000;
  }
  if (typeof value !== 'string' || value.trim() === '') return null;
  const parsed = Date.parse(value.trim());
  return Number.isFinite(parsed) ? parsed : null;
}

// The time as a Date, or null when it does not read.
export function parseTimestamp(value) {
  const ms = epochMs(value);
  return ms === null ? null : new Date(ms);
}

const pad = (n) => String(n).padStart(2, '0');

// YYYY-MM-DD of the local calendar date.
export function localDayKey(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// "00" to "23", the local hour.
export const localHourKey = (date) => pad(date.getHours());

// YYYY-MM of the local month.
export const localMonthKey = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}`;

// YYYY-Www, the ISO-8601 week of the local date (weeks start on Monday; week 1 holds the
// year's first Thursday).
export function localWeekKey(date) {
  const day = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  const weekday = (day.getDay() + 6) % 7;
  day.setDate(day.getDate() - weekday + 3);
  const year = day.getFullYear();
  const firstThursday = new Date(year, 0, 4);
  const firstWeekday = (firstThursday.getDay() + 6) % 7;
  firstThursday.setDate(firstThursday.getDate() - firstWeekday + 3);
  const week = 1 + Math.round((day - firstThursday) / 604_800_000);
  return `${year}-W${pad(week)}`;
}

export const DAY_KEY_PATTERN = /^\d{4}-\d{2}-\d{2}$/;

export const isDayKey = (value) => typeof value === 'string' && DAY_KEY_PATTERN.test(value);

// The local day key `days` calendar days before `date` (negative values go forward).
export function dayKeyBefore(date, days) {
  const moved = new Date(date.getFullYear(), date.getMonth(), date.getDate() - days, 12);
  return localDayKey(moved);
}
