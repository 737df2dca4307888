#include "shell/command_table.hpp"

#include "shell/appearance.hpp"
#include "shell/links.hpp"
#include "shell/main_window.hpp"
#include "shell/news_toast.hpp"
#include "shell/overlay_window.hpp"
#include "shell/placement.hpp"
#include "shell/startup.hpp"
#include "tray/tray_commands.hpp"
#include "usage/cli_probes.hpp"
#include "usage/connector_client.hpp"

// The finished program answers 56 commands, 27 synchronous and 29 asynchronous:
//
//   synchronous (answer inside the call, on the main thread):
//     quit_app, get_snapshot, get_system_metrics, take_pending_news_toast, start_window_drag,
//     set_window_mode, hide_window, set_mascot_style, show_window, start_window_resize,
//     open_overlay_provider, is_window_visible, open_overlay_notification,
//     set_popover_content_height, hide_overlay, resize_overlay, finish_overlay_drag,
//     hide_news_toast, native_appearance, set_native_theme, open_external_url, show_notification,
//     set_tray_preferences, start_connector_daemon, reveal_connector_support_bundle,
//     telemetry_config, get_account_session
//   asynchronous (a task on the runtime):
//     get_live_usage, get_connector_health, get_cli_versions, set_overlay, show_news_toast,
//     install_connector, run_connector_doctor, create_connector_support_bundle,
//     prepare_pro_connector_channel, get_provider_config, set_provider_enabled,
//     set_providers_enabled, choose_desktop_app, set_desktop_app_path, start_provider_connect,
//     get_provider_connect_status, consume_codex_reset_credit, get_launch_at_login,
//     set_launch_at_login, sponsor_api, fetch_discover, get_device_identity,
//     send_telemetry_events, pro_api_request, sign_in_with_google, refresh_auth_session,
//     sign_out_account, install_update, fetch_update_manifest
//
// Commands are registered here as their features are built; a name not registered is answered
// "Command {name} not found".

namespace norvel {

void add_usage_commands(CommandTable& table) {
    table.add_async(
        "get_live_usage",
        [](App& app) -> asio::awaitable<std::expected<nlohmann::json, std::string>> {
            const ConnectorClient client(app.settings().connector_url);
            auto usage = co_await client.get_live_usage(app.runtime());
            co_return usage;
        },
        "app");
    table.add_async(
        "get_connector_health",
        [](App& app) -> asio::awaitable<std::expected<nlohmann::json, std::string>> {
            const ConnectorClient client(app.settings().connector_url);
            auto health = co_await client.get_connector_health(app.runtime());
            co_return health;
        },
        "app");
    table.add_async(
        "get_cli_versions",
        [](App& app) -> asio::awaitable<JsonText> {
            std::string rows = co_await get_cli_versions(app.runtime());
            co_return JsonText{std::move(rows)};
        },
        "app");
}

void add_shell_commands(CommandTable& table) {
    table.add_sync("quit_app", [](App& app) { quit_app(app); }, "app");

    table.add_sync(
        "get_snapshot",
        [](SharedState state) {
            JsonText reply;
            if (auto snapshot = get_snapshot(state))
                write_connector_snapshot(*snapshot, reply.text);
            else
                reply.text = "null";
            return reply;
        },
        "state");
    table.add_sync("get_system_metrics", [](SharedState state) { return get_system_metrics(state); }, "state");

    table.add_sync("show_window", [](App& app, std::string view) { show_window(app, view); }, "app", "view");
    table.add_sync("hide_window", [](App& app) { hide_window(app); }, "app");
    table.add_sync("is_window_visible", [](App& app) { return is_window_visible(app); }, "app");
    table.add_sync(
        "set_window_mode",
        [](App& app, std::string view, std::optional<double> css_scale) { set_window_mode(app, view, css_scale); },
        "app", "view", "cssScale");
    table.add_sync(
        "start_window_drag", [](App& app, CallingWindow window) { return start_window_drag(app, window.label); },
        "app", "window");
    table.add_sync(
        "start_window_resize",
        [](App& app, CallingWindow window, std::string direction) {
            return start_window_resize(app, window.label, direction);
        },
        "app", "window", "direction");
    table.add_sync(
        "open_overlay_provider", [](App& app, std::string provider) { open_overlay_provider(app, provider); }, "app",
        "provider");
    table.add_sync(
        "open_overlay_notification",
        [](App& app, std::string destination, std::optional<std::string> provider) {
            open_overlay_notification(app, destination,
                                      provider ? std::optional<std::string_view>(*provider) : std::nullopt);
        },
        "app", "destination", "provider");
    table.add_sync(
        "set_mascot_style", [](SharedState state, std::string style) { set_mascot_style(state, std::move(style)); },
        "state", "style");
    table.add_sync(
        "set_popover_content_height",
        [](App& app, double height, std::optional<double> css_scale) {
            set_popover_content_height(app, height, css_scale);
        },
        "app", "height", "cssScale");
}

CommandTable build_command_table() {
    CommandTable table;
    add_usage_commands(table);
    add_shell_commands(table);
    add_overlay_commands(table);
    add_news_toast_commands(table);
    add_appearance_commands(table);
    add_link_commands(table);
    add_tray_commands(table);
    return table;
}

}  // namespace norvel
