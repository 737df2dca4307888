// Runs of days under a time zone with a daylight-saving change: a day key is a calendar date, so
// the 23-hour and 25-hour days between the changes still count as one day each.
process.env.TZ = 'Europe/Berlin';

const assert = (await import('node:assert/strict')).default;
const { default: test } = await import('node:test');
const { PIN_CATALOGUE } = await import('../../main/history/pin-catalogue.js');
const { pinConditionHolds, pinStats } = await import('../../main/history/pin-stats.js');

const condition = (id) => PIN_CATALOGUE.find((pin) => pin.id === id).condition;
const daysFrom = (first, count) =>
  Object.fromEntries(
    Array.from({ length: count }, (_, i) => {
      const date = new Date(first.getFullYear(), first.getMonth(), first.getDate() + i, 12);
      const key = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
      return [key, { codex: { tokens: 10 } }];
    }),
  );

test('the zone really changes its offset in these weeks', () => {
  assert.notEqual(new Date(2026, 2, 28, 12).getTimezoneOffset(), new Date(2026, 2, 30, 12).getTimezoneOffset());
  assert.notEqual(new Date(2026, 9, 24, 12).getTimezoneOffset(), new Date(2026, 9, 26, 12).getTimezoneOffset());
});

test('streaks and gaps across the spring and autumn changes', () => {
  const cases = [
    [daysFrom(new Date(2026, 2, 26), 7), 7, 'spring: the 26th to 1 April, the 29th has 23 hours'],
    [daysFrom(new Date(2026, 9, 22), 14), 14, 'autumn: two weeks around the 25-hour 25th'],
    [{ ...daysFrom(new Date(2026, 2, 25), 4), ...daysFrom(new Date(2026, 2, 30), 3) }, 4, 'a missing 29th breaks the run'],
  ];
  for (const [history, streak, why] of cases) {
    const stats = pinStats({ history, visibleIds: ['codex'], now: new Date(2026, 10, 1, 12) });
    assert.equal(stats.streakDays, streak, why);
    assert.equal(pinConditionHolds(condition('week_perfect'), stats), streak >= 7, why);
  }
  const gap = (last) => pinStats({ history: { '2026-03-24': { codex: { tokens: 1 } }, [last]: { codex: { tokens: 1 } } }, now: new Date(2026, 3, 10, 12) });
  assert.equal(pinConditionHolds(condition('comeback'), gap('2026-04-01')), true, 'seven empty days across the change');
  assert.equal(pinConditionHolds(condition('comeback'), gap('2026-03-31')), false, 'six');
});
