/*
 * Drives session refresh and sign-out against a fake peer and reads back what the account store
 * holds afterwards. A test signs the fixture in, prepares the peer's reply, calls the operation,
 * and then looks at the stored token, the session record and the requests received. Token and
 * record belong together: a refused refresh leaves both as they were, and a sign-out whose token
 * deletion fails keeps both. A failed revoke request, by contrast, does not stop a sign-out. Table
 * rows each get their own fixture, so no stored state passes between them.
 */
#include "account/session_refresh.hpp"

#include "account_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::AccountFixture;
using test::FakeReply;
using test::RecordedRequest;

// Supplies the fixture's own store, services and peers, so a test states just the base URL.
struct RefreshFixture : AccountFixture {
    std::expected<AccountSession, std::string> refresh(const std::string& base_url) {
        return refresh_auth_session(store, base_url, services, peers);
    }
    std::size_t requests_to(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& r : peer.requests()) n += r.path == path ? 1 : 0;
        return n;
    }
};

TEST(session_refresh, stores_the_new_token) {
    RefreshFixture f;
    f.sign_in("old-token");
    f.peer.on("POST", "/v1/pro/session/refresh", [](const RecordedRequest& r) {
        // A wrong request gets a 400, which then shows up as the error text of the refresh, so the
        // request is checked without assertions inside the handler.
        if (r.header("Authorization") != "Bearer old-token" || r.body != "{}" ||
            r.header("Content-Type") != "application/json")
            return FakeReply{400, "bad refresh request"};
        // The blanks around the token are deliberate: the stored value below has none.
        return FakeReply{200, R"({"token":" new-token ","session":{"id":"s2","expires_at":"2031"}})"};
    });
    // The extra slashes must not reach the request path, nor the base URL that is saved with the
    // session.
    auto session = f.refresh(f.base() + "///");
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->access_token, std::nullopt) << "the new token stays native";
    EXPECT_TRUE(session->has_refresh_token);
    EXPECT_EQ(session->session->id, "s2");
    EXPECT_EQ(f.stored_token(), "new-token");
    // The outer value is the result of the read, the inner one the record, which may be absent.
    const auto stored = f.store.read_stored_account_session().value().value();
    EXPECT_EQ(stored.auth_base_url, f.base());
    EXPECT_EQ(stored.signed_in_at, "1700000000") << "the sign-in time is kept";
    EXPECT_EQ(stored.user->display_name, "Ada");

    // This answer has to replace the handler above, which would now return 400 because the stored
    // token is new-token.
    f.peer.answer("POST", "/v1/pro/session/refresh", {200, R"({"token":"third"})"});
    ASSERT_TRUE(f.refresh(f.base()));
    EXPECT_EQ(f.store.read_stored_account_session().value()->session->id, "s2") << "no session in the reply: kept";
}

TEST(session_refresh, failures_change_nothing) {
    // Error bodies are trimmed, and an empty one leaves no colon behind the status. A blank token
    // parses as a text and is refused by a later check, hence its different message.
    struct Row {
        FakeReply reply;
        std::string error;
        const char* why;
    } rows[] = {
        {{401, "  session expired  "}, "refresh: http 401: session expired", "a refused refresh"},
        {{500, ""}, "refresh: http 500", "an empty error body"},
        {{200, "{}"}, "refresh: invalid auth response: missing field `token`", "no token"},
        {{200, R"({"token":"   "})"}, "refresh response missing session token", "a blank token"},
        {{401, "echo old-token"}, "refresh: http 401: echo [redacted]", "the token never shows in an error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        RefreshFixture f;
        f.sign_in("old-token");
        // Taken before the call so that the whole record can be compared, not just a few fields.
        const auto before = f.store.read_stored_account_session().value();
        f.peer.answer("POST", "/v1/pro/session/refresh", row.reply);
        EXPECT_EQ(f.refresh(f.base()).error(), row.error);
        EXPECT_EQ(f.stored_token(), "old-token");
        EXPECT_EQ(f.store.read_stored_account_session().value(), before);
    }
}

TEST(session_refresh, checks_before_sending) {
    // The rows also fix the order of the checks: with no token and a plain http URL, the missing
    // token is reported. The request count of zero shows that the token did not leave for a
    // refused address.
    struct Row {
        std::string base;
        bool signed_in;
        std::string error;
        const char* why;
    } rows[] = {
        {"https://api.norvel.test", false, std::string(session_token_missing_error), "no token: read first"},
        {"http://api.norvel.test", false, std::string(session_token_missing_error), "the token is read before the URL"},
        {"http://api.norvel.test", true, "auth server url must be https", "plain http"},
        {" /// ", true, "auth server not configured", "blanks and slashes"},
        {"https://api.elsewhere.test", true, "pro api base url host is not allowed", "a foreign host gets no token"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        RefreshFixture f;
        if (row.signed_in) f.sign_in();
        EXPECT_EQ(f.refresh(row.base).error(), row.error);
        EXPECT_EQ(f.peer.request_count(), 0u);
    }
    // Here the token exists but its record is gone. The prepared reply offers a new token, yet the
    // old one must remain, so no token is stored without a record to go with it.
    RefreshFixture f;
    f.sign_in();
    ASSERT_TRUE(f.store.remove_stored_account_session());
    f.peer.answer("POST", "/v1/pro/session/refresh", {200, R"({"token":"new"})"});
    EXPECT_EQ(f.refresh(f.base()).error(), "stored account session missing");
    EXPECT_EQ(f.stored_token(), "session-token-1");
}

TEST(sign_out, revokes_where_it_can_and_always_ends_the_local_session) {
    // The text {base} stands for the peer's address, which is known only once a fixture exists. A
    // page token that is not blank is sent as given: " page-token" after "Bearer " makes two
    // spaces.
    struct Row {
        std::optional<std::string> base;
        std::optional<std::string> token;
        bool signed_in;
        std::string revoked_with;  // empty: no revoke request
        const char* why;
    } rows[] = {
        {std::nullopt, std::nullopt, true, "", "no arguments"},
        {"{base}", std::nullopt, true, "Bearer session-token-1", "the stored token"},
        {"{base}", "   ", true, "Bearer session-token-1", "a blank token means the stored one"},
        {"{base}", " page-token", true, "Bearer  page-token", "the page's token, untrimmed"},
        {"https://api.elsewhere.test", std::nullopt, true, "", "a foreign host is not asked"},
        {"  ", std::nullopt, true, "", "a blank base"},
        {"{base}", std::nullopt, false, "", "nothing stored"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        RefreshFixture f;
        if (row.signed_in) f.sign_in();
        // Stays empty if no revoke request arrives, which is what the rows with an empty
        // revoked_with compare against.
        std::string revoked;
        f.peer.on("POST", "/v1/pro/session/revoke", [&](const RecordedRequest& r) {
            revoked = r.header("Authorization");
            // The peer refuses on purpose, so the rows that do reach it also show that the local
            // session ends regardless.
            return FakeReply{500, "down"};
        });
        std::optional<std::string> base = row.base;
        if (base == "{base}") base = f.base();
        EXPECT_TRUE(sign_out_account(f.store, base, row.token, f.services, f.peers));
        EXPECT_EQ(revoked, row.revoked_with);
        EXPECT_FALSE(f.stored_token());
        EXPECT_FALSE(std::filesystem::exists(f.session_file()));
    }
}

TEST(sign_out, unreachable_service_and_failed_deletion) {
    RefreshFixture f;
    f.sign_in();
    EXPECT_TRUE(sign_out_account(f.store, std::string("https://api.norvel.test:1"), std::nullopt, f.services, f.peers))
        << "a refused connection still ends the local session";
    EXPECT_FALSE(f.stored_token());

    f.sign_in();
    // The failure applies to one removal, so the retry below can succeed. The record has to
    // outlast the token: if the file went first, a failed deletion would leave a token without its
    // record, the state in which a refresh reports a missing session.
    f.credentials.failures().fail_next("remove", "secret service: access denied");
    auto failed = sign_out_account(f.store, std::nullopt, std::nullopt, f.services, f.peers);
    EXPECT_EQ(failed.error(), "sign out: the session token could not be deleted: secret service: access denied");
    EXPECT_TRUE(std::filesystem::exists(f.session_file())) << "the session ends only with its token";
    EXPECT_EQ(f.stored_token(), "session-token-1");
    EXPECT_TRUE(sign_out_account(f.store, std::nullopt, std::nullopt, f.services, f.peers)) << "the next try finishes";
    EXPECT_FALSE(f.stored_token());
    EXPECT_FALSE(std::filesystem::exists(f.session_file()));

    // This store shares the credentials, which hold no token by now, so neither a token nor a file
    // is left to delete and sign-out still succeeds.
    AccountStore nowhere(f.credentials, {}, std::nullopt);
    EXPECT_TRUE(sign_out_account(nowhere, std::nullopt, std::nullopt, f.services, f.peers))
        << "without an app data folder there is no file to remove";
}

}  // namespace
}  // namespace norvel
