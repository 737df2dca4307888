/*
 * Checks the account API from its small helpers up to whole proxied requests. The first tests run
 * tables of inputs through the URL, path, error text and token functions, where refusals are
 * compared by their exact text. The later ones send requests through ProxyFixture to a fake peer
 * that records what it receives, so they can check what went out, how replies are turned into JSON
 * or an error, and that a refused request did not reach the peer.
 */
#include "account/account_api.hpp"

#include "account_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::AccountFixture;
using test::FakeReply;

TEST(account_api, auth_server_url_joins_base_and_path) {
    struct Row {
        const char* base;
        const char* path;
        const char* expected;
    } rows[] = {
        {"https://api.norvel.app", "/v1/pro/auth/google", "https://api.norvel.app/v1/pro/auth/google"},
        {" https://api.norvel.app/// ", "v1/x", "https://api.norvel.app/v1/x"},
        {"https://api.norvel.app/base/", "//v1/x", "https://api.norvel.app/base/v1/x"},
        {" / / ", "/v1/x", "auth server url must be https"},
        {" ///", "/v1/x", "auth server not configured"},
        {"", "/v1/x", "auth server not configured"},
        {"http://api.norvel.app", "/v1/x", "auth server url must be https"},
        {"HTTPS://api.norvel.app", "/v1/x", "auth server url must be https"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.base) + " + " + row.path);
        auto url = auth_server_url(row.base, row.path);
        // The URL or the error text, whichever came back, is compared with one column; the two
        // cannot be confused, as no error text looks like a URL.
        EXPECT_EQ(url ? *url : url.error(), row.expected);
    }
}

TEST(account_api, base_url_allow_list) {
    RemoteServices services;  // api.norvel.app and *.norvel.app
    struct Row {
        const char* base;
        const char* error;  // empty: allowed
    } rows[] = {
        {"https://api.norvel.app", ""},
        {"https://api.norvel.app:8443/prefix/", ""},
        {"https://EU.Norvel.app", ""},
        {"HTTPS://api.norvel.app", ""},
        {"https://norvel.app", "pro api base url host is not allowed"},
        {"https://evilnorvel.app", "pro api base url host is not allowed"},
        {"https://api.norvel.app.evil.com", "pro api base url host is not allowed"},
        {"https://api.norvel.app@evil.com", "pro api base url host is not allowed"},
        {"https://api.norvel.app:1@evil.com/", "pro api base url host is not allowed"},
        {"http://api.norvel.app", "pro api base url must be https"},
        {"ftp://api.norvel.app", "pro api base url must be https"},
        {"not a url", "invalid pro api base url"},
        {"", "invalid pro api base url"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.base);
        auto valid = validate_pro_api_base_url(row.base, services);
        // Success is mapped to the empty string, so accepted and refused rows share one
        // comparison.
        EXPECT_EQ(valid ? "" : valid.error(), row.error);
    }
    // account_request_url puts a base through the allow list and the join, and both must pass.
    // This base passes the first, which ignores case, and fails in the second, hence the "auth
    // server" wording; the next one is stopped by the allow list.
    EXPECT_EQ(account_request_url("HTTPS://api.norvel.app", "/v1/x", services).error(), "auth server url must be https");
    EXPECT_EQ(account_request_url("https://evil.com", "/v1/x", services).error(), "pro api base url host is not allowed");
    EXPECT_EQ(account_request_url("https://api.norvel.app/", "/v1/x", services).value(), "https://api.norvel.app/v1/x");
}

// Only whole segments "." and ".." are refused, also when written with %2e in either case, so
// "a..b" and "c." pass. The query is not held to this: "?from=../x" goes through. Backslashes,
// plain or as %5c, and blanks or control characters inside the path are refused, while outer
// blanks are trimmed and a missing first slash is added. "/v1" alone does not count as being under
// /v1.
TEST(account_api, path_must_stay_under_v1) {
    struct Row {
        const char* path;
        const char* expected;  // the checked path, or empty when refused
    } rows[] = {
        {"/v1/pro/readiness", "/v1/pro/readiness"},
        {" v1/teams?limit=5 ", "/v1/teams?limit=5"},
        {"/v1/sync?from=../x", "/v1/sync?from=../x"},
        {"/v1/a..b/c.", "/v1/a..b/c."},
        {"/v1", ""},
        {"/v2/x", ""},
        {"/V1/x", ""},
        {"/v1/../admin", ""},
        {"/v1/./x", ""},
        {"/v1/%2e%2E/admin", ""},
        {"/v1/.%2e", ""},
        {"/v1/x/..", ""},
        {"/v1/x\\..\\admin", ""},
        {"/v1/x%5cy", ""},
        {"/v1/a b", ""},
        {"/v1/a\tb", ""},
        {"/v1/a\x7f", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto path = pro_api_path(row.path);
        // An empty `expected` marks a refused row. The refusals share one error text, so it is
        // checked here and not in the table.
        if (*row.expected == '\0') {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error(), "pro api path must stay under /v1");
        } else {
            EXPECT_EQ(path.value(), row.expected);
        }
    }
}

TEST(account_api, http_error_message_keeps_240_characters_of_the_body) {
    EXPECT_EQ(http_error_message("pro api", 404, ""), "pro api: http 404");
    // A body of blanks counts as no body: the message ends after the status, without a dangling
    // colon.
    EXPECT_EQ(http_error_message("pro api", 404, " \n "), "pro api: http 404");
    EXPECT_EQ(http_error_message("refresh", 401, "  token expired \n"), "refresh: http 401: token expired");
    std::string long_body;
    for (int i = 0; i < 300; ++i) long_body += "\xC3\xA9";  // 300 characters, 600 bytes
    const std::string message = http_error_message("x", 500, long_body);
    // 240 characters of two bytes each make 480 bytes. A cut at 240 bytes would keep half as many
    // characters, and with other texts could split one in the middle.
    EXPECT_EQ(message, "x: http 500: " + long_body.substr(0, 480));
}

TEST(account_api, tokens_and_secrets) {
    EXPECT_EQ(non_empty_access_token(std::nullopt), std::nullopt);
    EXPECT_EQ(non_empty_access_token("  "), std::nullopt);
    // Blanks decide whether there is a token but are not trimmed from one that has other
    // characters.
    EXPECT_EQ(non_empty_access_token(" t "), " t ");
    EXPECT_EQ(without_secret("a tok b tok", "tok"), "a [redacted] b [redacted]");
    // An empty secret is found at every position of a text, so it has to leave the text alone.
    EXPECT_EQ(without_secret("abc", ""), "abc");
}

// Adds an echo service to the account fixture: the reply describes the request as the peer saw it,
// so a test can compare method handling, headers and body as one JSON value.
struct ProxyFixture : AccountFixture {
    ProxyFixture() {
        // The route is found without the query, while `r.path` still carries it; the "x=1" row in
        // proxy_requests depends on both.
        peer.on("GET", "/v1/echo", [](const test::RecordedRequest& r) {
            json seen{{"path", r.path}, {"auth", r.header("Authorization")}, {"body", r.body},
                      {"type", r.header("Content-Type")}};
            return FakeReply{200, seen.dump()};
        });
        peer.on("POST", "/v1/echo", [](const test::RecordedRequest& r) {
            json seen{{"path", r.path}, {"auth", r.header("Authorization")}, {"body", r.body},
                      {"type", r.header("Content-Type")}};
            return FakeReply{200, seen.dump()};
        });
    }

    // Takes the request by value because it fills in the peer's address when the base is empty.
    // Rows that set their own base keep it, which is how the refusals of foreign or plain http
    // bases are reached.
    std::expected<json, std::string> call(ProApiRequest request) {
        if (request.base_url.empty()) request.base_url = base();
        return pro_api_request(request, store, services, peers);
    }
};

TEST(account_api, proxy_requests) {
    ProxyFixture f;
    // The token that requests fall back to when they bring none of their own.
    ASSERT_TRUE(f.credentials.write(std::string(session_token_target), "ada@example.com", "stored-token"));
    struct Row {
        ProApiRequest request;
        // Compared as a whole, so an unexpected header value or body fails the row as well. A
        // header that was not sent reads as "". The body with keys b and a goes out as a and b
        // because nlohmann's json keeps object keys sorted.
        json seen;  // what the service saw
        const char* why;
    } rows[] = {
        {{"", "v1/echo?x=1", "get", std::nullopt, json{{"ignored", true}}},
         {{"path", "/v1/echo?x=1"}, {"auth", "Bearer stored-token"}, {"body", ""}, {"type", ""}},
         "a GET sends no body and falls back to the stored token"},
        {{"", "/v1/echo", " post ", "  ", std::nullopt},
         {{"path", "/v1/echo"}, {"auth", "Bearer stored-token"}, {"body", "{}"}, {"type", "application/json"}},
         "a POST without body sends {}; a blank token counts as none"},
        {{"", "/v1/echo", "POST", " page-token ", json{{"b", 2}, {"a", 1}}},
         {{"path", "/v1/echo"}, {"auth", "Bearer  page-token"}, {"body", R"({"a":1,"b":2})"}, {"type", "application/json"}},
         "the page's token goes out untrimmed (the peer drops the header's trailing blank)"},
        {{"", "/v1/echo", "POST", std::nullopt, json(nullptr)},
         {{"path", "/v1/echo"}, {"auth", "Bearer stored-token"}, {"body", "{}"}, {"type", "application/json"}},
         "a null body counts as absent"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto reply = f.call(row.request);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, row.seen);
    }

    // Comes after the table, whose rows need the readable token. A store that fails does not fail
    // the request.
    f.credentials.set_unavailable("secret service: no session bus");
    auto without = f.call({"", "/v1/echo", "GET", std::nullopt, std::nullopt});
    ASSERT_TRUE(without) << without.error();
    EXPECT_EQ((*without)["auth"], "") << "an unreadable stored token: no Authorization header";
}

TEST(account_api, proxy_refuses_before_sending) {
    ProxyFixture f;
    struct Row {
        ProApiRequest request;
        const char* error;
    } rows[] = {
        {{"", "/v2/echo", "GET", {}, {}}, "pro api path must stay under /v1"},
        {{"", "/v1/../echo", "GET", {}, {}}, "pro api path must stay under /v1"},
        {{"http://api.norvel.test", "/v1/echo", "GET", {}, {}}, "pro api base url must be https"},
        {{"https://api.elsewhere.test", "/v1/echo", "GET", {}, {}}, "pro api base url host is not allowed"},
        {{"HTTPS://api.norvel.test", "/v1/echo", "GET", {}, {}}, "auth server url must be https"},
        {{"", "/v1/echo", "PUT", {}, {}}, "unsupported pro api method"},
        {{"", "/v1/pro/teams/join", "POST", {}, json{{"code", "nv-ab12-cd34x"}}},
         "team invite code is longer than 12 characters"},
        {{"", "/v1/pro/teams/join?x=1", "POST", {}, json{{"code", std::string(2u << 20, 'a')}}},
         "team invite code is longer than 12 characters"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.error);
        auto reply = f.call(row.request);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), row.error);
    }
    // One count covers the whole table, so it has to stand before the accepted request below.
    EXPECT_EQ(f.peer.request_count(), 0u);

    f.peer.answer("POST", "/v1/pro/teams/join", {200, "{}"});
    // Ten ASCII characters and two of two bytes each: a limit counted in bytes would refuse this
    // code.
    auto joined = f.call({"", "/v1/pro/teams/join", "POST", {}, json{{"code", "nv-ab12-cd\xC3\xA9\xC3\xA9"}}});
    EXPECT_TRUE(joined) << "a code of 12 characters (14 bytes) goes out: " << joined.error();
}

// A 503 counts as a success only where the path is the readiness one and the body is JSON. The
// same body under "/v1/other" is an error, an empty readiness body gives the plain status error,
// and one that is not JSON gets its own error text. Blank bodies of successful replies become {}.
TEST(account_api, proxy_replies) {
    ProxyFixture f;
    f.peer.answer("GET", "/v1/empty", {200, " \n"});
    f.peer.answer("GET", "/v1/none", {204, ""});
    f.peer.answer("GET", "/v1/array", {200, "[1,2.5]"});
    f.peer.answer("GET", "/v1/html", {200, "<html>", "text/html"});
    f.peer.answer("GET", "/v1/missing", {404, " no such team ", "text/plain"});
    f.peer.answer("GET", "/v1/gone", {404, ""});
    f.peer.answer("GET", "/v1/pro/readiness", {503, R"({"ready":false})"});
    f.peer.answer("GET", "/v1/pro/readiness/empty", {503, ""});
    f.peer.answer("GET", "/v1/pro/readiness/html", {503, "<html>"});
    f.peer.answer("GET", "/v1/other", {503, R"({"ready":false})"});
    f.peer.answer("GET", "/v1/moved", {302, "", "text/plain", {{"Location", "https://api.elsewhere.test/v1/echo"}}});
    // The reply repeats the stored token, which must not show up in the error text. This needs the
    // token written below, as the request has to carry it for the proxy to know what to replace.
    f.peer.answer("GET", "/v1/echo-token", {401, "bad token stored-token"});
    ASSERT_TRUE(f.credentials.write(std::string(session_token_target), "ada@example.com", "stored-token"));
    struct Row {
        const char* path;
        const char* reply;  // JSON text of a success, or the error text
        bool ok;
    } rows[] = {
        {"/v1/empty", "{}", true},
        {"/v1/none", "{}", true},
        {"/v1/array", "[1,2.5]", true},
        {"/v1/pro/readiness", R"({"ready":false})", true},
        {"/v1/missing", "pro api: http 404: no such team", false},
        {"/v1/gone", "pro api: http 404", false},
        {"/v1/pro/readiness/empty", "pro api: http 503", false},
        {"/v1/other", R"(pro api: http 503: {"ready":false})", false},
        {"/v1/moved", "pro api: http 302", false},
        {"/v1/echo-token", "pro api: http 401: bad token [redacted]", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto reply = f.call({"", row.path, "GET", {}, {}});
        // Checks the outcome before the text, because the last column alone does not say whether
        // it was a reply or an error.
        ASSERT_EQ(reply.has_value(), row.ok) << (reply ? reply->dump() : reply.error());
        EXPECT_EQ(reply ? reply->dump() : reply.error(), row.reply);
    }
    auto html = f.call({"", "/v1/html", "GET", {}, {}});
    ASSERT_FALSE(html);
    // Only the prefix is compared; the rest is the detail of the failed parse and not fixed by
    // this test.
    EXPECT_TRUE(html.error().starts_with("pro api: invalid response: ")) << html.error();
    auto readiness = f.call({"", "/v1/pro/readiness/html", "GET", {}, {}});
    ASSERT_FALSE(readiness);
    EXPECT_TRUE(readiness.error().starts_with("pro api: invalid readiness response: ")) << readiness.error();
    // No request above asks for "/v1/echo" itself, so one recorded here could only come from
    // following the Location of "/v1/moved".
    for (const auto& request : f.peer.requests())
        EXPECT_NE(request.path, "/v1/echo") << "a redirect is never followed";
}

TEST(account_api, tls_is_verified) {
    ProxyFixture f;
    PeerOverrides untrusted = f.peers;
    // Without the CA file the client has nothing that vouches for the peer's certificate. The
    // change is made on a copy, and pro_api_request is called directly because call() would pass
    // the fixture's own overrides.
    untrusted.ca_file.reset();
    auto reply = pro_api_request({f.base(), "/v1/echo", "GET", {}, {}}, f.store, f.services, untrusted);
    ASSERT_FALSE(reply);
    // Looks for one word, since the rest of the message is left open here.
    EXPECT_NE(reply.error().find("certificate"), std::string::npos) << reply.error();
    // The handshake fails before the HTTP request is written, so the token and body do not leave
    // the client.
    EXPECT_EQ(f.peer.request_count(), 0u);
}

}  // namespace
}  // namespace norvel
