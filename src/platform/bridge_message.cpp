#include "platform/bridge_message.hpp"

#include "common/json.hpp"

#include <limits>

namespace norvel {
namespace {

// Finds the message's "id" without building anything: reads members of the outer object until
// "id" has its value, and stops there (the bridge writes the id first). Used for a message that
// is refused unread or that cannot be read whole, so that its call still gets an answer.
class LeadingIdScan final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::int64_t> id;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t number) override {
        if (m_depth == 1 && m_at_id) id = number;
        return value();
    }
    bool number_unsigned(number_unsigned_t number) override {
        if (m_depth == 1 && m_at_id && number <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            id = static_cast<std::int64_t>(number);
        return value();
    }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t& name) override {
        m_at_id = m_depth == 1 && name == "id";
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return m_depth > 0 && enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value at the outer level ends the scan once it was the id's.
    bool value() { return !(m_depth == 1 && m_at_id); }
    bool enter() {
        if (m_at_id) return false;  // the id is an object or array: none
        return ++m_depth <= max_json_depth;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    bool m_at_id = false;
};

std::optional<std::int64_t> leading_id(std::string_view text) {
    LeadingIdScan scan;
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
    } catch (const std::exception&) {
    }
    return scan.id;
}

}  // namespace

std::optional<BridgeCall> refused_bridge_message(std::string_view head) {
    auto id = leading_id(head.substr(0, refused_message_head_bytes));
    if (!id) return std::nullopt;
    return BridgeCall{*id, std::unexpected("invalid message: larger than " + std::to_string(max_bridge_message_bytes) +
                                           " bytes")};
}

std::optional<BridgeCall> parse_bridge_message(std::string_view text) {
    if (text.size() > max_bridge_message_bytes) return refused_bridge_message(text);
    // Not quoted back: the arguments may carry a token.
    auto parsed = parse_secret_json(text);
    if (!parsed) {
        auto id = leading_id(text);
        if (!id) return std::nullopt;
        return BridgeCall{*id, std::unexpected("invalid message: " + parsed.error())};
    }
    if (!parsed->is_object()) return std::nullopt;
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
