import assert from 'node:assert/strict';
import test from 'node:test';
import { formatQuietTime, isQuietAt, parseQuietTime, quietMinute, quietPeriodEnd, readQuietHours } from '../../main/spine/quiet-hours.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const at = (hours, minutes) => new Date(2026, 2, 10, hours, minutes, 30);

test('stored minutes count only within a day', () => {
  const cases = [['0', 0], ['1439', 1439], ['1440', 99], ['-1', 99], ['90.9', 90], ['abc', 99], ['', 99], [null, 99]];
  for (const [value, expected] of cases) assert.equal(quietMinute(value, 99), expected, String(value));
  assert.deepEqual(readQuietHours(new MemoryStorage({ 'norvel.notifications.quietHours.startMinutes': '1440' })), {
    enabled: false,
    startMinutes: 1320,
    endMinutes: 480,
  });
});

test('times are read as H:MM or HH:MM and shown as HH:MM', () => {
  const cases = [['7:05', 425], ['07:05', 425], ['23:59', 1439], ['0:00', 0], ['24:00', null], ['12:60', null], ['7', null], ['7:5', null], [' 8:30 ', 510], ['', null]];
  for (const [text, expected] of cases) assert.equal(parseQuietTime(text), expected, text);
  assert.equal(formatQuietTime(425), '07:05');
  assert.equal(formatQuietTime(0), '00:00');
});

test('quiet periods, across midnight or not', () => {
  const night = { enabled: true, startMinutes: 1320, endMinutes: 480 };
  const day = { enabled: true, startMinutes: 540, endMinutes: 1020 };
  const cases = [
    [night, at(22, 0), true, 'start is inclusive'],
    [night, at(23, 59), true, 'before midnight'],
    [night, at(3, 0), true, 'after midnight'],
    [night, at(8, 0), false, 'end is exclusive'],
    [night, at(12, 0), false, 'midday'],
    [day, at(9, 0), true, 'day period start'],
    [day, at(17, 0), false, 'day period end'],
    [day, at(8, 59), false, 'before the day period'],
    [{ ...night, enabled: false }, at(23, 0), false, 'switched off'],
    [{ enabled: true, startMinutes: 600, endMinutes: 600 }, at(10, 0), false, 'equal start and end'],
  ];
  for (const [quiet, now, expected, why] of cases) assert.equal(isQuietAt(quiet, now), expected, why);
});

test('the end of a quiet period is the next end time after now', () => {
  const quiet = { enabled: true, startMinutes: 1320, endMinutes: 480 };
  assert.deepEqual(quietPeriodEnd(quiet, at(23, 0)), new Date(2026, 2, 11, 8, 0, 0));
  assert.deepEqual(quietPeriodEnd(quiet, at(3, 0)), new Date(2026, 2, 10, 8, 0, 0));
  assert.deepEqual(quietPeriodEnd(quiet, new Date(2026, 2, 10, 8, 0, 0)), new Date(2026, 2, 11, 8, 0, 0));
});
