// Quiet hours: a daily period, in whole minutes after local midnight, during which notifications
// are held. Pure: the caller passes the stored texts and the clock.
import { QUIET_HOURS_DEFAULT_END, QUIET_HOURS_DEFAULT_START } from './constants.js';

const MINUTES_PER_DAY = 1440;

// A stored minute value: a number that, truncated, lies in 0..1439; otherwise `fallback`.
export function quietMinute(value, fallback) {
  if (value === null || value === undefined || value === '') return fallback;
  const minutes = Math.trunc(Number(value));
  return Number.isInteger(minutes) && minutes >= 0 && minutes < MINUTES_PER_DAY ? minutes : fallback;
}

export const QUIET_HOURS_KEYS = Object.freeze({
  enabled: 'norvel.notifications.quietHours.enabled',
  start: 'norvel.notifications.quietHours.startMinutes',
  end: 'norvel.notifications.quietHours.endMinutes',
});

export function readQuietHours(storage) {
  return {
    enabled: storage.getItem(QUIET_HOURS_KEYS.enabled) === '1',
    startMinutes: quietMinute(storage.getItem(QUIET_HOURS_KEYS.start), QUIET_HOURS_DEFAULT_START),
    endMinutes: quietMinute(storage.getItem(QUIET_HOURS_KEYS.end), QUIET_HOURS_DEFAULT_END),
  };
}

export function writeQuietHours(storage, { enabled, startMinutes, endMinutes }) {
  storage.setItem(QUIET_HOURS_KEYS.enabled, enabled ? '1' : '0');
  storage.setItem(QUIET_HOURS_KEYS.start, String(startMinutes));
  storage.setItem(QUIET_HOURS_KEYS.end, String(endMinutes));
}

// "H:MM" or "HH:MM" with hours 0-23 and minutes 0-59 as minutes after midnight; else null.
export function parseQuietTime(text) {
  const match = /^(\d{1,2}):(\d{2})$/.exec(String(text ?? '').trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours <= 23 && minutes <= 59 ? hours * 60 + minutes : null;
}

export function formatQuietTime(minutes) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

// Whether `now` (a Date, read in local time) lies in the quiet period. Equal start and end is never
// quiet; otherwise the period runs from start (inclusive) to end (exclusive), across midnight when
// the end comes first.
export function isQuietAt(quiet, now) {
  if (!quiet.enabled) return false;
  const { startMinutes: start, endMinutes: end } = quiet;
  if (start === end) return false;
  const minute = now.getHours() * 60 + now.getMinutes();
  return start < end ? minute >= start && minute < end : minute >= start || minute < end;
}

// The next local time at the end minute that is later than `now`: today's, else tomorrow's.
export function quietPeriodEnd(quiet, now) {
  const end = new Date(now);
  end.setHours(Math.floor(quiet.endMinutes / 60), quiet.endMinutes % 60, 0, 0);
  if (end <= now) end.setDate(end.getDate() + 1);
  return end;
}
