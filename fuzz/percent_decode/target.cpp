// Percent-decoding, checked against a plain reading of the rule.

#include "common/text.hpp"
#include "fuzz_target.hpp"

#include <string>

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string expected_decoding(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A view that ends where the input ends, with no terminator after it.
    const std::string_view text = norvel::fuzz::as_text(data, size);
    if (norvel::percent_decode(text) != expected_decoding(text)) norvel::fuzz::fail("decoding differs");
    return 0;
}
