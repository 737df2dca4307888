#pragma once

// Refreshing the account session (a new token for the stored one) and signing out (the service
// is asked to revoke the session where it can; the local session goes either way).

#include "account/account_records.hpp"
#include "account/session_store.hpp"
#include "app/settings.hpp"
#include "common/http.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::chrono::seconds refresh_timeout{30};
inline constexpr std::chrono::seconds revoke_timeout{6};
inline constexpr std::string_view refresh_path = "/v1/pro/session/refresh";
inline constexpr std::string_view revoke_path = "/v1/pro/session/revoke";

// The account service's answer to a refresh, or the error text; `bearer`, the stored token the
// request carried, never shows in it.
[[nodiscard]] std::expected<ProSessionRefreshResponse, std::string> read_refresh_reply(const HttpResponse& response,
                                                                                       std::string_view bearer);

// Stores the refreshed token (credential store first, then the file, keeping the sign-in's
// fields) and returns the session without the token.
[[nodiscard]] std::expected<AccountSession, std::string> refresh_pro_session(const AccountStore& store,
                                                                             std::string_view base_url,
                                                                             const ProSessionRefreshResponse& response);

// Blocking. The page command: presents the stored token to the service, stores what comes back.
// Nothing local changes unless the service answered with a usable token.
[[nodiscard]] std::expected<AccountSession, std::string> refresh_auth_session(const AccountStore& store,
                                                                              std::string_view base_url,
                                                                              const RemoteServices& services,
                                                                              const PeerOverrides& peers);

// Blocking. The page command: revokes the session at the service when a base and a token are
// known (at most revoke_timeout, the answer is not looked at), then deletes the token and, once
// it is gone, the file. Fails only when the local session could not be deleted; a token that
// stays (a locked or absent store) keeps the file as well.
[[nodiscard]] std::expected<void, std::string> sign_out_account(const AccountStore& store,
                                                                const std::optional<std::string>& base_url,
                                                                const std::optional<std::string>& access_token,
                                                                const RemoteServices& services,
                                                                const PeerOverrides& peers);

}  // namespace norvel
