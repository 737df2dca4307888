// Telemetry: whether this program can send it, and the queue's sender. Every event the page
// records goes through the spine's trackEvent; the sender only sends while the user opted in and
// the native side has a key. The telemetry feature fills in the queue and its sender.
import { invokeNative } from '../spine/bridge.js';
import { SESSION_PING_INTERVAL_MS, TELEMETRY_FLUSH_INTERVAL_MS } from '../spine/constants.js';
import { trackEvent } from '../spine/hooks.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';

const swallow = () => {};

// Sends the queued events.
export async function flushTelemetry() {}

// Records the periodic "session_ping" event.
export function sendSessionPing() {}

// At start-up: whether the native side has a telemetry key; then the launch event, the first
// flush and ping, and a render.
export function loadTelemetryConfig() {
  const configured = invokeNative
    ? Promise.resolve()
        .then(() => invokeNative('telemetry_config', {}))
        .then((config) => config?.configured === true, () => false)
    : Promise.resolve(false);
  configured.then((value) => {
    uiState.telemetry.configured = value;
    trackEvent('app_launched');
    flushTelemetry().catch(swallow);
    sendSessionPing();
    renderApp();
  });
}

// The periodic flush and session ping.
export function armTelemetryTimers() {
  setInterval(() => flushTelemetry().catch(swallow), TELEMETRY_FLUSH_INTERVAL_MS);
  setInterval(() => sendSessionPing(), SESSION_PING_INTERVAL_MS);
}

// When the page unloads: the quit event and a last flush.
export function flushOnUnload() {
  addEventListener('beforeunload', () => {
    trackEvent('app_quit');
    flushTelemetry().catch(swallow);
  });
}
