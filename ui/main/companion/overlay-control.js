// The main page's side of the overlay bar and the machine's load: what the native side reports
// about the overlay window, and the system-metrics samples. The overlay controls fill in the
// overlay's payload and settings.
import { invokeNative } from '../spine/bridge.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';

// Updates the system-metrics card in place, without a render.
export function updateSystemMetricsCard() {}

// "overlay-hidden": the user closed the overlay.
export function overlayHidden() {
  uiState.overlayEnabled = false;
  localStorage.setItem('norVel.overlay.enabled', '0');
  renderApp();
}

// "overlay-position-changed" {x, y}: a new custom place, when both are finite numbers; no render.
export function overlayPositionChanged(position) {
  const x = position?.x;
  const y = position?.y;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return;
  uiState.overlayCustomX = x;
  uiState.overlayCustomY = y;
  localStorage.setItem('norVel.overlay.customX', String(x));
  localStorage.setItem('norVel.overlay.customY', String(y));
}

// "system-metrics": the latest sample.
export function systemMetricsArrived(metrics) {
  uiState.systemMetrics = metrics ?? null;
  updateSystemMetricsCard();
}

// At start-up inside the shell: the first sample, when the native side has one.
export function loadSystemMetrics() {
  if (!invokeNative) return;
  Promise.resolve()
    .then(() => invokeNative('get_system_metrics', {}))
    .then((metrics) => {
      if (metrics === null || metrics === undefined) return;
      systemMetricsArrived(metrics);
    })
    .catch(() => {});
}
