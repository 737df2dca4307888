/*
 * Checks how a connector manifest is validated and handed to the connector. The tests go from the
 * inside out: first the predicates for version and platform names, then the validation rules in
 * their order, then the prepare_pro_connector_channel command against a fake connector. The
 * command validates first, posts the manifest to /v1/update/channel only when it passes, and turns
 * the HTTP answer into the page's reply. The manifests start from one valid object in which a test
 * changes a member or two, so that a failure points at a single rule.
 */
#include "connector/update_channel.hpp"

#include "connector/connector_settings_commands.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::FakeConnector;

// 64 lower-case characters that are also hex digits, the form the sha256 rule accepts.
const std::string digest(64, 'a');

// Returns a manifest that passes every rule, with `changes` laid over it: a member is replaced, or
// added if it is new.
json manifest(json changes = json::object()) {
    json m = {{"channel", "pro"},
              {"version", "1.2.3"},
              {"downloadUrl", "https://github.com/quenby/norvel-connectors/releases/download/v1.2.3/connector-win-x64.zip"},
              {"sha256", digest}};
    for (auto& [key, value] : changes.items()) {
        // The marker removes a member. Null can't serve for that, because a member set to null is
        // still present, and the minAppVersion rule treats the two differently.
        if (value == "<absent>") {
            m.erase(key);
        } else {
            m[key] = value;
        }
    }
    return m;
}

TEST(release_version, form) {
    // Leading zeros and a fourth number are fine, and a suffix after the hyphen may itself hold
    // hyphens and dots.
    for (const char* good : {"1.2.3", "01.2.3", "1.2.3-beta.1", "1.2.3.4", "10.200.3000-rc1", "1.2.3-a-b.c"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(is_release_version(good));
    }
    // Nothing is trimmed, so a trailing blank is enough to fail. Fewer than three numbers, an
    // empty part, an empty suffix, a leading "v", build metadata after a plus sign and an
    // underscore in the suffix are refused as well.
    for (const char* bad : {"1.2", "1.2.3+build.5", "1.2.3-", "v1.2.3", "1..2.3", "1.2.3 ", "", "1.2.3-beta_1", "1.2.x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_release_version(bad));
    }
}

TEST(windows_platform_name, names) {
    // Letter case and surrounding blanks don't matter. The word may stand first, last or in the
    // middle, set off by hyphens, or by underscores on both sides.
    for (const char* windows : {"windows", "Win32", "win64", " WINDOWS ", "windows-arm64", "x64-windows",
                                "x86_64-pc-windows-msvc", "my_windows_build", "app-windows-x64",
                                // Longer than seven bytes with the prefix or suffix: the rule holds.
                                "windows-", "-windows"}) {
        SCOPED_TRACE(windows);
        EXPECT_TRUE(is_windows_platform_name(windows));
    }
    // The near misses: "macos-windows" is refused in spite of its ending, "win" lacks the number
    // that "win64" has, and an underscore on one side only is not enough.
    for (const char* other : {"linux-x64", "macos-windows", "darwin", "osx", "win", "windows_", "_windows", "windowsx",
                              "", "x86_64-linux-gnu"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(is_windows_platform_name(other));
    }
}

TEST(connector_manifest, rules_in_order) {
    // An empty `error` means that the manifest must be accepted.
    struct Case {
        json manifest;
        std::optional<std::string> error;
        const char* why;
    };
    const std::string https = "pro connector manifest downloadUrl must be HTTPS";
    const std::string macos = "pro connector manifest must target Windows, not macOS";
    const std::string platform = "pro connector manifest platform must target Windows";
    // Order matters in two ways. Of several broken rules the first is reported: a wrong channel
    // with a wrong version gives the channel's message. And the platform keys are searched in turn
    // until one holds text: with platform 7 and os "linux" the number is skipped and Linux
    // refused, but with platform " " and os "linux" the blank text ends the search and the
    // manifest passes.
    const Case cases[] = {
        {manifest(), std::nullopt, "a well-formed Windows release"},
        {json::array(), "invalid pro connector manifest", "an array"},
        {manifest({{"channel", " pro "}}), std::nullopt, "the channel is trimmed"},
        {manifest({{"channel", "Pro"}}), "pro connector manifest channel must be pro", "letter case counts"},
        {manifest({{"channel", "<absent>"}}), "pro connector manifest channel must be pro", "no channel"},
        {manifest({{"channel", "Pro"}, {"version", "bad"}}), "pro connector manifest channel must be pro",
         "the first broken rule wins"},
        {manifest({{"version", 123}}), "pro connector manifest version is invalid", "a number is no text"},
        {manifest({{"version", "1.2"}}), "pro connector manifest version is invalid", "two parts"},
        {manifest({{"downloadUrl", "http://example.com/c.zip"}}), https, "plain http"},
        {manifest({{"downloadUrl", "HTTPS://example.com/c.zip"}}), std::nullopt, "the scheme in capitals"},
        {manifest({{"downloadUrl", "https://"}}), https, "no host"},
        {manifest({{"downloadUrl", "https://exa mple.com/c.zip"}}), https, "a blank in the host"},
        {manifest({{"downloadUrl", "/c.zip"}}), https, "relative"},
        {manifest({{"downloadUrl", "<absent>"}}), https, "no URL"},
        {manifest({{"downloadUrl", "https://example.com/Connector.DMG"}}), macos, "a .dmg path, any case"},
        {manifest({{"downloadUrl", "https://example.com/c.app.zip"}}), macos, "an app bundle"},
        {manifest({{"downloadUrl", "https://example.com/dl/macOS/c.zip"}}), macos, "a macOS path segment"},
        {manifest({{"downloadUrl", "https://example.com/dl/macos-tools/c.zip"}}), std::nullopt, "macos-tools is no segment"},
        {manifest({{"downloadUrl", "https://example.com/c.zip?os=Darwin"}}), macos, "the query names Darwin"},
        {manifest({{"downloadUrl", "https://mac.example.com/c.zip"}}), std::nullopt, "the host is not looked at"},
        {manifest({{"platform", "windows-arm64"}}), std::nullopt, "a Windows platform"},
        {manifest({{"platform", "linux-x64"}}), platform, "a Linux platform"},
        {manifest({{"platform", 7}, {"os", "windows"}}), std::nullopt, "a number is passed over for os"},
        {manifest({{"platform", 7}, {"os", "linux"}}), platform, "a number is passed over for os, which is Linux"},
        {manifest({{"platform", " "}, {"os", "linux"}}), std::nullopt, "a blank platform ends the search"},
        {manifest({{"target", "macos-windows"}}), platform, "the last key"},
        {manifest({{"sha256", std::string(64, 'A')}}), "pro connector manifest sha256 is invalid", "upper case"},
        {manifest({{"sha256", std::string(63, 'a')}}), "pro connector manifest sha256 is invalid", "63 characters"},
        {manifest({{"sha256", " " + digest + "\n"}}), std::nullopt, "the digest is trimmed"},
        {manifest({{"minAppVersion", "26.1.0"}}), std::nullopt, "a minimum app version"},
        {manifest({{"minAppVersion", nullptr}}), "pro connector manifest minAppVersion is invalid", "null is present"},
        {manifest({{"minAppVersion", "26"}}), "pro connector manifest minAppVersion is invalid", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto checked = validate_connector_manifest(c.manifest);
        if (c.error) {
            // An assertion and not an expectation, because error() may only be called on a result
            // that holds one.
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            // GoogleTest evaluates the streamed message only when the check fails, so error() is
            // not called on a successful result.
            EXPECT_TRUE(checked.has_value()) << checked.error();
        }
    }
}

// `connector` comes first because its URL is needed while the settings for `fixture` are being
// built, and it is destroyed after the app that talks to it.
struct ChannelFixture : ::testing::Test {
    FakeConnector connector;
    test::AppFixture fixture{[this] {
        Settings s;
        s.connector_url = connector.base_url();
        return s;
    }()};
    CommandTable table = [] {
        CommandTable t;
        add_connector_settings_commands(t);
        return t;
    }();

    // Sends the manifest the way the page does, as the "manifest" argument of the command, and
    // returns the one reply.
    PageReply prepare(json m) {
        return test::only_reply(*fixture.dispatch(table, "prepare_pro_connector_channel", json{{"manifest", std::move(m)}}));
    }
};

TEST_F(ChannelFixture, posts_the_manifest_as_received) {
    connector.set_reply("/v1/update/channel", {200, R"({"channel":"pro","state":"staged"})"});
    // " pro " passes because validation trims it, while `notes` and `size` are members that no
    // rule looks at. All three are there to show up in the request unchanged.
    json sent = manifest({{"channel", " pro "}, {"notes", {{"en", "faster"}}}, {"size", 1048576}});
    const auto reply = prepare(sent);
    ASSERT_TRUE(reply.ok) << reply.value_json;
    EXPECT_EQ(reply.value_json, R"({"channel":"pro","state":"staged"})");

    const auto requests = connector.requests();
    // Stops the test here if nothing was sent, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/update/channel");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The outer channel is the plain "pro", while the manifest inside keeps its blanks. Comparing
    // parsed JSON leaves the order of members out of it.
    EXPECT_EQ(json::parse(requests[0].body), (json{{"channel", "pro"}, {"manifest", sent}}))
        << "untrimmed values and unread members go along";
}

TEST_F(ChannelFixture, answers_of_the_connector) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string reply;
    };
    // Longer than the 240 characters of a body that an error text quotes, so the cut can be seen.
    const std::string long_body(300, 'x');
    // On success an empty or blank body gets a default reply, and any other is passed on trimmed.
    // A 404 has a text of its own whatever the body says. Other failures name the status and add
    // the trimmed body if there is one: 409 with " busy \n" ends in "http 409: busy".
    const Case cases[] = {
        {200, "", true, R"({"channel":"pro","ok":true})"},
        {204, " \n", true, R"({"channel":"pro","ok":true})"},
        {200, " [1] ", true, "[1]"},
        {404, "{}", false, test::error_json("connector update channel endpoint missing")},
        {500, "", false, test::error_json("connector channel: http 500")},
        {500, long_body, false, test::error_json("connector channel: http 500: " + std::string(240, 'x'))},
        {409, " busy \n", false, test::error_json("connector channel: http 409: busy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        connector.set_reply("/v1/update/channel", {c.status, c.body});
        const auto reply = prepare(manifest());
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value_json, c.reply);
    }

    // A success status does not rescue a body that isn't JSON. Only the start of the error is
    // compared, because the details after it come from the parser.
    connector.set_reply("/v1/update/channel", {200, "ok"});
    const auto not_json = prepare(manifest());
    EXPECT_FALSE(not_json.ok);
    EXPECT_TRUE(json::parse(not_json.value_json).get<std::string>().starts_with("connector channel: invalid response: "))
        << not_json.value_json;
}

TEST_F(ChannelFixture, a_failed_check_sends_nothing_and_no_connector_is_a_transport_error) {
    // Both refusals, a broken rule and a missing manifest argument, must come before any traffic;
    // the empty request list below covers the two together.
    const auto refused = prepare(manifest({{"sha256", "nope"}}));
    EXPECT_EQ(refused.value_json, test::error_json("pro connector manifest sha256 is invalid"));
    const auto missing = test::only_reply(*fixture.dispatch(table, "prepare_pro_connector_channel", json::object()));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(connector.requests().empty());

    // The address stays in the settings but nobody answers there any more, so a valid manifest now
    // gets as far as the connection and fails on it.
    connector.stop_listening();
    const auto away = prepare(manifest());
    EXPECT_FALSE(away.ok);
    // The reply is a JSON string, hence the parse. The text goes on with the URL, so only the part
    // before it is compared.
    EXPECT_TRUE(json::parse(away.value_json).get<std::string>().starts_with("error sending request for url (")) << away.value_json;
}

}  // namespace
}  // namespace norvel
