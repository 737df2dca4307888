// The main window as the page sees it: whether it shows (the native side tells, and the page asks
// on focus changes), asking the native side to show it in a view, and the document's visibility.
import { insideShell, invokeNative, invokeQuietly } from './bridge.js';
import { pushOverlayData, sponsor } from './hooks.js';
import { refitPopover } from './popover-fit.js';
import { renderDeferred, switchView } from './render.js';
import { runStartupStep } from './startup.js';
import { uiState } from './state.js';
import { pauseWhileUnseen } from './unseen.js';

// The sponsor surfaces follow the window's visibility; when what shows changed, the page renders
// a deferred render now and the banners catch up.
function reevaluateSponsorVisibility() {
  if (!sponsor().reevaluateVisibility()) return;
  renderDeferred();
  sponsor().fetchBanners({ force: false }).catch(() => {});
  sponsor().scheduleVisibleImpression();
  sponsor().syncRotation();
}

export function setWindowVisible(visible) {
  const cameIntoView = visible === true && uiState.windowVisible !== true;
  const changed = uiState.windowVisible !== (visible === true);
  uiState.windowVisible = visible === true;
  // The bar holds its text still only under an open popover: it hears of every change.
  if (changed) pushOverlayData();
  // The native side sends the machine's figures only while a window of ours shows: the page asks
  // for the latest sample when it comes into view (the start-up step that reads it).
  if (cameIntoView) runStartupStep('system-metrics');
  if (uiState.windowVisible) refitPopover();
  reevaluateSponsorVisibility();
}

// Asks the native side whether the main window shows.
export function syncWindowVisibility() {
  if (!invokeNative) return;
  try {
    Promise.resolve(invokeNative('is_window_visible', {}))
      .then((visible) => setWindowVisible(visible))
      .catch(() => {});
  } catch {
    // Nothing to update without an answer.
  }
}

// Inside the shell: marks the main window visible and asks the native side to show it in `view`
// (failures ignored). Then the page switches to that view.
export function showWindowIn(view) {
  if (insideShell) {
    setWindowVisible(true);
    invokeQuietly('show_window', { view });
  }
  switchView(view);
}

// When the document shows again: the window's visibility is re-evaluated, then a render that
// waited for it runs.
export function installVisibilityListener() {
  pauseWhileUnseen();
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) return;
    reevaluateSponsorVisibility();
    renderDeferred();
  });
}
