#pragma once

// The account records the sign-in, the refresh, the sign-out and the account-API proxy exchange,
// with their JSON forms. Reading: optional fields absent or null are none; unknown keys are
// skipped; a field met twice (under its key and its other spelling) fails; an array of the field
// values in table order stands for the object. Writing: every key, in table order, none as null.

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The signed-in user as the account service describes them.
struct AccountProfile {
    std::optional<std::string> id;
    std::optional<std::string> email;
    std::optional<std::string> display_name;  // also read as "display_name"
    std::optional<std::string> avatar_url;    // also read as "avatar_url"
    std::optional<std::string> plan;
    friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

// The account service's description of the session; stored and passed on, never parsed.
struct ProSessionInfo {
    std::optional<std::string> id;
    std::optional<std::string> expires_at;
    std::optional<std::string> absolute_expires_at;
    friend bool operator==(const ProSessionInfo&, const ProSessionInfo&) = default;
};

// The content of the session file.
struct StoredAccountSession {
    std::string status;
    std::string email;
    std::optional<AccountProfile> user;
    std::optional<ProSessionInfo> session;
    std::string signed_in_at;   // whole seconds since 1970 in decimal
    std::string auth_base_url;  // trimmed, without trailing '/'
    friend bool operator==(const StoredAccountSession&, const StoredAccountSession&) = default;
};

// What the pages learn of the session.
struct AccountSession {
    std::string status = "anonymous";
    std::string email;
    std::optional<AccountProfile> user;
    std::optional<ProSessionInfo> session;
    std::optional<std::string> signed_in_at;
    bool has_refresh_token = false;
    // The session token: only in the reply of the sign-in.
    std::optional<std::string> access_token;
    friend bool operator==(const AccountSession&, const AccountSession&) = default;
};

// The account service's answer to the Google sign-in exchange.
struct ProAuthResponse {
    std::string token;
    std::optional<AccountProfile> account;
    std::optional<ProSessionInfo> session;
};

// The account service's answer to a session refresh.
struct ProSessionRefreshResponse {
    std::string token;
    std::optional<ProSessionInfo> session;
};

// Google's token endpoint answer; only the id token is used.
struct GoogleTokenResponse {
    std::optional<std::string> id_token;
};

// The session as a signed-in reply: the stored fields, `hasRefreshToken` true, no token.
[[nodiscard]] AccountSession signed_in_account_session(const StoredAccountSession& stored);

// ---- Reading (record readers of common/json.hpp) ---------------------------------------------------

[[nodiscard]] std::expected<void, std::string> read_field(nlohmann::json& value, AccountProfile& out);
[[nodiscard]] std::expected<void, std::string> read_field(nlohmann::json& value, ProSessionInfo& out);

// Each parses one JSON text (white space may follow it, nothing else) into its record; failures
// are the JSON reader's texts. The three service replies carry tokens: their failures name what
// was wrong and where, and quote nothing of the reply.
[[nodiscard]] std::expected<StoredAccountSession, std::string> parse_stored_account_session(std::string_view text);
[[nodiscard]] std::expected<ProAuthResponse, std::string> parse_pro_auth_response(std::string_view text);
[[nodiscard]] std::expected<ProSessionRefreshResponse, std::string> parse_pro_session_refresh_response(
    std::string_view text);
[[nodiscard]] std::expected<GoogleTokenResponse, std::string> parse_google_token_response(std::string_view text);

// ---- Writing -------------------------------------------------------------------------------------

// Compact JSON, for command replies.
void write_json_value(std::string& out, const AccountProfile& profile);
void write_json_value(std::string& out, const ProSessionInfo& session);
void write_json_value(std::string& out, const AccountSession& session);

// The session file's form: two spaces per level, one key per line, ": " between key and value,
// no line feed after the last "}", non-ASCII as UTF-8.
[[nodiscard]] std::string write_stored_account_session_pretty(const StoredAccountSession& stored);

}  // namespace norvel
