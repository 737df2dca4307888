#pragma once

// The second half of the Google sign-in: the authorization code is traded for a Google id token,
// the id token (with the device id) for a session of the maker's account service, and the
// session is stored: the token in the credential store first, then the session file.

#include "account/account_records.hpp"
#include "account/device_identity.hpp"
#include "account/session_store.hpp"
#include "app/settings.hpp"
#include "common/http.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::chrono::seconds google_sign_in_timeout{30};
inline constexpr std::string_view google_token_path = "/token";
inline constexpr std::string_view pro_auth_path = "/v1/pro/auth/google";

// What the exchange needs besides the code.
struct GoogleExchangeContext {
    AccountStore store;
    RemoteServices services;
    PeerOverrides peers;
    // NORVEL_GOOGLE_OAUTH_CLIENT_SECRET as set; there is no built-in secret (PKCE covers the
    // exchange without one).
    std::optional<std::string> client_secret_variable;
    DeviceIdentitySources identity;
};

// What the browser half hands over.
struct GoogleAuthorization {
    std::string code;
    std::string code_verifier;
    std::string client_id;
    std::string redirect_uri;
};

// The client secret from the variable's value: trimmed, a " #" comment cut off, one pair of
// matching quotes removed; none when unset, not UTF-8 or blank.
[[nodiscard]] std::optional<std::string> google_client_secret(const std::optional<std::string>& variable);

// Whether Google's answer says the secret is wrong, or (on the retry) that one is needed.
[[nodiscard]] bool is_invalid_client_secret_error(std::string_view error);
[[nodiscard]] bool is_missing_client_secret_error(std::string_view error);

// The id token in the token endpoint's answer, or the error text; `sent`, the values the request
// carried (the code, the verifier, the client secret), never show in it.
[[nodiscard]] std::expected<std::string, std::string> read_google_token_reply(const HttpResponse& response,
                                                                            std::span<const std::string_view> sent);

// The account service's answer to the sign-in exchange, or the error text; `id_token`, which the
// request carried, never shows in it.
[[nodiscard]] std::expected<ProAuthResponse, std::string> read_pro_auth_reply(const HttpResponse& response,
                                                                              std::string_view id_token);

// Blocking. One token request to `token_url`; the id token as received, or the error text.
[[nodiscard]] std::expected<std::string, std::string> exchange_google_code(
    HttpClient& client, const std::string& token_url, const GoogleAuthorization& authorization,
    const std::optional<std::string>& client_secret);

// Blocking. The id token: with the secret when one is set, once more without it when Google
// calls the secret invalid. At most two requests.
[[nodiscard]] std::expected<std::string, std::string> google_id_token(HttpClient& client, const std::string& token_url,
                                                                      const GoogleAuthorization& authorization,
                                                                      const std::optional<std::string>& client_secret);

// Stores the account service's answer (token first, then the file) and returns the session with
// the trimmed token in `accessToken`.
[[nodiscard]] std::expected<AccountSession, std::string> pro_sign_in_exchange(const AccountStore& store,
                                                                              std::string_view base_url,
                                                                              const ProAuthResponse& response);

// Blocking. From the authorization code to the stored session.
[[nodiscard]] std::expected<AccountSession, std::string> complete_google_sign_in(
    const GoogleExchangeContext& context, const GoogleAuthorization& authorization, std::string_view base_url);

}  // namespace norvel
