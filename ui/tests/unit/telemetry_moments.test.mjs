// The telemetry events of the history, reports, projects, what's-new, appearance and desktop-app
// moments, sent from the joined page in Node at the moment the user makes the change.
import assert from 'node:assert/strict';
import test from 'node:test';
import { appearanceActions } from '../../main/companion/appearance.js';
import { navigationActions } from '../../main/dashboard/navigation.js';
import { activityActions } from '../../main/history/activity-screen.js';
import { projectsActions } from '../../main/history/projects-screen.js';
import { reportsActions, reportsChangeHandlers } from '../../main/history/reports-screen.js';
import { createProviderConfigStore } from '../../main/providers/config-store.js';
import { fakeInvoke } from './support/fake-clock.mjs';
import { deliver, startPage } from './support/page.mjs';

globalThis.document.documentElement ??= { dataset: {}, style: { setProperty() {}, removeProperty() {} } };

const element = (attributes = {}) => ({ getAttribute: (name) => attributes[name] ?? null, value: attributes.value });

// The events (with their own properties, base properties left out) queued by `run` on a fresh page
// with telemetry on.
function eventsOf(run) {
  const state = startPage();
  state.telemetry.configured = true;
  state.telemetry.enabled = true;
  run(state);
  return state.telemetry.queue.map((item) => [item.event, item.props]);
}

const own = (props, keys) => Object.fromEntries(keys.filter((key) => Object.hasOwn(props, key)).map((key) => [key, props[key]]));

test('the history, reports, what-is-new and appearance moments send their events', () => {
  const rows = [
    ['history range', () => activityActions['history-range-select'](element({ 'data-value': '90' })), 'history_range_changed', { surface: 'history', range: '90' }],
    ['project opened', () => projectsActions['history-project-toggle'](element({ 'data-project': 'norvel' })), 'projects_project_toggled', { surface: 'projects', expanded: true }],
    [
      'project closed again',
      (state) => {
        state.expandedProjects.add('norvel');
        projectsActions['history-project-toggle'](element({ 'data-project': 'norvel' }));
      },
      'projects_project_toggled',
      { surface: 'projects', expanded: false },
    ],
    ['report period', () => reportsActions['history-report-period'](element({ 'data-value': 'monthly' })), 'report_period_changed', { period: 'monthly' }],
    ['archive window', () => reportsActions['history-report-window'](element({ 'data-date': '2026-01-04' })), 'report_archive_window_changed', { period: 'weekly', end_date: '2026-01-04' }],
    ['report date typed', () => reportsChangeHandlers['[data-report-date]'](element({ value: '2026-02-01' })), 'report_archive_window_changed', { period: 'weekly', end_date: '2026-02-01' }],
    ['archive today', () => reportsActions['history-report-today'](element()), 'report_archive_today_tapped', { period: 'weekly' }],
    ['report preview', () => reportsActions['history-report-preview'](element()), 'corvane_report_preview_opened', {}],
    ["what's new from the popover", () => navigationActions['soft-whats-new'](element()), 'corvane_whatsnew_opened', { surface: 'popover' }],
    ["what's new from the overview", () => navigationActions['overview-action'](element({ 'data-destination': 'whats-new' })), 'corvane_whatsnew_opened', { surface: 'overview' }],
    ["what's new from the overlay", () => deliver('open-overlay-destination', 'whats-new'), 'corvane_whatsnew_opened', { surface: 'overlay' }],
    ['appearance', () => appearanceActions['appearance-mode'](element({ 'data-value': 'dark' })), 'appearance_changed', { appearance: 'dark' }],
    ['visual pack', () => appearanceActions['appearance-pack'](element({ 'data-value': 'cli' })), 'visual_pack_changed', { pack: 'cli' }],
  ];
  for (const [why, run, event, props] of rows) {
    const sent = eventsOf(run).filter(([name]) => name === event);
    assert.equal(sent.length, 1, `${why}: one ${event}`);
    assert.deepEqual(own(sent[0][1], ['surface', 'range', 'expanded', 'period', 'end_date', 'appearance', 'pack']), props, why);
  }
});

test('a choice that changes nothing sends nothing; the report preview is counted once while open', () => {
  assert.deepEqual(eventsOf(() => appearanceActions['appearance-pack'](element({ 'data-value': 'classic' }))), [], 'the pack already chosen');
  const previews = eventsOf(() => {
    reportsActions['history-report-preview'](element());
    reportsActions['history-report-preview'](element());
  }).filter(([name]) => name === 'corvane_report_preview_opened');
  assert.equal(previews.length, 1);
  const reset = eventsOf((state) => {
    state.appearance = 'dark';
    appearanceActions['appearance-reset'](element());
  }).map(([name]) => name);
  assert.deepEqual(reset, ['appearance_changed'], 'a reset reports what it changed');
});

test('desktop apps: the picker and the saved or cleared path are reported with their error', async () => {
  const rows = [
    ['picked and saved', { choose_desktop_app: '/opt/Claude/claude', set_desktop_app_path: {} }, 'choose', [['desktop_app_path_changed', { provider: 'claude', action: 'save', error: '' }], ['desktop_app_choose_changed', { provider: 'claude', error: '' }]]],
    ['picker cancelled', { choose_desktop_app: null }, 'choose', []],
    ['picker failed', { choose_desktop_app: () => Promise.reject(new Error('no dialog')) }, 'choose', [['desktop_app_choose_changed', { provider: 'claude', error: 'could_not_reach' }]]],
    ['cleared', { set_desktop_app_path: {} }, 'clear', [['desktop_app_path_changed', { provider: 'claude', action: 'clear', error: '' }]]],
    ['save refused', { set_desktop_app_path: () => Promise.reject(new Error('requires_update')) }, 'clear', [['desktop_app_path_changed', { provider: 'claude', action: 'clear', error: 'requires_update' }]]],
  ];
  for (const [why, handlers, step, expected] of rows) {
    const sent = [];
    const state = { providerConfig: { providers: {}, desktopApps: {}, loading: false, writeError: '', loadedAt: 0 }, snapshot: null };
    const invoke = fakeInvoke(handlers);
    const store = createProviderConfigStore({ state, invoke, t: (key) => key, toast: () => {}, track: (event, props) => sent.push([event, props]) });
    if (step === 'choose') await store.chooseDesktopApp('claude');
    else await store.setDesktopAppPath('claude', '');
    assert.deepEqual(sent, expected, why);
  }
});
