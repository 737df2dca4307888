/*
 * Binds command names to coroutines that answer requests about the connector's configuration and
 * the launch at log-on. Each handler copies what it needs from the app's settings into locals,
 * hands them with the app's runtime to the function doing the work, and returns that function's
 * answer unchanged. The configuration handlers share one writer object, held through a shared
 * pointer in their closures, while the log-on handlers build a fresh description of the launch on
 * every call.
 */
#include "connector/connector_settings_commands.hpp"

#include "connector/connector_config.hpp"
#include "connector/update_channel.hpp"
#include "platform/package_identity.hpp"
#include "platform/programs.hpp"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace norvel {

using nlohmann::json;
using JsonReply = asio::awaitable<std::expected<json, std::string>>;

void add_connector_settings_commands(CommandTable& table) {
    // One configuration writer for the run, so that its change cycles queue behind one another.
    auto config = std::make_shared<ConnectorConfigCommands>();
    // The captures live in the closure and not in the coroutine's frame, so the registered closure
    // must stay alive while a call is suspended. The strings after each name list the command's
    // arguments in the order of the handler's parameters.
    table.add_async(
        "get_provider_config",
        [config](App& app) -> JsonReply {
            std::string base_url = app.settings().connector_url;
            auto document = co_await config->get_provider_config(app.runtime(), std::move(base_url));
            co_return document;
        },
        "app");
    table.add_async(
        "set_provider_enabled",
        [config](App& app, std::string provider, bool enabled) -> JsonReply {
            std::string base_url = app.settings().connector_url;
            // A single change goes in as a one-element list, so this command and the batch command
            // take the same write path.
            std::vector<std::pair<std::string, bool>> changes{{std::move(provider), enabled}};
            auto answer = co_await config->write_connector_config(app.runtime(), std::move(base_url), std::move(changes));
            co_return answer;
        },
        "app", "provider", "enabled");
    table.add_async(
        "set_providers_enabled",
        [config](App& app, std::map<std::string, bool> changes) -> JsonReply {
            std::string base_url = app.settings().connector_url;
            // In ascending byte order of the keys, as the map holds them.
            std::vector<std::pair<std::string, bool>> pairs(changes.begin(), changes.end());
            auto answer = co_await config->write_connector_config(app.runtime(), std::move(base_url), std::move(pairs));
            co_return answer;
        },
        "app", "changes");
    table.add_async(
        "set_desktop_app_path",
        [config](App& app, std::string provider, std::optional<std::string> path) -> JsonReply {
            std::string base_url = app.settings().connector_url;
            // An absent path is passed on as it is, and its meaning is decided by the writer.
            auto answer = co_await config->set_desktop_app_path(app.runtime(), std::move(base_url), std::move(provider),
                                                                std::move(path));
            co_return answer;
        },
        "app", "provider", "path");
    table.add_async(
        "choose_desktop_app",
        [](App& app, std::string provider) -> asio::awaitable<std::expected<std::optional<std::string>, std::string>> {
            std::optional<std::string> start_folder = app.settings().program_files_folder;
            // No configuration writer is captured here: the handler returns the choice without
            // storing it. The reply keeps three outcomes apart: an error, no path, and a path.
            auto chosen =
                co_await choose_desktop_app(app.runtime(), app.file_dialog(), std::move(start_folder), std::move(provider));
            co_return chosen;
        },
        "app", "provider");
    table.add_async(
        "prepare_pro_connector_channel",
        [](App& app, json manifest) -> JsonReply {
            std::string base_url = app.settings().connector_url;
            auto answer = co_await prepare_pro_connector_channel(app.runtime(), std::move(base_url), std::move(manifest));
            co_return answer;
        },
        "app", "manifest");
}

// Gathers the pieces without registering anything. The URL callback holds the app by reference, so
// the app must outlive the returned value and whatever it is moved into.
LaunchAtLogin launch_at_login_for(App& app) {
    LaunchAtLogin launch;
    launch.mechanism = launch_mechanism(is_packaged_app());
    launch.open_url = [&app](std::string_view url) {
        // The reply already says what to do; a settings page that did not open changes nothing.
        [[maybe_unused]] auto opened = app.url_opener().open(url);
    };
    launch.autostart_folder = app.settings().autostart_folder;
    // Stores the function itself, not its result, so the executable's path is looked up only when
    // the launch code calls it.
    launch.executable_path = current_executable_path;
    return launch;
}

void add_launch_at_login_commands(CommandTable& table) {
    table.add_async(
        "get_launch_at_login",
        [](App& app) -> asio::awaitable<LaunchAtLoginStatus> {
            LaunchAtLogin launch = launch_at_login_for(app);
            auto status = co_await get_launch_at_login(app.runtime(), std::move(launch));
            co_return status;
        },
        "app");
    // Unlike the query above, whose reply is a plain status, this one can also answer with an
    // error text.
    table.add_async(
        "set_launch_at_login",
        [](App& app, bool enabled) -> asio::awaitable<std::expected<LaunchAtLoginStatus, std::string>> {
            LaunchAtLogin launch = launch_at_login_for(app);
            auto status = co_await set_launch_at_login(app.runtime(), std::move(launch), enabled);
            co_return status;
        },
        "app", "enabled");
}

}  // namespace norvel
