/*
 * Registers the account, device, cloud and update commands the pages can call. Most handlers
 * follow one pattern: they move their arguments into a closure, run it on the blocking pool and
 * return its value or error text, so the calling task is not held up by network or storage work.
 * The closures own their arguments but mostly refer to the settings inside App, so App must
 * outlive the pool work. Google sign-in has its own coroutine instead, and installing an update
 * also quits the app once it has started.
 */
#include "account/account_commands.hpp"

#include "account/account_api.hpp"
#include "account/discover.hpp"
#include "account/google_sign_in.hpp"
#include "account/session_refresh.hpp"
#include "account/telemetry.hpp"
#include "account/update.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "platform/package_identity.hpp"
#include "platform/system_facts.hpp"
#include "shell/links.hpp"
#include "shell/startup.hpp"

namespace norvel {
namespace {

using JsonResult = std::expected<nlohmann::json, std::string>;

// From a task. Runs `work` (blocking, returning std::expected<T, std::string>) on the blocking
// pool; a failure of the pool task itself becomes the error text.
template <typename F, typename R = std::invoke_result_t<F&>>
asio::awaitable<R> on_blocking_pool(App& app, F work) {
    // Two results are nested here: the outer one says whether the pool ran the work, the inner one
    // is what the work returned. Both kinds of failure reach the caller as one error text.
    auto outcome = co_await app.runtime().run_blocking(std::move(work));
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    co_return std::move(*outcome);
}

// The callback keeps a reference to the app, so the app must outlive the sign-in. It hands the
// authorize URL on in two ways, through offer_unopened_link and as an event for the pages.
GoogleSignIn google_sign_in(App& app) {
    const Settings& settings = app.settings();
    GoogleSignIn sign_in{GoogleExchangeContext{account_store(app), settings.services, settings.peer_overrides,
                                               settings.google_client_secret, device_identity_sources(settings)},
                         app.url_opener(),
                         {},
                         [&app](const std::string& authorize_url) {
                             offer_unopened_link(app, authorize_url);
                             // The URL is wrapped by the JSON library and not by hand, so quotes
                             // or backslashes in it are escaped.
                             app.emit(google_sign_in_link_event, nlohmann::json{{"url", authorize_url}}.dump());
                         }};
    return sign_in;
}

// The strings after each handler name its parameters in order, "app" included. Adding, removing or
// moving a parameter means changing that list in the same way.
void add_session_commands(CommandTable& table) {
    table.add_async(
        "sign_in_with_google",
        [](App& app, std::string base_url, std::string client_id,
           std::optional<std::string> login_hint) -> asio::awaitable<std::expected<AccountSession, std::string>> {
            GoogleSignIn sign_in = google_sign_in(app);
            // The sign-in object is handed over whole, since its callback and context are needed
            // across the suspensions of the coroutine.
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
            // The store and the base URL belong to the closure, as it runs on another thread; the
            // settings are captured by reference and stay in App.
            auto refresh = [store = account_store(app), base_url = std::move(base_url), &settings = app.settings()] {
                return refresh_auth_session(store, base_url, settings.services, settings.peer_overrides);
            };
            auto session = co_await on_blocking_pool(app, std::move(refresh));
            co_return session;
        },
        "app", "baseUrl");

    table.add_async(
        "sign_out_account",
        [](App& app, std::optional<std::string> base_url,
           std::optional<std::string> access_token) -> asio::awaitable<std::expected<void, std::string>> {
            // Both arguments are optional and reach sign_out_account as they came. No stored token
            // is filled in here.
            auto sign_out = [store = account_store(app), base_url = std::move(base_url),
                             access_token = std::move(access_token), &settings = app.settings()] {
                return sign_out_account(store, base_url, access_token, settings.services, settings.peer_overrides);
            };
            auto signed_out = co_await on_blocking_pool(app, std::move(sign_out));
            co_return signed_out;
        },
        "app", "baseUrl", "accessToken");

    table.add_async(
        "pro_api_request",
        [](App& app, std::string base_url, std::string path, std::string method,
           std::optional<std::string> access_token,
           std::optional<nlohmann::json> body) -> asio::awaitable<JsonResult> {
            // The initializers follow the field order of ProApiRequest. The first three are plain
            // strings, so swapping two of them would still compile.
            ProApiRequest request{std::move(base_url), std::move(path), std::move(method), std::move(access_token),
                                  std::move(body)};
            // Paths, hosts and methods are not checked here; pro_api_request does that on the pool
            // before it sends anything.
            auto call = [request = std::move(request), store = account_store(app), &settings = app.settings()] {
                return pro_api_request(request, store, settings.services, settings.peer_overrides);
            };
            auto reply = co_await on_blocking_pool(app, std::move(call));
            co_return reply;
        },
        "app", "baseUrl", "path", "method", "accessToken", "body");
}

void add_device_commands(CommandTable& table) {
    table.add_async(
        "get_device_identity",
        [](App& app) -> asio::awaitable<DeviceIdentity> {
            // The sources are gathered before the switch to the pool, and the closure takes a
            // copy, so they are still there for the fallback below.
            const DeviceIdentitySources sources = device_identity_sources(app.settings());
            auto compute = [sources] { return device_identity(sources); };
            // Calls the pool directly, since on_blocking_pool needs a result type that can hold an
            // error text, and this command returns a plain DeviceIdentity.
            auto identity = co_await app.runtime().run_blocking(std::move(compute));
            // A pool task that broke is not the identity's fault: compute it here instead.
            if (!identity) co_return device_identity(sources);
            co_return std::move(*identity);
        },
        "app");
}

void add_cloud_commands(CommandTable& table) {
    // Tells the pages only whether an ingest key is available, not the key itself. No blocking
    // work is involved, so the command is synchronous.
    table.add_sync(
        "telemetry_config",
        [](App& app) { return TelemetryConfig{telemetry_ingest_key(app.settings().telemetry_ingest_key).has_value()}; },
        "app");

    table.add_async(
        "send_telemetry_events",
        [](App& app, nlohmann::json payload) -> asio::awaitable<std::expected<void, std::string>> {
            // The key is taken from the settings when the closure runs; the page supplies the
            // payload alone.
            auto send = [payload = std::move(payload), &settings = app.settings()] {
                return send_telemetry_events(payload, settings.telemetry_ingest_key, settings.services,
                                             settings.peer_overrides);
            };
            auto sent = co_await on_blocking_pool(app, std::move(send));
            co_return sent;
        },
        "app", "payload");

    table.add_async(
        "sponsor_api",
        [](App& app, std::string path, std::optional<std::string> query,
           std::optional<nlohmann::json> body) -> asio::awaitable<JsonResult> {
            // An absent query or body stays an empty optional, so sponsor_api can tell it from an
            // empty value.
            auto call = [path = std::move(path), query = std::move(query), body = std::move(body),
                         &settings = app.settings()] {
                return sponsor_api(path, query, body, settings.services, settings.peer_overrides);
            };
            auto reply = co_await on_blocking_pool(app, std::move(call));
            co_return reply;
        },
        "app", "path", "query", "body");

    table.add_async(
        "fetch_discover",
        [](App& app, std::string path, std::string period, std::string lang,
           std::uint32_t limit) -> asio::awaitable<JsonResult> {
            // The limit is a plain number and is copied; the three strings are moved. No range is
            // checked at this point.
            auto fetch = [path = std::move(path), period = std::move(period), lang = std::move(lang), limit,
                          &settings = app.settings()] {
                return fetch_discover(path, period, lang, limit, settings.services, settings.peer_overrides);
            };
            auto reply = co_await on_blocking_pool(app, std::move(fetch));
            co_return reply;
        },
        "app", "path", "period", "lang", "limit");
}

void add_update_commands(CommandTable& table) {
    table.add_async(
        "fetch_update_manifest",
        [](App& app, std::string url) -> asio::awaitable<std::expected<std::string, std::string>> {
            // The page receives the manifest as text; it is not parsed into JSON here.
            auto fetch = [url = std::move(url), &settings = app.settings()] {
                return fetch_update_manifest(url, settings.services, settings.peer_overrides);
            };
            auto manifest = co_await on_blocking_pool(app, std::move(fetch));
            co_return manifest;
        },
        "app", "url");

    table.add_async(
        "install_update",
        [](App& app, std::string url,
           std::optional<std::string> expected_sha256) -> asio::awaitable<std::expected<void, std::string>> {
            const Settings& settings = app.settings();
            // Everything the installation needs is put together on the task, so this closure,
            // unlike the others, captures no reference to the settings.
            UpdateInstall install{settings.services, settings.peer_overrides, is_packaged_app(),
                                  settings.folders.private_downloads, settings.folders.local_app_data};
            // The expected hash is optional and is passed on as given, absent or not.
            auto run = [url = std::move(url), expected_sha256 = std::move(expected_sha256),
                        install = std::move(install)] {
                return download_and_start_update(url, expected_sha256, install);
            };
            // Only a successful start leads to quitting. After a failure the app keeps running and
            // the page gets the error text.
            auto started = co_await on_blocking_pool(app, std::move(run));
            // The installer replaces the running program: make way for it.
            if (started) quit_app(app);
            co_return started;
        },
        "app", "url", "expectedSha256");
}

}  // namespace

// Builds a new store object for each call from the app's credentials, folders and profile folder.
// The commands move theirs into a closure, so none is shared between them.
AccountStore account_store(App& app) {
    return AccountStore(app.credentials(), app.settings().folders, app.settings().profile_folder);
}

// Used by both get_device_identity and the Google sign-in, so the two work from the same sources.
// A change here affects both.
DeviceIdentitySources device_identity_sources(const Settings& settings) {
    DeviceIdentitySources sources;
    sources.profile = settings.profile_folder;
    sources.roaming_app_data = settings.folders.roaming_app_data;
    // A computer name in the settings wins; the system is asked only when there is none. The user
    // name has no such fallback here.
    sources.computer_name = settings.computer_name ? settings.computer_name : system_host_name();
    sources.user_name = settings.user_name;
    sources.machine_id_file = machine_id_file;
    sources.system_version = system_version_line();
    return sources;
}

// The one entry point for registration: a new group of commands must be called from here, or its
// commands do not reach the table.
void add_account_commands(CommandTable& table) {
    add_session_commands(table);
    add_device_commands(table);
    add_cloud_commands(table);
    add_update_commands(table);
}

}  // namespace norvel
