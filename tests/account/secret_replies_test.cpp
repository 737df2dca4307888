// Replies that carry a token, cut short or malformed: the error text the page gets holds no part
// of the token in the reply, nor of the token the request carried.

#include "account/account_api.hpp"
#include "account/google_exchange.hpp"
#include "account/session_refresh.hpp"
#include "account_fixture.hpp"

#include "common/http.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace norvel {
namespace {

using test::AccountFixture;
using test::FakeReply;
using test::RecordedRequest;

// The secrets in play; long and unlike any word of an error text.
const std::string reply_token = "rT0kQz8Vx3Lm9Wp2Ys7Kd4";
// Stored by signing the fixture in, and then sent as the Authorization header by the refresh and
// account API cases.
const std::string bearer = "bEa4Rn7Qw2Xz9Lk3Jh8Mv5";
// Handed out by the fake token endpoint and passed on in the account sign-in request, so in that
// case it is a request secret, not a reply secret.
const std::string id_token = "iDt5Yk2Wq8Pz3Nx7Vb4Lm1";

// Whether `text` holds any run of six or more characters of `secret`.
bool holds_part_of(std::string_view text, std::string_view secret) {
    // Six characters are short enough to catch a cut or partly quoted token. A 22-character secret
    // gives 17 windows, starting at 0 to 16. Adding on the left side of the comparison avoids an
    // unsigned wrap: a secret shorter than six characters skips the loop and counts as not found.
    constexpr std::size_t part = 6;
    for (std::size_t i = 0; i + part <= secret.size(); ++i)
        if (text.find(secret.substr(i, part)) != std::string_view::npos) return true;
    return false;
}

// Selects the operation under test. Both tests below switch over it, so a new kind needs a case in
// each of them.
enum class Reply { google_token, sign_in, refresh, account_api };

// Runs the operation whose reply is `body` (status 200) and returns its error text.
std::string error_for(Reply kind, const std::string& body) {
    // A fresh fixture for each call keeps tokens and prepared answers of one row out of the next.
    AccountFixture f;
    const GoogleAuthorization authorization{"4/code", "verifier", test::google_client_id, "http://127.0.0.1:5555/oauth2redirect"};
    switch (kind) {
        case Reply::google_token: {
            // This case calls the token exchange directly and without a client secret, so the
            // reply is parsed with nothing else around it.
            f.peer.answer("POST", "/token", {200, body});
            auto client = remote_http_client(google_sign_in_timeout, f.peers);
            auto token = google_id_token(*client, f.services.google_token_origin + "/token", authorization, std::nullopt);
            return token ? "(no error)" : token.error();
        }
        case Reply::sign_in: {
            // Sign-in makes two requests. The first gets a well-formed answer, so the error can
            // come from the damaged second reply, and the id token has by then been sent.
            f.peer.answer("POST", "/token", {200, "{\"id_token\":\"" + id_token + "\"}"});
            f.peer.answer("POST", "/v1/pro/auth/google", {200, body});
            GoogleExchangeContext context{f.store, f.services, f.peers, std::nullopt, {}};
            context.identity.profile = f.home.path() / "identity";
            auto session = complete_google_sign_in(context, authorization, f.base());
            return session ? "(no error)" : session.error();
        }
        case Reply::refresh: {
            // The refresh reads the stored token before it sends anything. Without this sign-in it
            // would fail early and the damaged reply would not be parsed.
            f.sign_in(bearer);
            f.peer.answer("POST", "/v1/pro/session/refresh", {200, body});
            auto session = refresh_auth_session(f.store, f.base(), f.services, f.peers);
            return session ? "(no error)" : session.error();
        }
        case Reply::account_api: {
            // The bearer has to be stored first, because the last row of the table has the peer
            // send a piece of it back.
            f.sign_in(bearer);
            f.peer.answer("GET", "/v1/pro/devices", {200, body});
            auto reply = pro_api_request({f.base(), "/v1/pro/devices", "GET", std::nullopt, std::nullopt}, f.store,
                                         f.services, f.peers);
            return reply ? "(no error)" : reply.error();
        }
    }
    // Success is reported as a text too. No row expects that text, so a damaged reply that is
    // accepted fails the comparison in the test.
    return "(no error)";
}

TEST(secret_replies, a_malformed_reply_quotes_none_of_its_tokens) {
    const std::string t = reply_token;
    const std::string g = id_token;
    // The rows take two routes to an error. Cut, trailing or unquoted text fails in the JSON
    // parser, while well-formed JSON of the wrong shape fails when the record is read, with a
    // length or type message. Both kinds of message could quote the offending value. The last row
    // echoes 12 characters of the bearer, twice the window that holds_part_of looks for.
    struct Row {
        Reply kind;
        std::string body;
        std::string error;  // without the position, which follows "at line 1, column N: "
        const char* why;
    } rows[] = {
        {Reply::google_token, "{\"id_token\":\"" + g, "invalid string: missing closing quote", "cut inside the id token"},
        {Reply::google_token, "{\"id_token\":\"" + g + "\" x}", "invalid literal; expected '}'", "junk after it"},
        {Reply::google_token, "{\"id_token\":" + g + "\"}", "invalid literal", "its opening quote lost"},
        {Reply::google_token, "[\"" + g + "\",\"" + g + "\"]", "invalid length 2", "one value too many"},
        {Reply::sign_in, "{\"token\":\"" + t, "invalid string: missing closing quote", "cut inside the token"},
        {Reply::sign_in, "{\"token\":\"" + t + "\" x}", "invalid literal; expected '}'", "junk after it"},
        {Reply::sign_in, "{\"token\":" + t + "\"}", "invalid literal", "its opening quote lost"},
        {Reply::sign_in, "[\"x\",\"" + t + "\"]", "invalid type: string, expected struct AccountProfile",
         "the token where a record belongs"},
        {Reply::sign_in, "{\"token\":\"" + g + "\x01\"}", "control character U+0001", "the id token echoed, then a control"},
        {Reply::refresh, "{\"token\":\"" + t, "invalid string: missing closing quote", "cut inside the token"},
        {Reply::refresh, "{\"token\":\"" + t + "\" x}", "invalid literal; expected '}'", "junk after it"},
        {Reply::refresh, "{\"token\":" + t + "\"}", "invalid literal", "its opening quote lost"},
        {Reply::refresh, "{\"session\":\"" + t + "\",\"token\":\"x\"}",
         "invalid type: string, expected struct ProSessionInfo", "the token in the wrong field"},
        {Reply::account_api, "{\"echo\":\"" + bearer.substr(0, 12), "invalid string: missing closing quote",
         "part of the bearer echoed, cut"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string error = error_for(row.kind, row.body);
        // This match shows that the row failed for the intended reason. Without it, an unrelated
        // error would pass the secrecy checks below simply because it holds no token.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        // All three secrets are tried on each row, since a sign-in has one token in its request
        // and another in its reply.
        for (const auto& secret : {reply_token, bearer, id_token})
            EXPECT_FALSE(holds_part_of(error, secret)) << error;
    }
}

// A peer that refuses every request and quotes in its error_description everything it has been
// sent so far: each form value decoded, the Authorization header and the raw bodies.
FakeReply echo_everything(std::vector<std::string>& seen, const RecordedRequest& request) {
    // The decoded values first: the error text keeps only the start of a body.
    for (const auto& [name, value] : form_urldecode(request.body)) {
        // The skipped fields are not secrets. Leaving them out brings the values that must be
        // masked closer to the start, ahead of the cut.
        if (name != "client_id" && name != "redirect_uri" && name != "grant_type") seen.push_back(name + "=" + value);
    }
    // A bearer travels in this header, while the form values show up once more, still encoded, in
    // the raw body.
    seen.push_back(request.header("Authorization"));
    seen.push_back(request.body);
    std::string quoted;
    // Everything collected is quoted again in each reply, so the answer to a second request also
    // repeats what the first one sent.
    for (const auto& text : seen) quoted += text + " | ";
    // JSON escapes the quote in the secret below: the peer echoes it escaped as well.
    return FakeReply{401, nlohmann::json{{"error", "invalid_client"}, {"error_description", quoted}}.dump()};
}

TEST(secret_replies, a_peer_that_echoes_what_it_was_sent_sees_it_masked) {
    // Values the program sends; the client secret holds a character JSON escapes.
    const std::string secret = "GOCSPX-cl1ent\"S3cretZ";
    // The slash is percent-encoded in a form body, so this value too has more than one spelling.
    const std::string code = "4/0AfJohXnC0deV4lue";
    const std::string verifier = "vErIfIeR7q2Lm9Wp2Ys7Kd4Xz8Qw1Pn6";
    const GoogleAuthorization authorization{code, verifier, test::google_client_id, "http://127.0.0.1:5555/oauth2redirect"};
    struct Row {
        Reply kind;
        // The values that the operation sends and that must not come back in its error.
        std::vector<std::string> sent;
        const char* why;
    } rows[] = {
        {Reply::google_token, {secret, code, verifier}, "the token request, and its retry without the secret"},
        {Reply::sign_in, {id_token}, "the account sign-in with the id token"},
        {Reply::refresh, {bearer}, "the refresh with the session token"},
        {Reply::account_api, {bearer}, "the account API with the session token"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        AccountFixture f;
        std::vector<std::string> seen;
        // The list is captured by reference so that it grows over the requests of one row; it
        // starts empty for the next row.
        auto echo = [&seen](const RecordedRequest& request) { return echo_everything(seen, request); };
        std::string error;
        switch (row.kind) {
            case Reply::google_token: {
                f.peer.on("POST", "/token", echo);
                auto client = remote_http_client(google_sign_in_timeout, f.peers);
                auto token = google_id_token(*client, f.services.google_token_origin + "/token", authorization,
                                             google_client_secret(secret));
                error = token ? "(no error)" : token.error();
                // The peer answers invalid_client, which leads to one more attempt without the
                // client secret. The second refusal still quotes that secret, because the list
                // kept it from the first request, so masking cannot look at the values of the
                // latest request alone.
                EXPECT_EQ(f.peer.request_count(), 2u) << "the secret was called invalid: one retry";
                break;
            }
            case Reply::sign_in: {
                // Only the second step is refused here: the token endpoint answers normally, so
                // that there is an id token to echo.
                f.peer.answer("POST", "/token", {200, "{\"id_token\":\"" + id_token + "\"}"});
                f.peer.on("POST", "/v1/pro/auth/google", echo);
                GoogleExchangeContext context{f.store, f.services, f.peers, std::nullopt, {}};
                context.identity.profile = f.home.path() / "identity";
                auto session = complete_google_sign_in(context, authorization, f.base());
                error = session ? "(no error)" : session.error();
                break;
            }
            case Reply::refresh: {
                f.sign_in(bearer);
                f.peer.on("POST", "/v1/pro/session/refresh", echo);
                auto session = refresh_auth_session(f.store, f.base(), f.services, f.peers);
                error = session ? "(no error)" : session.error();
                break;
            }
            case Reply::account_api: {
                f.sign_in(bearer);
                f.peer.on("GET", "/v1/pro/devices", echo);
                auto reply = pro_api_request({f.base(), "/v1/pro/devices", "GET", std::nullopt, std::nullopt},
                                             f.store, f.services, f.peers);
                error = reply ? "(no error)" : reply.error();
                break;
            }
        }
        // Together these two checks show that the peer's text did reach the error and was masked.
        // If the body were simply dropped, the searches below would find nothing and prove
        // nothing.
        EXPECT_NE(error.find(": http 401: "), std::string::npos) << error;
        EXPECT_NE(error.find("[redacted]"), std::string::npos) << error;
        for (const auto& value : row.sent) {
            // dump() puts quotes around the value, and the substr below takes off the first and
            // last character, which leaves just the escaped text as it would stand inside a longer
            // JSON string.
            const std::string escaped = nlohmann::json(value).dump();
            for (const std::string& form : {value, form_urlencode(value), escaped.substr(1, escaped.size() - 2)})
                EXPECT_EQ(error.find(form), std::string::npos) << form << " shows in " << error;
        }
    }
}

TEST(secret_replies, an_echoed_bearer_is_masked_before_the_body_is_cut) {
    // 230 characters of padding put the bearer across the 240-character cut of the error body.
    const std::string body = std::string(230, '.') + bearer;
    AccountFixture f;
    f.sign_in(bearer);
    f.peer.answer("POST", "/v1/pro/session/refresh", {401, body});
    const auto error = refresh_auth_session(f.store, f.base(), f.services, f.peers).error();
    EXPECT_EQ(error, "refresh: http 401: " + std::string(230, '.') + "[redacted]");
    EXPECT_FALSE(holds_part_of(error, bearer)) << error;
}

}  // namespace
}  // namespace norvel
