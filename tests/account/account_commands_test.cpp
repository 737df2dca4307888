/*
 * Checks the account commands the way the pages use them: by name, with JSON arguments, comparing
 * the JSON that comes back. One table is filled by add_account_commands, and the fixture pairs it
 * with an app whose settings point at the fake account peer, so a call runs from argument decoding
 * down to the stored session or the peer's answer. Tests that must see the replying thread or a
 * call still pending build their own Reply and use dispatch_ipc_command instead. Steps within a
 * test build on each other's state, so their order matters.
 */
#include "account/account_commands.hpp"

#include "account_fixture.hpp"
#include "app/commands.hpp"
#include "common/crypto.hpp"
#include "common/http.hpp"
#include "support/fake_exe.hpp"
#include "support/app_fixture.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace norvel {
namespace {

using nlohmann::json;
using test::error_json;
using test::only_reply;

// The commands this feature adds, with their modes.
TEST(account_commands, registers_its_commands) {
    CommandTable table;
    add_account_commands(table);
    using enum CommandMode;
    const std::map<std::string, CommandMode> expected{
        {"sign_in_with_google", async},   {"get_account_session", sync},   {"refresh_auth_session", async},
        {"sign_out_account", async},      {"pro_api_request", async},      {"get_device_identity", async},
        {"telemetry_config", sync},       {"send_telemetry_events", async}, {"sponsor_api", async},
        {"fetch_discover", async},        {"fetch_update_manifest", async}, {"install_update", async},
    };
    // Comparing whole maps catches a missing command, an extra one and a changed mode at once,
    // whatever order the table lists its names in.
    std::map<std::string, CommandMode> registered;
    for (const auto& name : table.names()) registered[name] = table.find(name)->mode;
    EXPECT_EQ(registered, expected);
}

// Member order matters: account must be built before app, because app's initializer calls
// settings(), which reads account.
struct CommandsFixture {
    test::AccountFixture account;
    test::AppFixture app{settings()};
    CommandTable table;

    CommandsFixture() { add_account_commands(table); }

    // First runs while app is still being constructed, so it may read account but not app or
    // table.
    Settings settings() const {
        Settings s;
        s.folders = account.folders;
        s.profile_folder = account.profile;
        s.services = account.services;
        s.peer_overrides = account.peers;
        return s;
    }

    // The default is an empty object rather than null, which lets the missing-key cases below
    // leave args out.
    PageReply call(std::string command, json args = json::object()) {
        return only_reply(*app.dispatch(table, std::move(command), std::move(args)));
    }
};

TEST(account_commands, session_commands_answer_the_pages) {
    CommandsFixture f;
    // The session's token lives in the App's credential store.
    AccountStore store = account_store(f.app.app);
    // With nothing stored every key is still present, and the exact string also pins key order and
    // the use of null against empty text.
    EXPECT_EQ(f.call("get_account_session").value_json,
              R"({"status":"anonymous","email":"","user":null,"session":null,"signedInAt":null,"hasRefreshToken":false,"accessToken":null})");

    ASSERT_TRUE(store.write_session_token("ada@example.com", "tok"));
    // Profile and session details are left empty: a token plus this record is enough to count as
    // signed in.
    ASSERT_TRUE(store.write_stored_account_session({"signedIn", "ada@example.com", std::nullopt, std::nullopt, "5", "x"}));
    // The command is registered as sync, yet its reply must come from another thread, so the
    // callback notes the thread it runs on.
    const auto main_thread = std::this_thread::get_id();
    std::thread::id replied_on;
    auto call = std::make_shared<FakeCall>();
    Reply reply([call, &replied_on](bool ok, std::string value) {
        // Set before the reply is recorded, so the id is there once the reply is seen. A default
        // id would also differ from main_thread, so the later check means something only after a
        // reply has arrived.
        replied_on = std::this_thread::get_id();
        call->record({ok, std::move(value)});
    });
    ASSERT_TRUE(dispatch_ipc_command(f.app.app, f.table, Invocation{"get_account_session", json::object(), "main", reply}));
    const auto signed_in = only_reply(*call);
    EXPECT_EQ(json::parse(signed_in.value_json)["status"], "signedIn");
    EXPECT_NE(replied_on, main_thread) << "the credential store is never waited on in the caller's thread";

    f.account.peer.answer("POST", "/v1/pro/session/refresh", {401, "expired"});
    EXPECT_EQ(f.call("refresh_auth_session", {{"baseUrl", f.account.base()}}).value_json,
              error_json("refresh: http 401: expired"));
    EXPECT_EQ(f.call("refresh_auth_session").value_json,
              error_json("invalid args `baseUrl` for command `refresh_auth_session`: command refresh_auth_session "
                         "missing required key baseUrl"));
    // No answer is set up for /v2, so the error comes from the command's own path rule and not
    // from the peer.
    EXPECT_EQ(f.call("pro_api_request", {{"baseUrl", f.account.base()}, {"path", "/v2"}, {"method", "GET"}}).value_json,
              error_json("pro api path must stay under /v1"));
    // Null stands for an absent optional argument and is accepted, whereas the integer 5 below is
    // a type error. The anonymous status that follows shows the stored sign-in no longer counts.
    EXPECT_EQ(f.call("sign_out_account", {{"baseUrl", nullptr}, {"accessToken", nullptr}}).value_json, "null");
    EXPECT_EQ(json::parse(f.call("get_account_session").value_json)["status"], "anonymous");
    EXPECT_EQ(f.call("sign_out_account", {{"baseUrl", 5}}).value_json,
              error_json("invalid args `baseUrl` for command `sign_out_account`: invalid type: integer `5`, expected a string"));
    // A client id of blanks only is treated like none at all.
    EXPECT_EQ(f.call("sign_in_with_google", {{"baseUrl", f.account.base()}, {"clientId", " "}}).value_json,
              error_json("google sign-in is not configured"));
}

// With no browser the pages are told the sign-in's own link while the command waits on, and the
// link is copied; the user who opens it and cancels at Google ends it.
TEST(account_commands, sign_in_tells_the_pages_its_link_when_no_browser_opened) {
    CommandsFixture f;
    // The opener still records the link it was given, which is what the test later compares with
    // the event and the clipboard.
    f.app.url_opener.set_watched_failure("no browser could be opened: xdg-open exited with status 3");
    auto call = std::make_shared<FakeCall>();
    Reply reply([call](bool ok, std::string value) { call->record({ok, std::move(value)}); });
    const json args{{"baseUrl", f.account.base()}, {"clientId", test::google_client_id}};
    ASSERT_TRUE(dispatch_ipc_command(f.app.app, f.table, Invocation{"sign_in_with_google", args, "main", reply}));

    std::string link;
    // The command runs on while the test polls. Only an event with an empty target is accepted, so
    // one addressed to a single window would not do.
    ASSERT_TRUE(test::wait_until([&] {
        for (const EmittedEvent& event : f.app.shell.events())
            if (event.target.empty() && event.event == "google-sign-in-link") link = json::parse(event.payload_json).at("url");
        return !link.empty();
    }));
    ASSERT_EQ(f.app.url_opener.opened().size(), 1u);
    EXPECT_EQ(link, f.app.url_opener.opened()[0]);
    EXPECT_EQ(f.app.shell.copied_texts(), std::vector<std::string>{link}) << "on the clipboard and the primary selection";
    EXPECT_TRUE(call->replies().empty()) << "the sign-in waits on";

    // The test now plays the browser: the link's redirect_uri gives the port the command listens
    // on, and state has to travel back with the answer. It is decoded here and pasted back
    // unescaped, which works as long as it holds only URL-safe characters.
    const auto query = form_urldecode(parse_http_url(link)->query.value_or(""));
    const auto redirect = parse_http_url(query.at("redirect_uri"));
    auto browser = HttpClient::loopback(std::chrono::seconds(10));
    auto answered = browser->get("http://127.0.0.1:" + std::to_string(redirect->port) +
                                 "/oauth2redirect?state=" + query.at("state") + "&error=access_denied");
    ASSERT_TRUE(answered) << answered.error();
    // An error parameter in place of a code ends the sign-in, and its value is carried into the
    // message.
    const auto ended = call->wait(std::chrono::seconds(30));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->value_json, error_json("google sign-in failed: access_denied"));
}

TEST(account_commands, cloud_and_update_commands_answer_the_pages) {
    CommandsFixture f;
    EXPECT_EQ(f.call("telemetry_config").value_json, R"({"configured":false})") << "no built-in key";
    // An empty array satisfies the argument check and fails on the missing key, while leaving
    // payload out fails earlier: arguments are decoded before the configuration is looked at.
    EXPECT_EQ(f.call("send_telemetry_events", {{"payload", json::array()}}).value_json,
              error_json("telemetry not configured"));
    EXPECT_EQ(f.call("send_telemetry_events").value_json,
              error_json("invalid args `payload` for command `send_telemetry_events`: command send_telemetry_events "
                         "missing required key payload"));
    // Path, period and language are valid here, so -1 is the only thing to refuse, and it fails
    // while being decoded as an unsigned number.
    EXPECT_EQ(f.call("fetch_discover", {{"path", "news"}, {"period", "week"}, {"lang", "en"}, {"limit", -1}}).value_json,
              error_json("invalid args `limit` for command `fetch_discover`: invalid value: integer `-1`, expected u32"));
    EXPECT_EQ(f.call("fetch_discover", {{"path", "blog"}, {"period", "week"}, {"lang", "en"}, {"limit", 5}}).value_json,
              error_json("unsupported discover path"));
    EXPECT_EQ(f.call("sponsor_api", {{"path", "/v1/other"}, {"body", nullptr}}).value_json,
              error_json("sponsor path not allowed"));
    EXPECT_EQ(f.call("fetch_update_manifest", {{"url", "https://github.com/x"}}).value_json,
              error_json("unsupported manifest url"));
    // Null passes argument decoding, but the install itself insists on a digest.
    EXPECT_EQ(f.call("install_update", {{"url", "https://github.com/dalmore/norvel-releases/releases/download/v1/s.exe"},
                                        {"expectedSha256", nullptr}})
                  .value_json,
              error_json("update sha256 is required"));
    EXPECT_EQ(f.app.shell.exit_code(), std::nullopt) << "a refused update leaves the program running";

    const auto identity = json::parse(f.call("get_device_identity").value_json);
    EXPECT_EQ(identity["deviceId"].get<std::string>().size(), 64u);
    EXPECT_EQ(identity["platform"], "linux");
    // The path lies under the fixture's profile folder, which proves the folder from settings()
    // reached the command.
    EXPECT_EQ(identity["storagePath"], (f.account.home.path() / "profile" / ".norvel" / "device-id").string());
}

TEST(account_commands, a_started_update_ends_the_program) {
    test::TempDir bin;
    const auto marker = bin.path() / "ran";
    test::write_fake_executable(bin.path(), "powershell.exe", "/bin/touch " + marker.string());
    // Must be in place before the install starts, so that a lookup of powershell.exe finds the
    // script in bin. Being declared after bin, it is destroyed before that folder.
    test::PathOverride fake_powershell(bin.path(), true);

    CommandsFixture f;
    f.account.peer.answer("GET", "/dalmore/norvel-releases/releases/download/v1/setup.exe", {200, "installer"});
    // The code host must be set before an app is built, hence a second app from altered settings.
    // The peer and the table still come from f, but the exit code has to be read from this app.
    Settings settings = f.settings();
    settings.services.code_host_web = test::account_host;  // the peer stands in for the code host
    test::AppFixture app(settings);
    const std::string url = f.account.base() + "/dalmore/norvel-releases/releases/download/v1/setup.exe";
    // The digest is taken over the same bytes the peer serves, so the two literals must change
    // together.
    const json args{{"url", url}, {"expectedSha256", sha256_hex("installer")}};
    const auto reply = only_reply(*app.dispatch(f.table, "install_update", args));
    EXPECT_EQ(reply.value_json, "null");
    // Contrast with the refused update above, where the exit code stays unset.
    EXPECT_EQ(app.shell.exit_code(), 0);
}

}  // namespace
}  // namespace norvel
