// The history screens drawn from the joined page in Node: what each screen shows for a known
// history and snapshot, hostile connector texts in the parts the shared fixture lacks (projects,
// models, the usage lab's sources), and the usage lab panel that the settings place.
import assert from 'node:assert/strict';
import test from 'node:test';
import { whatsNewSlides } from '../../main/history/recap.js';
import { reflectActions } from '../../main/history/reflect-screen.js';
import { renderUsageLab } from '../../main/history/usage-lab-panel.js';
import { textIn, watchTextLookups } from '../../main/spine/i18n.js';
import { resolveRoute } from '../../main/spine/routes.js';
import { currentRenderContext, renderWindow } from '../../main/spine/render.js';
import { HISTORY_TEXTS } from '../../main/spine/texts/history.js';
import { localDayKey } from '../../main/spine/time.js';
import { hostile, HOSTILE_TEXTS } from './support/hostile.mjs';
import { loadUsageHistoryStores } from '../../main/usage/history-store.js';
import { deliver, FIRST_RUN_DONE, freshSnapshot, startPage } from './support/page.mjs';

// A page started on `entries`, with the usage history stores they hold loaded as the page loads them.
function startWith(entries) {
  const state = startPage(entries);
  const stores = loadUsageHistoryStores(localStorage);
  Object.assign(state, { history: stores.history, historyBaselines: stores.historyBaselines, hourlyUsage: stores.hourlyUsage });
  return state;
}

const LANGUAGES = ['en', 'ko', 'ja', 'zh-Hans'];
const ROUTES = ['history/activity', 'history/reports', 'history/projects', 'history/reflect'];
const dayBack = (days) => localDayKey(new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate() - days, 12));

// The fixture with the parts only the history screens read.
function historySnapshot() {
  const snapshot = freshSnapshot({ reflect: { enabled: true }, usageLab: { providers: [{ provider: 'codex', source: 'sessions', quotaCount: 2, hourlyTokens: { a: 1 } }] } });
  snapshot.providers.codex.projects = [{ path: '/work/alpha', name: 'alpha', tokens: 800, lastActive: '2026-11-30T10:00:00Z' }, { path: '/work/beta', tokens: 200 }];
  snapshot.providers.codex.usageBySource = { status: 'ok', bySurface: { cli: 3, vscode: 1 } };
  snapshot.summary = { cacheSavingsUSD: 1.25 };
  return snapshot;
}

function storedHistory() {
  const days = {};
  for (let back = 0; back < 40; back++) days[dayBack(back)] = { codex: { tokens: 1_000 + back, estUSD: 0.5 }, claude: { tokens: back % 3 === 0 ? 0 : 300 } };
  const hours = { [dayBack(0)]: { '09': { codex: 400 }, 14: { claude: 100 } } };
  return {
    ...FIRST_RUN_DONE,
    'norVel.appLanguage': 'en',
    'norvel.dailyUsageHistory.v2': JSON.stringify({ days, baselines: {} }),
    'norvel.hourlyUsage.v1': JSON.stringify({ days: hours, lastTodayByProvider: {}, lastDayKey: '' }),
  };
}

function drawRoute(state, key) {
  const [destination, subview] = key.split('/');
  Object.assign(state, { view: 'dashboard', providerDetailOpen: false, dashboardRoute: resolveRoute(destination, subview) });
  return renderWindow(currentRenderContext());
}

test('the activity screen: figures, a day open, months for a year, the export button only with tokens', () => {
  const state = startWith(storedHistory());
  deliver('snapshot-updated', freshSnapshot());
  state.selectedHistoryDay = dayBack(0);
  let html = drawRoute(state, 'history/activity');
  assert.match(html, /data-action="history-export"/);
  assert.match(html, /<small>Active days<\/small><strong>30 \/ 30<\/strong>/);
  assert.match(html, /Data starts: /, 'older history than the range');
  assert.match(html, /class="history-calendar-cell active" data-action="history-calendar-day"/);
  assert.match(html, /history-day-detail.*<strong>9:00<\/strong><small>Peak hour<\/small>/s);
  assert.equal((html.match(/class="history-heat-cell"/g) ?? []).length, 7 * 24, 'an empty hour is coloured like the others, from its heat of 0');
  assert.match(html, /approx · avg\/hour/);
  state.historyRange = '365';
  state.selectedHistoryDay = dayBack(0).slice(0, 7);
  html = drawRoute(state, 'history/activity');
  assert.match(html, /history-calendar-grid monthly/);
  assert.match(html, /class="history-calendar-cell active" data-action="history-calendar-day" data-day="\d{4}-\d{2}"/, 'the month is marked');
  assert.doesNotMatch(html, /Data starts: /);
  assert.doesNotMatch(html, /history-day-detail/, 'a month key opens no day');
  const empty = startPage();
  assert.doesNotMatch(drawRoute(empty, 'history/activity'), /data-action="history-export"/);
});

test('the reports, projects and Reflect screens draw what the Parts give them', () => {
  const state = startWith(storedHistory());
  deliver('snapshot-updated', historySnapshot());
  const reports = drawRoute(state, 'history/reports');
  assert.equal((reports.match(/class="history-report-archive-window/g) ?? []).length, 8);
  const recorded = [...reports.matchAll(/<small>(Usage recorded|No usage)<\/small>/g)].map((m) => m[1] === 'Usage recorded');
  // Forty days of history: the six weeks they reach read "Usage recorded", the two before them not.
  assert.deepEqual(recorded, [false, false, true, true, true, true, true, true]);
  assert.match(reports, /<small>Top provider<\/small><strong>Codex<\/strong>/);
  // A window long before the history: its rows (providers with a snapshot record) hold no tokens,
  // so nobody tops it.
  state.reports.endDate = dayBack(200);
  const past = drawRoute(state, 'history/reports');
  assert.match(past, /<small>Top provider<\/small><strong>—<\/strong>/);
  assert.match(past, /<small>Active days<\/small><strong>0 \/ 7<\/strong>/);
  assert.match(reports, /<input type="date" data-report-date value="[\d-]+" max="[\d-]+" aria-label="Report window">/);
  assert.match(reports, /Cache savings.*\$1\.25/s);
  // The connector's windows carry percentages: the fullest window of each provider is shown.
  assert.doesNotMatch(reports, /No provider-reported limits yet\./);
  assert.match(reports, /history-report-limits.*<b>Claude<\/b>.*<strong>83%<\/strong>.*<b>Codex<\/b>.*<strong>42%<\/strong>/s);
  const [alpha] = currentRenderContext().projects.rows;
  state.expandedProjects.add(alpha.path);
  const projects = drawRoute(state, 'history/projects');
  assert.match(projects, /<small>Top project · cumulative<\/small><strong>alpha<\/strong><span>[^<]+ · 80% of all<\/span>/);
  assert.ok(projects.includes(`class="history-card history-project-card expanded"><button type="button" data-action="history-project-toggle" data-project="${alpha.path}" aria-expanded="true">`));
  assert.match(projects, /--row-share:25%/, "the second card's bar");
  assert.match(drawRoute(state, 'history/reflect'), /The first analysis runs tonight at 3 AM.*data-action="history-reflect-analyze"/s);
  const off = startPage();
  assert.match(drawRoute(off, 'history/reflect'), /Reflect is off.*data-action="history-reflect-enable"/s);
  assert.match(drawRoute(off, 'history/projects'), /No project token data/);
});

// What the Reflect screen and the what's-new slides say must hold on this system: no Windows or
// Mac states, no Windows print; and Reflect's two buttons each say what Reflect still needs.
test('Reflect and the what\'s-new slides speak of this system, in every language', () => {
  const state = startPage();
  for (const language of ['en', 'ko', 'ja', 'zh-Hans']) {
    const l = (key, ...values) => textIn(language, key, ...values);
    const texts = [
      ...whatsNewSlides(l, '26.47.5').flatMap((slide) => [slide.eyebrow, slide.title, slide.body, ...slide.chips]),
      ...['reflectDisabledWindows', 'reflectEnableNeeds', 'reflectAnalyzeNeeds', 'reflectEmptyNoEligible', 'reflectFooter'].map((key) => l(key)),
    ];
    for (const text of texts) assert.doesNotMatch(text, /Windows|\bMac\b|PowerShell/, `${language}: ${text}`);
    assert.match(l('reflectDisabledWindows'), /Linux/, language);
  }
  reflectActions['history-reflect-enable']();
  assert.equal(state.toast, 'Reflect turns on by itself once the connector reports session data. Until then there is nothing to turn on here.');
  reflectActions['history-reflect-analyze']();
  assert.match(state.toast, /^Nothing to analyze yet/, '"Analyze now" is never silent');
});

test('hostile texts in projects, models and lab sources stay text', () => {
  const state = startWith(storedHistory());
  const snapshot = hostile(historySnapshot(), { keep: ['source', 'status', 'generatedAt', 'motionStage', 'path'] });
  snapshot.providers.codex.models = { [HOSTILE_TEXTS[0]]: { all: 10, week: 5 } };
  deliver('snapshot-updated', snapshot);
  for (const row of currentRenderContext().projects.rows) state.expandedProjects.add(row.path);
  state.reportPreviewOpen = true;
  const drawn = [...ROUTES.map((key) => drawRoute(state, key)), renderUsageLab(currentRenderContext())];
  for (const html of drawn) {
    assert.doesNotMatch(html, /<i\b[^>]*\bdata-action/);
    assert.doesNotMatch(html, /<img\b[^>]*\bsrc\s*=\s*["']?x\b/);
  }
  assert.ok(drawn.some((html) => html.includes('&quot;&gt;&lt;i data-action=&quot;quit&quot;&gt;')), 'the hostile texts are shown, escaped');
});

test('the usage lab panel: waiting without a snapshot, the checks with one, every text in four languages', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const used = new Set();
  const stop = watchTextLookups((lookup, key) => used.add(key));
  try {
    for (const language of LANGUAGES) {
      const state = startPage();
      state.language = language;
      const waiting = renderUsageLab(currentRenderContext());
      if (language === 'en') assert.match(waiting, /Waiting for local connector.*Usage Lab is waiting for connector report data\./s);
      deliver('snapshot-updated', historySnapshot());
      t.mock.timers.runAll();
      const panel = renderUsageLab(currentRenderContext());
      if (language === 'en') {
        assert.match(panel, /norveld 26\.47\.2/);
        assert.match(panel, /<small>Signals<\/small><strong>\d+\/\d+<\/strong>/);
        assert.match(panel, /Session\/agent explorer is not emitted yet/);
      }
      for (const key of ROUTES) drawRoute(state, key);
    }
  } finally {
    stop();
  }
  for (const key of used) {
    if (!Object.hasOwn(HISTORY_TEXTS.en, key)) continue;
    for (const language of LANGUAGES) assert.ok(Object.hasOwn(HISTORY_TEXTS[language], key) && textIn(language, key, 1) !== key, `${key} in ${language}`);
  }
  assert.ok([...used].filter((key) => Object.hasOwn(HISTORY_TEXTS.en, key)).length > 60);
});
