/*
 * Runs the CLI version probe against throwaway directories of fake shell scripts and compares the
 * resulting rows field by field. Each test first fills a temporary directory, then points PATH at
 * it, and only then probes, because the lookup depends on the PATH in force at that moment.
 * Outcomes are told apart by the mix of installed, version, path and error in a row. The last test
 * takes the coroutine route through a Runtime and reads the same kind of rows back from JSON text.
 */
#include "usage/cli_probes.hpp"

#include "common/json.hpp"

#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::PathOverride;
using test::TempDir;
using test::write_fake_executable;

std::string written(const std::vector<CliVersionInfo>& rows) {
    std::string out;
    write_json_value(out, rows);
    return out;
}

// A CLI that is not found still gets a row, so callers can rely on one row per known provider.
TEST(probe_cli_versions, a_machine_without_any_cli_answers_eight_rows) {
    TempDir empty;
    PathOverride path(empty.path(), true);
    auto rows = probe_cli_versions(provider_cli_names);
    ASSERT_EQ(rows.size(), 8u);
    // The two arrays run in parallel and differ only at index 3, where provider antigravity is run
    // as agy.
    const char* providers[] = {"codex", "claude", "gemini", "antigravity", "opencode", "copilot", "grok", "kimi"};
    const char* commands[] = {"codex", "claude", "gemini", "agy", "opencode", "copilot", "grok", "kimi"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(providers[i]);
        EXPECT_EQ(rows[i], (CliVersionInfo{providers[i], commands[i], false, std::nullopt, std::nullopt,
                                           "not found on PATH"}));
    }
    // Row 3 is the one whose provider and command differ, so swapped fields would show in the
    // text. It also pins that empty optionals are written as null, not left out.
    std::string first;
    write_cli_version_info(rows[3], first);
    EXPECT_EQ(first,
              "{\"provider\":\"antigravity\",\"command\":\"agy\",\"installed\":false,\"version\":null,"
              "\"path\":null,\"error\":\"not found on PATH\"}");
}

TEST(probe_cli_versions, runs_each_found_cli_with_version) {
    TempDir dir;
    const auto bin = dir.path() / "bin";
    const auto later = dir.path() / "later";
    // Every fake insists on exactly one argument, "--version".
    const std::string only_version = "[ $# -eq 1 ] && [ \"$1\" = --version ] || exit 64\n";
    write_fake_executable(bin, "codex", only_version + "echo 'codex-cli 0.46.0'");
    // A second codex further along PATH. The expected path lies under bin, so the first match must
    // win.
    write_fake_executable(later, "codex", "echo 'the wrong codex'");
    // Prints to stderr alone, and the text is still expected as the version: stderr stands in when
    // stdout is empty.
    write_fake_executable(bin, "claude", only_version + "echo '2.0.14 (Claude Code)' >&2");
    // Succeeds silently, which gives an installed row with neither version nor error.
    write_fake_executable(bin, "gemini", only_version + ":");
    // Fails after printing. The stdout text is kept as the version next to the error, and the
    // stderr line is ignored.
    write_fake_executable(bin, "agy", only_version + "echo '1.2.0'; echo 'update available' >&2; exit 1");
    // Octal 377 is the byte 0xFF, never valid UTF-8, so the row holds U+FFFD (EF BF BD) in its
    // place. Both trailing newlines are dropped.
    write_fake_executable(bin, "opencode", only_version + "printf '\\377 0.15.0\\n\\n'");
    // With exec the sleep takes over the shell's process, so no separate child is left behind when
    // the probe ends it. The absolute path avoids a lookup in the overridden PATH.
    write_fake_executable(bin, "copilot", only_version + "exec /bin/sleep 60");
    // A shim whose interpreter is missing is found but cannot be started.
    dir.write_file("bin/grok", "#!/nonexistent/interpreter\n");
    ::chmod((bin / "grok").c_str(), 0755);
    // $0 shows the path the script was started with, which must equal the reported one. The blank
    // line in the middle survives; only the end is trimmed.
    write_fake_executable(bin, "kimi", only_version + "echo \"kimi 0.9 at $0\"; echo; echo 'line 2'");
    PathOverride path(bin.string() + ":" + later.string(), true);

    // Long enough for a quick fake on a busy machine; the sleeping one still runs out.
    auto rows = probe_cli_versions(provider_cli_names, 4s);
    auto at = [&](const char* name) { return (bin / name).string(); };
    std::vector<CliVersionInfo> expected = {
        {"codex", "codex", true, "codex-cli 0.46.0", at("codex"), std::nullopt},
        {"claude", "claude", true, "2.0.14 (Claude Code)", at("claude"), std::nullopt},
        {"gemini", "gemini", true, std::nullopt, at("gemini"), std::nullopt},
        {"antigravity", "agy", true, "1.2.0", at("agy"), "version command failed"},
        {"opencode", "opencode", true, "\xEF\xBF\xBD 0.15.0", at("opencode"), std::nullopt},
        {"copilot", "copilot", true, std::nullopt, at("copilot"), "version command timed out after 4 s"},
        {"grok", "grok", true, std::nullopt, at("grok"), "No such file or directory (os error 2)"},
        {"kimi", "kimi", true, "kimi 0.9 at " + at("kimi") + "\n\nline 2", at("kimi"), std::nullopt},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].provider);
        EXPECT_EQ(rows[i], expected[i]);
    }
}

// The pair named "second" comes first, so sorting by provider would break the expected text.
TEST(probe_cli_versions, probes_the_pairs_it_is_given_in_order) {
    TempDir dir;
    write_fake_executable(dir.path(), "tool-b", "echo b");
    PathOverride path(dir.path(), true);
    const std::pair<std::string_view, std::string_view> pairs[] = {{"second", "tool-b"}, {"first", "tool-a"}};
    auto rows = probe_cli_versions(pairs);
    EXPECT_EQ(written(rows),
              "[{\"provider\":\"second\",\"command\":\"tool-b\",\"installed\":true,\"version\":\"b\",\"path\":\"" +
                  (dir.path() / "tool-b").string() +
                  "\",\"error\":null},"
                  "{\"provider\":\"first\",\"command\":\"tool-a\",\"installed\":false,\"version\":null,\"path\":null,"
                  "\"error\":\"not found on PATH\"}]");
}

// A named coroutine: a capturing lambda coroutine would outlive its captures.
asio::awaitable<void> ask_cli_versions(Runtime& runtime, std::promise<std::string>& reply) {
    reply.set_value(co_await get_cli_versions(runtime));
}

TEST(get_cli_versions, answers_the_rows_as_json) {
    TempDir dir;
    write_fake_executable(dir.path(), "grok", "echo 'grok 1.0'");
    PathOverride path(dir.path(), true);
    Runtime runtime(1, 1);
    std::promise<std::string> reply;
    // The coroutine holds references to runtime and reply, both locals here, so the test waits for
    // the reply before it stops the runtime.
    runtime.spawn("test", ask_cli_versions(runtime, reply));
    auto rows = nlohmann::json::parse(reply.get_future().get());
    runtime.stop();
    ASSERT_EQ(rows.size(), 8u);
    // Index 6 is grok in the fixed provider order; index 0, codex, has no fake and shows the
    // failure side.
    EXPECT_EQ(rows[6]["provider"], "grok");
    EXPECT_EQ(rows[6]["version"], "grok 1.0");
    EXPECT_EQ(rows[6]["installed"], true);
    EXPECT_EQ(rows[0]["error"], "not found on PATH");
}

}  // namespace
}  // namespace norvel
