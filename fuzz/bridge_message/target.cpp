// What a page posts through the bridge.

#include "fuzz_target.hpp"
#include "platform/bridge_message.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    auto call = parse_bridge_message(fuzz::as_text(data, size));
    if (call && call->call) {
        const auto& [command, args] = *call->call;
        if (!args.is_object()) fuzz::fail("arguments of a call are not an object");
        (void)command.size();
    }
    return 0;
}
