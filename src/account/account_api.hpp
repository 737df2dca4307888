#pragma once

// The maker's account service: how its URLs are built and checked, the HTTP error text the account
// operations share, and the page's proxy to it (`pro_api_request`).
//
// Every request that carries an id token or a session token goes only to an https base whose
// host is the account-API host or a sub-domain of the maker's domain, is checked and sent through
// one URL parser (libcurl's), and follows no redirect.

#include "account/session_store.hpp"
#include "app/settings.hpp"
#include "common/failure_messages.hpp"
#include "common/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::chrono::seconds pro_api_timeout{30};
inline constexpr std::string_view pro_api_path_prefix = "/v1/";
inline constexpr std::string_view pro_api_readiness_prefix = "/v1/pro/readiness";
// Answers of the account service and of Google's token endpoint are small; larger ones are
// refused while they arrive.
inline constexpr std::size_t account_reply_max_bytes = 4u << 20;
// The service's invite codes read "NV-XXXX-XXXX"; a longer `code` to join with is none of them.
inline constexpr std::string_view team_join_path = "/v1/pro/teams/join";
inline constexpr std::size_t team_invite_code_max_chars = 12;

// The request URL: the base trimmed and stripped of trailing '/', one '/', the path without its
// leading '/'. Fails with "auth server not configured" (empty base) or "auth server url must be
// https" (a base not beginning with "https://" in lower case).
[[nodiscard]] std::expected<std::string, std::string> auth_server_url(std::string_view base, std::string_view path);

// Whether `host` (lower case) is the account-API host or ends with "." and the maker's domain.
[[nodiscard]] bool is_account_host(std::string_view host, const RemoteServices& services);

// Succeeds for a parsable https base URL (trimmed, trailing '/' stripped) on an account host;
// fails with "invalid pro api base url", "pro api base url must be https" or "pro api base url
// host is not allowed".
[[nodiscard]] std::expected<void, std::string> validate_pro_api_base_url(std::string_view base,
                                                                         const RemoteServices& services);

// The URL for a request that carries a token: auth_server_url() of base and path, then
// validate_pro_api_base_url() of the base, and the joined URL must parse to the same kind of
// host. Fails with the first of their texts.
[[nodiscard]] std::expected<std::string, std::string> account_request_url(std::string_view base, std::string_view path,
                                                                          const RemoteServices& services);

// The page's path under "/v1/": trimmed, one '/' put in front when missing. Fails with "pro api
// path must stay under /v1" outside "/v1/", and also for a path holding dot segments (also
// percent-encoded), backslashes (also %5C), spaces or control characters.
[[nodiscard]] std::expected<std::string, std::string> pro_api_path(std::string_view path);

// The text unchanged when it is not blank after trimming; none otherwise.
[[nodiscard]] std::optional<std::string> non_empty_access_token(const std::optional<std::string>& token);

// The given token, else the stored one; a failure to read it counts as no token.
[[nodiscard]] std::optional<std::string> stored_session_token_fallback(const std::optional<std::string>& token,
                                                                       const AccountStore& store);

// `text` with every value of `secrets` (values a request carried: a token, a code, a verifier, a
// client secret) masked as "[redacted]", in each form a peer may echo it: as sent in a header, as
// written in a form body, as escaped in a JSON string. Empty values are skipped.
[[nodiscard]] std::string without_secrets(std::string text, std::span<const std::string_view> secrets);
[[nodiscard]] std::string without_secret(std::string text, std::string_view secret);

// http_error_message() of the label, status and body, with `secrets` (values the request carried)
// masked in the body before it is cut, so no part of an echoed value can show.
[[nodiscard]] std::string http_error_without_secrets(std::string_view label, long status, std::string_view body,
                                                     std::span<const std::string_view> secrets);

// Follows every redirect (the client drops the Authorization header when one leaves the origin).
[[nodiscard]] RedirectPolicy follow_any_redirect();

// An HTTP client for one operation with an outside service: `timeout` for the whole request (none:
// no limit), `follow` the redirects it allows (none by default), the settings' peer overrides.
[[nodiscard]] std::expected<HttpClient, std::string> remote_http_client(
    std::optional<std::chrono::milliseconds> timeout, const PeerOverrides& peers, RedirectPolicy follow = {});

struct ProApiRequest {
    std::string base_url;
    std::string path;
    std::string method;
    std::optional<std::string> access_token;
    std::optional<nlohmann::json> body;
};

// The reply's JSON for the page (see pro_api_request), or the error text. `bearer`, the token the
// request carried, never shows in it, and neither does any part of a 2xx body.
[[nodiscard]] std::expected<nlohmann::json, std::string> read_pro_api_reply(std::string_view path,
                                                                            const HttpResponse& response,
                                                                            std::string_view bearer);

// Blocking. One request to the account service for the page: the reply's JSON (an empty object
// for an empty 2xx body; a readiness report answered with 503 counts as success), or the error
// text. No request is sent before every check has passed; a join whose `code` is longer than an
// invite code fails with "team invite code is longer than 12 characters".
[[nodiscard]] std::expected<nlohmann::json, std::string> pro_api_request(const ProApiRequest& request,
                                                                         const AccountStore& store,
                                                                         const RemoteServices& services,
                                                                         const PeerOverrides& peers);

}  // namespace norvel
