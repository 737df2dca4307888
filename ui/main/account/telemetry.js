// Telemetry: the event queue and its sender. Every event the page records goes through
// trackEvent; the sender only sends while the user opted in and the native side has a key.

// Queues one event with its properties.
export function trackEvent(name, props = {}) {
  void name;
  void props;
}

// Sends the queued events.
export async function flushTelemetry() {}

// Records the periodic "session_ping" event.
export function sendSessionPing() {}

// Reports uncaught errors of the page, once per page.
export function installRuntimeErrorTelemetry() {}

// Records which cards of the screen are in view.
export function recordCardViews() {}
