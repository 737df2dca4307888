/*
 * Exercises the second half of the Google sign-in, from an authorization code to a stored session,
 * and then the sign-in as a whole, against a local fake server. One fixture scripts the replies of
 * the token endpoint; a second builds on it with a runtime, the account endpoint and a browser
 * played by a thread. In the full path the opener or the offered link yields the authorization
 * URL, the thread sends the redirect to the listener, the code is traded for an id token, and that
 * token for a session in the store. Tests set the fixture's fields before calling sign_in, which
 * blocks until the flow has ended and the browser thread is joined.
 */
#include "account/google_exchange.hpp"

#include "account/account_api.hpp"
#include "account/google_sign_in.hpp"
#include "account_fixture.hpp"
#include "common/runtime.hpp"
#include "platform/process_url_opener.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::AccountFixture;
using test::FakeReply;
using test::PathOverride;
using test::RecordedRequest;
using test::TempDir;


TEST(google_exchange, client_secret_comes_only_from_the_variable) {
    // The value is read like a line of a settings file: blanks are trimmed, a matching pair of
    // quotes is removed, and a comment after the closing quote is dropped. Quotes that do not
    // match stay, and so does the # inside a#b. Blank text, empty quotes and bytes that are not
    // UTF-8 count as unset.
    struct Row {
        std::optional<std::string> value;
        std::optional<std::string> secret;
    } rows[] = {
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {"\"\"", std::nullopt},
        {"GOCSPX-abc", "GOCSPX-abc"},
        {"  \"GOCSPX-abc\" # the desktop client ", "GOCSPX-abc"},
        {"'GOCSPX-abc'", "GOCSPX-abc"},
        {"'GOCSPX-abc\"", "'GOCSPX-abc\""},
        {"a#b", "a#b"},
        {"\xff", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        EXPECT_EQ(google_client_secret(row.value), row.secret);
    }
    // Both checks search the error text in any letter case, for the error code as well as for a
    // sentence. They must stay distinct: the first kind leads to a retry without the secret, the
    // second says that such a retry cannot work.
    EXPECT_TRUE(is_invalid_client_secret_error("google token exchange: http 401: {\"error\":\"INVALID_CLIENT\"}"));
    EXPECT_TRUE(is_invalid_client_secret_error("The client secret is invalid."));
    EXPECT_FALSE(is_invalid_client_secret_error("invalid_grant"));
    EXPECT_TRUE(is_missing_client_secret_error("client_secret is missing."));
    EXPECT_TRUE(is_missing_client_secret_error("Client Secret Is Required"));
    EXPECT_FALSE(is_missing_client_secret_error("invalid_client"));
}

// Adds a scripted token endpoint to the account fixture. A test fills token_replies before the
// first request and reads token_calls or token_requests() afterwards.
struct ExchangeFixture : AccountFixture {
    std::vector<FakeReply> token_replies;  // answered in order, the last one again
    // Serves both as the index of the next reply and as evidence: zero after a failed sign-in
    // means that no code was sent for exchange.
    std::size_t token_calls = 0;

    ExchangeFixture() {
        // The handler keeps a pointer to this fixture, so the fixture must stay where it was built
        // while the peer can still be asked.
        peer.on("POST", "/token", [this](const RecordedRequest&) {
            // With two replies, calls 0, 1 and 2 pick entries 0, 1 and 1. With an empty list
            // size() - 1 wraps to a huge number, min yields the call count, and at() throws.
            const FakeReply reply = token_replies.at(std::min(token_calls, token_replies.size() - 1));
            ++token_calls;
            return reply;
        });
    }

    // Filters by path because in a full sign-in the same peer also receives the account request.
    std::vector<RecordedRequest> token_requests() const {
        std::vector<RecordedRequest> found;
        for (auto& r : peer.requests())
            if (r.path == "/token") found.push_back(r);
        return found;
    }

    // Runs the exchange alone, without listener or browser, and returns the id token or the error
    // text.
    std::expected<std::string, std::string> id_token(std::optional<std::string> secret) {
        auto client = remote_http_client(google_sign_in_timeout, peers);
        EXPECT_TRUE(client);
        // The slash in the code is there to show percent-encoding: it must reach the form as
        // 4%2Fcode.
        GoogleAuthorization authorization{"4/code", "verifier", test::google_client_id, "http://127.0.0.1:5555/oauth2redirect"};
        return google_id_token(*client, services.google_token_origin + "/token", authorization, secret);
    }
};

TEST(google_exchange, token_request_and_its_retry_without_the_secret) {
    // These replies stand for the cases the exchange tells apart: a rejected secret, a demand for
    // a secret, an unrelated refusal and a success.
    const FakeReply invalid{401, R"({"error":"invalid_client","error_description":"Unauthorized"})"};
    const FakeReply missing{400, R"({"error":"invalid_request","error_description":"client_secret is missing."})"};
    const FakeReply other{400, R"({"error":"invalid_grant"})"};
    const FakeReply good{200, R"({"id_token":"ID.TOKEN","access_token":"x"})"};
    const std::string invalid_text =
        R"(google token exchange: http 401: {"error":"invalid_client","error_description":"Unauthorized"})";
    // A second request is made only if a secret was sent and the first reply rejected the client.
    // If that retry is told that a secret is needed, the first error is the useful one and is
    // reported alone; if it fails in another way, both errors are joined.
    struct Row {
        std::optional<std::string> secret;
        std::vector<FakeReply> replies;
        // Holds the id token when ok is true and the full error text otherwise.
        std::string outcome;
        bool ok;
        std::size_t requests;
        const char* why;
    } rows[] = {
        {std::nullopt, {good}, "ID.TOKEN", true, 1, "no secret: one request"},
        {"s3cret", {good}, "ID.TOKEN", true, 1, "the secret is accepted"},
        {"s3cret", {invalid, good}, "ID.TOKEN", true, 2, "a rejected secret, then without it"},
        {"s3cret", {invalid, missing}, invalid_text, false, 2, "the retry wants a secret: the first error alone"},
        {"s3cret", {invalid, other}, invalid_text + R"(; fallback without client_secret failed: google token exchange: http 400: {"error":"invalid_grant"})",
         false, 2, "the retry fails otherwise: both errors"},
        {"s3cret", {other}, R"(google token exchange: http 400: {"error":"invalid_grant"})", false, 1,
         "another error: no retry"},
        {std::nullopt, {invalid}, invalid_text, false, 1, "no secret was sent: no retry"},
        {std::nullopt, {FakeReply{200, R"({"id_token":null})"}}, "google token exchange did not return an id token",
         false, 1, "a null id token"},
        {std::nullopt, {FakeReply{200, R"({"id_token":"  "})"}}, "google token exchange did not return an id token",
         false, 1, "a blank id token"},
        {std::nullopt, {FakeReply{200, R"({})"}}, "google token exchange did not return an id token", false, 1,
         "no id token"},
        {std::nullopt, {FakeReply{200, R"([1])"}},
         "google token exchange: invalid auth response: invalid type: integer `1`, expected a string", false, 1,
         "not a token reply"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ExchangeFixture f;
        f.token_replies = row.replies;
        auto token = f.id_token(row.secret);
        // Checked before the texts are compared, since tokens and errors share one column of the
        // table.
        ASSERT_EQ(token.has_value(), row.ok) << (token ? *token : token.error());
        EXPECT_EQ(token ? *token : token.error(), row.outcome);
        const auto requests = f.token_requests();
        ASSERT_EQ(requests.size(), row.requests);
        // The whole body is compared as one string, so the order of the fields and their encoding
        // are fixed as well. The secret, if there is one, comes last.
        const std::string form = "client_id=123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"
                                 "&code=4%2Fcode&code_verifier=verifier&grant_type=authorization_code"
                                 "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Foauth2redirect";
        EXPECT_EQ(requests[0].body, row.secret ? form + "&client_secret=" + *row.secret : form);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
        if (requests.size() == 2) {
            EXPECT_EQ(requests[1].body, form) << "the retry carries no secret";
        }
    }
}

TEST(google_exchange, pro_sign_in_exchange_stores_the_session) {
    struct Row {
        // Filled in order with the session token, the account and the session details; the last
        // are left out in these rows.
        ProAuthResponse response;
        std::string error;  // empty: success
        const char* why;
    } rows[] = {
        {{"  tok  ", AccountProfile{"u", " ada@example.com ", {}, {}, {}}, std::nullopt}, "", "trimmed token, e-mail as received"},
        {{"  ", AccountProfile{"u", "a@b", {}, {}, {}}, {}}, "auth response missing session token", "blank token"},
        {{"tok", std::nullopt, {}}, "auth response missing user email", "no account"},
        {{"tok", AccountProfile{}, {}}, "auth response missing user email", "no e-mail"},
        {{"tok", AccountProfile{"u", " ", {}, {}, {}}, {}}, "auth response missing user email", "blank e-mail"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        AccountFixture f;
        // The blanks and the slashes at the end must be gone from the address that is stored, as
        // checked further down.
        auto session = pro_sign_in_exchange(f.store, " https://api.norvel.test/// ", row.response);
        if (!row.error.empty()) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), row.error);
            // A refused reply must leave no trace: neither a token among the credentials nor a
            // session file.
            EXPECT_FALSE(f.stored_token());
            EXPECT_FALSE(std::filesystem::exists(f.session_file()));
            continue;
        }
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(session->access_token, "tok");
        // Blanks only decide whether the e-mail is refused. An accepted one keeps its spaces,
        // unlike the token.
        EXPECT_EQ(session->email, " ada@example.com ");
        EXPECT_EQ(session->session, std::nullopt);
        EXPECT_EQ(f.stored_token(), "tok");
        // The credential entry carries the e-mail as its user name, exactly as it was received.
        EXPECT_EQ(f.credentials.entry(std::string(session_token_target))->user_name, " ada@example.com ");
        const auto stored = f.store.read_stored_account_session().value().value();
        EXPECT_EQ(stored.auth_base_url, "https://api.norvel.test");
        EXPECT_EQ(stored.status, "signedIn");
        // The returned session and the stored one must carry the same time, not two separate
        // readings of the clock.
        EXPECT_EQ(stored.signed_in_at, session->signed_in_at);
    }

    AccountFixture f;
    // With no credential store the sign-in has to fail with the store's own message, and must not
    // fall back to keeping the session in a file.
    f.credentials.set_unavailable("secret service: no secret service is running");
    auto refused = pro_sign_in_exchange(f.store, "https://api.norvel.test",
                                        {"tok", AccountProfile{"u", "a@b", {}, {}, {}}, {}});
    EXPECT_EQ(refused.error(), "secret service: no secret service is running");
    EXPECT_FALSE(std::filesystem::exists(f.session_file())) << "nothing is written in the clear";
}

// The whole sign-in: the browser is a thread that follows the authorization URL's redirect.
struct SignInFixture : ExchangeFixture {
    Runtime runtime{1, 2};
    // Written by the browser opener below. It stays empty if the sign-in ends before it turns to
    // that opener.
    std::string opened_url;
    std::string browser_target;  // what the browser asks the listener for; {state} is replaced

    SignInFixture() {
        token_replies = {FakeReply{200, R"({"id_token":"ID.TOKEN"})"}};
        // Answers with an error unless the id token, the scope and a device id of 64 characters
        // are all there, so a badly built request makes the sign-in itself fail. The token in the
        // good reply has blanks around it, which must be trimmed before it is stored.
        peer.on("POST", "/v1/pro/auth/google", [](const RecordedRequest& r) {
            const auto body = json::parse(r.body);
            if (body["id_token"] != "ID.TOKEN" || body["scope"] != "app" || body["device_id"].get<std::string>().size() != 64)
                return FakeReply{400, "bad sign-in request"};
            return FakeReply{200, R"({"token":" session-token ","account":{"email":"ada@example.com","display_name":"Ada"},"session":{"id":"s1"}})"};
        });
        // Set here because it is derived from the base fixture's home folder. It keeps the device
        // id and salt away from the real profile.
        identity_home = home.path() / "identity";
    }
    // Runs before any member is destroyed. Several members that the sign-in uses are declared
    // after the runtime and would otherwise be gone before it stops.
    ~SignInFixture() { runtime.stop(); }

    std::filesystem::path identity_home;
    // Started by the opener or by the link callback, at most once in a sign-in: assigning over a
    // thread that has not been joined would terminate the program. sign_in joins it.
    std::thread browser;
    // Handed to the sign-in as they are. Tests that expect a time-out shorten the total first.
    LoopbackWaitLimits limits;
    // Written on the browser thread and read after sign_in has joined it. Zero means that no reply
    // arrived.
    long browser_status = 0;  // what the listener answered the browser

    // The browser: follows the authorization URL's redirect back to the listener, or, with
    // `no_browser`, an opener that has already given up.
    struct Browser final : UrlOpener {
        // A watch whose answer is ready at once. A new result holds success, so by default the
        // opener appears to have ended well.
        struct Ended final : OpenerWatch {
            std::expected<void, std::string> result;
            std::optional<std::expected<void, std::string>> outcome() override { return result; }
        };
        SignInFixture& fixture;
        explicit Browser(SignInFixture& f) : fixture(f) {}
        // Refuses, so a sign-in that opened its URL without a watch would fail in these tests.
        // open_and_confirm leads here too.
        std::expected<void, std::string> open(std::string_view) override {
            return std::unexpected(std::string("the sign-in watches its opener"));
        }
        std::expected<void, std::string> open_and_confirm(std::string_view url) override { return open(url); }
        // Records the URL and then either reports a failure through the watch or starts the
        // browser thread. The failure does not come back as this call's own error, because the
        // sign-in has to learn of it from the watch.
        std::expected<std::unique_ptr<OpenerWatch>, std::string> open_watched(std::string_view url) override {
            fixture.opened_url = std::string(url);
            auto ended = std::make_unique<Ended>();
            if (fixture.no_browser) {
                ended->result = std::unexpected(std::string("no browser could be opened: xdg-open exited with status 3"));
                return ended;
            }
            // The URL is copied into the thread, since the view passed in need not outlive this
            // call.
            fixture.browser = std::thread([this, target = std::string(url)] { fixture.follow(target); });
            return ended;
        }
    } opener{*this};
    bool no_browser = false;
    UrlOpener* desktop_opener = nullptr;  // used instead of the browser thread when set

    // The page, told the link when no browser opened it; with `follow_offered_link` the user then
    // opens it in a browser of their own. Off, the sign-in has no page to tell.
    bool page_offers_link = true;
    // When off, the offered link is recorded and the listener is probed, but the redirect that
    // would end the sign-in is never sent.
    bool follow_offered_link = false;
    std::vector<std::string> offered_links;
    bool redirect_waited_for_at_offer = false;  // the listener still answered when the link was offered

    // Runs one whole sign-in on the runtime and blocks until its result is in. The default client
    // id passes validation; tests pass another to see it refused.
    std::expected<AccountSession, std::string> sign_in(std::string base_url, std::string id = test::google_client_id) {
        GoogleExchangeContext context{store, services, peers, std::nullopt, {}};
        // The identity is given its own profile folder and host name, so the device id that is
        // sent does not depend on the user's files.
        context.identity.profile = identity_home;
        context.identity.computer_name = "test-host";
        GoogleSignIn sign_in{context, desktop_opener ? *desktop_opener : opener, limits, {}};
        // Left unset when there is no page to tell. The sign-in then has nobody to give the link
        // to and ends with the opener's error.
        if (page_offers_link) {
            sign_in.offer_link = [this](const std::string& url) {
                offered_links.push_back(url);
                // The listener answers on the thread that offered the link: the user acts on another.
                browser = std::thread([this, url] {
                    // A redirect that is not this sign-in's is turned away only by a listener still waiting.
                    const auto query = form_urldecode(parse_http_url(url)->query.value_or(""));
                    // The listener's port is chosen at run time, so it can only be learned from
                    // the redirect address inside the link.
                    const auto redirect = parse_http_url(query.at("redirect_uri"));
                    auto knock = HttpClient::loopback(std::chrono::seconds(10))
                                     ->get("http://127.0.0.1:" + std::to_string(redirect->port) + "/oauth2redirect?state=other");
                    // A closed listener would give no reply at all, and the flag would stay false.
                    // The probe comes before follow, whose redirect ends the wait.
                    redirect_waited_for_at_offer = knock && knock->status == 400;
                    if (follow_offered_link) follow(url);
                });
            };
        }
        // Carries the result from the runtime's thread to the test's. The coroutine refers to
        // locals of this function, which waits on the future and so keeps them in place until
        // then.
        std::promise<std::expected<AccountSession, std::string>> done;
        runtime.spawn("sign-in test", [&]() -> asio::awaitable<void> {
            std::optional<std::string> hint;
            auto session = co_await run_google_sign_in(runtime, std::move(sign_in), std::move(base_url), std::move(id),
                                                       std::move(hint));
            done.set_value(std::move(session));
        });
        auto result = done.get_future().get();
        // Joined before returning, so that the test can read what the browser thread wrote without
        // a race.
        if (browser.joinable()) browser.join();
        return result;
    }

    // Does what the browser would do once Google redirects it. Google's page is skipped: the state
    // and the port come straight from the authorization URL.
    void follow(const std::string& url) {
        const auto query = form_urldecode(parse_http_url(url)->query.value_or(""));
        const auto redirect = parse_http_url(query.at("redirect_uri"));
        std::string target = browser_target;
        // The 7 is the length of {state}. A target without the placeholder, such as one with
        // state=wrong, is sent as it stands.
        if (auto at = target.find("{state}"); at != std::string::npos) target.replace(at, 7, query.at("state"));
        auto client = HttpClient::loopback(std::chrono::seconds(10));
        // Only the port comes from the redirect address. The path and query are the test's own, so
        // that it can send a bad redirect.
        auto reply = client->get("http://127.0.0.1:" + std::to_string(redirect->port) + target);
        if (reply) browser_status = reply->status;
    }
};

TEST(google_exchange, sign_in_from_browser_to_stored_session) {
    SignInFixture f;
    f.browser_target = "/oauth2redirect?state={state}&code=4%2Fcode";
    // The slash added to the address must be gone from the stored one, which is compared with
    // base() below.
    auto session = f.sign_in(f.base() + "/");
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->status, "signedIn");
    EXPECT_EQ(session->access_token, "session-token");
    EXPECT_EQ(session->user->display_name, "Ada");
    EXPECT_EQ(f.stored_token(), "session-token");
    EXPECT_EQ(f.store.read_stored_account_session().value()->auth_base_url, f.base());
    EXPECT_TRUE(f.opened_url.starts_with("https://accounts.google.test/o/oauth2/v2/auth?client_id=")) << f.opened_url;
    EXPECT_TRUE(std::filesystem::exists(f.identity_home / ".norvel" / "device-id"));

    const auto token_request = f.token_requests().at(0);
    const auto form = form_urldecode(token_request.body);
    // The code travels encoded in the redirect, is decoded by the listener and encoded again for
    // the form. Both steps have to agree to give 4/code here.
    EXPECT_EQ(form.at("code"), "4/code");
    EXPECT_EQ(form.at("code_verifier").size(), 86u);
    EXPECT_EQ(form.count("client_secret"), 0u) << "no built-in secret";
    const auto opened = form_urldecode(parse_http_url(f.opened_url)->query.value_or(""));
    // The browser's URL shows only the challenge, while the verifier goes out with the code. The
    // exchange can succeed only if the two belong together.
    EXPECT_EQ(opened.at("code_challenge"), pkce_code_challenge(form.at("code_verifier")));
    // OAuth requires the token request to repeat the redirect address of the authorization
    // request, port included.
    EXPECT_EQ(opened.at("redirect_uri"), form.at("redirect_uri"));
}

TEST(google_exchange, sign_in_failures) {
    {
        // A redirect with another state is turned away and the sign-in waits on for its own.
        SignInFixture f;
        f.limits.total = 1s;
        f.browser_target = "/oauth2redirect?state=wrong&code=c";
        EXPECT_EQ(f.sign_in(f.base()).error(), "google sign-in timed out");
        EXPECT_EQ(f.browser_status, 400);
        EXPECT_EQ(f.token_calls, 0u);
    }
    {
        SignInFixture f;
        // A blank client id is refused before anything is opened, as the empty URL shows.
        EXPECT_EQ(f.sign_in(f.base(), " ").error(), "google sign-in is not configured");
        EXPECT_TRUE(f.opened_url.empty());
    }
    {
        // No browser and no page to offer the link: the sign-in ends at once rather than waiting
        // out its two minutes for a redirect that cannot come.
        SignInFixture f;
        f.no_browser = true;
        f.page_offers_link = false;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(f.sign_in(f.base()).error(), "open browser: no browser could be opened: xdg-open exited with status 3");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(f.token_calls, 0u);
    }
    {
        // The id token goes only to an account host.
        SignInFixture f;
        f.browser_target = "/oauth2redirect?state={state}&code=c";
        // The foreign host leads to the same peer, so an id token sent there would be counted. The
        // address is refused only after the code has been exchanged, hence one request and not
        // zero.
        EXPECT_EQ(f.sign_in(f.peer.origin(test::foreign_host)).error(), "pro api base url host is not allowed");
        EXPECT_EQ(f.peer.request_count(), 1u) << "only the token request went out";
        EXPECT_FALSE(f.stored_token());
    }
    {
        SignInFixture f;
        f.browser_target = "/oauth2redirect?state={state}&code=c";
        // Replaces the fixture's own handler. The reply's text ends up in the error with its outer
        // blanks removed.
        f.peer.answer("POST", "/v1/pro/auth/google", {403, "  account disabled  "});
        EXPECT_EQ(f.sign_in(f.base()).error(), "google sign-in: http 403: account disabled");
    }
    {
        SignInFixture f;
        f.browser_target = "/oauth2redirect?state={state}&code=c";
        // A success status is not enough: a body without a token is reported as an invalid reply.
        f.peer.answer("POST", "/v1/pro/auth/google", {200, R"({"account":{"email":"a@b"}})"});
        EXPECT_EQ(f.sign_in(f.base()).error(), "google sign-in: invalid auth response: missing field `token`");
    }
}

// No browser opened the authorization page, at once or after a while: the page is handed the exact
// link while the listener still waits, and the redirect of a browser the user opened it in decides.
TEST(google_exchange, sign_in_offers_its_link_when_no_browser_opened) {
    // The first kind uses the fixture's opener, whose watch has failed from the start. The second
    // runs a real process that fails only after a while.
    enum class Opener { fails_at_once, fails_later };
    struct Row {
        Opener opener;
        std::string redirect;  // empty: the user never opens the link
        std::string error;     // empty: signed in
        const char* why;
    } rows[] = {
        {Opener::fails_at_once, "/oauth2redirect?state={state}&code=4%2Fcode", "", "the user opens the link"},
        {Opener::fails_later, "/oauth2redirect?state={state}&code=4%2Fcode", "", "the opener gives up after a second"},
        {Opener::fails_at_once, "/oauth2redirect?state={state}&error=access_denied", "google sign-in failed: access_denied",
         "the user cancels at Google"},
        {Opener::fails_later, "/oauth2redirect?state={state}&error=access_denied", "google sign-in failed: access_denied",
         "the user cancels at Google after a late failure"},
        {Opener::fails_at_once, "", "google sign-in timed out", "the wait keeps its own time-out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        SignInFixture f;
        TempDir bin;
        // The script outlives the 100 ms given to the opener below, so its failure can only be
        // learned later through the watch. sleep is called by its full path because PATH is
        // replaced.
        test::write_fake_executable(bin.path(), "xdg-open", "/bin/sleep 1; exit 4");
        PathOverride path(bin.path(), true);
        ProcessUrlOpener desktop({{"xdg-open"}}, std::chrono::milliseconds(100));
        std::string desktop_url;
        // Passes each call on to the real opener and notes the watched URL, since the fixture's
        // opened_url is not filled when another opener is used.
        struct Recording final : UrlOpener {
            ProcessUrlOpener& inner;
            std::string& url;
            Recording(ProcessUrlOpener& i, std::string& u) : inner(i), url(u) {}
            std::expected<void, std::string> open(std::string_view u) override { return inner.open(u); }
            std::expected<void, std::string> open_and_confirm(std::string_view u) override { return inner.open_and_confirm(u); }
            std::expected<std::unique_ptr<OpenerWatch>, std::string> open_watched(std::string_view u) override {
                url = std::string(u);
                return inner.open_watched(u);
            }
        } recording{desktop, desktop_url};
        if (row.opener == Opener::fails_at_once)
            f.no_browser = true;
        else
            f.desktop_opener = &recording;
        // The row in which nobody opens the link has to run into the limit, so that one is short.
        // The others get ample time, as they end with the redirect.
        f.limits.total = row.redirect.empty() ? 2s : 60s;
        f.browser_target = row.redirect;
        f.follow_offered_link = !row.redirect.empty();

        auto session = f.sign_in(f.base());
        const std::string opened = row.opener == Opener::fails_at_once ? f.opened_url : desktop_url;
        // The link is offered once, not again while the wait goes on. The size is asserted because
        // the next line reads the first entry.
        ASSERT_EQ(f.offered_links.size(), 1u);
        EXPECT_EQ(f.offered_links[0], opened) << "the exact authorization URL, state and challenge included";
        EXPECT_TRUE(f.redirect_waited_for_at_offer);
        if (row.error.empty()) {
            ASSERT_TRUE(session) << session.error();
            EXPECT_EQ(session->access_token, "session-token");
            EXPECT_EQ(f.stored_token(), "session-token");
            EXPECT_EQ(f.browser_status, 200);
        } else {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), row.error);
            // In these rows the sign-in ends without an authorization code, so nothing may reach
            // the token endpoint.
            EXPECT_EQ(f.token_calls, 0u);
        }
    }
}

}  // namespace
}  // namespace norvel
