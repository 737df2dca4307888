// The main page's side of the overlay bar: its settings (stored under `norVel.overlay.*`), where
// and whether the native side shows its window (`set_overlay`), the data the bar draws
// ("overlay-data") and its speech bubbles ("overlay-bubble"), sent through the bridge's
// page-to-page emit and never while the overlay is off; what the native side reports about the
// window (hidden, dragged); the machine's load samples.
import { emitNative, insideShell, invokeNative, invokeQuietly } from '../spine/bridge.js';
import { WHATS_NEW_RELEASE_ID } from '../spine/constants.js';
import { trackEvent } from '../spine/hooks.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { clampNumber, legacyKeysOf, storageRead } from '../spine/storage.js';
import { pageTheme } from '../spine/theme.js';
import { buildBubblePayload, buildOverlayPayload, DEFAULT_BUBBLE_MS, releaseRevealStep } from './overlay-model.js';
import { updateSystemMetricsCards } from './system-metrics.js';

export const RELEASE_REVEAL_KEY = 'norvel.overlay.lastReleaseRevealVersion';
const ENABLE_PUSH_DELAY_MS = 650;
const STARTUP_PUSH_DELAY_MS = 1_200;

const KEYS = Object.freeze({
  enabled: 'norVel.overlay.enabled',
  position: 'norVel.overlay.position',
  usageWindow: 'norVel.overlay.usageWindow',
  pinned: 'norVel.overlay.pinnedProviders',
  hideMascot: 'norVel.overlay.hidesMascot',
  showUsage: 'norVel.overlay.showUsage',
  showResources: 'norVel.overlay.showResources',
  opacity: 'norVel.overlay.opacity',
  scale: 'norVel.overlay.scale',
  appearance: 'norVel.overlay.appearance',
  reducedMotion: 'norVel.overlay.reducedMotion',
  customX: 'norVel.overlay.customX',
  customY: 'norVel.overlay.customY',
});

const flag = (value) => (value ? '1' : '0');
const prefersDark = () => globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches === true;

// ---- Talking to the native side and the overlay page ----

export function syncOverlayWindow() {
  if (!insideShell) return;
  invokeQuietly('set_overlay', {
    enabled: uiState.overlayEnabled,
    position: uiState.overlayPosition,
    customX: uiState.overlayCustomX,
    customY: uiState.overlayCustomY,
  });
}

// Sends the bar its data; nothing while the overlay is off, and a failure changes nothing.
export function pushOverlayData() {
  if (!uiState.overlayEnabled || !emitNative) return;
  try {
    const payload = buildOverlayPayload(uiState, { pageTheme: pageTheme(uiState, prefersDark()), locale: currentLanguage(), l: translate });
    Promise.resolve(emitNative('overlay-data', payload)).catch(() => {});
  } catch {
    // The next push sends the state of its moment.
  }
}

// Asks the bar for a speech bubble about a notification; false while the overlay is off or when
// the emit threw.
export function showOverlayBubble(notification, category, durationMs = DEFAULT_BUBBLE_MS) {
  if (!uiState.overlayEnabled) return false;
  try {
    if (emitNative) Promise.resolve(emitNative('overlay-bubble', buildBubblePayload(notification, category, durationMs))).catch(() => {});
    return true;
  } catch {
    return false;
  }
}

const firstRunComplete = () => storageRead(localStorage, 'didCompleteFirstRunSetup', legacyKeysOf('didCompleteFirstRunSetup')) === '1';

// Announces this release once in the bar.
export function revealReleaseInOverlay() {
  const step = releaseRevealStep(
    { setupComplete: firstRunComplete(), overlayEnabled: uiState.overlayEnabled, shownId: localStorage.getItem(RELEASE_REVEAL_KEY) },
    WHATS_NEW_RELEASE_ID,
  );
  if (step === 'none') return;
  const sent =
    step === 'remember' ||
    showOverlayBubble(
      { title: translate('overlayReleaseRevealTitle'), body: translate('overlayReleaseRevealBody'), destination: 'whats-new' },
      'updates',
      10_000,
    );
  if (sent) localStorage.setItem(RELEASE_REVEAL_KEY, WHATS_NEW_RELEASE_ID);
}

const pushThenReveal = () => {
  pushOverlayData();
  revealReleaseInOverlay();
};

export function toggleOverlay() {
  uiState.overlayEnabled = !uiState.overlayEnabled;
  localStorage.setItem(KEYS.enabled, flag(uiState.overlayEnabled));
  trackEvent('overlay_toggled', { enabled: uiState.overlayEnabled });
  syncOverlayWindow();
  if (uiState.overlayEnabled) setTimeout(pushThenReveal, ENABLE_PUSH_DELAY_MS);
  renderApp();
}

// At start-up: the window's settings, and a little later the first data and the reveal.
export function startOverlay() {
  if (!uiState.overlayEnabled) return;
  syncOverlayWindow();
  setTimeout(pushThenReveal, STARTUP_PUSH_DELAY_MS);
}

// ---- Settings ----

function clearCustomPosition() {
  uiState.overlayCustomX = null;
  uiState.overlayCustomY = null;
  localStorage.removeItem(KEYS.customX);
  localStorage.removeItem(KEYS.customY);
}

const toggleSetting = (field, key) => () => {
  uiState[field] = !uiState[field];
  localStorage.setItem(key, flag(uiState[field]));
  pushOverlayData();
  renderApp();
};

export const overlayActions = Object.freeze({
  'toggle-overlay': () => toggleOverlay(),
  'set-overlay-position': (element) => {
    uiState.overlayPosition = element.getAttribute('data-position') === 'bottom' ? 'bottom' : 'top';
    clearCustomPosition();
    localStorage.setItem(KEYS.position, uiState.overlayPosition);
    if (uiState.overlayEnabled) syncOverlayWindow();
    renderApp();
  },
  'set-overlay-window': (element) => {
    const value = element.getAttribute('data-window');
    uiState.overlayUsageWindow = value === 'daily' ? 'daily' : 'weekly';
    localStorage.setItem(KEYS.usageWindow, uiState.overlayUsageWindow);
    pushOverlayData();
    renderApp();
  },
  'set-overlay-appearance': (element) => {
    const value = element.getAttribute('data-appearance');
    uiState.overlayAppearance = value === 'light' || value === 'dark' ? value : 'system';
    localStorage.setItem(KEYS.appearance, uiState.overlayAppearance);
    pushOverlayData();
    renderApp();
  },
  'toggle-overlay-usage': toggleSetting('overlayShowUsage', KEYS.showUsage),
  'toggle-overlay-resources': toggleSetting('overlayShowResources', KEYS.showResources),
  'toggle-overlay-reduced-motion': toggleSetting('overlayReducedMotion', KEYS.reducedMotion),
  'toggle-overlay-mascot': toggleSetting('overlayHideMascot', KEYS.hideMascot),
  'toggle-overlay-pin': (element) => {
    const id = String(element.getAttribute('data-provider') ?? '');
    const pinned = uiState.overlayPinnedProviders;
    if (pinned.includes(id)) uiState.overlayPinnedProviders = pinned.filter((item) => item !== id);
    else if (id !== '') uiState.overlayPinnedProviders = [...pinned, id];
    localStorage.setItem(KEYS.pinned, JSON.stringify(uiState.overlayPinnedProviders));
    pushOverlayData();
    renderApp();
  },
  'reset-overlay-position': () => {
    clearCustomPosition();
    if (uiState.overlayEnabled) syncOverlayWindow();
    renderApp();
  },
});

// The two sliders: the value is stored and pushed, and only the slider's own output changes, so
// a drag is never interrupted by a render.
const sliderInput = (field, key, divisor, low, high, fallback, output) => (element) => {
  const value = clampNumber(Number(element.value) / divisor, low, high, fallback);
  uiState[field] = value;
  localStorage.setItem(key, String(value));
  const shown = element.closest('.overlay-slider-row')?.querySelector(`[${output}]`);
  if (shown) shown.textContent = `${Math.round(value * 100)}%`;
  pushOverlayData();
};

export const overlayInputs = Object.freeze({
  '[data-overlay-opacity]': sliderInput('overlayOpacity', KEYS.opacity, 100, 0.35, 1, 0.96, 'data-overlay-opacity-value'),
  '[data-overlay-scale]': sliderInput('overlayScale', KEYS.scale, 100, 0.75, 1.5, 1, 'data-overlay-scale-value'),
});

// ---- What the native side reports ----

// "overlay-hidden": the bar's own "Hide overlay" switches the overlay off.
export function overlayHidden() {
  uiState.overlayEnabled = false;
  localStorage.setItem(KEYS.enabled, '0');
  renderApp();
}

// "overlay-position-changed" {x, y}: a new custom place, when both are finite numbers; no render
// and no `set_overlay` (the native side holds the place already).
export function overlayPositionChanged(position) {
  const x = position?.x;
  const y = position?.y;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return;
  uiState.overlayCustomX = x;
  uiState.overlayCustomY = y;
  localStorage.setItem(KEYS.customX, String(x));
  localStorage.setItem(KEYS.customY, String(y));
}

// Updates the system-metrics card in place, without a render.
export function updateSystemMetricsCard() {
  updateSystemMetricsCards(document, uiState.systemMetrics);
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
