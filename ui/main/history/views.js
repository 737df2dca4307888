// The history folder joins the spine: the activity, reports, projects and Reflect screens with
// their render-context entries and actions, the what's-new view and modal, the report preview,
// the recap checks, and how Escape and the close buttons end its modals (what's new, report
// preview, pin detail and ceremony).
import { registerActions, registerChangeHandlers } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { registerModals } from '../spine/keyboard.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { renderApp } from '../spine/render.js';
import { registerLayers, registerScreens, registerViews } from '../spine/screens.js';
import { registerStartupSteps } from '../spine/startup.js';
import { uiState } from '../spine/state.js';
import { activityActions, renderHistoryActivity } from './activity-screen.js';
import { historyEntry, projectsEntry, reflectEntry, reportsEntry } from './context.js';
import { closePinDetail, dismissCeremonyByEscape } from './pins.js';
import { projectsActions, renderProjectsScreen } from './projects-screen.js';
import { popoverCardActions, recapCheck } from './recap-flow.js';
import { markWhatsNewSeen } from './recap.js';
import { reflectActions, renderReflectScreen } from './reflect-screen.js';
import { closeReportPreview, renderReportPreview, renderReportsScreen, reportsActions, reportsChangeHandlers } from './reports-screen.js';
import { closeWhatsNewModal, renderWhatsNewModal, renderWhatsNewView, whatsNewActions } from './whats-new.js';

export function addHistoryViews() {
  registerViews({ 'whats-new': { render: renderWhatsNewView, scroll: ['.soft-aux-scroll'] } });
  registerLayers({
    'whats-new': { render: renderWhatsNewModal, scroll: ['.corvane-modal', '.modal-backdrop.corvane-modal-backdrop'] },
    'report-preview': { render: renderReportPreview },
  });
  registerScreens({
    'history/activity': renderHistoryActivity,
    'history/reports': renderReportsScreen,
    'history/projects': renderProjectsScreen,
    'history/reflect': renderReflectScreen,
  });
  registerContext({ history: historyEntry, reports: reportsEntry, projects: projectsEntry, reflect: reflectEntry });
  registerModals({
    corvane: closeWhatsNewModal,
    'report-preview': closeReportPreview,
    'pin-detail': closePinDetail,
    'pin-ceremony': dismissCeremonyByEscape,
  });
  registerActions(whatsNewActions);
  registerActions(reportsActions);
  registerActions(activityActions);
  registerActions(projectsActions);
  registerActions(reflectActions);
  registerActions(popoverCardActions);
  registerActions({
    'close-pin-detail': () => {
      closePinDetail(uiState);
      renderApp();
    },
  });
  registerChangeHandlers(reportsChangeHandlers);
  registerSnapshotSteps({ recap: () => recapCheck() });
  registerStartupSteps({ 'recap-check': () => recapCheck() });
  registerHooks({ markWhatsNewSeen: () => markWhatsNewSeen(localStorage) });
}
