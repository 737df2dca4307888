// The history feature on the joined page in Node: the recap in the snapshot pipeline, the
// what's-new slides and modal, the report preview, and the actions of the history screens.
import assert from 'node:assert/strict';
import test from 'node:test';
import { activityActions } from '../../main/history/activity-screen.js';
import { popoverCardActions } from '../../main/history/recap-flow.js';
import { RECAP_VIEWS_KEY, RECAP_WEEK_KEY, WHATS_NEW_SEEN_KEY } from '../../main/history/recap.js';
import { reportsActions, reportsChangeHandlers } from '../../main/history/reports-screen.js';
import { projectsActions } from '../../main/history/projects-screen.js';
import { whatsNewActions } from '../../main/history/whats-new.js';
import { markWhatsNewSeen } from '../../main/spine/hooks.js';
import { currentRenderContext, renderWindow } from '../../main/spine/render.js';
import { localDayKey } from '../../main/spine/time.js';
import { loadUsageHistoryStores } from '../../main/usage/history-store.js';
import { deliver, FIRST_RUN_DONE, freshSnapshot, startPage } from './support/page.mjs';

// A page started on `entries`, with the usage history stores they hold loaded as the page loads them.
function startWith(entries) {
  const state = startPage(entries);
  const stores = loadUsageHistoryStores(localStorage);
  Object.assign(state, { history: stores.history, historyBaselines: stores.historyBaselines, hourlyUsage: stores.hourlyUsage });
  return state;
}

// The telemetry events queued since the page started (queued while telemetry is on and configured).
const queued = (state) => state.telemetry.queue.map((item) => [item.event, item.props]);
const withTelemetry = (state) => {
  state.telemetry.configured = true;
  return state;
};

// A stand-in for the clicked element.
const element = (attributes = {}) => ({ getAttribute: (name) => attributes[name] ?? null });
const draw = () => renderWindow(currentRenderContext());
const today = () => localDayKey(new Date());
const withHistory = (days) => ({ ...FIRST_RUN_DONE, 'norvel.dailyUsageHistory.v2': JSON.stringify({ days, baselines: {} }) });

test('a snapshot runs the recap step: the weekly recap once, counted and reported', () => {
  const state = withTelemetry(startWith(withHistory({ [today()]: { codex: { tokens: 5 } } })));
  localStorage.setItem('norvel.recap.lastShownMonth', today().slice(0, 7));
  state.view = 'dashboard';
  deliver('snapshot-updated', freshSnapshot());
  deliver('snapshot-updated', freshSnapshot());
  assert.equal(state.recap.period, 'weekly');
  assert.ok(state.recap.card.totalTokens > 0);
  assert.equal(localStorage.getItem(RECAP_VIEWS_KEY), '1', 'one recap per page life');
  assert.match(localStorage.getItem(RECAP_WEEK_KEY), /^\d{4}-W\d{2}$/);
  const presented = queued(state).filter(([name]) => name === 'popover_recap_presented');
  assert.equal(presented.length, 1);
  assert.deepEqual([presented[0][1].period, presented[0][1].source], ['weekly', 'auto']);

  const setup = startWith(withHistory({ [today()]: { codex: { tokens: 5 } } }));
  setup.view = 'setup';
  deliver('snapshot-updated', freshSnapshot());
  assert.equal(setup.recap.card, null, 'no recap while set-up is open');
});

test('the recap card actions report themselves; opening the report shows that period', () => {
  const state = withTelemetry(startWith(withHistory({ [today()]: { codex: { tokens: 5 } } })));
  state.recap = { card: { endKey: '2026-11-30', period: 'monthly' }, period: 'monthly' };
  popoverCardActions['recap-dismiss']();
  assert.ok(state.recap.card, 'the recap stays current');
  popoverCardActions['recap-open-report']();
  assert.deepEqual([state.reports.period, state.reports.endDate, state.dashboardRoute.subview, state.view], ['monthly', '2026-11-30', 'reports', 'dashboard']);
  assert.deepEqual(queued(state).map(([name]) => name).filter((name) => name.startsWith('popover_recap')), ['popover_recap_dismiss_tapped', 'popover_recap_open_report_tapped']);
});

test("what's new: the slides move within bounds, the last one starts, the modal closes and marks seen", () => {
  const state = startPage({ ...FIRST_RUN_DONE, [WHATS_NEW_SEEN_KEY]: 'marrowby-2026.05' });
  Object.assign(state, { view: 'dashboard', corvaneModalOpen: true, corvaneSlide: 0 });
  let html = draw();
  assert.match(html, /data-modal="corvane" role="dialog" aria-modal="true"/);
  assert.match(html, /data-action="corvane-prev" disabled/);
  whatsNewActions['corvane-slide'](element({ 'data-slide': '9' }));
  assert.equal(state.corvaneSlide, 5);
  whatsNewActions['corvane-next']();
  assert.equal(state.corvaneSlide, 5);
  html = draw();
  assert.match(html, /data-action="close-corvane" data-dialog-initial-focus><span>Start<\/span>/);
  assert.doesNotMatch(html, /data-action="corvane-next"/, '"Next" is impossible on the last slide');

  const backdrop = element();
  whatsNewActions['corvane-backdrop'](backdrop, { target: element() });
  assert.equal(state.corvaneModalOpen, true, 'a click inside the dialog');
  whatsNewActions['corvane-backdrop'](backdrop, { target: backdrop });
  assert.equal(state.corvaneModalOpen, false);
  assert.equal(localStorage.getItem(WHATS_NEW_SEEN_KEY), 'marrowby-2026.09');

  localStorage.removeItem(WHATS_NEW_SEEN_KEY);
  Object.assign(state, { view: 'whats-new', corvaneSlide: 2 });
  assert.match(draw(), /class="soft-aux-window".*data-action="corvane-slide" data-slide="2" aria-label="3" aria-current="step"/s);
  whatsNewActions['close-corvane']();
  assert.deepEqual([state.view, localStorage.getItem(WHATS_NEW_SEEN_KEY)], ['popover', 'marrowby-2026.09'], '"Start" in the view returns to the popover');
});

test('the report preview: a sandboxed frame with the escaped document, no script', () => {
  const state = startWith(withHistory({ [today()]: { codex: { tokens: 1_200 } } }));
  deliver('snapshot-updated', freshSnapshot());
  state.view = 'dashboard';
  reportsActions['history-report-preview']();
  const html = draw();
  const frame = /<iframe class="report-preview-frame"[^>]*sandbox="allow-same-origin allow-modals" srcdoc="([^"]*)"><\/iframe>/.exec(html);
  assert.ok(frame, 'the frame');
  assert.match(frame[1], /^&lt;!doctype html&gt;&lt;html&gt;/);
  assert.doesNotMatch(frame[1], /script/i);
  assert.match(html, /data-action="print-report" data-dialog-initial-focus/);
  assert.equal(draw(), html, 'the frame keeps its document from one render to the next');
  reportsActions['close-report-preview']();
  assert.equal(state.reportPreviewOpen, false);
});

test('report window actions: period, steps, dates, today and the date field; each clears the status', () => {
  const state = startPage();
  const now = new Date();
  const back = (days) => localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - days));
  state.reports.status = 'Share card saved.';
  reportsActions['history-report-window'](element({ 'data-step': '-1' }));
  assert.deepEqual([state.reports.endDate, state.reports.status, localStorage.getItem('norvel.reports.endDate')], [back(7), '', back(7)]);
  reportsActions['history-report-period'](element({ 'data-value': 'daily' }));
  assert.equal(state.reports.period, 'weekly', 'the control offers weekly and monthly');
  reportsActions['history-report-period'](element({ 'data-value': 'monthly' }));
  reportsActions['history-report-window'](element({ 'data-step': '-1' }));
  assert.equal(state.reports.endDate, back(37));
  reportsActions['history-report-window'](element({ 'data-step': '5' }));
  assert.equal(state.reports.endDate, today(), 'never after today');
  reportsActions['history-report-window'](element({ 'data-date': back(3) }));
  assert.equal(state.reports.endDate, back(3));
  reportsChangeHandlers['[data-report-date]']({ value: 'not a date' });
  assert.equal(state.reports.endDate, today());
  reportsChangeHandlers['[data-report-date]']({ value: back(1) });
  reportsActions['history-report-today']();
  assert.deepEqual([state.reports.endDate, localStorage.getItem('norvel.reports.period')], [today(), 'monthly']);
});

test('activity actions: the range clears the open day and persists; a day toggles; an empty export writes nothing', () => {
  const state = withTelemetry(startPage());
  state.selectedHistoryDay = '2026-12-01';
  activityActions['history-range-select'](element({ 'data-value': '365' }));
  assert.deepEqual([state.historyRange, state.selectedHistoryDay, localStorage.getItem('norvel.history.range')], ['365', '', '365']);
  activityActions['history-range-select'](element({ 'data-value': 'forever' }));
  assert.equal(state.historyRange, '30');
  activityActions['history-chart-mode'](element({ 'data-value': 'cumulative' }));
  assert.equal(localStorage.getItem('norvel.history.chartMode'), 'cumulative');
  activityActions['history-calendar-day'](element({ 'data-day': '2026-12-02' }));
  assert.equal(state.selectedHistoryDay, '2026-12-02');
  activityActions['history-calendar-day'](element({ 'data-day': '2026-12-02' }));
  assert.equal(state.selectedHistoryDay, '', 'the selected cell again closes it');
  const before = state.telemetry.queue.length;
  activityActions['history-export']();
  assert.equal(state.toast, 'No history to export.');
  assert.equal(state.telemetry.queue.length, before, 'nothing reported');
});

test('a project card expands and collapses by its key', () => {
  const state = startPage();
  projectsActions['history-project-toggle'](element({ 'data-project': '/work/a' }));
  assert.deepEqual([...state.expandedProjects], ['/work/a']);
  projectsActions['history-project-toggle'](element({ 'data-project': '/work/a' }));
  assert.equal(state.expandedProjects.size, 0);
});

test("finishing the first-run setup marks this release's slides seen", () => {
  startPage({});
  markWhatsNewSeen();
  assert.equal(localStorage.getItem(WHATS_NEW_SEEN_KEY), 'marrowby-2026.09');
  assert.equal(localStorage.getItem('norVel.didSeeCorvane.26.26.1'), '1');
});
