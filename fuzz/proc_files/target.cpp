// What the process scan and the system metrics read under /proc. The first byte picks the file;
// the rest is its text. A process chooses its own name (within the stat line) and command line,
// so those two also go through the scan's record for an agent process, which must write out as a
// snapshot's JSON and read back.

#include "fuzz_target.hpp"
#include "round_trip.hpp"
#include "usage/process_scan.hpp"
#include "usage/snapshot.hpp"
#include "usage/system_metrics.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <string>

namespace {

using namespace norvel;

void check_record(const ProcessSample& sample) {
    auto record = agent_process_record(sample, 4.0);
    // A sample that is not taken for an agent process gives no record, and there is nothing to
    // check.
    if (!record) return;
    if (record->cpu_percent < 0.0) fuzz::fail("negative CPU share");
    fuzz::check_round_trip(*record, read_connector_process, write_connector_process);
}

void stat_line(std::string_view text) {
    auto stat = parse_proc_stat(text);
    if (!stat) return;
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    // A name may hold parentheses itself, so it runs from the first '(' to the last ')': "42 (a)
    // b) S" must give "a) b".
    if (stat->name != text.substr(open + 1, close - open - 1)) fuzz::fail("the name is not what the parentheses hold");
    ProcessSample sample;
    sample.pid = 42;
    // The name can be any bytes, while the JSON it is written to needs valid UTF-8.
    sample.name = decode_utf8_lossy(stat->name);
    check_record(sample);
}

void command_line(std::string_view raw) {
    const auto words = split_command_line(raw);
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined += '\0';
        joined.append(words[i]);
    }
    std::string_view expected = raw;
    // Just one trailing NUL counts as a terminator. "ls\0-a\0" must split into "ls" and "-a",
    // while a second NUL at the end has to show up as an empty word.
    if (!expected.empty() && expected.back() == '\0') expected.remove_suffix(1);
    if (joined != expected) fuzz::fail("the command line's words do not make it up");
    ProcessSample sample;
    sample.pid = 42;
    for (const auto word : words) sample.args.push_back(decode_utf8_lossy(word));
    check_record(sample);
}

void figures(std::string_view text, unsigned which) {
    switch (which) {
        case 0: {
            auto times = parse_cpu_times(text);
            if (times && times->busy > times->total) fuzz::fail("busy time over the total");
            if (times) {
                // Default times stand in for the earlier reading, so the parsed counters alone
                // decide the share. The negated range below also reports NaN, as a division of
                // zero by zero would give.
                const double usage = cpu_usage_between(CpuTimes{}, *times);
                if (!(usage >= 0.0 && usage <= 100.0)) fuzz::fail("CPU usage outside 0..100");
            }
            break;
        }
        case 1: {
            auto memory = parse_memory(text);
            if (memory && text.find("MemTotal:") == std::string_view::npos) fuzz::fail("a total without its line");
            break;
        }
        case 2:
            for (const auto& counters : parse_network_counters(text)) {
                // The loopback interface must be left out, and a space, tab, newline or colon in a
                // name means the line was cut in the wrong place.
                if (counters.name.empty() || counters.name == "lo" ||
                    counters.name.find_first_of(" \t\n:") != std::string::npos)
                    fuzz::fail("an interface name that is not one word");
            }
            break;
        default: {
            const auto disks = parse_local_disks(text);
            // The last line may lack its newline: "a\nb" has one newline but two lines, hence the
            // added 1.
            if (disks.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1)
                fuzz::fail("more disks than lines");
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::as_text(data + 1, size - 1);
    switch (data[0] % 7) {
        case 0: stat_line(text); break;
        case 1: command_line(text); break;
        // Any result is accepted here; the call only has to return for every text.
        case 2: static_cast<void>(resident_bytes(text, 4096)); break;
        // Remainders 3 to 6 become 0 to 3: a first byte of 5 gives 2, the network counters, and 6
        // gives 3, the disks.
        default: figures(text, data[0] % 7 - 3); break;
    }
    return 0;
}
