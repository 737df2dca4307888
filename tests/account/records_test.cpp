/*
 * Checks the exact JSON that account records accept and produce. Literal texts go through the
 * parse functions, which give back either a record or an error text, and the results are compared
 * with complete strings, so a changed word, key order or indent fails here. The stored session is
 * followed the whole way: parsed, written in its file form, parsed again, and turned into the
 * reply record that carries no token. The tests share no state and touch neither disk nor network.
 */
#include "account/account_records.hpp"

#include "common/json.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

TEST(account_records, stored_session_reading_rules) {
    // An error is compared as a whole, so a reworded message breaks its row. The reason text
    // appears in the trace when a row fails.
    struct Row {
        const char* text;
        const char* error;  // empty: reads
        const char* why;
    };
    // The array form is positional: status, email, user, session, signedInAt, authBaseUrl.
    // Optional values therefore still need a null in their place, and five elements fail by
    // length, while an object lacking the same last value fails by field name. In the duplicate
    // row the second key is display_name, yet the error names displayName, the spelling used for
    // writing.
    const Row rows[] = {
        {R"({"status":"signedIn","email":"a@b.c","signedInAt":"1","authBaseUrl":"https://x"})", "",
         "user and session may be absent"},
        {R"({"status":"x","email":"a@b.c","user":null,"session":null,"signedInAt":"1","authBaseUrl":"","extra":[1]})",
         "", "null optional fields and unknown keys"},
        {R"(["signedIn","a@b.c",null,null,"1","https://x"])", "", "the array form"},
        {R"(["signedIn","a@b.c",null,null,"1"])",
         "invalid length 5, expected struct StoredAccountSession with 6 elements", "a short array"},
        {R"({"status":"signedIn","email":"a@b.c","signedInAt":"1"})", "missing field `authBaseUrl`",
         "a required field is missing"},
        {R"({"status":null,"email":"a@b.c","signedInAt":"1","authBaseUrl":""})",
         "invalid type: null, expected a string", "a required text given as null"},
        {R"({"status":"s","email":"a@b.c","signedInAt":1,"authBaseUrl":""})",
         "invalid type: integer `1`, expected a string", "a number for a text"},
        {R"({"status":"s","email":"e","signedInAt":"1","authBaseUrl":"","user":{"displayName":"A","display_name":"B"}})",
         "duplicate field `displayName`", "a key and its other spelling"},
        {R"({"status":"s","email":"e","signedInAt":"1","authBaseUrl":"","user":["i","e","n","a"]})",
         "invalid length 4, expected struct AccountProfile with 5 elements", "a short profile array"},
        {R"({"status":"s","email":"e","signedInAt":"1","authBaseUrl":"","session":["i","e"]})",
         "invalid length 2, expected struct ProSessionInfo with 3 elements", "a short session array"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto stored = parse_stored_account_session(row.text);
        // The error text is streamed only when the expectation fails, so it is not read from a
        // result that holds a record.
        if (*row.error == '\0') {
            EXPECT_TRUE(stored) << stored.error();
        } else {
            ASSERT_FALSE(stored);
            EXPECT_EQ(stored.error(), row.error);
        }
    }
    // The text ends after a comma inside the object. Only the position part of the message is
    // checked here.
    auto broken = parse_stored_account_session(R"({"status":"s",)");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("line 1, column"), std::string::npos) << broken.error();
    EXPECT_FALSE(parse_stored_account_session(R"({"status":"s","email":"e","signedInAt":"1","authBaseUrl":""} x)"))
        << "only white space may follow the object";
}

TEST(account_records, profile_is_written_under_its_own_keys) {
    // The input uses display_name and avatar_url, leaves out plan and adds an unknown role. The
    // output below must rename the first two, write plan as null and drop role, while the session
    // keys keep their underscores.
    auto stored = parse_stored_account_session(
        R"({"status":"signedIn","email":"ada@example.com","signedInAt":"17","authBaseUrl":"https://api",)"
        R"("user":{"id":"u1","email":"ada@example.com","display_name":"Ada Ł","avatar_url":"https://p/a.png","role":"x"},)"
        R"("session":{"id":"s1","expires_at":"2030","absolute_expires_at":null}})");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(write_stored_account_session_pretty(*stored),
              "{\n"
              "  \"status\": \"signedIn\",\n"
              "  \"email\": \"ada@example.com\",\n"
              "  \"user\": {\n"
              "    \"id\": \"u1\",\n"
              "    \"email\": \"ada@example.com\",\n"
              "    \"displayName\": \"Ada \xC5\x81\",\n"
              "    \"avatarUrl\": \"https://p/a.png\",\n"
              "    \"plan\": null\n"
              "  },\n"
              "  \"session\": {\n"
              "    \"id\": \"s1\",\n"
              "    \"expires_at\": \"2030\",\n"
              "    \"absolute_expires_at\": null\n"
              "  },\n"
              "  \"signedInAt\": \"17\",\n"
              "  \"authBaseUrl\": \"https://api\"\n"
              "}");
    // Reading back displayName has to give the same record as display_name did.
    EXPECT_EQ(parse_stored_account_session(write_stored_account_session_pretty(*stored)).value(), *stored)
        << "the file form reads back";

    std::string reply;
    // This form is compact and leaves out authBaseUrl. The flag says that a token exists while
    // accessToken stays null.
    write_json_value(reply, signed_in_account_session(*stored));
    EXPECT_EQ(reply,
              R"({"status":"signedIn","email":"ada@example.com","user":{"id":"u1","email":"ada@example.com",)"
              R"("displayName":"Ada Ł","avatarUrl":"https://p/a.png","plan":null},)"
              R"("session":{"id":"s1","expires_at":"2030","absolute_expires_at":null},"signedInAt":"17",)"
              R"("hasRefreshToken":true,"accessToken":null})");
    // Clearing the string keeps the first reply out of the second comparison. An empty record
    // gives an empty email but a null signedInAt.
    reply.clear();
    write_json_value(reply, AccountSession{});
    EXPECT_EQ(reply, R"({"status":"anonymous","email":"","user":null,"session":null,"signedInAt":null,)"
                     R"("hasRefreshToken":false,"accessToken":null})");
}

TEST(account_records, service_replies) {
    // An account with nothing but an email is enough, and an empty one is no error either: two
    // lines below, the complaint is about the token.
    EXPECT_EQ(parse_pro_auth_response(R"({"token":"t","account":{"email":"a@b"}})").value().account->email, "a@b");
    EXPECT_EQ(parse_pro_auth_response(R"(["t",null,null])").value().token, "t");
    EXPECT_EQ(parse_pro_auth_response(R"({"account":{}})").error(), "missing field `token`");
    EXPECT_EQ(parse_pro_auth_response(R"({"token":null})").error(), "invalid type: null, expected a string");
    EXPECT_EQ(parse_pro_session_refresh_response(R"(["t"])").error(),
              "invalid length 1, expected struct ProSessionRefreshResponse with 2 elements");
    EXPECT_FALSE(parse_pro_session_refresh_response(R"({"token":"t","session":null})").value().session);
    EXPECT_EQ(parse_google_token_response(R"(["id"])").value().id_token, "id");
    // A reply without an id token still parses, so the caller has to handle the empty value
    // itself.
    EXPECT_EQ(parse_google_token_response(R"({"access_token":"a"})").value().id_token, std::nullopt);
}

}  // namespace
}  // namespace norvel
