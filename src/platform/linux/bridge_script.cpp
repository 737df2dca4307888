/*
 * Holds the JavaScript that links a page to the native side. A call starts in the page script,
 * which stores its promise under an id and dispatches a DOM event; the relay script picks that up
 * and posts it to the native handler. The reply snippet later settles the promise by the same id,
 * and the event snippet hands native events to the page's listeners. The scripts must agree on the
 * event name, the size cap and the window.__NORVEL_IPC__ object.
 */
#include "platform/linux/bridge_script.hpp"

#include "platform/bridge_message.hpp"

namespace norvel::gtk {

// The scripts are plain text and cannot read C++ constants, so a changed cap stops the build here
// until their literals are changed too.
static_assert(max_bridge_message_bytes == 4194304, "the page scripts below refuse messages over this size");
static_assert(refused_message_head_bytes == 1024, "the relay below sends this much of a refused message");

// The order of steps matters. The promise is stored before the dispatch, because listeners run
// during it, and listen() registers its handler before asking the native side, so an early event
// is not lost; a failed request removes it again. Events go to a copy of the listener set, so
// handlers may add or remove listeners meanwhile. Up to 1,398,101 UTF-16 units a message skips the
// exact count, since three times that is 4,194,303 bytes, just within the cap. An undefined
// payload becomes null because JSON.stringify would drop the key.
const char* const bridge_page_script = R"JS((() => {
  'use strict';
  if (location.protocol !== 'norvel-app:' || location.host !== 'localhost' || window.top !== window) return;
  if (Object.prototype.hasOwnProperty.call(window, '__NORVEL_IPC__')) return;

  const dispatch = EventTarget.prototype.dispatchEvent;
  const maxMessageBytes = 4194304;
  const pending = new Map();
  const listeners = new Map();
  let nextCallId = 1;
  let nextListenerId = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      let text;
      try {
        text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      // The native side would refuse it unread; it is not sent at all. UTF-8 takes at least one
      // byte and at most three per UTF-16 unit, so the exact count is needed only in between.
      if (text.length > maxMessageBytes ||
          (text.length * 3 > maxMessageBytes && new TextEncoder().encode(text).length > maxMessageBytes)) {
        reject('invalid message: larger than ' + maxMessageBytes + ' bytes');
        return;
      }
      pending.set(id, { resolve, reject });
      dispatch.call(document, new CustomEvent('norvel:ipc', { detail: text }));
    });
  }

  async function listen(event, handler) {
    const id = nextListenerId++;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event: name, handler: id });
    } catch (error) {
      listeners.get(name).delete(id);
      throw error;
    }
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(id);
      return invoke('plugin:event|unlisten', { event: name, eventId: id });
    };
  }

  const core = Object.freeze({ invoke });
  const event = Object.freeze({
    listen,
    emit: (name, payload) =>
      invoke('plugin:event|emit', { event: String(name), payload: payload === undefined ? null : payload }),
    emitTo: (target, name, payload) =>
      invoke('plugin:event|emit_to', {
        target: String(target), event: String(name), payload: payload === undefined ? null : payload,
      }),
  });

  const ipc = Object.freeze({
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    },
    event(name, payload) {
      const set = listeners.get(name);
      if (!set) return;
      for (const [id, handler] of Array.from(set)) {
        try {
          handler({ event: name, id, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });

  const fixed = { configurable: false, enumerable: false, writable: false };
  Object.defineProperty(window, '__NORVEL__', { ...fixed, value: Object.freeze({ core, event }) });
  Object.defineProperty(window, '__NORVEL_IPC__', { ...fixed, value: ipc });
})();
)JS";

// The document is shared between script worlds, which is how the page's event reaches this
// listener. invoke() already rejects oversized messages, so the refused form arises for events
// dispatched without it. invoke() writes the id first in its JSON, so the head of a message in
// that form still contains it. If the native handler is absent, no listener is added.
const char* const bridge_relay_script = R"JS((() => {
  'use strict';
  if (location.protocol !== 'norvel-app:' || location.host !== 'localhost' || window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.norvel;
  if (!handler) return;
  const maxMessageBytes = 4194304;
  document.addEventListener('norvel:ipc', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    // The size is checked here, in the page's process, whoever dispatched the message: the
    // program's main thread would copy a larger one whole before it could refuse it. Only its
    // start goes on, so that the call still gets its answer.
    if (text.length > maxMessageBytes ||
        (text.length * 3 > maxMessageBytes && new TextEncoder().encode(text).length > maxMessageBytes)) {
      handler.postMessage({ refused: text.length, head: text.slice(0, 1024) });
      return;
    }
    handler.postMessage(text);
  });
})();
)JS";

// A value that does not parse turns even a successful reply into a rejection, so the waiting
// promise is settled rather than left pending. A page without the bridge object ignores the call.
const char* const bridge_reply_call = R"JS(
let good = ok === 1;
let value;
try {
  value = JSON.parse(json);
} catch (error) {
  good = false;
  value = 'invalid reply: ' + error.message;
}
if (window.__NORVEL_IPC__) window.__NORVEL_IPC__.reply(id, good, value);
)JS";

// The payload must be JSON text, with null standing for no payload, because JSON.parse throws on
// an empty string.
const char* const bridge_event_call = R"JS(
if (window.__NORVEL_IPC__) window.__NORVEL_IPC__.event(name, JSON.parse(json));
)JS";

}  // namespace norvel::gtk
