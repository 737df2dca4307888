#pragma once

// Signing in with a Google account: OAuth 2.0 with PKCE (RFC 7636, S256) in the user's browser,
// brought back to a one-shot listener on 127.0.0.1, then the code traded for an id token and the
// id token for a session of the maker's account service (account/google_exchange.hpp).

#include "account/account_records.hpp"
#include "account/google_exchange.hpp"
#include "common/loopback_listener.hpp"
#include "common/runtime.hpp"
#include "platform/program_events.hpp"
#include "platform/url_opener.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::string_view google_client_id_suffix = ".apps.googleusercontent.com";
inline constexpr std::string_view google_authorize_path = "/o/oauth2/v2/auth";
inline constexpr std::string_view oauth_redirect_path = "/oauth2redirect";

// How long the listener waits, and for what.
struct LoopbackWaitLimits {
    std::chrono::milliseconds total{120'000};   // for the browser to come back
    std::chrono::milliseconds receive{5'000};   // for one connection's request line, from its accept
};

// The trimmed client id, or "google sign-in is not configured" (blank) or "invalid google oauth
// client id".
[[nodiscard]] std::expected<std::string, std::string> validate_google_client_id(std::string_view client_id);

// `byte_count` secure random bytes in base64url without padding; the generator's error text when
// it fails.
[[nodiscard]] std::expected<std::string, std::string> random_url_safe_token(std::size_t byte_count);

// The S256 code challenge of a verifier: base64url of its SHA-256 digest.
[[nodiscard]] std::string pkce_code_challenge(std::string_view verifier);

// The login hint as sent: trimmed and lower-cased, or none when it is no plausible e-mail address.
[[nodiscard]] std::optional<std::string> accepted_login_hint(const std::optional<std::string>& hint);

// The authorization URL on `accounts_origin` ("https://" and Google's accounts host).
[[nodiscard]] std::string google_authorize_url(std::string_view accounts_origin, std::string_view client_id,
                                               std::string_view redirect_uri, std::string_view code_challenge,
                                               std::string_view state, const std::optional<std::string>& login_hint);

// Blocking. Waits for the redirect to /oauth2redirect that carries `expected_state`, answers it
// with a small page and returns its code, or Google's error, or "google sign-in callback missing
// code". Any local process can reach the listener, so no other request ends the wait: connections
// are served side by side, each for at most limits.receive; a redirect with another state (or
// none) gets a 400 page and other requests are closed unanswered. "google sign-in timed out" after
// limits.total. `abandoned`, when given, is asked every moment: a text it gives ends the wait with
// that failure (the browser that was to come back never opened). The listener is closed on return.
[[nodiscard]] std::expected<std::string, std::string> google_loopback_server(
    LoopbackListener& listener, const std::string& expected_state, const LoopbackWaitLimits& limits = {},
    const std::function<std::optional<std::string>()>& abandoned = {});

struct GoogleSignIn {
    GoogleExchangeContext exchange;
    // Opens the authorization page in the user's browser.
    UrlOpener& browser;
    LoopbackWaitLimits limits;
    // From the blocking pool, at most once: the opener found no browser, so the user is handed
    // the authorization URL to open themselves while the wait goes on. Without it nobody could
    // open the link, and the sign-in ends instead.
    std::function<void(const std::string& authorize_url)> offer_link;
};

// From a task. The whole sign-in: checks the client id, listens, opens the browser, waits for
// the redirect on the blocking pool, then trades the code and stores the session. An opener that
// cannot be started ends the sign-in with "open browser: " and its error. A started opener is
// watched for the whole wait: once it ends in failure (no browser), however late, the link goes to
// sign_in.offer_link and the wait goes on to its own end; with no offer_link the sign-in ends with
// "open browser: " and that failure. The reply carries the session token (the sign-in's own reply
// only).
asio::awaitable<std::expected<AccountSession, std::string>> run_google_sign_in(Runtime& runtime, GoogleSignIn sign_in,
                                                                              std::string base_url,
                                                                              std::string client_id,
                                                                              std::optional<std::string> login_hint);

}  // namespace norvel
