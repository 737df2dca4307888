#pragma once

// The page side of the bridge, injected at document start into the top frame of our own pages.

namespace norvel::gtk {

// Name of the isolated script world that alone can post to the native message handler.
inline constexpr const char* bridge_world = "norvel";
// Name of the native message handler.
inline constexpr const char* bridge_handler = "norvel";

// Runs in the page's own world: window.__NORVEL__ (invoke, listen, emit, emitTo) and
// window.__NORVEL_IPC__ (reply, event), which the native side calls with data arguments.
extern const char* const bridge_page_script;

// Runs in the isolated world of the top frame only: relays the page world's messages to the native
// handler, which is registered in that world alone, so no other frame can reach it. A message over
// the size cap goes as {refused: its length in UTF-16 units, head: its first 1,024 units}.
extern const char* const bridge_relay_script;

// Called in a page with arguments {id, ok (1 or 0), json}: settles one pending invoke.
extern const char* const bridge_reply_call;

// Called in a page with arguments {name, json}: delivers one event to its listeners.
extern const char* const bridge_event_call;

}  // namespace norvel::gtk
