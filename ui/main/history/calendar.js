// Local calendar days for the history screens: day keys read back into dates, whole calendar days
// between two keys, and windows of days stepped by the calendar (never by 86,400,000 ms, so no
// day is skipped or doubled across a daylight-saving change or east of UTC). Pure.
import { DAY_KEY_PATTERN, localDayKey } from '../spine/time.js';

const MS_PER_DAY = 86_400_000;

// The local date of a day key at `hour` (noon by default), or null when the key is not a real
// date (2026-02-30 is none).
export function dateOfDayKey(key, hour = 12) {
  if (typeof key !== 'string' || !DAY_KEY_PATTERN.test(key)) return null;
  const [year, month, day] = key.split('-').map(Number);
  const date = new Date(year, month - 1, day, hour);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

export const isValidDayKey = (key) => dateOfDayKey(key) !== null;

// Local midnight of the date's calendar day.
export const startOfDay = (date) => new Date(date.getFullYear(), date.getMonth(), date.getDate());

// The calendar day `days` after the date's day (negative: before), at local midnight.
export const addDays = (date, days) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);

// The number of calendar days from day key `from` to day key `to` (negative when `to` is
// earlier), counted on the calendar fields alone; null when either is not a date.
export function daysBetweenKeys(from, to) {
  const a = dateOfDayKey(from);
  const b = dateOfDayKey(to);
  if (!a || !b) return null;
  const utc = (date) => Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());
  return Math.round((utc(b) - utc(a)) / MS_PER_DAY);
}

// The day keys of the `count` days ending on `end`'s day, oldest first.
export function dayKeysEnding(end, count) {
  const keys = [];
  for (let back = count - 1; back >= 0; back--) keys.push(localDayKey(addDays(end, -back)));
  return keys;
}
