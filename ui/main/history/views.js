// The history folder joins the spine: the what's-new view, and how Escape and the close buttons
// end its modals (what's new, report preview, pin detail and ceremony).
import { registerActions } from '../spine/actions.js';
import { registerModals } from '../spine/keyboard.js';
import { renderApp } from '../spine/render.js';
import { registerViews } from '../spine/screens.js';
import { uiState } from '../spine/state.js';
import { closePinDetail, dismissCeremonyByEscape } from './pins.js';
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
    'close-pin-detail': () => {
      closePinDetail(uiState);
      renderApp();
    },
  });
}
