// Figures for the history screens over one and three years of stored history of 8 providers: the
// history context and the activity screen for the ranges 30, 365 and all, the period report, the
// reports screen and the report's HTML document.
// Prints figures; nothing passes or fails on time (the aim is one frame, 16 ms, per render).
//   npm run bench:history
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ui = (file) => path.join(repo, 'ui/main', file);

const { historyContext } = await import(ui('history/activity.js'));
const { buildReport, reportEndDay } = await import(ui('history/report.js'));
const { renderReportHtml } = await import(ui('history/report-document.js'));
const { periodSummary, projectTotals } = await import(ui('usage/aggregation.js'));
const { textIn } = await import(ui('spine/i18n.js'));
const { localDayKey } = await import(ui('spine/time.js'));
// The page joined as main.js joins it, in Node (its document counts as hidden).
const { startPage } = await import(path.join(repo, 'ui/tests/unit/support/page.mjs'));
const { currentRenderContext } = await import(ui('spine/render.js'));
const { screenFor } = await import(ui('spine/screens.js'));
const { resolveRoute } = await import(ui('spine/routes.js'));

const now = new Date();
const PROVIDERS = ['codex', 'claude', 'gemini', 'antigravity', 'opencode', 'copilot', 'grok', 'kimi'].map((key) => ({ key, name: key, color: key }));

function storedHistory(days) {
  const history = {};
  const hourly = { days: {}, lastTodayByProvider: {}, lastDayKey: '' };
  for (let back = 0; back < days; back++) {
    const key = localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12));
    history[key] = Object.fromEntries(PROVIDERS.map(({ key: id }, i) => [id, { tokens: 100_000 + back * 37 + i, estUSD: 1.5 + i }]));
    if (back < 30) hourly.days[key] = Object.fromEntries(Array.from({ length: 24 }, (_, h) => [String(h).padStart(2, '0'), Object.fromEntries(PROVIDERS.map(({ key: id }) => [id, 500 + h]))]));
  }
  return { history, hourly };
}

function measure(name, iterations, run) {
  for (let i = 0; i < Math.min(20, iterations); i++) run(i);
  const start = performance.now();
  for (let i = 0; i < iterations; i++) run(i);
  const each = (performance.now() - start) / iterations;
  console.log(`${name.padEnd(52)} ${each.toFixed(3).padStart(10)} ms/iter  (${iterations} iterations)`);
}

const snapshot = {
  source: 'connector',
  providers: Object.fromEntries(PROVIDERS.map(({ key }) => [key, { tokens: { all: 5e7, week: 1e6, today: 1e5 }, models: { [`${key}-large`]: { all: 3e7 }, [`${key}-small`]: { all: 2e7 } }, projects: [{ path: `/work/${key}`, tokens: 1e6 }] }])),
};
const l = (key, ...values) => textIn('en', key, ...values);
const allTime = periodSummary(snapshot, {}, PROVIDERS, 'all', l);
const projects = projectTotals(snapshot, PROVIDERS);

console.log(`Node ${process.version}; 8 providers`);
for (const years of [1, 3]) {
  const { history, hourly } = storedHistory(365 * years);
  for (const range of ['30', '365', 'all']) {
    measure(`history context, range ${range}, ${years} year(s)`, 200, () => historyContext({ history, hourly, providers: PROVIDERS, range, now }));
  }
  for (const period of ['weekly', 'monthly']) {
    measure(`buildReport ${period}, ${years} year(s)`, 500, () =>
      buildReport({ period, endDay: reportEndDay('', now), history, providers: PROVIDERS, snapshot, usageOf: (id) => snapshot.providers[id], allTime, projects, now, l }),
    );
  }
  const state = startPage();
  Object.assign(state, { history, hourlyUsage: hourly, snapshot, view: 'dashboard', providerHidden: new Set(), language: 'en' });
  const screen = (route) => {
    state.dashboardRoute = resolveRoute(...route.split('/'));
    return screenFor(route)(currentRenderContext());
  };
  for (const range of ['30', '365', 'all']) {
    state.historyRange = range;
    measure(`activity screen (context and markup), ${range}, ${years} year(s)`, 100, () => screen('history/activity'));
  }
  for (const period of ['weekly', 'monthly']) {
    state.reports.period = period;
    measure(`reports screen (report and markup) ${period}, ${years} year(s)`, 200, () => screen('history/reports'));
  }
  const report = buildReport({ period: 'monthly', endDay: reportEndDay('', now), history, providers: PROVIDERS, snapshot, usageOf: (id) => snapshot.providers[id], allTime, projects, now, l });
  measure(`report HTML document, ${years} year(s)`, 1_000, () => renderReportHtml(report, { l, version: '26.47.5', platform: 'Linux', deviceId: null, generatedAt: now.toLocaleString() }));
}
