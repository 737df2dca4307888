// The recap as the page runs it: the automatic check after every snapshot, at start and during
// the smart check; and the actions of the popover's cards that no surface draws yet (the recap,
// the smart check).
import { evaluatePins, runSmartCheck, trackEvent } from '../spine/hooks.js';
import { navigateDashboard, renderApp, showAppView } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { maybePresentRecap, presentRecap } from './recap.js';
import { setReportEndDate, setReportPeriod } from './reports-screen.js';

// The automatic recap check at `now`; it presents at most one recap per page life.
export function recapCheck(now = new Date()) {
  return maybePresentRecap({
    state: uiState,
    storage: localStorage,
    now,
    present: (recap, period, source) => presentRecap({ state: uiState, storage: localStorage, recap, period, source, evaluatePins, track: trackEvent }),
  });
}

// Opens the report of the current recap's period, ending on the recap's last day.
function openRecapReport() {
  const { card, period } = uiState.recap;
  trackEvent('popover_recap_open_report_tapped', { period });
  setReportPeriod(period === 'monthly' ? 'monthly' : 'weekly');
  setReportEndDate(card?.endKey ?? '');
  navigateDashboard('history/reports');
  showAppView('dashboard');
}

// No surface of the page draws the recap; these are the branches its card would use. Dismissing
// only reports it: the recap stays current, so no second one is presented while the page lives.
export const popoverCardActions = Object.freeze({
  'smart-check': () => runSmartCheck(),
  'recap-show': () => {
    trackEvent('popover_recap_show_tapped', { surface: 'popover' });
    renderApp();
  },
  'recap-dismiss': () => {
    trackEvent('popover_recap_dismiss_tapped', { surface: 'popover' });
    renderApp();
  },
  'recap-open-report': openRecapReport,
});
