// Telemetry on this page: the start-up call that learns whether the native side has a key, the
// flush and session-ping timers, the last flush at unload, the reports of the page's own script
// errors and of the cards in view. The queue itself is the account feature's telemetry part.
import { SESSION_PING_INTERVAL_MS, TELEMETRY_FLUSH_INTERVAL_MS } from '../spine/constants.js';
import { uiState } from '../spine/state.js';
import { accountPage } from './page.js';
import { cardIdentity } from './telemetry-core.js';

const swallow = () => {};
const telemetry = () => accountPage().telemetry;

export const trackEvent = (name, props) => telemetry().trackEvent(name, props);

// Whether events are queued and sent: the user's choice and a key on the native side.
export const isTelemetryActive = () => telemetry().isTelemetryActive();

// The anonymous install id when one exists (never creates one).
export const storedAnonId = () => telemetry().storedAnonId();

// Sends the queued events.
export const flushTelemetry = () => telemetry().flushTelemetry();

// Sends the "session_ping" event outside the queue.
export const sendSessionPing = () => telemetry().sendSessionPing();

export const loadTelemetryConfig = () => {
  telemetry().initTelemetry().catch(swallow);
};

export function armTelemetryTimers() {
  setInterval(() => flushTelemetry().catch(swallow), TELEMETRY_FLUSH_INTERVAL_MS);
  setInterval(() => sendSessionPing().catch(swallow), SESSION_PING_INTERVAL_MS);
}

export function flushOnUnload() {
  addEventListener('beforeunload', () => {
    trackEvent('app_quit');
    flushTelemetry().catch(swallow);
  });
}

// Once per window: the window's error and unhandled-rejection events become error reports (their
// kind, type, script, line and column; never the message or the stack).
export function installRuntimeErrorReporting() {
  if (globalThis.__norVelRuntimeErrorTelemetryInstalled) return;
  globalThis.__norVelRuntimeErrorTelemetryInstalled = true;
  addEventListener('error', (event) => telemetry().reportRuntimeError('error', event.error, event.filename, event.lineno, event.colno));
  addEventListener('unhandledrejection', (event) => telemetry().reportRuntimeError('unhandledrejection', event.reason));
}

const HEADINGS = '.section-title strong, h1, h2, h3, header strong';

// After a render: every card laid out and in view is reported once per surface.
export function recordCardViews() {
  if (!telemetry().isTelemetryActive()) return;
  requestAnimationFrame(() => {
    try {
      const surface = uiState.view === 'dashboard' ? uiState.dashboardTab || 'live' : uiState.view;
      for (const element of document.querySelectorAll('.mac-section, [data-card]')) {
        if (element.offsetParent === null) continue;
        const box = element.getBoundingClientRect();
        if (box.bottom <= 0 || box.top >= innerHeight) continue;
        const identity = cardIdentity({ dataCard: element.getAttribute('data-card'), className: element.className, headingText: element.querySelector(HEADINGS)?.textContent });
        telemetry().reportCardView(surface, identity);
      }
    } catch {
      // Card views are best effort.
    }
  });
}
