// The activity screen's model. Day keys and windows follow the local calendar: these tests also
// run under TZ=Asia/Seoul and TZ=America/New_York (see package.json), with the American
// daylight-saving changes of 2026-03-08 and 2026-11-01 inside the ranges.
import assert from 'node:assert/strict';
import test from 'node:test';
import {
  calendarModel,
  csvField,
  dayDetail,
  earliestHistoryDayKey,
  historyCsv,
  historyCsvName,
  historyRangeDays,
  historyRows,
  historySummary,
  normalizeChartMode,
  normalizeHistoryRange,
  providerSeries,
  weekdayHourAverages,
} from '../../main/history/activity.js';
import { daysBetweenKeys, dateOfDayKey } from '../../main/history/calendar.js';

const providers = [
  { key: 'codex', name: 'Codex', color: 'codex' },
  { key: 'claude', name: 'Claude', color: 'claude' },
];
const day = (y, m, d, h = 15) => new Date(y, m - 1, d, h);
const row = (key, byProvider, providerUSD = {}) => {
  const costs = Object.values(providerUSD);
  return {
    key,
    date: dateOfDayKey(key),
    total: Object.values(byProvider).reduce((a, b) => a + b, 0),
    byProvider: { codex: 0, claude: 0, ...byProvider },
    providerUSD,
    totalEstUSD: costs.length ? costs.reduce((a, b) => a + b, 0) : null,
  };
};

test('stored range and chart mode fall back to 30 and daily', () => {
  for (const [value, expected] of [['7', '7'], ['all', 'all'], ['14', '30'], [null, '30'], ['ALL', '30']]) assert.equal(normalizeHistoryRange(value), expected, String(value));
  for (const [value, expected] of [['cumulative', 'cumulative'], ['daily', 'daily'], ['Cumulative', 'daily'], [null, 'daily']]) assert.equal(normalizeChartMode(value), expected, String(value));
});

test('range days: fixed ranges, "all" from the earliest recorded day, at least 30', () => {
  const now = day(2026, 12, 1);
  const cases = [
    ['7', '', 7, 'fixed'],
    ['365', '2020-01-01', 365, 'fixed ignores the history'],
    ['all', '', 30, 'no tokens at all'],
    ['all', '2026-10-17', 46, 'tokens only 45 days ago: 46 days'],
    ['all', '2026-11-20', 30, 'recent start: at least 30'],
    ['all', '2026-03-01', 276, 'across both daylight-saving changes'],
    ['all', '2027-01-01', 30, 'a key after today'],
    ['bogus', '2020-01-01', 30, 'unknown id'],
  ];
  for (const [range, earliest, expected, why] of cases) assert.equal(historyRangeDays(range, earliest, now), expected, why);
});

test('earliest day key: the smallest key with tokens; entries without tokens do not count', () => {
  const history = {
    '2026-11-03': { codex: { tokens: 5 } },
    '2026-10-30': { codex: { tokens: 0, estUSD: 1 } },
    '2026-11-01': { claude: { tokens: 2 } },
  };
  assert.equal(earliestHistoryDayKey(history), '2026-11-01');
  assert.equal(earliestHistoryDayKey({}), '');
});

test('rows step by calendar days across daylight-saving changes: no day skipped or doubled', () => {
  for (const [now, range] of [
    [day(2026, 3, 20, 0), '30'],
    [day(2026, 11, 10, 23), '30'],
    [day(2026, 12, 31, 23), '365'],
  ]) {
    const rows = historyRows({}, range, providers, now);
    assert.equal(rows.length, Number(range));
    assert.equal(rows.at(-1).key, `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`);
    for (let i = 1; i < rows.length; i++) assert.equal(daysBetweenKeys(rows[i - 1].key, rows[i].key), 1, `${rows[i - 1].key} -> ${rows[i].key}`);
  }
});

test('"all" with tokens 45 days back covers 46 rows from that day', () => {
  const now = day(2026, 12, 1);
  const rows = historyRows({ '2026-10-17': { codex: { tokens: 10 } } }, 'all', providers, now);
  assert.equal(rows.length, 46);
  assert.equal(rows[0].key, '2026-10-17');
  assert.equal(rows[0].total, 10);
});

test('summary: totals, cost only from days that have one, peak day oldest among equals, top provider', () => {
  const rows = [row('2026-11-01', { codex: 50 }), row('2026-11-02', { claude: 100 }, { claude: 0.5 }), row('2026-11-03', { codex: 100 }), row('2026-11-04', {})];
  const summary = historySummary(rows, providers);
  assert.equal(summary.total, 250);
  assert.equal(summary.estimatedCostUSD, 0.5);
  assert.equal(summary.activeDays, 3);
  assert.equal(summary.peakDay.key, '2026-11-02', 'two days of 100: the older');
  assert.equal(summary.topProvider.key, 'codex');
  assert.deepEqual(
    summary.providerTotals.map(({ key, total, activeDays }) => [key, total, activeDays]),
    [['codex', 150, 2], ['claude', 100, 1]],
  );
  const tie = historySummary([row('2026-11-01', { codex: 5, claude: 5 })], providers);
  assert.equal(tie.topProvider.key, 'codex', 'equal totals keep display order');
  const empty = historySummary([row('2026-11-01', {})], providers);
  assert.deepEqual([empty.peakDay, empty.topProvider, empty.estimatedCostUSD], [null, null, null]);
});

test('provider series: providers with tokens only, daily or running sums', () => {
  const rows = [row('2026-11-01', { codex: 3 }), row('2026-11-02', {}), row('2026-11-03', { codex: 4 })];
  assert.deepEqual(providerSeries(rows, providers, false).map((s) => [s.key, s.points, s.total, s.activeDays]), [['codex', [3, 0, 4], 7, 2]]);
  assert.deepEqual(providerSeries(rows, providers, true)[0].points, [3, 3, 7]);
});

test('heatmap: averages per weekday over days with hourly data; unpadded hours count; no NaN', () => {
  const now = day(2026, 11, 10); // a Tuesday
  const hourly = {
    days: {
      '2026-11-10': { '09': { codex: 100, hidden: 50 } },
      '2026-11-03': { '09': { codex: 50 }, 14: { claude: 30 } },
      '2026-10-27': { '09': { codex: 0 } },
      '2026-11-09': {},
    },
  };
  const table = weekdayHourAverages(hourly, now, 30);
  assert.equal(table.length, 7);
  assert.equal(table[2][9], 100, '(150 + 50) / 2 Tuesdays with data; an empty Tuesday is skipped');
  assert.equal(table[2][14], 15);
  assert.equal(table[1].every((value) => value === 0), true, 'Monday without data');
  assert.equal(table.flat().some(Number.isNaN), false);
  assert.equal(weekdayHourAverages(hourly, now, 1)[2][9], 150, 'a one-day window sees today only');
  assert.equal(weekdayHourAverages({}, now, 7).flat().every((value) => value === 0), true);
});

test('day detail: peak hour is the first largest; providers with tokens that day', () => {
  const hourly = { days: { '2026-11-03': { '09': { codex: 40 }, 14: { codex: 40 } } } };
  const detail = dayDetail(row('2026-11-03', { codex: 80 }), hourly, providers);
  assert.equal(detail.peakHour, 9);
  assert.equal(detail.hours.length, 24);
  assert.deepEqual(detail.providers.map((p) => [p.key, p.tokens]), [['codex', 80]]);
  assert.equal(dayDetail(row('2026-11-04', {}), hourly, providers).peakHour, null);
});

test('calendar: days with leading blanks and month labels, or months for long ranges', () => {
  const rows = [row('2026-11-30', { codex: 10 }), row('2026-12-01', { codex: 40 }), row('2026-12-02', {})];
  const daily = calendarModel(rows, '30');
  assert.equal(daily.monthly, false);
  assert.equal(daily.blanks, 1, '2026-11-30 is a Monday');
  assert.deepEqual(daily.months.map((m) => m.key), ['2026-11', '2026-12']);
  assert.deepEqual(daily.cells.map((c) => c.intensity), [0.25, 1, 0]);
  const monthly = calendarModel(rows, 'all');
  assert.deepEqual(monthly.cells.map((c) => [c.key, c.total, c.intensity]), [['2026-11', 10, 0.25], ['2026-12', 40, 1]]);
  assert.equal(calendarModel([row('2026-12-01', {})], '7').cells[0].intensity, 0, 'no tokens: no NaN');
});

test('CSV fields: quoting and formula guard', () => {
  const cases = [
    ['codex', {}, 'codex', 'plain'],
    ['a,b', {}, '"a,b"', 'comma'],
    ['say "hi"', {}, '"say ""hi"""', 'quote'],
    ['line\nbreak', {}, '"line\nbreak"', 'line feed'],
    ['carriage\rreturn', {}, '"carriage\rreturn"', 'carriage return anywhere is quoted'],
    ['=HYPERLINK("x")', { guardFormula: true }, '"\'=HYPERLINK(""x"")"', 'formula'],
    ['+1', { guardFormula: true }, "'+1", 'plus'],
    ['-1', { guardFormula: true }, "'-1", 'minus'],
    ['@sum', { guardFormula: true }, "'@sum", 'at'],
    ['\tx', { guardFormula: true }, "'\tx", 'tab'],
    ['\rx', { guardFormula: true }, '"\'\rx"', 'carriage return first'],
    ['-1', {}, '-1', 'numbers stay as they are'],
  ];
  for (const [text, options, expected, why] of cases) assert.equal(csvField(text, options), expected, why);
});

test('CSV export: sorted providers, skipped empty pairs, four-decimal costs, rounded tokens', () => {
  const rows = [
    row('2026-12-01', {}, { claude: 0.125 }),
    row('2026-12-02', { codex: 1500.6 }),
    row('2026-12-03', {}),
  ];
  assert.equal(historyCsv(rows, providers), 'date,provider,tokens,est_cost_usd_estimated\n2026-12-01,claude,0,0.1250\n2026-12-02,codex,1501,\n');
  assert.equal(historyCsvName(rows), 'norvel-history-2026-12-01-2026-12-03.csv');
  assert.equal(historyCsv([row('2026-12-01', {})], providers), null, 'nothing for a range without tokens');
});

test('CSV export: an id from the connector cannot become a formula or split a row', () => {
  const odd = [{ key: '=cmd|x', name: 'x', color: 'x' }, { key: 'a\rb', name: 'y', color: 'y' }];
  const rows = [{ key: '2026-12-01', date: dateOfDayKey('2026-12-01'), total: 3, byProvider: { '=cmd|x': 1, 'a\rb': 2 }, providerUSD: {}, totalEstUSD: null }];
  const text = historyCsv(rows, odd);
  assert.equal(text, "date,provider,tokens,est_cost_usd_estimated\n2026-12-01,'=cmd|x,1,\n2026-12-01,\"a\rb\",2,\n");
});
