#include "account/account_commands.hpp"

#include "account/account_api.hpp"
#include "account/google_sign_in.hpp"
#include "account/session_refresh.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "platform/system_facts.hpp"

namespace norvel {
namespace {

using JsonResult = std::expected<nlohmann::json, std::string>;

GoogleSignIn google_sign_in(App& app) {
    const Settings& settings = app.settings();
    GoogleSignIn sign_in{GoogleExchangeContext{account_store(app), settings.services, settings.peer_overrides,
                                               settings.google_client_secret, device_identity_sources(settings)},
                         app.url_opener(),
                         {}};
    return sign_in;
}

void add_session_commands(CommandTable& table) {
    table.add_async(
        "sign_in_with_google",
        [](App& app, std::string base_url, std::string client_id,
           std::optional<std::string> login_hint) -> asio::awaitable<std::expected<AccountSession, std::string>> {
            GoogleSignIn sign_in = google_sign_in(app);
            auto session = co_await run_google_sign_in(app.runtime(), std::move(sign_in), std::move(base_url),
                                                       std::move(client_id), std::move(login_hint));
            co_return session;
        },
        "app", "baseUrl", "clientId", "loginHint");

    // Synchronous for the pages; it waits on the credential service, so never on the main thread.
    table.add_sync_off_main_thread(
        "get_account_session", [](App& app) { return get_account_session(account_store(app)); }, "app");

    table.add_async(
        "refresh_auth_session",
        [](App& app, std::string base_url) -> asio::awaitable<std::expected<AccountSession, std::string>> {
            auto refresh = [store = account_store(app), base_url = std::move(base_url), &settings = app.settings()] {
                return refresh_auth_session(store, base_url, settings.services, settings.peer_overrides);
            };
            auto session = co_await app.runtime().run_blocking(std::move(refresh));
            if (!session) co_return std::unexpected(std::move(session.error()));
            co_return std::move(*session);
        },
        "app", "baseUrl");

    table.add_async(
        "sign_out_account",
        [](App& app, std::optional<std::string> base_url,
           std::optional<std::string> access_token) -> asio::awaitable<std::expected<void, std::string>> {
            auto sign_out = [store = account_store(app), base_url = std::move(base_url),
                             access_token = std::move(access_token), &settings = app.settings()] {
                return sign_out_account(store, base_url, access_token, settings.services, settings.peer_overrides);
            };
            auto signed_out = co_await app.runtime().run_blocking(std::move(sign_out));
            if (!signed_out) co_return std::unexpected(std::move(signed_out.error()));
            co_return std::move(*signed_out);
        },
        "app", "baseUrl", "accessToken");

    table.add_async(
        "pro_api_request",
        [](App& app, std::string base_url, std::string path, std::string method,
           std::optional<std::string> access_token,
           std::optional<nlohmann::json> body) -> asio::awaitable<JsonResult> {
            ProApiRequest request{std::move(base_url), std::move(path), std::move(method), std::move(access_token),
                                  std::move(body)};
            auto call = [request = std::move(request), store = account_store(app), &settings = app.settings()] {
                return pro_api_request(request, store, settings.services, settings.peer_overrides);
            };
            auto reply = co_await app.runtime().run_blocking(std::move(call));
            if (!reply) co_return std::unexpected(std::move(reply.error()));
            co_return std::move(*reply);
        },
        "app", "baseUrl", "path", "method", "accessToken", "body");
}

}  // namespace

AccountStore account_store(App& app) { return AccountStore(app.credentials(), app.settings().folders); }

DeviceIdentitySources device_identity_sources(const Settings& settings) {
    DeviceIdentitySources sources;
    sources.profile = settings.folders.profile;
    sources.roaming_app_data = settings.folders.roaming_app_data;
    sources.computer_name = settings.computer_name ? settings.computer_name : system_host_name();
    sources.user_name = settings.user_name;
    sources.machine_id_file = machine_id_file;
    sources.system_version = system_version_line();
    return sources;
}

void add_account_commands(CommandTable& table) { add_session_commands(table); }

}  // namespace norvel
