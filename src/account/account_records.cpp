/*
 * Turns account records into JSON and back. Records that are read have a constexpr field table
 * wrapped in rules; a parse function hands its text and those rules to the shared record reader,
 * which gives the filled struct or an error text. Output takes two routes: a writer appends
 * compact replies to a string, while the session file is built as an ordered tree and printed
 * indented. The keys written to the session file must stay the ones its tables read, or a saved
 * session loses fields or fails to load.
 */
#include "account/account_records.hpp"

#include "common/json.hpp"

namespace norvel {
namespace {

// Row order matters: an array is matched by position, so ["7",null,null,null,"pro"] gives id 7 and
// plan pro, and moving a row changes what such an array means. The braces hold a second accepted
// spelling of the key.
constexpr FieldRule<AccountProfile> profile_fields[] = {
    field<&AccountProfile::id>("id"),
    field<&AccountProfile::email>("email"),
    field<&AccountProfile::display_name>("displayName", Presence::may_be_absent, {"display_name"}),
    field<&AccountProfile::avatar_url>("avatarUrl", Presence::may_be_absent, {"avatar_url"}),
    field<&AccountProfile::plan>("plan"),
};
constexpr RecordRules<AccountProfile> profile_rules{"struct AccountProfile", profile_fields, nullptr,
                                                    ArrayForm::all_fields};

// These keys are in snake case, unlike displayName or signedInAt. A change here has to be made in
// session_json and in the compact writer as well.
constexpr FieldRule<ProSessionInfo> session_fields[] = {
    field<&ProSessionInfo::id>("id"),
    field<&ProSessionInfo::expires_at>("expires_at"),
    field<&ProSessionInfo::absolute_expires_at>("absolute_expires_at"),
};
constexpr RecordRules<ProSessionInfo> session_rules{"struct ProSessionInfo", session_fields, nullptr,
                                                    ArrayForm::all_fields};

// A session file without one of the four required texts fails to parse as a whole. One without
// user or session still loads, with those left as none.
constexpr FieldRule<StoredAccountSession> stored_fields[] = {
    field<&StoredAccountSession::status>("status", Presence::required),
    field<&StoredAccountSession::email>("email", Presence::required),
    field<&StoredAccountSession::user>("user"),
    field<&StoredAccountSession::session>("session"),
    field<&StoredAccountSession::signed_in_at>("signedInAt", Presence::required),
    field<&StoredAccountSession::auth_base_url>("authBaseUrl", Presence::required),
};
constexpr RecordRules<StoredAccountSession> stored_rules{"struct StoredAccountSession", stored_fields, nullptr,
                                                         ArrayForm::all_fields};

// Only the token is required: {"token":"t"} is accepted with account and session none, so a caller
// must cope with a sign-in that brings no profile.
constexpr FieldRule<ProAuthResponse> auth_fields[] = {
    field<&ProAuthResponse::token>("token", Presence::required),
    field<&ProAuthResponse::account>("account"),
    field<&ProAuthResponse::session>("session"),
};
constexpr RecordRules<ProAuthResponse> auth_rules{"struct ProAuthResponse", auth_fields, nullptr,
                                                  ArrayForm::all_fields};

constexpr FieldRule<ProSessionRefreshResponse> refresh_fields[] = {
    field<&ProSessionRefreshResponse::token>("token", Presence::required),
    field<&ProSessionRefreshResponse::session>("session"),
};
constexpr RecordRules<ProSessionRefreshResponse> refresh_rules{"struct ProSessionRefreshResponse", refresh_fields,
                                                               nullptr, ArrayForm::all_fields};

// The id token is optional, so a reply without it still parses with success; the caller has to
// test for none.
constexpr FieldRule<GoogleTokenResponse> google_token_fields[] = {
    field<&GoogleTokenResponse::id_token>("id_token"),
};
constexpr RecordRules<GoogleTokenResponse> google_token_rules{"struct GoogleTokenResponse", google_token_fields,
                                                              nullptr, ArrayForm::all_fields};


// None becomes JSON null instead of a missing key, which keeps the set of keys in the session file
// fixed.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Uses ordered_json because it keeps insertion order; plain nlohmann::json would sort the keys by
// name.
nlohmann::ordered_json profile_json(const std::optional<AccountProfile>& profile) {
    if (!profile) return nullptr;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = optional_text(profile->id);
    out["email"] = optional_text(profile->email);
    out["displayName"] = optional_text(profile->display_name);
    out["avatarUrl"] = optional_text(profile->avatar_url);
    out["plan"] = optional_text(profile->plan);
    return out;
}

nlohmann::ordered_json session_json(const std::optional<ProSessionInfo>& session) {
    if (!session) return nullptr;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = optional_text(session->id);
    out["expires_at"] = optional_text(session->expires_at);
    out["absolute_expires_at"] = optional_text(session->absolute_expires_at);
    return out;
}

}  // namespace

// auth_base_url is not carried over and access_token stays none. Code that has to hand out the
// token must set it on the result afterwards.
AccountSession signed_in_account_session(const StoredAccountSession& stored) {
    AccountSession session;
    session.status = "signedIn";
    session.email = stored.email;
    session.user = stored.user;
    session.session = stored.session;
    session.signed_in_at = stored.signed_in_at;
    // The stored record has no token field to test, so this value rests on the caller.
    session.has_refresh_token = true;
    return session;
}

// Applies the same rules to a profile nested in another record, such as user in the session file
// or account in the sign-in reply.
ReadStatus read_field(nlohmann::json& value, AccountProfile& out) { return read_record_into(value, profile_rules, out); }

ReadStatus read_field(nlohmann::json& value, ProSessionInfo& out) { return read_record_into(value, session_rules, out); }

// Malformed JSON returns at once with the parser's text; well-formed JSON that breaks stored_rules
// returns the record reader's text.
std::expected<StoredAccountSession, std::string> parse_stored_account_session(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return std::unexpected(std::move(value.error()));
    return read_record(*value, stored_rules);
}

// Uses the secret reader because the text holds a token that must not turn up in an error message.
// A new reply type with a token needs the same route.
std::expected<ProAuthResponse, std::string> parse_pro_auth_response(std::string_view text) {
    return read_secret_record(text, auth_rules);
}

std::expected<ProSessionRefreshResponse, std::string> parse_pro_session_refresh_response(std::string_view text) {
    return read_secret_record(text, refresh_rules);
}

std::expected<GoogleTokenResponse, std::string> parse_google_token_response(std::string_view text) {
    return read_secret_record(text, google_token_rules);
}

void write_json_value(std::string& out, const AccountProfile& profile) {
    JsonObjectWriter writer(out);
    writer.field("id", profile.id);
    writer.field("email", profile.email);
    writer.field("displayName", profile.display_name);
    writer.field("avatarUrl", profile.avatar_url);
    writer.field("plan", profile.plan);
    writer.close();
}

void write_json_value(std::string& out, const ProSessionInfo& session) {
    JsonObjectWriter writer(out);
    writer.field("id", session.id);
    writer.field("expires_at", session.expires_at);
    writer.field("absolute_expires_at", session.absolute_expires_at);
    writer.close();
}

void write_json_value(std::string& out, const AccountSession& session) {
    JsonObjectWriter writer(out);
    writer.field("status", session.status);
    writer.field("email", session.email);
    writer.field("user", session.user);
    writer.field("session", session.session);
    writer.field("signedInAt", session.signed_in_at);
    writer.field("hasRefreshToken", session.has_refresh_token);
    // Writes whatever the record holds, so the token must be none in a session meant for a reply
    // other than the sign-in's.
    writer.field("accessToken", session.access_token);
    writer.close();
}

std::string write_stored_account_session_pretty(const StoredAccountSession& stored) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = stored.status;
    out["email"] = stored.email;
    out["user"] = profile_json(stored.user);
    out["session"] = session_json(stored.session);
    out["signedInAt"] = stored.signed_in_at;
    out["authBaseUrl"] = stored.auth_base_url;
    // ensure_ascii is false, so non-ASCII text stays UTF-8. The replace handler writes U+FFFD for
    // invalid bytes, where the default strict handler would make dump throw.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace norvel
