// The history folder joins the spine: the what's-new view, the report preview's closing, and the
// pins (their screen, detail, ceremony and toast, the render context's `pins` entry, the actions,
// Escape on their modals, the route's sync, the live pass, the start-up grant, and the steps the
// account and teams take after a sign-in or a team change).
import { providePinSteps } from '../account/sibling-steps.js';
import { registerActions } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { registerModals } from '../spine/keyboard.js';
import { registerRouteLoads, renderApp } from '../spine/render.js';
import { registerLayers, registerScreens, registerViews } from '../spine/screens.js';
import { registerStartupSteps } from '../spine/startup.js';
import { uiState } from '../spine/state.js';
import { renderPinCeremony, renderPinDetail, renderPinsScreen, renderPinToast } from './pin-screens.js';
import {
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
import { closeWhatsNewModal, renderWhatsNewView } from './whats-new.js';

const closeReportPreview = (state) => {
  state.reportPreviewOpen = false;
};

export function addHistoryViews() {
  registerViews({ 'whats-new': { render: renderWhatsNewView, scroll: ['.soft-aux-scroll'] } });
  registerModals({
    corvane: closeWhatsNewModal,
    'report-preview': closeReportPreview,
    'pin-detail': closePinDetail,
    'pin-ceremony': dismissCeremonyByEscape,
  });
  registerActions({
    'close-report-preview': () => {
      closeReportPreview(uiState);
      renderApp();
    },
  });
  registerScreens({ 'history/pins': renderPinsScreen });
  registerContext({ pins: pinsEntry });
  registerLayers({
    'pin-detail': { render: renderPinDetail, scroll: ['.pin-detail-modal'] },
    'pin-ceremony': { render: renderPinCeremony, prepare: () => promotePinCeremony(), scroll: ['.pin-ceremony-card'] },
    'pin-toast': { render: renderPinToast, prepare: () => promotePinToast() },
  });
  registerActions(pinActions);
  registerRouteLoads({ 'history/pins': () => syncPinsIfIdle() });
  registerHooks({ livePinPass });
  registerStartupSteps({ 'release-pin': startPins });
  providePinSteps({ evaluate: evaluatePins, sync: (force) => syncPins(force), grant: (id) => unlockPin(id) });
}
