/*
 * Tests opening links through external programs, using shell scripts placed in a temporary
 * directory that is put on PATH. Plain opening returns without waiting for the opener, so those
 * tests poll a log file the script appends to. The confirming call waits for a limited time and
 * turns an early failing exit into an error, while the watched call hands back an object the
 * caller can ask repeatedly. Each script must be written and PATH changed before the opener is
 * used.
 */
#include "platform/process_url_opener.hpp"

#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace norvel {
namespace {

using test::PathOverride;
using test::TempDir;

// What fake openers appended to `log`: one "[argument]" line per argument, once at least `lines`
// lines are there.
std::optional<std::string> wait_for_lines(const std::filesystem::path& log, std::size_t lines) {
    // The limit only bounds a failing test; a passing one returns as soon as the lines are there.
    // The steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Opened afresh on each pass, because the opener may not have created the log yet. A
        // missing file reads as empty text and counts as zero lines.
        std::ifstream in(log);
        std::stringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        // Counts line ends rather than text, so a last line that is only partly written does not
        // count.
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Builds the body of a shell script. Brackets make the borders of each argument visible, so a link
// split at a space would show up as two lines. Appending lets several runs add to one log. The log
// path stands in single quotes and must not contain one itself.
std::string recording_opener(const std::filesystem::path& log) {
    return "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log.string() + "'";
}

TEST(process_url_opener, hands_the_url_to_xdg_open_as_one_argument) {
    TempDir dir;
    const auto record = dir.path() / "xdg-open.args";
    test::write_fake_executable(dir.path() / "bin", "xdg-open", recording_opener(record));
    // This one fails and records nothing, so the expected log can only come from xdg-open.
    test::write_fake_executable(dir.path() / "bin", "gio", "exit 3");
    PathOverride path(dir.path() / "bin", true);

    ProcessUrlOpener opener;
    // The space, quotes, semicolon and command substitution would each change the result if the
    // link passed through a shell on its way.
    const std::string url = "https://norvel.app/a b\"c'd;$(touch x)";
    EXPECT_TRUE(opener.open(url).has_value());
    EXPECT_EQ(wait_for_lines(record, 1), "[" + url + "]\n");
}

TEST(process_url_opener, falls_back_to_gio_open) {
    TempDir dir;
    const auto record = dir.path() / "gio.args";
    test::write_fake_executable(dir.path() / "bin", "gio", recording_opener(record));
    PathOverride path(dir.path() / "bin", true);

    EXPECT_TRUE(ProcessUrlOpener().open("ms-settings:startupapps").has_value());
    // Two lines are expected because gio takes a subcommand: "open" is the first argument and the
    // link the second.
    EXPECT_EQ(wait_for_lines(record, 2), "[open]\n[ms-settings:startupapps]\n");
}

TEST(process_url_opener, refuses_control_characters_and_reports_a_missing_opener) {
    TempDir dir;
    const auto record = dir.path() / "xdg-open.args";
    test::write_fake_executable(dir.path() / "bin", "xdg-open", recording_opener(record));
    {
        PathOverride path(dir.path() / "bin", true);
        ProcessUrlOpener opener;
        for (const char* url : {"https://x/\n", "https://x/\x7f", "https://x/\x1b[2J"}) {
            SCOPED_TRACE(url);
            // The link is refused before an opener is started, so the caller gets an error instead
            // of a cleaned-up link.
            EXPECT_EQ(opener.open(url), std::unexpected(std::string("url contains a control character")));
        }
        // Only the link opened last reaches the opener.
        ASSERT_TRUE(opener.open("https://norvel.app/last").has_value());
        EXPECT_EQ(wait_for_lines(record, 1), "[https://norvel.app/last]\n");
    }
    // The block above has ended its own override by now, so the two do not overlap. This directory
    // is never created, so no opener can be found in it.
    PathOverride empty(dir.path() / "nothing", true);
    EXPECT_EQ(ProcessUrlOpener().open("https://norvel.app"),
              std::unexpected(std::string("No such file or directory (os error 2)")));
    EXPECT_TRUE(ProcessUrlOpener({{(dir.path() / "bin" / "xdg-open").string()}}).open("https://norvel.app/path"))
        << "a candidate given as a path is used as it is";
    // Two lines, because the earlier run's line is still in the same log.
    EXPECT_EQ(wait_for_lines(record, 2), "[https://norvel.app/last]\n[https://norvel.app/path]\n");
}

// An opener that cannot find a browser gives up at once: the page is told, instead of hearing
// nothing. One still busy with its browser after the grace time counts as opened.
TEST(process_url_opener, open_and_confirm_reports_an_opener_that_found_no_browser) {
    struct Case {
        const char* script;
        std::expected<void, std::string> expected;
        const char* why;
    };
    // The scripts cover both sides of the grace time of 1500 ms. An exit within it is judged by
    // its status, while the sleep of 5 seconds outlasts it and counts as opened. A death by signal
    // is reported as 128 plus the signal number, so signal 9 gives 137. The sleep is named by its
    // full path because PATH is overridden.
    const Case cases[] = {
        {"exit 0", {}, "the browser took the link"},
        {"exit 3", std::unexpected(std::string("no browser could be opened: xdg-open exited with status 3")),
         "xdg-open found no method to open it"},
        {"/bin/sleep 5", {}, "a browser running in the foreground of the opener"},
        {"kill -9 $$", std::unexpected(std::string("no browser could be opened: xdg-open exited with status 137")),
         "an opener killed on its way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        test::write_fake_executable(dir.path() / "bin", "xdg-open", c.script);
        PathOverride path(dir.path() / "bin", true);
        ProcessUrlOpener opener({{"xdg-open"}}, std::chrono::milliseconds(1500));
        EXPECT_EQ(opener.open_and_confirm("https://norvel.app/u/someone"), c.expected);
    }
    PathOverride empty(TempDir().path() / "nothing", true);
    EXPECT_EQ(ProcessUrlOpener().open_and_confirm("https://norvel.app"),
              std::unexpected(std::string("No such file or directory (os error 2)")));
}

// A watched opener is looked at for as long as the caller waits: one that gives up late is seen
// giving up, not taken as opened.
TEST(process_url_opener, open_watched_sees_an_opener_give_up_however_late) {
    TempDir dir;
    const auto go = dir.path() / "go";
    // The script runs until the file "go" appears, so the test decides when the opener fails
    // instead of relying on timing.
    test::write_fake_executable(dir.path() / "bin", "xdg-open",
                                "while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.05; done; exit 4");
    PathOverride path(dir.path() / "bin", true);
    // The opener is a temporary that is gone after this statement, so the watch has to work
    // without it.
    auto watch = ProcessUrlOpener({{"xdg-open"}}).open_watched("https://accounts.google.test/o/oauth2/v2/auth");
    ASSERT_TRUE(watch) << watch.error();
    // An empty outcome means no verdict yet; it must not be read as success.
    EXPECT_EQ((*watch)->outcome(), std::nullopt) << "still running";
    std::ofstream(go).put('\n');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto outcome = (*watch)->outcome();
    // The exit follows the file's creation with a delay of up to one sleep in the script, so the
    // outcome is asked for until it is there or ten seconds have passed.
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        outcome = (*watch)->outcome();
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::unexpected(std::string("no browser could be opened: xdg-open exited with status 4")));
}

}  // namespace
}  // namespace norvel
