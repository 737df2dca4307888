// The single-instance hand-over. The first byte picks what the rest is: a message as another
// process of the user may send to the running instance (decoded), or a command line and working
// folder (NUL-separated, the folder first) that a second start encodes. A decoded start encodes
// and decodes again to itself; an encoded one of UTF-8 words decodes to exactly those words.

#include "common/text.hpp"
#include "fuzz_target.hpp"
#include "platform/single_instance.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool same(const norvel::SecondStart& a, const norvel::SecondStart& b) { return a.args == b.args && a.cwd == b.cwd; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    if (size == 0) return 0;
    const std::string_view rest = fuzz::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        auto start = decode_second_start(rest);
        if (!start) return 0;
        auto again = decode_second_start(encode_second_start(*start));
        if (!again || !same(*again, *start)) fuzz::fail("a decoded start does not survive encoding");
        return 0;
    }
    std::vector<std::string> words;
    std::size_t from = 0;
    for (;;) {
        const auto end = rest.find('\0', from);
        words.emplace_back(rest.substr(from, end == std::string_view::npos ? rest.npos : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    SecondStart start{std::vector<std::string>(words.begin() + 1, words.end()), words.front()};
    auto decoded = decode_second_start(encode_second_start(start));
    if (!decoded) fuzz::fail("an encoded start does not decode");
    const bool utf8 = std::all_of(words.begin(), words.end(), [](const std::string& w) { return is_valid_utf8(w); });
    if (utf8 && !same(*decoded, start)) fuzz::fail("a start changed on its way through the hand-over");
    if (decoded->args.size() != start.args.size()) fuzz::fail("the hand-over lost or added arguments");
    return 0;
}
