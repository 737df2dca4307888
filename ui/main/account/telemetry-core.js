// The telemetry queue behind `trackEvent`, its hand-over to the native sender, the anonymous
// install id, the session ping, and the once-only reports of script errors and viewed cards.
// Nothing is queued or sent unless the user left telemetry on and the native side has a key.
// The state record, storage, native call and clock are passed in; nothing here touches the DOM.
import { APP_VERSION, HOST_PLATFORM } from '../spine/constants.js';
import { storageRead, storageWrite } from '../spine/storage.js';
import { trimEdgesOf } from '../spine/text.js';
import { sanitizeTelemetryProps } from './redact.js';

export const TELEMETRY_QUEUE_LIMIT = 120;
export const RUNTIME_ERROR_REPORT_LIMIT = 12;
export const OPTED_IN_KEY = 'norvel.telemetry.optedIn';
export const ANON_ID_KEY = 'norvel.telemetry.anonID';
const LEGACY_OPTED_IN = ['norVel.telemetry.enabled'];
const LEGACY_ANON_ID = ['norVel.telemetry.id'];
// The word naming the desktop webview shell the page runs in.
export const TELEMETRY_RUNTIME = 'webkitgtk';

const ERROR_TYPES = ['Error', 'TypeError', 'ReferenceError', 'RangeError', 'SyntaxError', 'URIError', 'EvalError', 'AggregateError'];

// The error's class name when it is a standard one, else "Error".
export function runtimeErrorType(error) {
  try {
    const name = error?.name;
    return ERROR_TYPES.includes(name) ? name : 'Error';
  } catch {
    return 'Error';
  }
}

// The script's file name without folders, query or fragment; "app-bundle" when that is not a
// plain file name.
export function runtimeErrorScript(fileName) {
  const last = String(fileName ?? '').split(/[/\\]/).pop();
  const name = last.split(/[?#]/)[0];
  return /^[A-Za-z0-9._-]{1,96}$/.test(name) ? name : 'app-bundle';
}

const position = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : null);

// The properties of one script-error report, and its signature.
export function runtimeErrorReport(kind, error, fileName, line, column) {
  const props = {
    kind,
    error_type: runtimeErrorType(error),
    script: runtimeErrorScript(fileName),
    line: position(line),
    column: position(column),
  };
  const signature = [kind, props.error_type, props.script, props.line ?? 0, props.column ?? 0].join(':');
  return { props, signature };
}

// A card's identity for "card_viewed": its `data-card` id, else the class word after
// `mac-section`, else its heading's first 40 characters as a lower-case word.
export function cardIdentity({ dataCard, className, headingText }) {
  if (typeof dataCard === 'string' && dataCard !== '') return dataCard;
  const words = String(className ?? '').split(/\s+/);
  const section = words.indexOf('mac-section');
  if (section >= 0 && words[section + 1]) return words[section + 1];
  const word = Array.from(String(headingText ?? ''))
    .slice(0, 40)
    .join('')
    .replace(/[^\w\uac00-\ud7a3]+/g, '_')
    .toLowerCase();
  return trimEdgesOf(word, '_');
}

// The queue and its sender.
//   state: {configured, enabled, queue} (the page's telemetry record), or a function giving it;
//   storage; invoke: the native command call, or undefined without the bridge;
//   context(): {locale, mascot, view} at the time an event is queued; now(): a Date;
//   render(): re-renders the page; randomUUID(): a random UUID, or undefined where there is none.
export function createTelemetry({ state: record, storage, invoke, context, now = () => new Date(), render = () => {}, randomUUID, random = Math.random }) {
  // Before the page state exists nothing is active and nothing is kept.
  const current = typeof record === 'function' ? () => record() ?? { enabled: false, configured: false, queue: [] } : () => record;
  const reportedErrors = new Set();
  const reportedCards = new Set();

  const isTelemetryActive = () => current().enabled === true && current().configured === true;

  function storedAnonId() {
    return storageRead(storage, ANON_ID_KEY, LEGACY_ANON_ID);
  }

  function ensureAnonId() {
    const stored = storedAnonId();
    if (stored) return stored;
    const id = randomUUID?.() ?? `${now().getTime()}-${random().toString(16).slice(2)}`;
    storageWrite(storage, ANON_ID_KEY, id, LEGACY_ANON_ID);
    return id;
  }

  function baseProperties(at) {
    const { locale, mascot, view } = context();
    return {
      app_version: APP_VERSION,
      platform: HOST_PLATFORM,
      os: HOST_PLATFORM,
      runtime: TELEMETRY_RUNTIME,
      locale,
      mascot,
      view,
      hour_local: String(at.getHours()).padStart(2, '0'),
    };
  }

  function trackEvent(event, props = {}) {
    if (!isTelemetryActive()) return;
    const at = now();
    const { queue } = current();
    queue.push({ event, client_ts: at.toISOString(), props: sanitizeTelemetryProps({ ...baseProperties(at), ...props }) });
    if (queue.length > TELEMETRY_QUEUE_LIMIT) queue.splice(0, queue.length - TELEMETRY_QUEUE_LIMIT);
  }

  async function flushTelemetry() {
    if (!invoke || !isTelemetryActive() || current().queue.length === 0) return;
    // Taken before the call, so a flush that overlaps this one never sends the same record.
    const taken = current().queue.splice(0);
    try {
      await invoke('send_telemetry_events', { payload: { anon_id: ensureAnonId(), events: taken } });
    } catch {
      const { queue } = current();
      queue.unshift(...taken);
      queue.splice(TELEMETRY_QUEUE_LIMIT);
    }
  }

  async function sendSessionPing() {
    if (!invoke || !isTelemetryActive()) return;
    const event = {
      event: 'session_ping',
      client_ts: now().toISOString(),
      props: { app_version: APP_VERSION, app_platform: HOST_PLATFORM, platform: HOST_PLATFORM, telemetry_enabled: true },
    };
    try {
      await invoke('send_telemetry_events', { payload: { anon_id: ensureAnonId(), events: [event] } });
    } catch {
      // A missed ping is not made up.
    }
  }

  async function initTelemetry() {
    if (!invoke) return;
    try {
      const config = await invoke('telemetry_config', {});
      current().configured = config?.configured === true;
    } catch {
      current().configured = false;
      return;
    }
    trackEvent('app_launched');
    flushTelemetry();
    sendSessionPing();
    render();
  }

  function setTelemetryEnabled(enabled) {
    current().enabled = enabled;
    storageWrite(storage, OPTED_IN_KEY, enabled ? '1' : '0', LEGACY_OPTED_IN);
    if (enabled) {
      trackEvent('settings_opened', { telemetry: 'enabled' });
      flushTelemetry();
    } else {
      current().queue.splice(0);
    }
    render();
  }

  // One script error of the page; each signature once, at most 12 per page life.
  function reportRuntimeError(kind, error, fileName, line, column) {
    if (!isTelemetryActive()) return;
    const { props, signature } = runtimeErrorReport(kind, error, fileName, line, column);
    if (reportedErrors.has(signature) || reportedErrors.size >= RUNTIME_ERROR_REPORT_LIMIT) return;
    reportedErrors.add(signature);
    trackEvent('webview_runtime_error', props);
    flushTelemetry();
  }

  // One "card_viewed" per surface and card per page life.
  function reportCardView(surface, card) {
    if (!isTelemetryActive() || card === '') return;
    const key = `${surface}\u0000${card}`;
    if (reportedCards.has(key)) return;
    reportedCards.add(key);
    trackEvent('card_viewed', { surface, card });
  }

  return {
    isTelemetryActive,
    storedAnonId,
    ensureAnonId,
    trackEvent,
    flushTelemetry,
    sendSessionPing,
    initTelemetry,
    setTelemetryEnabled,
    reportRuntimeError,
    reportCardView,
  };
}
