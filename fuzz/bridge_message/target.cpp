// What a page posts through the bridge.

#include "fuzz_target.hpp"
#include "platform/bridge_message.hpp"

#include <string>

namespace {

// Whether `text` opens the way the bridge writes a message: {"id":<integer>, with the id first.
bool opens_with_an_id(std::string_view text) {
    constexpr std::string_view opening = "{\"id\":";
    if (!text.starts_with(opening)) return false;
    const std::string_view rest = text.substr(opening.size());
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || digits > 18 || rest[digits] != ',') return false;
    return digits == 1 || rest[0] != '0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    const std::string_view text = fuzz::as_text(data, size);
    auto call = parse_bridge_message(text);
    if (call && call->call) {
        const auto& [command, args] = *call->call;
        if (!args.is_object()) fuzz::fail("arguments of a call are not an object");
        (void)command.size();
    }
    // Every call the page's bridge makes gets an answer, whatever follows its id.
    if (opens_with_an_id(text) && !call) fuzz::fail("a message with its id in front was dropped unanswered");
    return 0;
}
