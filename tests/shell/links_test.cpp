#include "shell/links.hpp"

#include "shell/windows_fixture.hpp"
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

using nlohmann::json;
using test::PathOverride;
using test::TempDir;
using test::WindowsFixture;

TEST(is_openable_url, only_three_exact_prefixes_and_no_control_characters) {
    struct Row {
        std::string url;
        bool allowed;
        const char* why;
    };
    const Row rows[] = {
        {"https://norvel.app/news?id=1", true, "https link"},
        {"http://", true, "the prefix alone"},
        {"http:/", false, "the prefix without its last slash"},
        {"ms-settings:startupapps", true, "settings page"},
        {"MS-SETTINGS:startupapps", false, "capital scheme"},
        {"HTTPS://norvel.app", false, "capital https"},
        {"mailto:someone@example.com", false, "mail link"},
        {"file:///etc/passwd", false, "file link"},
        {"javascript:alert(1)", false, "script link"},
        {" https://norvel.app", false, "leading space"},
        {"", false, "empty"},
        {"https://norvel.app/a b\"c'd", true, "spaces and quotes are fine"},
        {"https://norvel.app/\n--help", false, "a line break"},
        {std::string("https://norvel.app/\0x", 21), false, "a NUL byte"},
        {"https://norvel.app/\x1b[2J", false, "an escape character"},
        {"https://norvel.app/\x7f", false, "DEL"},
        {"https://norvel.app/caf\xc3\xa9", true, "UTF-8 is not a control character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(is_openable_url(row.url), row.allowed);
    }
}

// What fake openers appended to `log`: one "[argument]" line per argument, once at least `lines`
// lines are there.
std::optional<std::string> wait_for_lines(const std::filesystem::path& log, std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(log);
        std::stringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string recording_opener(const std::filesystem::path& log) {
    return "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log.string() + "'";
}

TEST(open_external_url, hands_the_url_to_xdg_open_as_one_argument) {
    TempDir dir;
    const auto record = dir.path() / "xdg-open.args";
    test::write_fake_executable(dir.path() / "bin", "xdg-open", recording_opener(record));
    test::write_fake_executable(dir.path() / "bin", "gio", "exit 3");
    PathOverride path(dir.path() / "bin", true);

    WindowsFixture f;
    const std::string url = "https://norvel.app/a b\"c'd;$(touch x)";
    auto reply = f.call("open_external_url", {{"url", url}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    EXPECT_EQ(wait_for_lines(record, 1), "[" + url + "]\n");
}

TEST(open_external_url, falls_back_to_gio_open) {
    TempDir dir;
    const auto record = dir.path() / "gio.args";
    test::write_fake_executable(dir.path() / "bin", "gio", recording_opener(record));
    PathOverride path(dir.path() / "bin", true);

    EXPECT_TRUE(open_external_url("ms-settings:startupapps").has_value());
    EXPECT_EQ(wait_for_lines(record, 2), "[open]\n[ms-settings:startupapps]\n");
}

TEST(open_external_url, refuses_other_links_and_reports_a_missing_opener) {
    TempDir dir;
    const auto record = dir.path() / "xdg-open.args";
    test::write_fake_executable(dir.path() / "bin", "xdg-open", recording_opener(record));
    {
        PathOverride path(dir.path() / "bin", true);
        WindowsFixture f;
        for (const char* url : {"mailto:a@b.c", "file:///etc/passwd", "https://x/\r\n"}) {
            SCOPED_TRACE(url);
            auto reply = f.call("open_external_url", {{"url", url}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value_json, test::error_json("unsupported url"));
        }
        // Only the link opened last reaches the opener.
        ASSERT_TRUE(open_external_url("https://norvel.app/last").has_value());
        EXPECT_EQ(wait_for_lines(record, 1), "[https://norvel.app/last]\n");
        // Direct callers check their own links, but a control character never reaches an opener.
        EXPECT_EQ(shell_open_url("https://x/\n"), std::unexpected(std::string("url contains a control character")));
    }
    PathOverride empty(dir.path() / "nothing", true);
    EXPECT_EQ(open_external_url("https://norvel.app"),
              std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST(show_notification, shows_plain_title_and_body_or_fails_with_the_services_text) {
    WindowsFixture f;
    auto reply = f.call("show_notification", {{"title", "Quota <b>low</b>"}, {"body", "Claude & Codex"}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    EXPECT_TRUE(f.call("show_notification", {{"title", ""}, {"body", ""}}).ok);
    EXPECT_EQ(f.notifier.shown(), (std::vector<ShownNotification>{{"Quota <b>low</b>", "Claude & Codex"}, {"", ""}}));

    f.notifier.failures().fail_next("show", "no notification service on the session bus");
    reply = f.call("show_notification", {{"title", "t"}, {"body", "b"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("no notification service on the session bus"));

    EXPECT_FALSE(f.call("show_notification", {{"title", "t"}}).ok);
    EXPECT_EQ(f.notifier.shown().size(), 2u);
}

}  // namespace
}  // namespace norvel
