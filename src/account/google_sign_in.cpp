/*
 * Runs the browser half of the sign-in and hands its result to the exchange. run_google_sign_in
 * binds a loopback port, builds the authorization URL around it, opens the browser and waits in
 * google_loopback_server for the redirect. The random state ties that redirect to this attempt,
 * while the verifier stays in the coroutine until the code is traded; the browser only sees its
 * hash. The wait and the exchange both block, so each runs on the blocking pool while the
 * coroutine is suspended.
 */
#include "account/google_sign_in.hpp"

#include "common/crypto.hpp"
#include "common/http.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace norvel {
namespace {

constexpr std::size_t max_request_bytes = 16384;
// Connections open at once: a browser needs a few; more only come from someone else.
constexpr std::size_t max_open_connections = 16;
// Base64url without padding turns 64 bytes into 86 characters, within the 43 to 128 that RFC 7636
// allows for a verifier.
constexpr std::size_t code_verifier_bytes = 64;
// 24 bytes become 32 characters of state.
constexpr std::size_t state_bytes = 24;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The page is built from fixed texts alone and takes nothing from the request, so no HTML escaping
// is needed; keep it that way or escape what is added. Content-Length counts the bytes of the
// page, not its characters.
std::string reply_page(std::string_view status, bool success) {
    const std::string heading = success ? "Nor Vel sign-in complete" : "Nor Vel sign-in failed";
    const std::string paragraph =
        success ? "You can close this tab and return to Nor Vel." : "Return to Nor Vel and try again.";
    const std::string page = "<!doctype html><title>Nor Vel</title><body style=\"font-family:system-ui;margin:32px\"><h1>" +
                             heading + "</h1><p>" + paragraph + "</p></body>";
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

// The request target of the first line, or "/" when the line has no second piece.
std::string request_target(std::string_view request) {
    // The views below point into this local copy, which is why the target is returned as a new
    // string. For "GET /oauth2redirect?code=x HTTP/1.1" it is "/oauth2redirect?code=x".
    const std::string text = decode_utf8_lossy(request);
    std::string_view line = text;
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The method is not looked at; the target is the second piece.
    const auto pieces = split_white_space(line);
    return pieces.size() >= 2 ? std::string(pieces[1]) : std::string("/");
}

// The outcome of a redirect that carries the expected state.
std::expected<std::string, std::string> callback_outcome(const std::map<std::string, std::string>& query) {
    // An error wins over a code in the same redirect: error=access_denied gives "google sign-in
    // failed: access_denied". An empty code counts as missing.
    if (const auto error = query.find("error"); error != query.end())
        return std::unexpected("google sign-in failed: " + error->second);
    if (const auto code = query.find("code"); code != query.end() && !code->second.empty()) return code->second;
    return std::unexpected(std::string("google sign-in callback missing code"));
}

}  // namespace

std::expected<std::string, std::string> validate_google_client_id(std::string_view client_id) {
    const std::string_view id = trim_white_space(client_id);
    if (id.empty()) return std::unexpected(std::string("google sign-in is not configured"));
    const auto invalid = [] { return std::unexpected(std::string("invalid google oauth client id")); };
    if (id.find("$(") != std::string_view::npos) return invalid();
    if (id.size() < google_client_id_suffix.size() || !id.ends_with(google_client_id_suffix)) return invalid();
    // The suffix holds no hyphen, so the first one found ends the leading number, which must be at
    // least one digit long.
    const auto hyphen = id.find('-');
    if (hyphen == std::string_view::npos || hyphen == 0) return invalid();
    if (!std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(hyphen), is_ascii_digit)) return invalid();
    const std::string_view rest = id.substr(hyphen + 1);
    // The suffix takes 27 of these characters, so at least 11 must stand between the hyphen and
    // the suffix: 1234-abcdefghijk plus the suffix just passes.
    if (rest.size() < 38) return invalid();
    const std::string_view middle = rest.substr(0, rest.rfind(google_client_id_suffix));
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }))
        return invalid();
    return std::string(id);
}

std::expected<std::string, std::string> random_url_safe_token(std::size_t byte_count) {
    auto bytes = random_bytes(byte_count);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return base64url_encode(*bytes);
}

// The digest is taken over the verifier's text, not over the random bytes behind it, because the
// server hashes the text it receives. The 32-byte digest gives 43 characters.
std::string pkce_code_challenge(std::string_view verifier) { return base64url_encode(sha256_digest(verifier)); }

// A hint that fails a check is dropped, not reported: the sign-in goes on and google_authorize_url
// asks for the account instead.
std::optional<std::string> accepted_login_hint(const std::optional<std::string>& hint) {
    if (!hint || !is_valid_utf8(*hint)) return std::nullopt;
    std::string text(trim_white_space(*hint));
    // Only A to Z are changed, so the bytes of multi-byte UTF-8 characters stay intact.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (text.empty() || text.size() > 254) return std::nullopt;
    if (text.find("$(") != std::string::npos) return std::nullopt;
    // The ends are already trimmed, so this catches white space and control characters inside the
    // text.
    for (const char32_t c : utf8_code_points(text)) {
        if (is_unicode_white_space(c) || is_control(c)) return std::nullopt;
    }
    if (text.find('@') == std::string::npos || text.find('.') == std::string::npos) return std::nullopt;
    return text;
}

std::string google_authorize_url(std::string_view accounts_origin, std::string_view client_id,
                                 std::string_view redirect_uri, std::string_view code_challenge,
                                 std::string_view state, const std::optional<std::string>& login_hint) {
    std::string url = std::string(accounts_origin) + std::string(google_authorize_path);
    url += "?client_id=" + form_urlencode(client_id);
    url += "&redirect_uri=" + form_urlencode(redirect_uri);
    url += "&response_type=code";
    // The openid scope is what makes Google add an id token to the token reply, and
    // read_google_token_reply fails without one.
    url += "&scope=" + form_urlencode("openid email profile");
    url += "&code_challenge=" + form_urlencode(code_challenge);
    url += "&code_challenge_method=S256";
    url += "&state=" + form_urlencode(state);
    // A usable hint names the account; otherwise Google is told to show its account chooser rather
    // than silently take the current one.
    if (auto hint = accepted_login_hint(login_hint))
        url += "&login_hint=" + form_urlencode(*hint);
    else
        url += "&prompt=select_account";
    return url;
}

std::expected<std::string, std::string> google_loopback_server(
    LoopbackListener& listener, const std::string& expected_state, const LoopbackWaitLimits& limits,
    const std::function<std::optional<std::string>()>& abandoned) {
    LoopbackServeLimits serve_limits;
    serve_limits.deadline = std::chrono::steady_clock::now() + limits.total;
    serve_limits.per_connection = limits.receive;
    serve_limits.max_request_bytes = max_request_bytes;
    serve_limits.max_connections = max_open_connections;

    // This text stands unless a matching redirect or the abandoned callback replaces it, so a wait
    // that runs to its deadline reports the timeout.
    std::expected<std::string, std::string> outcome = std::unexpected(std::string("google sign-in timed out"));
    if (abandoned) {
        serve_limits.give_up = [&] {
            auto reason = abandoned();
            if (reason) outcome = std::unexpected(std::move(*reason));
            return reason.has_value();
        };
    }
    auto answer = [&](std::string_view request) -> LoopbackAnswer {
        const std::string target = request_target(request);
        if (target.find(oauth_redirect_path) == std::string::npos) return {};  // an icon fetch, say
        // The target is only a path and query, so a scheme and host are put before it for the
        // parser. An unparsable URL or a missing query gives an empty map and ends in the 400
        // reply below.
        const auto url = parse_http_url("http://127.0.0.1" + target);
        const auto query = url ? form_urldecode(url->query.value_or("")) : std::map<std::string, std::string>{};
        // Only the browser that was sent with the state can end the sign-in; anyone else on this
        // machine may knock.
        const auto state = query.find("state");
        // The state is compared before error or code is read, so a mismatched redirect leaves the
        // outcome untouched and the listener keeps serving.
        if (state == query.end() || state->second != expected_state)
            return {reply_page("400 Bad Request", false), false};
        // A matching redirect ends the wait even when it carries an error or no code. The status
        // is still 200, and only the page tells the user that the sign-in failed.
        outcome = callback_outcome(query);
        return {reply_page("200 OK", outcome.has_value()), true};
    };
    auto served = listener.serve(serve_limits, answer);
    if (!served) return std::unexpected(std::move(served.error()));
    return outcome;
}

// GCC 12 pairs asio's frame allocation (aligned_alloc inside the frame's operator new) with the
// frame's operator delete and warns at -O2; asio frees that block with the matching call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<std::expected<AccountSession, std::string>> run_google_sign_in(Runtime& runtime, GoogleSignIn sign_in,
                                                                              std::string base_url,
                                                                              std::string client_id,
                                                                              std::optional<std::string> login_hint) {
    // Checked first, so a bad client id opens neither a port nor a browser.
    auto valid_id = validate_google_client_id(client_id);
    if (!valid_id) co_return std::unexpected(std::move(valid_id.error()));
    // The system picks the port, so the listener must be bound before the redirect URI can be
    // written. It also exists before the browser opens, so an early redirect finds it.
    auto listener = LoopbackListener::bind_any_port();
    if (!listener) co_return std::unexpected(std::move(listener.error()));
    const std::string redirect_uri =
        "http://127.0.0.1:" + std::to_string(listener->port()) + std::string(oauth_redirect_path);
    auto verifier = random_url_safe_token(code_verifier_bytes);
    if (!verifier) co_return std::unexpected(std::move(verifier.error()));
    auto state = random_url_safe_token(state_bytes);
    if (!state) co_return std::unexpected(std::move(state.error()));
    const std::string url = google_authorize_url(sign_in.exchange.services.google_accounts_origin, *valid_id,
                                                 redirect_uri, pkce_code_challenge(*verifier), *state, login_hint);
    auto opener = sign_in.browser.open_watched(url);
    if (!opener) co_return std::unexpected("open browser: " + opener.error());

    // An opener that finds no browser leaves the redirect to a browser the user opens the link in
    // themselves: the link is offered the moment the opener gives up, and the wait goes on. The
    // link is never logged (it carries the state).
    auto wait = [listener = std::make_shared<LoopbackListener>(std::move(*listener)), expected_state = *state,
                 limits = sign_in.limits, opener = std::shared_ptr<OpenerWatch>(std::move(*opener)), url,
                 offer_link = std::move(sign_in.offer_link)] {
        bool offered = false;
        const auto no_browser = [&]() -> std::optional<std::string> {
            if (offered) return std::nullopt;
            auto outcome = opener->outcome();
            // No outcome yet means the opener is still running, and a success means a browser was
            // started; in both cases the wait simply goes on.
            if (!outcome || *outcome) return std::nullopt;
            if (!offer_link) return "open browser: " + outcome->error();
            offered = true;
            log_info("google sign-in: " + outcome->error() + "; the page offers the sign-in link instead");
            offer_link(url);
            return std::nullopt;
        };
        return google_loopback_server(*listener, expected_state, limits, no_browser);
    };
    auto code = co_await runtime.run_blocking(std::move(wait));
    // The outer result tells whether the blocking task itself ran, the inner one whether the
    // redirect brought a code.
    if (!code) co_return std::unexpected("oauth callback task failed: " + code.error());
    if (!*code) co_return std::unexpected(std::move(code->error()));

    // The token request must repeat the redirect URI used in the authorization URL, so the same
    // string is passed on.
    GoogleAuthorization authorization{std::move(**code), std::move(*verifier), std::move(*valid_id), redirect_uri};
    auto exchange = [context = std::move(sign_in.exchange), authorization = std::move(authorization),
                     base_url = std::move(base_url)] { return complete_google_sign_in(context, authorization, base_url); };
    auto session = co_await runtime.run_blocking(std::move(exchange));
    if (!session) co_return std::unexpected(std::move(session.error()));
    // The inner result is passed on as it is, be it the session or the exchange's error.
    co_return std::move(*session);
}

#pragma GCC diagnostic pop

}  // namespace norvel
