#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// Limits on what a page may post through the bridge.
inline constexpr std::size_t max_bridge_message_bytes = 32u * 1024u * 1024u;

// A call as a page posted it: the id to answer, and either the command with its arguments or the
// reason the call cannot run (which is answered as an error).
struct BridgeCall {
    std::int64_t id = 0;
    std::expected<std::pair<std::string, nlohmann::json>, std::string> call;  // (cmd, args)
};

// Reads the JSON text {"id": <integer>, "cmd": <string>, "args": <object>} that the bridge posts.
// None when there is no id to answer (the message is then dropped): text that is too large, too
// deep or not JSON, or an id that is missing or not an integer. A bad "cmd" or "args" gives the
// id with an error. "args" absent or null means {}.
[[nodiscard]] std::optional<BridgeCall> parse_bridge_message(std::string_view text);

}  // namespace norvel
