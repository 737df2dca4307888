import assert from 'node:assert/strict';
import test from 'node:test';
import {
  formatBytes,
  formatClock,
  formatCompactTokens,
  formatDuration,
  formatMoney,
  formatPercent,
  formatRelativeTime,
  formatResetText,
  formatSharePercent,
  formatShortDate,
  formatShortDateTime,
  formatTokens,
  joinNames,
  planLabel,
  providerPlanLabel,
  quotaTitle,
  windowLabel,
  windowSeconds,
} from '../../main/usage/format.js';
import { clampPercent, optionalNumber, tokenCount } from '../../main/usage/numbers.js';
import { epochMs, localDayKey, localHourKey, localMonthKey, localWeekKey, parseTimestamp } from '../../main/spine/time.js';

test('one timestamp reader: above 10,000,000,000 is milliseconds, else seconds; other text is a date', () => {
  const instant = Date.UTC(2026, 11, 14, 9, 30, 12);
  const rows = [
    [instant / 1000, instant, 'epoch seconds'],
    [instant, instant, 'epoch milliseconds'],
    [String(instant / 1000), instant, 'seconds as digits'],
    [String(instant), instant, 'milliseconds as digits'],
    ['2026-12-14T09:30:12Z', instant, 'an ISO text'],
    [10_000_000_000, 10_000_000_000_000, 'the threshold itself is seconds'],
    [10_000_000_001, 10_000_000_001, 'just above is milliseconds'],
    [new Date(instant), instant, 'a Date'],
    ['soon', null, 'a word'],
    ['', null, 'blank'],
    [null, null, 'null'],
    [true, null, 'a boolean'],
    [Number.NaN, null, 'NaN'],
  ];
  for (const [value, expected, why] of rows) assert.equal(epochMs(value), expected, why);
  assert.equal(parseTimestamp('nope'), null);
  assert.equal(parseTimestamp(instant / 1000).getTime(), instant);
});

test('local calendar keys: day, hour, ISO week and month', () => {
  const rows = [
    [new Date(2026, 11, 14, 7, 15), '2026-12-14', '07', '2026-W51', '2026-12'],
    [new Date(2021, 0, 1, 0, 0), '2021-01-01', '00', '2020-W53', '2021-01'],
    [new Date(2024, 11, 30, 23, 59), '2024-12-30', '23', '2025-W01', '2024-12'],
    [new Date(2026, 0, 4, 12), '2026-01-04', '12', '2026-W01', '2026-01'],
  ];
  for (const [date, day, hour, week, month] of rows) {
    assert.equal(localDayKey(date), day);
    assert.equal(localHourKey(date), hour);
    assert.equal(localWeekKey(date), week, `${day} week`);
    assert.equal(localMonthKey(date), month);
  }
});

test('tolerant numbers: counts are whole and never negative; malformed values read as 0 or null', () => {
  const rows = [
    [1234.9, 1234, 1234.9, 100],
    ['42', 42, 42, 42],
    [-5, 0, -5, 0],
    ['', 0, null, null],
    [true, 0, null, null],
    [null, 0, null, null],
    [{}, 0, null, null],
    ['12abc', 0, null, null],
    [Number.POSITIVE_INFINITY, 0, null, null],
    [140, 140, 140, 100],
  ];
  for (const [value, count, optional, percent] of rows) {
    assert.equal(tokenCount(value), count, `tokenCount ${String(value)}`);
    assert.equal(optionalNumber(value), optional, `optionalNumber ${String(value)}`);
    assert.equal(clampPercent(value), percent, `clampPercent ${String(value)}`);
  }
});

test('token counts in the page language', () => {
  const rows = [
    [1234, 'en', '1.2K'],
    [1234, 'ko', '1.2천'],
    [12_000, 'ko', '1.2만'],
    [999, 'en', '999'],
    [999, 'ja', '999'],
    [2_000_000, 'en', '2.0M'],
    [2e8, 'zh-Hans', '2亿'],
    [1.5e12, 'ja', '1.5兆'],
    [-40, 'en', '0'],
    ['oops', 'en', '0'],
  ];
  for (const [value, language, expected] of rows) assert.equal(formatTokens(value, language), expected, `${value} ${language}`);
});

test('compact counts of cards and gauges', () => {
  const rows = [
    [999_499, '999K'],
    [999_500, '1.0M'],
    [12_340_000, '12M'],
    [9_994_999, '10.0M'],
    [999_950_000, '1.0B'],
    [999, '999'],
    [999.9, '999'],
    [-3, '0'],
    [null, '0'],
  ];
  for (const [value, expected] of rows) assert.equal(formatCompactTokens(value), expected, String(value));
});

test('money keeps its fractions; percentages clamp; shares mark the edges', () => {
  assert.equal(formatMoney(0.004), '<$0.01');
  assert.equal(formatMoney(0.5), '$0.50', 'an amount below one dollar is not cut to nothing');
  assert.equal(formatMoney(1234.5, 'en'), '$1,235');
  assert.equal(formatMoney(99.994), '$99.99');
  assert.equal(formatMoney(0), '$0.00');
  assert.equal(formatMoney(-4), '$0.00');
  assert.equal(formatMoney('x'), '$0.00');
  assert.equal(formatPercent(140), '100%');
  assert.equal(formatPercent(-2), '0%');
  assert.equal(formatPercent(41.5), '42%');
  assert.equal(formatPercent(null), 'Unknown');
  assert.equal(formatPercent(Number.NaN, 'ko'), '알 수 없음');
  for (const [value, expected] of [[99.6, '>99%'], [100, '100%'], [0.3, '<1%'], [0, '0%'], [Number.NaN, '0%'], [42.4, '42%']]) {
    assert.equal(formatSharePercent(value), expected, String(value));
  }
});

test('relative times in four languages; more than a minute past gives nothing', () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const rows = [
    [now - 59_000, 'en', 'in 1m'],
    [now - 61_000, 'en', null],
    [now + 3 * 3_600_000 + 5, 'en', 'in 3h'],
    [now + 2 * 86_400_000, 'ko', '2일 뒤'],
    [now + 90 * 60_000, 'ja', '1時間後'],
    [now + 10 * 60_000, 'zh-Hans', '10 分钟后'],
    [new Date(now + 120_000).toISOString(), 'fr', 'in 2m'],
    [Date.UTC(1999, 0, 1), 'en', null],
    ['later', 'en', null],
  ];
  for (const [value, language, expected] of rows) assert.equal(formatRelativeTime(value, now, language), expected, `${value} ${language}`);
});

test('durations and reset texts, rolled forward for recurring windows', () => {
  for (const [seconds, language, expected] of [
    [90, 'en', '2m'],
    [3_900, 'en', '1h 5m'],
    [90_000, 'en', '1d 1h'],
    [0, 'en', '1m'],
    [86_400 + 60, 'ko', '1일'],
    [7_200, 'zh-Hans', '2小时'],
  ]) {
    assert.equal(formatDuration(seconds, language), expected, `${seconds}`);
  }
  const now = Date.UTC(2026, 11, 14, 12);
  assert.equal(formatResetText(now - 2 * 3_600_000, 'five_hour', now), 'resets in 3h');
  assert.equal(formatResetText((now + 3_600_000) / 1000, '5h', now), 'resets in 1h');
  assert.equal(formatResetText(now - 60_000, 'session', now), 'resets soon', 'no window length, nothing to roll');
  assert.equal(formatResetText(null, '5h', now), '');
  assert.equal(formatResetText(now - 86_400_000, '7 days', now, 'ko'), '6일 후 초기화');
});

test('window lengths and labels', () => {
  const rows = [
    ['five_hour', 'en', '5h'],
    ['168h', 'en', '7d'],
    ['seven_day', 'ko', '7일'],
    ['monthly', 'ja', '月'],
    ['Month', 'en', 'Month'],
    ['90m', 'en', '90m'],
    ['weekly', 'zh-Hans', '7天'],
    ['2 weeks', 'en', '14d'],
    ['daily', 'en', '1d'],
    ['session', 'en', null],
    ['', 'en', null],
  ];
  for (const [window, language, expected] of rows) assert.equal(windowLabel(window, language), expected, `${window} ${language}`);
  assert.equal(windowSeconds('5 시간'), 18_000);
  assert.equal(windowSeconds('30分'), 1_800);
});

test('quota titles', () => {
  const rows = [
    [{ label: 'Weekly limit', window: 'seven_day' }, '7d', 'a generic name becomes the window label'],
    [{ label: 'Opus · 7 days' }, 'Opus 7d', 'a duration ending is replaced'],
    [{ id: 'codex-5h', label: 'codex-5h', window: '5h' }, '5h', 'a label equal to its id'],
    [{ label: 'Sonnet weekly', window: 'weekly' }, 'Sonnet 7d', 'a period word ending'],
    [{ label: 'Current session', window: '5h' }, 'Current session', 'a plain name stays'],
    [{ label: 'Requests', window: 'session' }, 'Requests', 'no short label'],
    [{ label: '주간', window: 'weekly' }, '7d', 'Korean generic name'],
  ];
  for (const [quota, expected, why] of rows) assert.equal(quotaTitle(quota), expected, why);
  assert.equal(quotaTitle({ label: 'Weekly limit', window: 'seven_day' }, 'ko'), '7일');
});

test('names, plans and provider plans', () => {
  assert.equal(joinNames('Claude', 'claude'), 'Claude');
  assert.equal(joinNames('Roo Code', 'roo-code'), 'Roo Code');
  assert.equal(joinNames('', 'Work'), 'Work');
  assert.equal(joinNames('Codex', 'Work'), 'Codex Work');
  for (const code of ['Pro_Lite', 'pro-lite', 'PROLITE']) assert.equal(planLabel(code), 'Pro Lite', code);
  assert.equal(planLabel('business'), 'Team');
  assert.equal(planLabel('  custom '), 'custom');
  assert.equal(planLabel(''), null);
  assert.equal(providerPlanLabel('codex', 'chatgpt_plus'), 'ChatGPT Plus');
  assert.equal(providerPlanLabel('claude', 'max_20x'), 'Claude Max 20x');
  assert.equal(providerPlanLabel('antigravity', 'google_ai_ultra'), 'Google AI Ultra');
  assert.equal(providerPlanLabel('claude', 'unknown', 'pro'), 'Claude Pro', 'the second code');
  assert.equal(providerPlanLabel('grok', 'premium+'), 'Grok Premium+');
  assert.equal(providerPlanLabel('cursor', 'pro'), null);
});

test('clock and dates', () => {
  const date = new Date(2026, 2, 5, 7, 4);
  assert.equal(formatClock(date.getTime()), '07:04');
  assert.equal(formatClock('never'), '-');
  assert.equal(formatShortDate(date), '3/5');
  assert.equal(formatShortDateTime(date.getTime() / 1000), '3/5 07:04');
  assert.equal(formatShortDate(null), '—');
});

test('sizes in bytes', () => {
  const cases = [[0, '0 KB'], [1_536, '2 KB'], [5 * 1_024 ** 2 + 1, '5 MB'], [1.5 * 1_024 ** 3, '1.5 GB'], ['2048', '2 KB'], [-1, '—'], [null, '—'], ['x', '—']];
  for (const [value, text] of cases) assert.equal(formatBytes(value), text, String(value));
});
