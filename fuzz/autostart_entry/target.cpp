// The desktop's autostart entry. The first byte picks what the rest is: an entry as found in the
// autostart folder (read for its state), or a name and a command line (NUL-separated, the name
// first) that the program writes into its own entry. Whatever the name and arguments, the entry
// written reads as enabled, and as turned off once a "Hidden=true" line is added: no value can
// end its line.

#include "fuzz_target.hpp"
#include "platform/xdg_autostart.hpp"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    if (size == 0) return 0;
    const std::string_view rest = fuzz::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const AutostartEntryState state = autostart_entry_state(rest);
        if (state == AutostartEntryState::absent) fuzz::fail("an entry that is there reads as absent");
        return 0;
    }
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const auto end = rest.find('\0', start);
        words.emplace_back(rest.substr(start, end == std::string_view::npos ? rest.npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string name = words.front();
    const std::vector<std::string> argv(words.begin() + 1, words.end());
    auto text = autostart_entry_text(name, argv);
    if (!text) return 0;
    if (autostart_entry_state(*text) != AutostartEntryState::enabled) fuzz::fail("the written entry is not enabled");
    if (autostart_entry_state(*text + "Hidden=true\n") != AutostartEntryState::turned_off)
        fuzz::fail("the written entry ignores a Hidden line after it");
    return 0;
}
