#include "platform/bridge_message.hpp"

#include "common/json.hpp"

namespace norvel {

std::optional<BridgeCall> parse_bridge_message(std::string_view text) {
    if (text.size() > max_bridge_message_bytes) return std::nullopt;
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto& message = *parsed;

    auto id_it = message.find("id");
    if (id_it == message.end()) return std::nullopt;
    BridgeCall result;
    if (id_it->is_number_integer() && !id_it->is_number_unsigned()) {
        result.id = id_it->get<std::int64_t>();
    } else if (id_it->is_number_unsigned() && id_it->get<std::uint64_t>() <= INT64_MAX) {
        result.id = static_cast<std::int64_t>(id_it->get<std::uint64_t>());
    } else {
        return std::nullopt;
    }

    auto cmd_it = message.find("cmd");
    if (cmd_it == message.end() || !cmd_it->is_string()) {
        result.call = std::unexpected("invalid message: \"cmd\" must be a string");
        return result;
    }
    nlohmann::json args = nlohmann::json::object();
    if (auto args_it = message.find("args"); args_it != message.end() && !args_it->is_null()) {
        if (!args_it->is_object()) {
            result.call = std::unexpected("invalid message: \"args\" must be an object");
            return result;
        }
        args = std::move(*args_it);
    }
    result.call = std::pair{cmd_it->get<std::string>(), std::move(args)};
    return result;
}

}  // namespace norvel
