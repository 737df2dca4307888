// The automatic recap and the what's-new seen mark and slides. Runs under TZ=Asia/Seoul and
// TZ=America/New_York too (package.json).
import assert from 'node:assert/strict';
import test from 'node:test';
import {
  clampSlide,
  isLastSlide,
  isWhatsNewUnseen,
  markWhatsNewSeen,
  maybePresentRecap,
  monthlyRecap,
  nextSlide,
  presentRecap,
  previousSlide,
  RECAP_MONTH_KEY,
  RECAP_VIEWS_KEY,
  RECAP_WEEK_KEY,
  recapViews,
  WHATS_NEW_SEEN_KEY,
  whatsNewSlides,
} from '../../main/history/recap.js';
import { localWeekKey } from '../../main/spine/time.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const at = (y, m, d, h = 9) => new Date(y, m - 1, d, h);

// One page load: a fresh state over the stored keys; presents through presentRecap.
function pageStart(storage, history, now) {
  const state = { view: 'dashboard', history, recap: { card: null, period: 'weekly' } };
  const presented = [];
  const check = (when = now) =>
    maybePresentRecap({
      state,
      storage,
      now: when,
      present: (recap, period, source) => {
        presented.push([period, source]);
        presentRecap({ state, storage, recap, period, source, track: (name, props) => presented.push([name, props]) });
      },
    });
  check();
  return { state, presented, check };
}

test('2026-12-01 with November usage: the monthly recap, once per page load', () => {
  const storage = new MemoryStorage();
  const page = pageStart(storage, { '2026-11-30': { codex: { tokens: 5 } }, '2026-12-01': { codex: { tokens: 5 } } }, at(2026, 12, 1));
  assert.deepEqual(page.presented, [['monthly', 'auto'], ['popover_recap_presented', { period: 'monthly', source: 'auto' }]]);
  assert.equal(storage.getItem(RECAP_MONTH_KEY), '2026-12');
  assert.equal(storage.getItem(RECAP_WEEK_KEY), null);
  assert.equal(storage.getItem(RECAP_VIEWS_KEY), '1');
  assert.deepEqual([page.state.recap.period, page.state.recap.card.startKey, page.state.recap.card.endKey], ['monthly', '2026-11-01', '2026-11-30']);
  page.check(at(2026, 12, 1, 18));
  assert.equal(page.presented.length, 2, 'no weekly recap follows until the page loads again');
});

test('2026-12-01 without November usage: the weekly recap, the month checked again next start', () => {
  const storage = new MemoryStorage();
  const history = { '2026-12-01': { codex: { tokens: 5 } }, '2026-10-31': { codex: { tokens: 5 } } };
  const first = pageStart(storage, history, at(2026, 12, 1));
  assert.deepEqual(first.presented[0], ['weekly', 'auto']);
  assert.equal(storage.getItem(RECAP_MONTH_KEY), null);
  assert.equal(storage.getItem(RECAP_WEEK_KEY), '2026-W49');
  const second = pageStart(storage, { ...history, '2026-11-15': { claude: { tokens: 1 } } }, at(2026, 12, 2));
  assert.deepEqual(second.presented[0], ['monthly', 'auto'], 'November is checked again and now has usage');
  const third = pageStart(storage, history, at(2026, 12, 3));
  assert.deepEqual(third.presented, [], 'month shown, week already shown');
});

test('no recap in set-up, with a current recap, or without usage', () => {
  const storage = new MemoryStorage();
  const history = { '2026-12-01': { codex: { tokens: 5 } } };
  const state = { view: 'setup', history, recap: { card: null } };
  let presented = 0;
  const present = () => (presented += 1);
  maybePresentRecap({ state, storage, now: at(2026, 12, 1), present });
  maybePresentRecap({ state: { ...state, view: 'popover', recap: { card: {} } }, storage, now: at(2026, 12, 1), present });
  maybePresentRecap({ state: { ...state, view: 'popover', history: {} }, storage, now: at(2026, 12, 1), present });
  assert.equal(presented, 0);
  assert.equal(storage.entries()[RECAP_WEEK_KEY], undefined);
});

test('three starts in three weeks count three recap views; an unreadable count starts at 0', () => {
  const storage = new MemoryStorage({ [RECAP_MONTH_KEY]: '2026-12', [RECAP_VIEWS_KEY]: 'x' });
  for (const day of [1, 8, 15]) pageStart(storage, { [`2026-12-${String(day).padStart(2, '0')}`]: { codex: { tokens: 1 } } }, at(2026, 12, day));
  assert.equal(recapViews(storage), 3);
  let evaluated = 0;
  presentRecap({ state: {}, storage, recap: {}, period: 'weekly', source: 'auto', evaluatePins: () => (evaluated += 1) });
  assert.deepEqual([recapViews(storage), evaluated], [4, 1], 'each presentation runs the pin evaluation');
});

test('ISO week keys at the year edges', () => {
  const cases = [
    [at(2027, 1, 1), '2026-W53', 'a Friday belongs to the old year'],
    [at(2026, 12, 1), '2026-W49', ''],
    [at(2026, 12, 28), '2026-W53', ''],
    [at(2027, 1, 4), '2027-W01', ''],
    [at(2026, 1, 1), '2026-W01', 'a Thursday'],
    [at(2026, 3, 8, 3), '2026-W10', 'the spring change (Sunday)'],
  ];
  for (const [date, expected, why] of cases) assert.equal(localWeekKey(date), expected, why || expected);
});

test('the monthly window is every day of the previous calendar month', () => {
  const history = { '2026-02-01': { codex: { tokens: 1 } } };
  const recap = monthlyRecap(history, at(2026, 3, 1, 0));
  assert.deepEqual([recap.startKey, recap.endKey], ['2026-02-01', '2026-02-28']);
  assert.equal(monthlyRecap({ '2026-03-01': { codex: { tokens: 1 } } }, at(2026, 3, 31)), null);
  assert.equal(monthlyRecap({ '2025-12-31': { codex: { tokens: 1 } } }, at(2026, 1, 1)).endKey, '2025-12-31');
});

test("what's new: unseen until marked with this release; an older id is unseen", () => {
  const storage = new MemoryStorage({ [WHATS_NEW_SEEN_KEY]: 'marrowby-2026.05' });
  assert.equal(isWhatsNewUnseen(storage), true);
  markWhatsNewSeen(storage);
  assert.deepEqual(storage.entries(), { [WHATS_NEW_SEEN_KEY]: 'marrowby-2026.09', 'norVel.didSeeCorvane.26.26.1': '1' });
  assert.equal(isWhatsNewUnseen(storage), false);
  assert.equal(isWhatsNewUnseen(new MemoryStorage()), true);
  const broken = new MemoryStorage();
  broken.failing = true;
  assert.equal(isWhatsNewUnseen(broken), false);
  assert.doesNotThrow(() => markWhatsNewSeen(broken));
});

test('slides: six, clamped navigation, the last one ends', () => {
  const slides = whatsNewSlides((key) => ({ softWhatsNew: "What's new" })[key] ?? key, '26.47.5');
  assert.equal(slides.length, 6);
  assert.equal(slides[0].eyebrow, "WHAT'S NEW · 26.47.5");
  assert.equal(slides[0].glyph, null);
  assert.deepEqual(slides[2].chips, ['Install', 'Verify', 'Run']);
  const cases = [['3', 3], ['x', 0], [-2, 0], [9, 5], [2.7, 2], ['', 0]];
  for (const [value, expected] of cases) assert.equal(clampSlide(value), expected, String(value));
  assert.deepEqual([nextSlide(5), nextSlide(0), previousSlide(0), previousSlide(3)], [5, 1, 0, 2]);
  assert.deepEqual([isLastSlide(5), isLastSlide(4)], [true, false]);
});
