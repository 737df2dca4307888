/*
 * Turns a second start into one JSON text and back, where decoding yields a complete start or
 * none.
 */
#include "platform/single_instance.hpp"

#include "common/json.hpp"

namespace norvel {

std::string encode_second_start(const SecondStart& start) {
    nlohmann::json message{{"args", start.args}, {"cwd", start.cwd}};
    // Arguments are bytes from the command line; invalid UTF-8 must not stop the hand-over.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondStart> decode_second_start(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto args = parsed->find("args");
    auto cwd = parsed->find("cwd");
    // Each end() test stands before the type check, since an end iterator must not be
    // dereferenced.
    if (args == parsed->end() || !args->is_array() || cwd == parsed->end() || !cwd->is_string()) return std::nullopt;
    SecondStart start;
    // One non-string element rejects the whole message, so a shortened list never gets out; an
    // empty array passes.
    for (const auto& arg : *args) {
        if (!arg.is_string()) return std::nullopt;
        start.args.push_back(arg.get<std::string>());
    }
    start.cwd = cwd->get<std::string>();
    return start;
}

}  // namespace norvel
