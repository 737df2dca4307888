/*
 * Registers the connector's commands in the command table and its log-on launch checks in the
 * start-up hooks. The doctor and the support bundle go through the runtime's run_blocking and pass
 * failures on as error strings, while the synchronous commands do their work directly in the
 * handler. State that must outlast registration sits behind shared pointers captured by the
 * handlers.
 */
#include "connector/connector_commands.hpp"

#include "common/log.hpp"
#include "connector/daemon_launch.hpp"
#include "connector/doctor.hpp"
#include "connector/installer.hpp"
#include "shell/startup.hpp"

#include <memory>
#include <mutex>

namespace norvel {

void add_connector_commands(CommandTable& table) {
    table.add_async(
        "install_connector",
        [](App& app) -> asio::awaitable<std::expected<void, std::string>> {
            auto installed = co_await install_connector(app);
            co_return installed;
        },
        "app");

    // The pages offer the install only where it can run; the reason it cannot is logged once a run.
    auto unavailable_logged = std::make_shared<std::once_flag>();
    // A std::once_flag can be neither copied nor moved, so the handler holds a shared pointer to
    // it, and copies of the handler share the one flag.
    table.add_sync(
        "get_connector_endpoint",
        [unavailable_logged](App& app) {
            const Settings& settings = app.settings();
            const auto unavailable = connector_installer_unavailable(settings.connector_release);
            if (unavailable) {
                // Availability is worked out again on each call; only the log line is limited to
                // the first call that finds a reason.
                std::call_once(*unavailable_logged, [&unavailable] {
                    log_info("the connector cannot be installed from here (" + *unavailable +
                             "); the pages offer its install command instead");
                });
            }
            return nlohmann::json{{"endpoint", connector_endpoint_text(settings.connector_url)},
                                  {"installerAvailable", !unavailable.has_value()}};
        },
        "app");

    table.add_sync(
        "start_connector_daemon", [](App& app) { return start_connector_daemon(app.settings()); }, "app");

    table.add_async(
        "run_connector_doctor",
        [](App& app, std::optional<bool> network) -> asio::awaitable<std::expected<nlohmann::json, std::string>> {
            const Settings& settings = app.settings();
            // The settings are captured by reference, so they must stay alive until the blocking
            // work has finished.
            auto doctor = [&settings, network = network.value_or(true)] {
                return run_connector_doctor_cli(settings, network, std::nullopt);
            };
            auto report = co_await app.runtime().run_blocking(std::move(doctor));
            if (!report) co_return std::unexpected(std::move(report.error()));
            co_return std::move(*report);
        },
        "app", "network");

    // Two bundles asked for in the same second get paths of their own.
    auto reservations = std::make_shared<BundleReservations>();
    table.add_async(
        "create_connector_support_bundle",
        [reservations](App& app) -> asio::awaitable<std::expected<JsonText, std::string>> {
            const Settings& settings = app.settings();
            auto create = [&settings, reservations] { return create_support_bundle_file(settings, *reservations); };
            auto bundle = co_await app.runtime().run_blocking(std::move(create));
            // Two layers can fail: the outer result is that of the blocking run, the inner one
            // that of creating the bundle. Both must be checked before the bundle is read.
            if (!bundle) co_return std::unexpected(std::move(bundle.error()));
            if (!*bundle) co_return std::unexpected(std::move(bundle->error()));
            co_return JsonText{write_support_bundle(**bundle)};
        },
        "app");

    table.add_sync(
        "reveal_connector_support_bundle",
        [](App& app, std::string path) { return reveal_connector_support_bundle(app.settings(), path); }, "app",
        "path");
}

void add_connector_startup(StartupHooks& hooks, const Settings& settings) {
    // Each hook keeps its own copy, so it can run after this function has returned, whatever
    // became of the caller's object.
    hooks.ensure_daemon_logon_launch = [settings] { ensure_daemon_logon_launch(settings); };
    hooks.repair_daemon_logon_launch = [settings] { repair_daemon_logon_launch(settings); };
}

}  // namespace norvel
