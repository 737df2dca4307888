import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { bar, concentricRings, ringGauge } from '../../main/spine/card-kit.js';
import { buildGaugeModel, renderAccountTile, renderProviderCard, renderWeekChart } from '../../main/dashboard/gauge.js';
import { currentFestivalNotice, footerStatus, minutesSinceSnapshot, popoverStatus, renderFestivalNotice } from '../../main/dashboard/popover.js';
import { escapeHtml } from '../../main/spine/html.js';
import { textIn } from '../../main/spine/i18n.js';
import { iconSvg } from '../../main/spine/icons.js';
import { FESTIVAL_DISMISSED_KEY, FESTIVAL_ENABLED_KEY, readFestivalFlags } from '../../main/spine/state.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const NOW = new Date(2026, 11, 14, 12);
const anyone = { isHidden: () => false, requiresEvidence: true };
// The parts of a render context the card renderers read, in English.
const ctx = { locale: 'en', l: (key, ...values) => textIn('en', key, ...values), html: escapeHtml, icon: iconSvg };
const dayKey = (back) => {
  const date = new Date(2026, 11, 14 - back, 12);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};

test('no snapshot: zeros, no chart columns, no cards', () => {
  const model = buildGaugeModel(null, { processCount: 3, now: NOW });
  assert.deepEqual(model, { todayTokens: 0, averageTokens: 0, days: [], providersInChart: [], cards: [], alert: null, unlocks: [], renewals: [], processCount: 3, generatedAt: null });
  assert.doesNotMatch(renderWeekChart(ctx, model), /soft-chart-day/);
});

test('the gauge model of the fixture snapshot', () => {
  const snapshot = structuredClone(fixture);
  snapshot.providers.codex.tokens.today = 631_540;
  const model = buildGaugeModel(snapshot, { now: new Date(2026, 11, 14, 12), policy: anyone });
  assert.deepEqual(model.days.map((day) => day.id), [6, 5, 4, 3, 2, 1, 0].map(dayKey));
  assert.equal(model.days.at(-1).isToday, true);
  assert.deepEqual(model.providersInChart, ['codex', 'claude', 'gemini']);
  assert.equal(model.days.at(-1).total, 631_540 + 1_177_436 + 140_510);
  assert.equal(model.averageTokens, Math.trunc((1_203_311 + 2_410_002 + 631_540 + 733_120 + 1_177_436 + 140_510) / 7));
  assert.deepEqual(model.cards.map((card) => [card.id, card.runningCount, card.accounts.length]), [['codex', 2, 2], ['claude', 1, 1], ['gemini', 1, 0]]);
  assert.equal(model.todayTokens, 631_540);
  assert.equal(model.generatedAt.toISOString(), '2026-12-14T09:30:12.000Z');
});

test('Antigravity folds into Gemini; repeated hints show e-mail addresses; plans', () => {
  const snapshot = {
    activity: { countsByProvider: { gemini: 1, antigravity: 2 } },
    providers: { antigravity: { tokens: { today: 50 }, dailyTokens: { [dayKey(0)]: 50 } }, gemini: { tokens: { today: 100 } } },
    providerInstances: [
      { id: 'a1', provider: 'claude', label: 'Claude · work', account: { email: 'x@corp.example' }, planType: 'max_20x', limits: { weeklyUsedPercent: 10 } },
      { id: 'a2', provider: 'claude', label: 'Claude · work', account: { email: 'y@corp.example' }, planType: 'max20x', limits: { weeklyUsedPercent: 20 } },
      { id: 'g1', provider: 'antigravity', label: 'Google · me', planType: 'pro', limits: { weeklyUsedPercent: 5 } },
      { id: 'g2', provider: 'gemini', label: 'Google · you', planType: 'ultra', limits: { weeklyUsedPercent: 5 } },
    ],
  };
  const model = buildGaugeModel(snapshot, { now: NOW, policy: anyone });
  const gemini = model.cards.find((card) => card.id === 'gemini');
  assert.equal(gemini.runningCount, 3);
  assert.equal(gemini.todayTokens, 150);
  assert.equal(gemini.plan, null, 'two plans: each account keeps its own');
  assert.deepEqual(gemini.accounts.map((a) => a.plan), ['Pro', 'ultra']);
  assert.deepEqual(model.providersInChart, ['gemini']);
  const claude = model.cards.find((card) => card.id === 'claude');
  assert.deepEqual(claude.accounts.map((a) => a.hint), ['x@corp.example', 'y@corp.example']);
  assert.equal(claude.plan, 'Ultra');
  assert.equal(claude.accounts[0].plan, undefined);
  assert.deepEqual(model.cards.map((card) => card.id), ['gemini', 'claude'], 'today first');

  // The policy catalogue of the provider status feed names plans by their aliases.
  const plan = (displayName, aliases) => ({ id: displayName, displayName, aliases, windows: [] });
  const policyCatalog = {
    providers: [
      { id: 'claude', plans: [plan('Max (20x)', ['MAX 20X'])] },
      { id: 'gemini', plans: [plan('Google AI Ultra', ['ultra']), plan('Google AI Pro', ['pro-plan'])] },
    ],
  };
  const named = buildGaugeModel(snapshot, { now: NOW, policy: anyone, policyCatalog });
  assert.equal(named.cards.find((card) => card.id === 'claude').plan, 'Max (20x)', 'the alias beats the built-in Claude name');
  assert.deepEqual(named.cards.find((card) => card.id === 'gemini').accounts.map((a) => a.plan), ['Pro', 'Google AI Ultra'], 'a plan the catalogue does not name keeps its label');
  // The folded accounts tell where they come from, so two of the same name are told apart.
  assert.deepEqual(gemini.accounts.map((a) => a.origin), ['Antigravity', null]);
  assert.match(renderAccountTile(ctx, gemini.accounts[0]), /<span class="soft-account-hint">me<\/span><span class="soft-account-origin">Antigravity<\/span>/);
  assert.ok(!renderAccountTile(ctx, gemini.accounts[1]).includes('soft-account-origin'));
  assert.deepEqual(claude.accounts.map((a) => a.origin), [null, null]);
});

test('a provider card without accounts says that none reports limits', () => {
  const model = buildGaugeModel({ activity: { countsByProvider: { codex: 1 } }, providers: {} }, { now: NOW, policy: anyone });
  assert.deepEqual(model.cards.map((card) => card.accounts.length), [0]);
  assert.match(renderProviderCard(ctx, model.cards[0]), /<small class="soft-provider-empty">No account limits reported yet<\/small><\/article>$/);
});

test('blocked accounts: the alert, its alternative and the unlocks', () => {
  const snapshot = {
    providers: { codex: { tokens: { today: 1 } } },
    providerInstances: [
      { id: 'c1', provider: 'codex', label: 'Codex · one', limits: { weeklyUsedPercent: 100, weeklyResetAt: '2026-12-18T00:00:00Z', resetCreditsAvailable: 2 } },
      { id: 'c2', provider: 'codex', label: 'Codex · two', limits: { weeklyUsedPercent: 58.6 } },
      { id: 'c3', provider: 'codex', label: 'Codex · three', limits: { weeklyUsedPercent: 10, reason: 'unauthorized' } },
      { id: 'c4', provider: 'codex', label: 'Codex · four', limits: { weeklyUsedPercent: 100 } },
      { id: 'c5', provider: 'codex', label: 'Codex · five', limits: { weeklyUsedPercent: 100, stale: true, weeklyResetAt: '2026-12-15T00:00:00Z' } },
    ],
  };
  const model = buildGaugeModel(snapshot, { now: NOW, policy: anyone });
  assert.deepEqual(model.alert, { providerID: 'codex', providerName: 'Codex', blockedHint: 'one', resetPasses: 2, alternativeHint: 'two', alternativeRemaining: 41 });
  assert.deepEqual(model.unlocks.map((u) => u.id), ['c1', 'c4'], 'stale accounts are left out; no reset time sorts last');
  const alone = buildGaugeModel({ providers: {}, providerInstances: [snapshot.providerInstances[3]] }, { now: NOW, policy: anyone });
  assert.equal(alone.alert.alternativeHint, null);
  assert.equal(alone.alert.resetPasses, 0);
});

test('hidden providers get no card', () => {
  const model = buildGaugeModel(fixture, { now: NOW, policy: { isHidden: (id) => id === 'codex', requiresEvidence: true } });
  assert.deepEqual(model.cards.map((card) => card.id), ['claude', 'gemini']);
});

test('the week chart: the largest day fills the bar, pieces never below 1 px', () => {
  const model = {
    days: [
      { id: 'a', weekday: 'M', isToday: false, segments: [{ providerID: 'codex', tokens: 300 }, { providerID: 'claude', tokens: 100 }], total: 400 },
      { id: 'b', weekday: 'T', isToday: true, segments: [{ providerID: 'codex', tokens: 1 }], total: 1 },
    ],
  };
  const html = renderWeekChart(ctx, model, { barHeight: 86 });
  const heights = [...html.matchAll(/--segment-height:([\d.]+)px/g)].map((m) => Number(m[1]));
  assert.deepEqual(heights, [21.5, 64.5, 1]);
  assert.match(html, /provider-claude[^"]*"><\/i><i[^>]*provider-codex/, 'pieces in reverse order');
  assert.match(html, /soft-chart-day today/);
});

test('card kit rings and bars', () => {
  assert.match(bar(140), /aria-valuenow="100"><i style="--soft-bar-value:100%"/);
  assert.doesNotMatch(bar(null), /aria-valuenow/);
  const empty = ringGauge(null);
  assert.match(empty, /<strong>—<\/strong>/);
  assert.doesNotMatch(empty, /class="value"/);
  const rings = concentricRings([{ kind: 'short', remaining: 40 }, { kind: 'weekly', remaining: 0 }]);
  assert.match(rings, /r="19"[^>]*stroke:var\(--ring-short\)/);
  assert.match(rings, /r="26" style="fill:none;stroke:var\(--blocked\);stroke-opacity:\.5;stroke-dasharray:2\.5 2\.5/);
  assert.match(rings, /<strong>0%<\/strong>/);
  assert.match(rings, /data-layers="2"/);
  assert.match(concentricRings([], { remaining: 33 }), /<strong>33%<\/strong>/);
});

test('account tiles: reasons, balances and the five-hour row', () => {
  const base = { id: 'a', hint: 'me', launchers: ['cli'], rings: [], weeklyRemaining: 50, fiveHourRemaining: null, resetAt: null, isActive: true, isStale: false, resetPasses: null, renewsAt: null, renewalEstimated: false, extraUsageEnabled: false, signInReason: null, balanceUsd: null, health: 'good' };
  assert.match(renderAccountTile(ctx, { ...base, balanceUsd: 99.5 }), /\$99\.50 left/);
  assert.match(renderAccountTile(ctx, { ...base, balanceUsd: 150 }), /\$150 left/);
  assert.match(renderAccountTile(ctx, { ...base, signInReason: 'not_subscribed', resetAt: new Date(NOW.getTime() + 3_600_000) }, { now: NOW.getTime() }), /Not subscribed/);
  const reset = renderAccountTile(ctx, { ...base, resetAt: new Date(NOW.getTime() + 3 * 3_600_000) }, { now: NOW.getTime() });
  assert.match(reset, /in 3h/);
  const five = renderAccountTile(ctx, { ...base, fiveHourRemaining: 20, resetPasses: 1, renewsAt: new Date(2026, 11, 20), renewalEstimated: true, extraUsageEnabled: true });
  assert.match(five, /soft-five-hour" data-health="low"/);
  assert.match(five, /Reset pass 1 · ~12\/20 renew · Extra usage on/);
  assert.match(renderAccountTile(ctx, { ...base, hint: '<b>' }), /&lt;b&gt;/);
});

test("the overview's provider card links to the providers destination in every language", () => {
  const card = { id: 'codex', name: 'Codex', plan: null, runningCount: 1, todayTokens: 10, accounts: [] };
  for (const language of ['en', 'ko', 'ja', 'zh-Hans']) {
    const local = { ...ctx, locale: language, l: (key, ...values) => textIn(language, key, ...values) };
    const html = renderProviderCard(local, card, { details: true });
    assert.match(html, /<button type="button" class="soft-link" data-action="route" data-route="providers">[^<]+<\/button>/, language);
    assert.doesNotMatch(html, /softDetails/, language);
  }
  assert.doesNotMatch(renderProviderCard(ctx, card), /soft-link/, 'the popover has no link');
});

test('popover status chip and check time', () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const connector = (activity, age = 0) => ({ source: 'connector', generatedAt: now - age, activity });
  const rows = [
    [connector({ status: 'ok', processCount: 0 }), 'idle', 'is-idle', true],
    [connector({ status: 'ok', processCount: 3, motionStage: 'running' }), 'busy', 'is-active', true],
    [connector({ status: 'ok', processCount: 1, motionStage: 'sleeping' }), 'working', 'is-active', true],
    [connector({ status: 'ok', processCount: 1 }, 11 * 60_000), 'softConnectorWaiting', 'is-waiting', false],
    [connector({ status: 'error' }), 'softConnectorWaiting', 'is-waiting', false],
    // The process scan works without the connector: that is waiting for it, not idle or working.
    [{ source: 'process-scan', activity: { status: 'ok', processCount: 2 } }, 'softConnectorWaiting', 'is-waiting', false],
    [{ ...connector({ status: 'ok', processCount: 2 }), stale: true }, 'softConnectorWaiting', 'is-waiting', false],
    [null, 'softConnectorWaiting', 'is-waiting', false],
  ];
  for (const [snapshot, labelKey, chipClass, connected] of rows) {
    const status = popoverStatus(snapshot, now);
    assert.deepEqual([status.labelKey, status.chipClass, status.connected], [labelKey, chipClass, connected], JSON.stringify(snapshot));
  }
  assert.equal(minutesSinceSnapshot({ generatedAt: (now - 11 * 60_000) / 1000 }, now), 11, 'epoch seconds');
  assert.equal(minutesSinceSnapshot({ generatedAt: now + 5_000 }, now), 0);
  assert.equal(minutesSinceSnapshot({}, now), null);
  assert.deepEqual(footerStatus({ source: 'connector', generatedAt: now - 12 * 60_000 }, now), { key: 'softChecked', values: [12] });
  assert.deepEqual(footerStatus({ source: 'windows-process-scan', generatedAt: now }, now), { key: 'softConnectorWaiting', values: [] }, 'a process scan is no word from the connector');
  assert.deepEqual(footerStatus(null, now), { key: 'softConnectorWaiting', values: [] });
  assert.deepEqual(footerStatus({ source: 'connector', generatedAt: now, requiresConnectorUpdate: true }, now), { key: 'connectorStatusUpdateRequired', values: [] }, 'an outdated connector is not "connector OK"');
  const refused = { source: 'connector', stale: true, generatedAt: now, connectorFailure: { reason: 'answer_too_large', answerBytes: null, limitBytes: 33_554_432 } };
  assert.deepEqual(footerStatus(refused, now), { key: 'connectorStatusFailing', values: [], valueKeys: ['connectorFailureAnswerTooLarge'] }, 'a refused answer is named, not reported as checked');
});

test('festival notices: dismissal, switch, expiry and the countdown', () => {
  const kst = (text) => Date.parse(`${text}+09:00`);
  const notice = {
    id: 'fest',
    dateBadge: '12.20',
    weekdayBadge: 'SAT',
    title: { en: 'Dev Fest', ko: '데브 페스트' },
    badge: { en: 'Festival' },
    dismissLabel: {},
    headline: { ko: '헤드라인' },
    metadata: { en: 'Seoul' },
    ctaText: {},
    ctaURL: 'https://tickets.example/fest',
    eventDateKST: '2026-12-20',
    validUntil: '2026-12-20T22:00:00+09:00',
  };
  const catalogue = [{ ...notice, id: 'bad-url', ctaURL: 'http://plain.example' }, { ...notice, id: 'bad-date', validUntil: 'soon' }, notice];
  const storage = new MemoryStorage();
  const flags = () => readFestivalFlags(storage);
  const shown = currentFestivalNotice(catalogue, flags(), kst('2026-12-19T10:00:00'), 'en');
  assert.equal(shown.id, 'fest');
  assert.equal(shown.countdown, 'D-1');
  assert.equal(shown.dismissLabel, 'Hide festival notice');
  assert.equal(shown.ctaText, 'Tickets ↗');
  assert.equal(shown.headline, '', 'headline in Korean only');
  assert.equal(currentFestivalNotice(catalogue, flags(), kst('2026-12-20T09:00:00'), 'ko').countdown, 'D-DAY');
  assert.equal(currentFestivalNotice(catalogue, flags(), kst('2026-12-20T09:00:00'), 'ko').headline, '헤드라인');
  assert.equal(currentFestivalNotice(catalogue, flags(), kst('2026-12-20T22:00:01'), 'en'), null, 'after validUntil');
  const html = renderFestivalNotice(shown);
  assert.match(html, /data-action="festival-notice-open" data-festival-id="fest" data-url="https:\/\/tickets.example\/fest"/);
  assert.match(html, /data-action="festival-notice-dismiss"/);
  storage.setItem(FESTIVAL_DISMISSED_KEY, '["fest"]');
  assert.equal(currentFestivalNotice(catalogue, flags(), kst('2026-12-19T10:00:00'), 'en'), null);
  const off = new MemoryStorage({ [FESTIVAL_ENABLED_KEY]: 'false' });
  assert.equal(currentFestivalNotice(catalogue, readFestivalFlags(off), kst('2026-12-19T10:00:00'), 'en'), null);
});
