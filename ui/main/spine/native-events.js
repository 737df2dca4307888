// The native events the main page hears, each with one handler. The spine handles the window's
// own events here; features register theirs. The page subscribes once at start-up, in the fixed
// order below, and only to the events that have a handler.
import { invokeNative, listenNative } from './bridge.js';
import { trackEvent } from './hooks.js';
import { createRegistry, mustBeFunction } from './registry.js';
import { navigateDashboard, switchView } from './render.js';
import { uiState } from './state.js';
import { applyNativeAppearance } from './theme.js';
import { setWindowVisible, syncWindowVisibility } from './window.js';

// Event names of the main window gaining and losing the focus.
export const WINDOW_FOCUS_EVENT = 'window-focus';
export const WINDOW_BLUR_EVENT = 'window-blur';

// In subscription order.
export const NATIVE_EVENTS = Object.freeze([
  'connector-install-status',
  'overlay-hidden',
  'snapshot-updated',
  'navigate-view',
  'main-window-visibility',
  WINDOW_FOCUS_EVENT,
  WINDOW_BLUR_EVENT,
  'native-appearance',
  'open-provider-detail',
  'open-overlay-destination',
  'overlay-position-changed',
  'refresh-requested',
  'system-metrics',
  'google-sign-in-link',
]);

const handlers = createRegistry('native event', { names: NATIVE_EVENTS, check: mustBeFunction('native event') });

// Adds handlers by event name (one of NATIVE_EVENTS): handler(payload, event).
export const registerNativeEvents = (table) => handlers.register(table);

// Delivers a native event as a subscription would.
export function deliverNativeEvent(name, payload) {
  handlers.get(name)?.(payload, { event: name, payload });
}

function openOverlayDestination(destination) {
  const text = String(destination ?? '');
  if (text === 'whats-new') {
    // Over the dashboard as it stands: the slides belong to no one screen.
    uiState.corvaneModalOpen = true;
    uiState.corvaneSlide = 0;
    trackEvent('corvane_whatsnew_opened', { surface: 'overlay' });
    switchView('dashboard');
  } else if (text === 'settings-overlay') {
    // The overlay's settings card sits in the appearance destination.
    switchView('dashboard');
    navigateDashboard('appearance');
    requestAnimationFrame(() => document.querySelector('[data-settings-anchor="overlay"]')?.scrollIntoView({ block: 'start' }));
  } else if (text.startsWith('settings')) {
    switchView('settings');
  }
}

registerNativeEvents({
  'navigate-view': (view) => switchView(view || 'popover'),
  'main-window-visibility': (visible) => setWindowVisible(visible),
  [WINDOW_FOCUS_EVENT]: () => syncWindowVisibility(),
  [WINDOW_BLUR_EVENT]: () => syncWindowVisibility(),
  'native-appearance': (appearance) => applyNativeAppearance(document.documentElement, appearance),
  'open-overlay-destination': openOverlayDestination,
});

function listen(name, handler) {
  try {
    Promise.resolve(listenNative(name, (event) => handler(event?.payload, event))).catch(() => {});
  } catch {
    // A subscription the bridge refuses leaves that event unheard.
  }
}

// Subscribes to every handled native event once. The native appearance is read once right after
// its event is subscribed, so no change is missed between the two.
export function subscribeNativeEvents() {
  if (!listenNative) return;
  for (const name of handlers.names()) {
    listen(name, handlers.get(name));
    if (name === 'native-appearance' && invokeNative) {
      try {
        Promise.resolve(invokeNative('native_appearance', {}))
          .then((appearance) => applyNativeAppearance(document.documentElement, appearance))
          .catch(() => {});
      } catch {
        // The fallback accent stays.
      }
    }
  }
}
