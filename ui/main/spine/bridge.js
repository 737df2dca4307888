// The one owner of the page's link to the native side. The shell injects `window.__NORVEL__`
// into its own pages before any page script runs:
//   core.invoke(cmd, args)                 -> Promise of the reply (rejects with the message text)
//   event.listen(event, handler)           -> Promise of an unlisten function
//   event.emit(event, payload)             -> to every page
//   event.emitTo(target, event, payload)   -> to the page of one window label
// In a plain browser the object is missing and every handle below is undefined.

// The shell's own page origin; a page served from it counts as being inside the shell.
export const LOCAL_PAGE_ORIGIN = 'norvel-app://localhost';

// The largest message (UTF-8 bytes of its JSON text) the native side reads; a larger call is
// refused here with the native side's own text and never sent.
export const MAX_BRIDGE_MESSAGE_BYTES = 4 * 1024 * 1024;

function boundMethod(owner, name) {
  const method = owner?.[name];
  return typeof method === 'function' ? method.bind(owner) : undefined;
}

// Whether the message for this call would go over the cap, counted with the longest id the bridge
// can give it. UTF-8 takes one to three bytes per UTF-16 unit, so the exact count is needed only
// in between. A call that cannot be written as JSON is left to the bridge, which rejects it.
function tooLarge(cmd, args) {
  let text;
  try {
    text = JSON.stringify({ id: Number.MAX_SAFE_INTEGER, cmd: String(cmd), args: args === undefined ? {} : args });
  } catch {
    return false;
  }
  if (typeof text !== 'string' || text.length * 3 <= MAX_BRIDGE_MESSAGE_BYTES) return false;
  return text.length > MAX_BRIDGE_MESSAGE_BYTES || new TextEncoder().encode(text).length > MAX_BRIDGE_MESSAGE_BYTES;
}

function cappedInvoke(invoke) {
  if (!invoke) return undefined;
  return (cmd, args) => (tooLarge(cmd, args)
    ? Promise.reject(`invalid message: larger than ${MAX_BRIDGE_MESSAGE_BYTES} bytes`)
    : invoke(cmd, args));
}

// The bridge handles found on `scope` (the page's window). Pure: reads the object, calls nothing.
export function bindBridge(scope) {
  const bridge = scope?.__NORVEL__;
  const invokeNative = cappedInvoke(boundMethod(bridge?.core, 'invoke'));
  return {
    invokeNative,
    listenNative: boundMethod(bridge?.event, 'listen'),
    emitNative: boundMethod(bridge?.event, 'emit'),
    emitToNative: boundMethod(bridge?.event, 'emitTo'),
    insideShell: invokeNative !== undefined,
  };
}

// Whether the page may reach the maker's remote services: always inside the shell; in a browser
// unless the page is served from the shell's own origin.
export function remoteServicesReachable(insideShell, origin) {
  return insideShell || origin !== LOCAL_PAGE_ORIGIN;
}

// Bound once, when this module is evaluated, and never re-bound.
const handles = bindBridge(typeof window === 'undefined' ? undefined : window);

export const invokeNative = handles.invokeNative;
export const listenNative = handles.listenNative;
export const emitNative = handles.emitNative;
export const emitToNative = handles.emitToNative;
export const insideShell = handles.insideShell;

// Calls a command whose outcome nobody needs: nothing happens without the bridge, and a failure
// is swallowed (nothing is shown, nothing retried).
export function invokeQuietly(command, args = {}) {
  if (!invokeNative) return Promise.resolve(undefined);
  try {
    return Promise.resolve(invokeNative(command, args)).catch(() => undefined);
  } catch {
    return Promise.resolve(undefined);
  }
}
