// The progress figures and the pin conditions tested against them.
import assert from 'node:assert/strict';
import test from 'node:test';
import { PIN_CATALOGUE } from '../../main/history/pin-catalogue.js';
import { pinConditionHolds, pinStats } from '../../main/history/pin-stats.js';

const conditionOf = (id) => PIN_CATALOGUE.find((pin) => pin.id === id).condition;
const day = (tokens) => ({ codex: { tokens } });
const hours = (map) => Object.fromEntries(Object.entries(map).map(([hour, tokens]) => [hour, { codex: tokens }]));
const holds = (id, input, now = new Date(2026, 2, 20, 12)) => pinConditionHolds(conditionOf(id), pinStats({ visibleIds: ['codex'], now, ...input }));

test('the conditions of the catalogue against small histories', () => {
  const cases = [
    ['first_light', { history: { '2026-03-01': day(1) } }, true, 'one token on any day'],
    ['first_light', { history: { '2026-03-01': { codex: { tokens: 0, estUSD: 2 } } } }, false, 'a cost without tokens'],
    ['comeback', { history: { '2026-03-01': day(5), '2026-03-09': day(5) } }, true, 'the 1st and the 9th: seven empty days between'],
    ['comeback', { history: { '2026-03-01': day(5), '2026-03-08': day(5) } }, false, 'the 1st and the 8th: six'],
    ['comeback', { history: { '2026-03-01': day(5), '2026-03-05': { codex: { tokens: 0, estUSD: 1 } }, '2026-03-09': day(5) } }, true, 'a day without tokens is a gap'],
    ['night_owl', { hourlyUsage: { days: { '2026-03-03': hours({ '03': 1 }) } } }, true, 'a token at 03:30'],
    ['night_owl', { hourlyUsage: { days: { '2026-03-03': hours({ '04': 1 }) } } }, false, 'a token at 04:10'],
    ['dawn_knight', { hourlyUsage: { days: { '2026-03-03': hours({ '03': 250_000, '04': 250_000, '05': 900_000 }) } } }, true, 'hours 3 and 4 add up'],
    ['dawn_knight', { hourlyUsage: { days: { '2026-03-03': hours({ '03': 250_000, '05': 900_000 }) } } }, false, 'hour 5 is outside'],
    ['all_nighter', { hourlyUsage: { days: { '2026-01-31': hours({ 22: 1, 23: 1 }), '2026-02-01': hours({ '00': 1, '01': 1, '02': 1, '03': 1, '04': 1, '05': 1 }) } } }, true, 'every hour from 22 to 6, across a month end'],
    ['all_nighter', { hourlyUsage: { days: { '2026-01-31': hours({ 22: 1, 23: 1 }), '2026-02-01': hours({ '00': 1, '01': 1, '02': 1, '04': 1, '05': 1 }) } } }, false, 'hour 3 missing'],
    ['all_nighter', { hourlyUsage: { days: { '2026-01-31': hours({ 22: 1, 23: 1, '00': 1, '01': 1, '02': 1, '03': 1, '04': 1, '05': 1 }) } } }, false, 'the early hours of the same day do not count'],
    ['weekend_warrior', { history: { '2026-03-07': day(10_000_000), '2026-03-08': day(10_000_000) } }, true, 'Saturday and the following Sunday'],
    ['weekend_warrior', { history: { '2026-03-08': day(10_000_000), '2026-03-09': day(10_000_000) } }, false, 'Sunday and Monday'],
    ['weekend_warrior', { history: { '2026-03-07': day(10_000_000), '2026-03-08': day(9_999_999) } }, false, 'Sunday short'],
    ['deadline_rush', { history: { '2026-03-03': day(2_000_000) }, hourlyUsage: { days: { '2026-03-03': hours({ '09': 1_300_000, 17: 700_000 }) } } }, true, '700 k in the last active hour of 2 M'],
    ['deadline_rush', { history: { '2026-03-03': day(2_000_000) }, hourlyUsage: { days: { '2026-03-03': hours({ '09': 1_500_000, 17: 500_000 }) } } }, false, '500 k of 2 M'],
    ['deadline_rush', { history: { '2026-03-03': day(900_000) }, hourlyUsage: { days: { '2026-03-03': hours({ 17: 900_000 }) } } }, false, 'a day under 1 M never counts'],
    [
      'deadline_rush',
      {
        history: { '2026-03-03': day(2_000_000) },
        hourlyUsage: { days: { '2026-03-03': hours({ '09': 700_000, 13: 1_200_000, 23: 100_000 }) } },
        quotaTracker: { pendingResetEvents: [{ windowKey: 'codex.short', peakUsedPercent: 90, observedAt: new Date(2026, 2, 3, 14, 30).toISOString() }] },
      },
      true,
      'the hour before a reset: half of hour 13 is 600 k',
    ],
    [
      'deadline_rush',
      {
        history: { '2026-03-03': day(2_000_000) },
        hourlyUsage: { days: { '2026-03-03': hours({ '09': 700_000, 13: 1_100_000, 23: 200_000 }) } },
        quotaTracker: { pendingResetEvents: [{ windowKey: 'codex.short', peakUsedPercent: 90, observedAt: new Date(2026, 2, 3, 14, 30).toISOString() }] },
      },
      false,
      'half of hour 13 is 550 k',
    ],
    ['cliff_dancer', { quotaTracker: { pendingResetEvents: [{ peakUsedPercent: 99, observedAt: '2026-03-03T10:00:00Z' }] } }, true, 'a window that peaked at 99 % and reset'],
    ['cliff_dancer', { quotaTracker: { pendingResetEvents: [{ peakUsedPercent: 100, observedAt: '2026-03-03T10:00:00Z' }] } }, false, 'a peak of 100 % was a lock-out'],
    ['reset_collector', { quotaTracker: { exhaustionCount: 3 } }, true, 'three exhaustions today'],
    ['week_perfect', { history: Object.fromEntries(['01', '02', '03', '04', '05', '06', '07'].map((d) => [`2026-03-${d}`, day(1)])) }, true, 'seven days in a row'],
    ['week_perfect', { history: Object.fromEntries(['01', '02', '03', '05', '06', '07', '08'].map((d) => [`2026-03-${d}`, day(1)])) }, false, 'a hole on the 4th'],
    ['black_cat', { history: { '2026-03-13': day(1) } }, true, 'Friday the 13th with tokens', new Date(2026, 2, 13, 12)],
    ['black_cat', { history: { '2026-03-12': day(1) } }, false, 'no tokens that day', new Date(2026, 2, 13, 12)],
    ['black_cat', { history: { '2026-02-13': day(1) } }, false, 'the 13th on a Friday, but not today'],
    ['marathoner', { projectDays: { 'C:\\work\\app': new Set(Array.from({ length: 30 }, (_, i) => `2026-0${i < 28 ? 2 : 3}-${String((i % 28) + 1).padStart(2, '0')}`)) } }, true, 'thirty days in a row across a month end'],
    ['marathoner', { projectDays: { a: Array.from({ length: 29 }, (_, i) => `2026-02-${String(i + 1).padStart(2, '0')}`) } }, false, '29 days'],
    ['recap_ritual', { recapViews: '3' }, true, 'three recaps'],
    ['guild_master', { teams: [{ isOwner: true, memberCount: 1, weekTokens: 0 }] }, true, 'owner of a team'],
    ['guild_master', { teams: [{ isOwner: false, memberCount: 9, weekTokens: 0 }] }, false, 'a member only'],
    ['alter_ego', { signedIn: true, hubDeviceCount: 2 }, true, 'two devices of the hub'],
    ['alter_ego', { signedIn: false, hubDeviceCount: 2 }, false, 'signed out counts one device'],
    ['day_one', { history: { '2026-03-01': day(1e12) } }, false, 'never by evaluation'],
    ['corvane_cat', { history: { '2026-03-01': day(1e12) } }, false, 'granted, never evaluated'],
  ];
  for (const [id, input, expected, why, now] of cases) assert.equal(holds(id, input, now), expected, `${id}: ${why}`);
  assert.equal(pinConditionHolds({ type: 'projectStreakDays', value: 0 }, pinStats({ projectDays: { a: ['2026-03-01'] } })), false, 'a streak of 0 days never holds');
  assert.equal(pinConditionHolds({ type: 'somethingNew', value: 0 }, pinStats()), false, 'an unknown type never holds');
});

test('figures from the snapshot: today, totals, activity, models, cache, savings, projects', () => {
  const snapshot = {
    activity: { countsByProvider: { codex: 1, claude: 2, gemini: 0, grok: 4 } },
    summary: { cache_savings_usd: '12.5' },
    providers: {
      codex: {
        tokens: { today: 900, totalTokens: 50_000 },
        currentModel: { id: 'GPT-5-Pro' },
        models: { 'gpt-5-codex-max': { week: 10, all: 3_000_000 }, 'old-model': { all: 5 } },
        weekCacheRead: 900,
        weekInput: 100,
        projects: [{ path: 'C:\\a', tokens: 5 }, { path: 'C:\\b', tokens: 0 }],
      },
      claude: { tokens: { week: 70 }, current_model: 'claude-opus-4', models: { 'claude-opus-4': { today: 1 } } },
      gemini: { tokens: {}, models: { 'gemini-ultra': { month: 9 } } },
      grok: { tokens: { today: 5 } },
    },
  };
  const now = new Date(2026, 2, 20, 15);
  const stats = pinStats({
    snapshot,
    visibleIds: ['codex', 'claude', 'gemini'],
    history: { '2026-03-20': { codex: { tokens: 400 }, kimi: { tokens: 7 } }, '2026-03-19': { opencode: { tokens: 3 } } },
    hourlyUsage: { days: { '2026-03-20': { 14: { codex: 10, claude: 5, grok: 100 }, 15: { grok: 9 } } } },
    projectDays: { x: ['2026-03-16', '2026-03-22'], y: ['2026-03-17'], z: ['2026-03-23'] },
    now,
  });
  assert.equal(stats.dayTotals['2026-03-20'], 900, "today's total takes the larger of the stored day and a provider's today count");
  assert.deepEqual([...stats.dayProviders['2026-03-20']].sort(), ['codex', 'kimi']);
  assert.deepEqual(stats.hourTotals, { '2026-03-20': { 14: 15 } }, 'visible providers only; empty hours dropped');
  assert.equal(stats.totalTokens, 50_070, 'the providers’ absolute counters beat the sum of days');
  assert.equal(stats.activeProviderCount, 2, 'visible providers with processes');
  assert.equal(pinStats({ snapshot: { activity: { active_provider_ids: ['a', 'b', 'c', 'a'] } } }).activeProviderCount, 3, 'the listed ids when given');
  assert.equal(stats.providersEverCount, 4, 'codex, claude, kimi, opencode');
  assert.equal(stats.providersTodayCount, 2);
  assert.equal(stats.distinctWeekModels, 3, 'gpt-5-pro, gpt-5-codex-max, claude-opus-4');
  assert.equal(stats.flagshipModelCount, 4, 'gpt-5-pro, gpt-5-codex-max, claude-opus-4, gemini-ultra');
  assert.equal(stats.maxSingleModelTokens, 3_000_000);
  assert.equal(stats.cacheHitRate, 90);
  assert.equal(stats.savedUSD, 12.5);
  assert.equal(stats.projectsInWeek, 2, 'x and y share the week of the 16th; z alone opens the next');
  assert.equal(stats.maxQuotaUsed, 0);
  const limits = pinStats({ snapshot: { providers: { codex: { limits: { short_used_percent: 40, weeklyUsedPercent: '85', quotas: [{ used_percent: 99.5 }, { usedPercent: 'x' }] } } } }, visibleIds: ['codex'] });
  assert.equal(limits.maxQuotaUsed, 99.5);
  assert.equal(pinStats({ teams: [{ isOwner: false, memberCount: 3, weekTokens: 8 }, { isOwner: false, memberCount: 5, weekTokens: 2 }] }).teamMembers, 5);
  const empty = pinStats({ snapshot: '"><img src=x>', history: 'x', hourlyUsage: null, projectDays: [1], quotaTracker: null, teams: 'x' });
  assert.equal(empty.maxDayTokens, 0, 'malformed inputs read as empty');
  assert.equal(empty.devicesSynced, 1);
});
