#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The largest message a page may post through the bridge, far above any command's arguments. It
// is checked before anything is read, so a larger one never costs the main thread a parse; the
// page's side of the bridge sends none.
inline constexpr std::size_t max_bridge_message_bytes = 4u * 1024u * 1024u;

// A call as a page posted it: the id to answer, and either the command with its arguments or the
// reason the call cannot run (which is answered as an error).
struct BridgeCall {
    std::int64_t id = 0;
    std::expected<std::pair<std::string, nlohmann::json>, std::string> call;  // (cmd, args)
};

// The call a page makes to hear an event ({"event": <name>, "handler": <id>}).
inline constexpr std::string_view event_listen_command = "plugin:event|listen";

// Reads the JSON text {"id": <integer>, "cmd": <string>, "args": <object>} that the bridge posts.
// Every message whose id can be found gets that id with either its call or an error to answer:
// "invalid message: larger than <cap> bytes" (the id is then looked for only at the start, where
// the bridge writes it), "invalid message: <reason>" for text that is not JSON, too deep or not
// UTF-8 (the reason quotes nothing of it), and the texts for a bad "cmd" or "args". None when
// there is no id to answer: no object, no id, or one that is not an integer. "args" absent or
// null means {}.
[[nodiscard]] std::optional<BridgeCall> parse_bridge_message(std::string_view text);

// A message refused for its size before it was read, of which only `head` (its start) came: the id
// found there, with "invalid message: larger than <cap> bytes" to answer; none without an id.
[[nodiscard]] std::optional<BridgeCall> refused_bridge_message(std::string_view head);

// How much of a refused message is looked at for its id.
inline constexpr std::size_t refused_message_head_bytes = 1024;

}  // namespace norvel
