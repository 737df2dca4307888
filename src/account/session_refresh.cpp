/*
 * Trades the stored session token for a new one and ends sessions. A refresh runs as a chain:
 * refresh_auth_session reads the token and posts it, read_refresh_reply turns the answer into a
 * parsed reply, and refresh_pro_session writes that reply to the credential store and then to the
 * session file. Sign-out tries a remote revoke first, then deletes the token and after it the
 * file. No state is held between calls; what lasts lives behind the AccountStore passed in, and
 * failures travel back as error text.
 */
#include "account/session_refresh.hpp"

#include "account/account_api.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace norvel {

// The status is judged before the body is parsed, so an error page is reported as an HTTP failure
// and not as a malformed auth response.
std::expected<ProSessionRefreshResponse, std::string> read_refresh_reply(const HttpResponse& response,
                                                                         std::string_view bearer) {
    if (!response.is_success())
        return std::unexpected(http_error_without_secrets("refresh", response.status, response.body, std::span(&bearer, 1)));
    auto refreshed = parse_pro_session_refresh_response(response.body);
    if (!refreshed) return std::unexpected("refresh: invalid auth response: " + refreshed.error());
    return std::move(*refreshed);
}

std::expected<AccountSession, std::string> refresh_pro_session(const AccountStore& store, std::string_view base_url,
                                                               const ProSessionRefreshResponse& response) {
    // A token made only of white space counts as missing. The test comes before the first write,
    // so such a reply leaves both stores as they were.
    const std::string token(trim_white_space(response.token));
    if (token.empty()) return std::unexpected(std::string("refresh response missing session token"));
    // The file is needed before the token can be written: its e-mail address becomes the user name
    // of the credential entry.
    auto stored = store.read_stored_account_session();
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return std::unexpected(std::string("stored account session missing"));
    if (auto written = store.write_session_token((*stored)->email, token); !written)
        return std::unexpected(std::move(written.error()));

    // Moving the record out is possible only now, after the e-mail address in it has been used for
    // the token write.
    StoredAccountSession updated = std::move(**stored);
    // A reply without a session part keeps the stored one; the other fields are carried over from
    // the old record.
    if (response.session) updated.session = response.session;
    updated.auth_base_url = stored_base_url(base_url);
    if (auto written = store.write_stored_account_session(updated); !written)
        return std::unexpected(std::move(written.error()));
    return signed_in_account_session(updated);
}

std::expected<AccountSession, std::string> refresh_auth_session(const AccountStore& store, std::string_view base_url,
                                                                const RemoteServices& services,
                                                                const PeerOverrides& peers) {
    // Read first, so that a missing token or a store that cannot answer ends the call before
    // anything is sent.
    auto token = store.read_session_token();
    if (!token) return std::unexpected(std::move(token.error()));
    auto client = remote_http_client(refresh_timeout, peers);
    if (!client) return std::unexpected(std::move(client.error()));
    auto url = account_request_url(base_url, refresh_path, services);
    if (!url) return std::unexpected(std::move(url.error()));

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
    request.body = "{}";
    request.max_body_bytes = account_reply_max_bytes;
    auto response = client->send(request);
    // The request carried the token in a header, so the transport's own message is passed through
    // the filter before it is returned.
    if (!response) return std::unexpected(without_secret(std::move(response.error()), *token));
    auto refreshed = read_refresh_reply(*response, *token);
    if (!refreshed) return std::unexpected(std::move(refreshed.error()));
    return refresh_pro_session(store, base_url, *refreshed);
}

std::expected<void, std::string> sign_out_account(const AccountStore& store, const std::optional<std::string>& base_url,
                                                  const std::optional<std::string>& access_token,
                                                  const RemoteServices& services, const PeerOverrides& peers) {
    // A token handed in by the caller wins; the store is asked only when there is none. A failed
    // read is not returned here: the token stays unset, the revoke is skipped and the local
    // deletion is still tried.
    std::optional<std::string> token = non_empty_access_token(access_token);
    if (!token) {
        if (auto stored = store.read_session_token()) token = std::move(*stored);
    }
    // The order matters: both optionals are tested before they are dereferenced, and the base must
    // pass validation before the token is sent to it.
    const bool can_revoke = base_url && token && !trim_white_space(*base_url).empty() &&
                            !trim_white_space(*token).empty() && validate_pro_api_base_url(*base_url, services);
    if (can_revoke) {
        auto url = account_request_url(*base_url, revoke_path, services);
        auto client = remote_http_client(revoke_timeout, peers);
        // A URL or client that could not be built just skips the revoke; neither error stops the
        // sign-out.
        if (url && client) {
            HttpRequest request;
            request.method = "POST";
            request.url = *url;
            request.headers = {{"Authorization", "Bearer " + *token}};
            request.max_body_bytes = account_reply_max_bytes;
            // Whatever the service answers, the local session goes.
            static_cast<void>(client->send(request));
        }
    }

    // The session ends only once its token is gone: with the store locked or away, the file stays
    // so the page still knows the session, and a later sign-out can finish the job.
    if (auto token_deleted = store.delete_session_token(); !token_deleted) {
        log_warning("sign-out: the session token could not be deleted: " + token_deleted.error());
        return std::unexpected("sign out: the session token could not be deleted: " + token_deleted.error());
    }
    // Without any app data folder there is no session file to remove.
    if (!store.account_session_path()) return {};
    // Reached only with the token gone. If the removal fails, the next get_account_session finds a
    // file without a token, tries the removal again and answers anonymous.
    if (auto file_removed = store.remove_stored_account_session(); !file_removed) {
        log_warning("sign-out: the session file could not be removed: " + file_removed.error());
        return std::unexpected("sign out: the session file could not be removed: " + file_removed.error());
    }
    return {};
}

}  // namespace norvel
