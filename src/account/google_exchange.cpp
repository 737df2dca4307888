/*
 * Turns an authorization code into a stored account session through two HTTP exchanges.
 * complete_google_sign_in drives them in order: google_id_token obtains the id token, the account
 * service answers it with a session, and pro_sign_in_exchange writes that session. Failures travel
 * up as text, and the reply readers and the send error paths remove the values a request carried
 * from that text. google_id_token reads the wording of such a text to decide whether to ask again
 * without the client secret.
 */
#include "account/google_exchange.hpp"

#include "account/account_api.hpp"
#include "account/google_sign_in.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace norvel {
namespace {

// Only the error is lower-cased, so the phrases must be given in lower case or they can never
// match.
bool contains_any(std::string_view error, std::initializer_list<std::string_view> phrases) {
    const std::string lower = ascii_lower(error);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

}  // namespace

// The comment is cut before the quotes are looked at, since the closing quote must be the last
// character by then: 'abc' # note becomes 'abc' and then abc.
std::optional<std::string> google_client_secret(const std::optional<std::string>& variable) {
    if (!variable || !is_valid_utf8(*variable)) return std::nullopt;
    std::string_view value = trim_white_space(*variable);
    if (const auto comment = value.find(" #"); comment != std::string_view::npos)
        value = trim_white_space(value.substr(0, comment));
    // The length test keeps a lone quote, which is its own first and last character, from passing
    // as a pair.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

bool is_invalid_client_secret_error(std::string_view error) {
    return contains_any(error, {"invalid_client", "client secret is invalid"});
}

bool is_missing_client_secret_error(std::string_view error) {
    return contains_any(error, {"client_secret is missing", "client secret is missing", "client_secret is required",
                                "client secret is required"});
}

std::expected<std::string, std::string> read_google_token_reply(const HttpResponse& response,
                                                                std::span<const std::string_view> sent) {
    if (!response.is_success())
        return std::unexpected(http_error_without_secrets("google token exchange", response.status, response.body, sent));
    auto token = parse_google_token_response(response.body);
    if (!token) return std::unexpected("google token exchange: invalid auth response: " + token.error());
    // OAuth allows a token answer without an id token, but the account service is asked with one,
    // so its absence is a failure here. The trim serves this test only; the token is returned as
    // received.
    if (!token->id_token || trim_white_space(*token->id_token).empty())
        return std::unexpected(std::string("google token exchange did not return an id token"));
    return std::move(*token->id_token);
}

std::expected<ProAuthResponse, std::string> read_pro_auth_reply(const HttpResponse& response, std::string_view id_token) {
    if (!response.is_success())
        return std::unexpected(http_error_without_secrets("google sign-in", response.status, response.body, std::span(&id_token, 1)));
    auto answer = parse_pro_auth_response(response.body);
    if (!answer) return std::unexpected("google sign-in: invalid auth response: " + answer.error());
    return std::move(*answer);
}

std::expected<std::string, std::string> exchange_google_code(HttpClient& client, const std::string& token_url,
                                                             const GoogleAuthorization& authorization,
                                                             const std::optional<std::string>& client_secret) {
    // The verifier proves that the sender of the challenge is the one redeeming the code. Values
    // are encoded so that an & or = inside one cannot split the form.
    std::string form = "client_id=" + form_urlencode(authorization.client_id) +
                       "&code=" + form_urlencode(authorization.code) +
                       "&code_verifier=" + form_urlencode(authorization.code_verifier) +
                       "&grant_type=authorization_code" +
                       "&redirect_uri=" + form_urlencode(authorization.redirect_uri);
    // Without a secret the field is left out altogether, not sent empty; the second request of
    // google_id_token relies on this.
    if (client_secret) form += "&client_secret=" + form_urlencode(*client_secret);

    HttpRequest request;
    request.method = "POST";
    request.url = token_url;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = std::move(form);
    request.max_body_bytes = account_reply_max_bytes;
    // Google's error_description may quote what it was sent.
    const std::array<std::string_view, 3> sent{authorization.code, authorization.code_verifier,
                                               client_secret ? std::string_view(*client_secret) : std::string_view()};
    // A transport error is stripped of the sent values here, an HTTP error in
    // read_google_token_reply with the same list.
    auto response = client.send(request);
    if (!response) return std::unexpected(without_secrets(std::move(response.error()), sent));
    return read_google_token_reply(*response, sent);
}

std::expected<std::string, std::string> google_id_token(HttpClient& client, const std::string& token_url,
                                                        const GoogleAuthorization& authorization,
                                                        const std::optional<std::string>& client_secret) {
    auto first = exchange_google_code(client, token_url, authorization, client_secret);
    // The first result is final when it succeeded, when there was no secret to drop, or when the
    // failure is not about the secret.
    if (first || !client_secret || !is_invalid_client_secret_error(first.error())) return first;
    auto second = exchange_google_code(client, token_url, authorization, std::nullopt);
    if (second) return second;
    // If the retry only reports that a secret is needed, dropping it was no way out, and the first
    // error names the actual problem: the configured secret is wrong.
    if (is_missing_client_secret_error(second.error())) return first;
    // The second answer may still quote the secret that the first request carried.
    return std::unexpected(first.error() + "; fallback without client_secret failed: " +
                           without_secret(std::move(second.error()), *client_secret));
}

std::expected<AccountSession, std::string> pro_sign_in_exchange(const AccountStore& store, std::string_view base_url,
                                                                const ProAuthResponse& response) {
    // Token and e-mail are both checked before the first write, so an incomplete answer changes
    // nothing in the store.
    const std::string token(trim_white_space(response.token));
    if (token.empty()) return std::unexpected(std::string("auth response missing session token"));
    if (!response.account || !response.account->email || trim_white_space(*response.account->email).empty())
        return std::unexpected(std::string("auth response missing user email"));
    const std::string& email = *response.account->email;
    // A failed write returns here, so no session record is written for a token that could not be
    // stored.
    if (auto written = store.write_session_token(email, token); !written)
        return std::unexpected(std::move(written.error()));

    StoredAccountSession stored;
    stored.status = "signedIn";
    stored.email = email;
    stored.user = response.account;
    stored.session = response.session;
    stored.signed_in_at = unix_seconds_text();
    stored.auth_base_url = stored_base_url(base_url);
    if (auto written = store.write_stored_account_session(stored); !written)
        return std::unexpected(std::move(written.error()));

    // The token is set on the returned session after the record has been written, so this
    // assignment does not reach the file.
    AccountSession session = signed_in_account_session(stored);
    session.access_token = token;
    return session;
}

std::expected<AccountSession, std::string> complete_google_sign_in(const GoogleExchangeContext& context,
                                                                   const GoogleAuthorization& authorization,
                                                                   std::string_view base_url) {
    auto token_client = remote_http_client(google_sign_in_timeout, context.peers);
    if (!token_client) return std::unexpected(std::move(token_client.error()));
    const std::string token_url = context.services.google_token_origin + std::string(google_token_path);
    const auto secret = google_client_secret(context.client_secret_variable);
    auto id_token = google_id_token(*token_client, token_url, authorization, secret);
    if (!id_token) return std::unexpected(std::move(id_token.error()));

    auto client = remote_http_client(google_sign_in_timeout, context.peers);
    if (!client) return std::unexpected(std::move(client.error()));
    // A base URL that is refused ends the sign-in before the id token is sent to the account
    // service.
    auto url = account_request_url(base_url, pro_auth_path, context.services);
    if (!url) return std::unexpected(std::move(url.error()));
    const DeviceIdentity identity = device_identity(context.identity);

    std::string body;
    JsonObjectWriter writer(body);
    writer.field("device_id", identity.device_id);
    writer.field("id_token", *id_token);
    writer.field("scope", std::string_view("app"));
    writer.close();

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(body);
    request.max_body_bytes = account_reply_max_bytes;
    auto response = client->send(request);
    // The id token vouches for the user, so it must not show up in an error text that may be
    // displayed or logged.
    if (!response) return std::unexpected(without_secret(std::move(response.error()), *id_token));
    auto answer = read_pro_auth_reply(*response, *id_token);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return pro_sign_in_exchange(context.store, base_url, *answer);
}

}  // namespace norvel
