// The history folder joins the spine: the activity, reports, projects and Reflect screens with
// their render-context entries and actions, the what's-new view and modal, the report preview,
// the recap checks, and the pins (their screen, detail, ceremony and toast, the render context's
// `pins` entry, the actions, Escape on their modals, the route's sync, the live pass, the start-up
// grant, and the steps the account and teams take after a sign-in or a team change).
import { registerActions, registerChangeHandlers } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { registerModals } from '../spine/keyboard.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { registerRouteLoads } from '../spine/render.js';
import { registerLayers, registerScreens, registerViews } from '../spine/screens.js';
import { registerStartupSteps } from '../spine/startup.js';
import { activityActions, renderHistoryActivity } from './activity-screen.js';
import { historyEntry, projectsEntry, reflectEntry, reportsEntry } from './context.js';
import { renderPinCeremony, renderPinDetail, renderPinsScreen, renderPinToast } from './pin-screens.js';
import {
  announcementsPending,
  closePinDetail,
  dismissCeremonyByEscape,
  evaluatePins,
  livePinPass,
  pinActions,
  pinsEntry,
  promotePinCeremony,
  promotePinToast,
  startPins,
  syncPins,
  syncPinsIfIdle,
  unlockPin,
} from './pins.js';
import { projectsActions, renderProjectsScreen } from './projects-screen.js';
import { popoverCardActions, recapCheck } from './recap-flow.js';
import { markWhatsNewSeen } from './recap.js';
import { startCeremonyFloat } from './ceremony-float.js';
import { reflectActions, renderReflectScreen } from './reflect-screen.js';
import { closeReportPreview, renderReportPreview, renderReportsScreen, reportsActions, reportsChangeHandlers } from './reports-screen.js';
import { renderUsageLab } from './usage-lab-panel.js';
import { closeWhatsNewModal, renderWhatsNewModal, renderWhatsNewView, whatsNewActions } from './whats-new.js';

export function addHistoryViews() {
  registerViews({ 'whats-new': { render: renderWhatsNewView, scroll: ['.soft-aux-scroll'] } });
  registerLayers({
    'whats-new': { render: renderWhatsNewModal, scroll: ['.corvane-modal', '.modal-backdrop.corvane-modal-backdrop'] },
    'report-preview': { render: renderReportPreview },
    'pin-detail': { render: renderPinDetail, scroll: ['.pin-detail-modal'] },
    'pin-ceremony': { render: renderPinCeremony, prepare: () => promotePinCeremony(), scroll: ['.pin-ceremony-card'] },
    'pin-toast': { render: renderPinToast, prepare: () => promotePinToast() },
  });
  registerScreens({
    'history/activity': renderHistoryActivity,
    'history/reports': renderReportsScreen,
    'history/projects': renderProjectsScreen,
    'history/pins': renderPinsScreen,
    'history/reflect': renderReflectScreen,
  });
  registerContext({
    history: historyEntry,
    reports: reportsEntry,
    projects: projectsEntry,
    reflect: reflectEntry,
    pins: pinsEntry,
    'legacy.renderUsageLab': (ctx) => () => renderUsageLab(ctx),
  });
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
  registerActions(pinActions);
  registerChangeHandlers(reportsChangeHandlers);
  registerRouteLoads({ 'history/pins': () => syncPinsIfIdle() });
  registerSnapshotSteps({ recap: () => recapCheck() });
  registerStartupSteps({ 'release-pin': startPins, 'recap-check': () => recapCheck(), 'ceremony-float': startCeremonyFloat });
  registerHooks({
    markWhatsNewSeen: () => markWhatsNewSeen(localStorage),
    livePinPass,
    evaluatePins,
    syncPins: ({ force }) => syncPins(force),
    grantPin: (id) => unlockPin(id),
    announcementsPending,
  });
}
