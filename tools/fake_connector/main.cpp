// fake-connector: a stand-in for the local connector that serves fixture files on 127.0.0.1.

#include "common/stop_signals.hpp"
#include "support/fake_connector.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Printed to standard output for --help and to standard error after a bad argument. The defaults
// and mode names are written out by hand here, so a change in Options or parse_arguments has to be
// repeated in this text.
constexpr std::string_view usage_text = R"(Usage: fake-connector [options]

Serves a connector snapshot, live usage and health on 127.0.0.1 until interrupted, for trying
Nor Vel without the connector.

Options:
  --port N          port to listen on (default 8765; 0 picks a free port)
  --snapshot FILE   body of GET /v1/snapshot (default tests/fixtures/snapshot-large.json), with
                    its times ("generatedAt", "servedAt", the activity's "updatedAt") set to the
                    moment of each request, as a running connector's snapshot is fresh
  --as-is           serve the snapshot file unchanged, old times included
  --usage FILE      body of GET /v1/usage (default tests/fixtures/connector-usage.json)
  --health FILE     body of GET /healthz (default tests/fixtures/connector-healthz.txt)
  --mode MODE       how every path answers:
                      serve      the files above (default)
                      fail       the status of --status with a short text body
                      hang       nothing for --delay milliseconds, then the files
                      malformed  the first half of each body, as a complete reply
                      truncated  announces the whole body, sends half, drops the connection
                      array      the JSON body []
                      flood      the snapshot with its providers replaced by --providers made-up
                                 ones (about 176 bytes each: 100,000 make a 17.6 MB answer)
                      oversized  a JSON body of --bytes bytes on /v1/snapshot
  --providers N     providers of --mode flood (default 100000)
  --bytes N         size of the --mode oversized answer (default 54000000)
  --status N        status for --mode fail (default 503)
  --delay MS        delay for --mode hang (default 30000)
  --reload          serve the snapshot file anew whenever it changes (replace it whole, e.g.
                    by renaming a finished file over it)
  --help            show this text

The default files are looked up in the checkout this program was built in: above its own folder
first, then above the working directory. The bundled snapshot does not announce every capability
the connector contract requires, so Nor Vel reports "connector update required" for it; that is
intended.
)";

// The fixture folder inside a checkout.
const std::filesystem::path fixtures_folder = std::filesystem::path("tests") / "fixtures";

// The settings of one run, filled by parse_arguments. File names still empty after that are filled
// by use_default_files, which must run before main reads any file.
struct Options {
    int port = 8765;
    // Empty: the file of that name in the checkout's fixtures (see find_fixtures).
    std::string snapshot;
    std::string usage;
    std::string health;
    // One of the names parse_arguments accepts. "serve" matches none of the mode checks in main,
    // which leaves the plain files in place.
    std::string mode = "serve";
    bool stamp_times = true;
    int status = 503;
    long delay_ms = 30000;
    bool reload = false;
    long providers = 100'000;
    long bytes = 54'000'000;
};

// Reads a whole decimal number within low and high, both included, and gives no value for anything
// else.
[[nodiscard]] std::optional<long> parse_number(std::string_view text, long low, long high) {
    // strtol would stop at the end of an empty text and report 0, which would pass as a number.
    if (text.empty()) return std::nullopt;
    // strtol needs a terminating zero, which a string_view does not promise.
    std::string owned(text);
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would make a good number
    // look bad.
    errno = 0;
    const long value = std::strtol(owned.c_str(), &end, 10);
    // `end` points at the first character not used, so "80x" fails on the x and "abc" on its first
    // letter.
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

// Fails with a message for bad arguments; std::nullopt with `help` set for --help.
[[nodiscard]] std::optional<Options> parse_arguments(int argc, char** argv, bool& help, std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            // Stops at once: arguments before --help have been checked, those after it are not
            // looked at.
            help = true;
            return std::nullopt;
        }
        if (argument == "--reload") {
            options.reload = true;
            continue;
        }
        if (argument == "--as-is") {
            options.stamp_times = false;
            continue;
        }
        // Every option from here on takes a value. The flags are handled above, so that --reload
        // or --as-is may come last.
        if (i + 1 >= argc) {
            error = "missing value for " + std::string(argument);
            return std::nullopt;
        }
        // Moves past the value, so it is not read as an option in the next round, even if it
        // starts with dashes.
        const std::string_view value = argv[++i];
        if (argument == "--port") {
            auto port = parse_number(value, 0, 65535);
            if (!port) {
                error = "invalid port: " + std::string(value);
                return std::nullopt;
            }
            options.port = static_cast<int>(*port);
        } else if (argument == "--snapshot") {
            options.snapshot = value;
        } else if (argument == "--usage") {
            options.usage = value;
        } else if (argument == "--health") {
            options.health = value;
        } else if (argument == "--mode") {
            options.mode = value;
            // Checked here because main compares the mode with each name in turn and would quietly
            // serve the plain files for a misspelt one. A new mode needs its name in this list, in
            // the usage text and in main.
            if (value != "serve" && value != "fail" && value != "hang" && value != "malformed" && value != "truncated" &&
                value != "array" && value != "flood" && value != "oversized") {
                error = "unknown mode: " + std::string(value);
                return std::nullopt;
            }
        } else if (argument == "--status") {
            auto status = parse_number(value, 100, 599);
            if (!status) {
                error = "invalid status: " + std::string(value);
                return std::nullopt;
            }
            options.status = static_cast<int>(*status);
        } else if (argument == "--providers") {
            // The upper bound also keeps each entry of flood_providers well inside its 256-byte
            // buffer.
            auto providers = parse_number(value, 0, 10'000'000);
            if (!providers) {
                error = "invalid provider count: " + std::string(value);
                return std::nullopt;
            }
            options.providers = *providers;
        } else if (argument == "--bytes") {
            auto bytes = parse_number(value, 2, 1'000'000'000);
            if (!bytes) {
                error = "invalid size: " + std::string(value);
                return std::nullopt;
            }
            options.bytes = *bytes;
        } else if (argument == "--delay") {
            // The upper bound is one day in milliseconds.
            auto delay = parse_number(value, 0, 86'400'000);
            if (!delay) {
                error = "invalid delay: " + std::string(value);
                return std::nullopt;
            }
            options.delay_ms = *delay;
        } else {
            error = "unknown option: " + std::string(argument);
            return std::nullopt;
        }
    }
    return options;
}

// The checkout's fixture folder: the first folder holding tests/fixtures/snapshot-large.json
// above this program's own folder, else above the working directory; empty when neither has one.
[[nodiscard]] std::filesystem::path find_fixtures() {
    // Passed to the file system calls so that an unreadable link or folder counts as not found
    // instead of throwing.
    std::error_code error;
    std::vector<std::filesystem::path> starts;
    // The link names the running program itself, so the search works from whatever folder it is
    // started in.
    if (auto self = std::filesystem::read_symlink("/proc/self/exe", error); !error)
        starts.push_back(self.parent_path());
    if (auto here = std::filesystem::current_path(error); !error) starts.push_back(here);
    for (const auto& start : starts) {
        for (auto folder = start; !folder.empty(); folder = folder.parent_path()) {
            // Looks for the snapshot alone; the usage and health files are taken to lie next to
            // it.
            if (std::filesystem::is_regular_file(folder / fixtures_folder / "snapshot-large.json", error))
                return folder / fixtures_folder;
            // The parent of the root folder is the root itself, so without this break the walk
            // upwards would never end. It comes after the test so that the root is looked at too.
            if (folder == folder.root_path()) break;
        }
    }
    return {};
}

// Fills the files not given on the command line from the checkout; fails when it is not found.
[[nodiscard]] bool use_default_files(Options& options, std::string& error) {
    // With all three files named no checkout is needed, so the program also runs outside one. An
    // option given with an empty value counts as not given.
    if (!options.snapshot.empty() && !options.usage.empty() && !options.health.empty()) return true;
    const auto fixtures = find_fixtures();
    if (fixtures.empty()) {
        error = "cannot find " + fixtures_folder.string() +
                " of the Nor Vel checkout above this program or the working directory; "
                "pass --snapshot, --usage and --health";
        return false;
    }
    if (options.snapshot.empty()) options.snapshot = (fixtures / "snapshot-large.json").string();
    if (options.usage.empty()) options.usage = (fixtures / "connector-usage.json").string();
    if (options.health.empty()) options.health = (fixtures / "connector-healthz.txt").string();
    return true;
}

// The made-up providers of --mode flood, as the text of one JSON object: ids flood-000000 and on,
// each with token counts, a day of history and a weekly limit (about 176 bytes an entry).
[[nodiscard]] std::string flood_providers(long count) {
    // Built as text rather than through a JSON library object. A count of 0 gives "{}".
    std::string text = "{";
    text.reserve(static_cast<std::size_t>(count) * 170 + 2);
    char entry[256];
    for (long i = 0; i < count; ++i) {
        // The remainders vary the figures within fixed ranges: entry 1000 has 1000 + 23 = 1023
        // tokens today, and the weekly percentage runs from 0.5 to 99.5. The longest entry the
        // allowed count can produce is about 180 characters, so nothing is cut off and the result
        // is the length to append.
        const int written = std::snprintf(
            entry, sizeof entry,
            "%s\"flood-%06ld\":{\"status\":\"ok\",\"tokens\":{\"today\":%ld,\"week\":%ld,\"month\":%ld,"
            "\"all\":%ld},\"dailyTokens\":{\"2026-06-01\":%ld},\"limits\":{\"weeklyUsedPercent\":%ld.5,"
            "\"quotas\":[]}}",
            i == 0 ? "" : ",", i, 1000 + i % 977, 7000 + i % 977, 30000 + i % 977, 120000 + i, 1000 + i % 977, i % 100);
        text.append(entry, static_cast<std::size_t>(written));
    }
    text += '}';
    return text;
}

// The snapshot `envelope` (a JSON object) with `providers` in place of its own, its times
// stamped at `now` unless `stamp` is false. Only the small envelope is parsed per request.
[[nodiscard]] std::string with_providers(const std::string& envelope, const std::string& providers, bool stamp,
                                         std::chrono::system_clock::time_point now) {
    // Stamped before the splice, so the stamping works on the small envelope and never on the
    // megabytes of providers.
    std::string head = stamp ? norvel::test::stamp_snapshot_times(envelope, now) : envelope;
    while (!head.empty() && head.back() != '}') head.pop_back();
    // Drops the closing brace to reopen the object: {"a":1} becomes {"a":1 and then
    // {"a":1,"providers":{}}.
    if (!head.empty()) head.pop_back();
    // After "{" alone a comma would make the JSON invalid. The first character that is not white
    // space is then also the last one, which is what this compares.
    const bool empty = head.find_first_not_of(" \t\r\n") == head.size() - 1;  // just "{"
    return head + (empty ? "" : ",") + "\"providers\":" + providers + "}";
}

// Serves the snapshot file again each time its modification time or size changes, until `stop`.
void reload_snapshot_until(const std::filesystem::path& file, norvel::test::FakeConnector& connector,
                           const std::atomic<bool>& stop) {
    using clock = std::filesystem::file_time_type;
    // Starting values that no ordinary file matches, so the first look serves the file once more
    // and picks up a change made since main read it.
    clock last_time{};
    std::uintmax_t last_size = 0;
    while (!stop) {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(file, error);
        // Not asked when the time could not be read, so that the first error is kept. A file that
        // is missing for a moment, as during a replacement, leaves the last snapshot in service.
        const auto size = error ? 0 : std::filesystem::file_size(file, error);
        if (!error && (time != last_time || size != last_size)) {
            try {
                connector.set_snapshot(norvel::test::read_text_file(file));
                // Remembered after a successful read, so a failed one is tried again. Both values
                // were taken before the read, so a change during it still differs at the next
                // look.
                last_time = time;
                last_size = size;
            } catch (const std::exception&) {
                // Replaced while being read: the next look reads it again.
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // polling interval of the file
    }
}

}  // namespace

// Reads the arguments, loads the files into the connector, applies the mode on top and then waits
// for a stop signal. Returns 0 after a normal stop or --help, 2 for bad arguments or fixtures that
// cannot be found, and 1 when an exception ends the run.
int main(int argc, char** argv) {
    bool help = false;
    std::string error;
    auto options = parse_arguments(argc, argv, help, error);
    // Checked before `options`, which is empty both for --help and for an error.
    if (help) {
        std::cout << usage_text;
        return 0;
    }
    if (!options) {
        std::cerr << "fake-connector: " << error << "\n\n" << usage_text;
        return 2;
    }
    if (!use_default_files(*options, error)) {
        std::cerr << "fake-connector: " << error << "\n";
        return 2;
    }

    // Before the server's threads start, so that only this thread takes the signals.
    const norvel::StopSignals stop_signals;

    try {
        using norvel::test::read_text_file;
        norvel::test::FakeConnector connector(options->port);
        connector.set_snapshot(read_text_file(options->snapshot));
        // The snapshot is stored as read and stamped in the filter, so each answer carries the
        // time of its own request and not that of the start.
        if (options->stamp_times) {
            connector.set_body_filter("/v1/snapshot", [](const std::string& body) {
                return norvel::test::stamp_snapshot_times(body, std::chrono::system_clock::now());
            });
        }
        connector.set_usage(read_text_file(options->usage));
        connector.set_health(200, read_text_file(options->health));
        // The files are loaded in every mode and the mode is set afterwards, since hang, malformed
        // and truncated still need the real bodies.
        if (options->mode == "fail") connector.fail_with_status(options->status);
        if (options->mode == "hang") connector.hang(std::chrono::milliseconds(options->delay_ms));
        if (options->mode == "malformed") connector.malformed();
        if (options->mode == "truncated") connector.truncated();
        if (options->mode == "array") connector.json_array();
        if (options->mode == "flood") {
            // The file's envelope without its providers, parsed once; the flood spliced in.
            auto envelope = nlohmann::json::parse(read_text_file(options->snapshot));
            envelope.erase("providers");
            // Dumped to text once, so requests work with strings and the flood is never parsed
            // again.
            const std::string head = envelope.dump();
            const std::string providers = flood_providers(options->providers);
            const bool stamp = options->stamp_times;
            // The time argument is unused without stamping, so an empty one will do.
            connector.set_snapshot(with_providers(head, providers, false, {}));
            // Takes the place of the stamping filter set above for the same path, hence the
            // stamping inside with_providers. It ignores the stored body and captures its strings
            // by value, because they are local to this block while requests come later.
            connector.set_body_filter("/v1/snapshot", [head, providers, stamp](const std::string&) {
                return with_providers(head, providers, stamp, std::chrono::system_clock::now());
            });
            std::cout << "flood: " << options->providers << " providers, "
                      << with_providers(head, providers, false, {}).size() << " bytes a snapshot" << std::endl;
        }
        if (options->mode == "oversized") {
            const auto size = static_cast<std::size_t>(options->bytes);
            std::string body = "{\"padding\":\"";
            // Leaves room for the two closing characters: for 20 bytes the 12-character opening
            // grows to 18 with six x, and the ending makes it 20. Sizes up to 14 give the shortest
            // body, which is 14 bytes long.
            body.resize(size > body.size() + 2 ? size - 2 : body.size(), 'x');
            body += "\"}";
            // Takes off the stamping filter, which would otherwise have to work through the padded
            // body and could change its size.
            connector.set_body_filter("/v1/snapshot", {});
            connector.set_snapshot(std::move(body));
        }

        std::atomic<bool> stop_reloading = false;
        std::thread reloader;
        // The thread gets its own copy of the path but refers to the connector and the flag, so it
        // has to be joined before either goes away.
        if (options->reload)
            reloader = std::thread(reload_snapshot_until, std::filesystem::path(options->snapshot), std::ref(connector),
                                   std::cref(stop_reloading));

        // Printed after all the setup. The address comes from the connector, so with --port 0 it
        // shows the port really chosen, and std::endl flushes it at once for a script reading
        // through a pipe.
        std::cout << "fake connector listening on " << connector.base_url() << " (mode " << options->mode
                  << (options->stamp_times ? ", snapshot times stamped" : ", snapshot as is") << "); Ctrl-C stops it"
                  << std::endl;
        stop_signals.wait();
        // The order matters: raise the flag, join the reloader, which may take one polling
        // interval, and then stop the connector, so that no snapshot is set on one that has
        // stopped.
        stop_reloading = true;
        if (reloader.joinable()) reloader.join();
        connector.stop_listening();
    } catch (const std::exception& e) {
        std::cerr << "fake-connector: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
