/*
 * Checks which links may leave the program and how notifications are handed on. The
 * open_external_url command first asks whether a link is acceptable and then gives it unchanged to
 * the opener; shell_open_url sits below that check and refuses control characters on its own.
 * WindowsFixture records opened links, copied texts and shown notifications, so a test can tell
 * that a refused request had no effect. Failures of the opener and the notifier come back to the
 * page with their own text.
 */
#include "shell/links.hpp"

#include "shell/windows_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::WindowsFixture;

TEST(is_openable_url, only_three_exact_prefixes_and_no_control_characters) {
    struct Row {
        // A std::string instead of a C string, so a row can hold a NUL byte. Its length is given
        // as 21: 19 characters up to the slash, the NUL and the x. Read as a C string it would end
        // at the slash and look acceptable.
        std::string url;
        bool allowed;
        const char* why;
    };
    const Row rows[] = {
        {"https://norvel.app/news?id=1", true, "https link"},
        {"http://", false, "http without a host"},
        {"http:///etc/passwd", false, "http with an empty host and a path"},
        {"http://evil.example/release", true, "any http site (the release page is checked by its page)"},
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
        {"https://", false, "https without a host"},
        {"https:///etc/passwd", false, "https with an empty host and a path"},
        {"https://?q=1", false, "https with only a query"},
        {"https://#top", false, "https with only a fragment"},
        {"https://user@/x", false, "https with user information but no host"},
        {"https://:443/x", false, "https with a port but no host"},
        {"https://\\evil", false, "a backslash ends the host"},
        {"https://user:pw@norvel.app:8443/x", true, "user information and port around a host"},
        {"https://[::1]:8443/", true, "an IPv6 host"},
        {"https://norvel.app?x", true, "a host followed by a query"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(is_openable_url(row.url), row.allowed);
    }
}

TEST(open_external_url, hands_an_accepted_url_to_the_opener_unchanged) {
    WindowsFixture f;
    // Spaces, quotes and $(...) would be changed if the link were pasted into a command line, so
    // they show that it travels as one untouched piece of text.
    const std::string url = "https://norvel.app/a b\"c'd;$(touch x)";
    auto reply = f.call("open_external_url", {{"url", url}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    // Calls the function directly, beside the command above; the opener's list must then hold the
    // links of both routes in order.
    ASSERT_TRUE(open_external_url(f.app, "ms-settings:startupapps").has_value());
    ASSERT_TRUE(open_external_url(f.app, "http://x").has_value()) << "an http link with a host";
    EXPECT_EQ(f.url_opener.opened(), (std::vector<std::string>{url, "ms-settings:startupapps", "http://x"}));
    EXPECT_TRUE(f.shell.copied_texts().empty()) << "an opened link is not copied";
}

TEST(open_external_url, refuses_other_links_and_passes_on_the_openers_failure) {
    WindowsFixture f;
    // Each of these fails a different rule or scheme check, yet the page gets the same message for
    // all of them.
    for (const char* url :
         {"mailto:a@b.c", "file:///etc/passwd", "https://x/\r\n", "HTTPS://norvel.app", "https:///etc/passwd", "http:///etc/passwd"}) {
        SCOPED_TRACE(url);
        auto reply = f.call("open_external_url", {{"url", url}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value_json, test::error_json("unsupported url"));
    }
    // The refusals happen before the opener is involved, so it has seen nothing.
    EXPECT_TRUE(f.url_opener.opened().empty());

    // Direct callers check their own links, but a control character never reaches an opener.
    EXPECT_EQ(shell_open_url(f.app, "https://x/\n"), std::unexpected(std::string("url contains a control character")));

    f.url_opener.failures().fail_next("open", "No such file or directory (os error 2)");
    // The link is acceptable this time, so the error comes from the opener and is passed on word
    // for word.
    auto reply = f.call("open_external_url", {{"url", "https://norvel.app"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("No such file or directory (os error 2)"));
    // The link no browser opened is handed to the user (the page says so); a refused one is not.
    EXPECT_EQ(f.shell.copied_texts(), std::vector<std::string>{"https://norvel.app"});
}

TEST(show_notification, shows_plain_title_and_body_or_fails_with_the_services_text) {
    WindowsFixture f;
    // The markup and the ampersand must arrive as typed, neither interpreted nor escaped.
    auto reply = f.call("show_notification", {{"title", "Quota <b>low</b>"}, {"body", "Claude & Codex"}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    // Empty texts are allowed; a missing one is an error, as the last call of this test shows.
    EXPECT_TRUE(f.call("show_notification", {{"title", ""}, {"body", ""}}).ok);
    // A burst's later notifications carry the tag of its first, so they take its place.
    EXPECT_TRUE(f.call("show_notification", {{"title", "2 pins"}, {"body", "a\nb"}, {"tag", "norvel.coalesced.pins"}}).ok);
    // A call without a tag is recorded with an empty one, as in the first two entries.
    EXPECT_EQ(f.notifier.shown(), (std::vector<ShownNotification>{{"Quota <b>low</b>", "Claude & Codex", ""},
                                                                  {"", "", ""},
                                                                  {"2 pins", "a\nb", "norvel.coalesced.pins"}}));

    f.notifier.failures().fail_next("show", "no notification service on the session bus");
    reply = f.call("show_notification", {{"title", "t"}, {"body", "b"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("no notification service on the session bus"));

    // The body is missing, so the call fails although the notifier is no longer told to.
    EXPECT_FALSE(f.call("show_notification", {{"title", "t"}}).ok);
    // Still the three from before: neither the failed notification nor the incomplete call was
    // recorded as shown.
    EXPECT_EQ(f.notifier.shown().size(), 3u);
}

}  // namespace
}  // namespace norvel
