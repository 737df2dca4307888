#include "assembly/assembly.hpp"

#include "account/account_commands.hpp"
#include "app/usage_commands.hpp"
#include "connector/connector_commands.hpp"
#include "connector/connector_settings_commands.hpp"
#include "connector/launch_at_login.hpp"
#include "platform/package_identity.hpp"
#include "provider_connect/provider_connect_commands.hpp"
#include "reset_credits/reset_credits_commands.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_commands.hpp"
#include "tray/pet_icon.hpp"
#include "tray/tray_commands.hpp"
#include "tray/tray_setup.hpp"

// The one place where the features meet. Layers, each including only those below it:
//
//   common -> platform -> usage -> app (App, SharedState, Settings, the command table, dispatch,
//   the router, permissions) -> shell (windows, placement, appearance, start-up) -> features
//   (tray, connector, provider_connect, reset_credits, account) -> this file -> src/main
//
// How a feature joins (new files in src/<feature>/ plus one line per item below):
//   - Commands: `void add_<feature>_commands(CommandTable& table)` in
//     src/<feature>/<feature>_commands.hpp registers its page commands with table.add_sync /
//     table.add_async (see app/commands.hpp); call it from build_command_table().
//   - Settings: a field in `Settings` (app/settings.hpp) with its default and one line in
//     read_settings(); handlers read it as app.settings().<field>. Features never read the
//     environment themselves.
//   - Start-up: fill `StartupHooks` (shell/startup.hpp) in run_program():
//       hooks.ensure_daemon_logon_launch / hooks.repair_daemon_logon_launch: the connector
//         daemon's log-on check and repair (blocking; started on the pool at setup and by the
//         snapshot poller);
//       hooks.launched_by_startup_task: whether the start-up task started the process;
//       hooks.setup_steps: main-thread steps of setup that may fail start-up (the tray icon);
//       hooks.background_loops: loops started after the shell's own, each with
//         app.runtime().spawn("<name>", ...) around run_forever (common/runtime.hpp), so a failing
//         pass is logged and the loop goes on.
//   - State kept for the run (a renderer, a supervisor): a local of run_program() declared before
//     run_app is called; run_app stops the runtime before it returns, so nothing outlives it.
//   - Work that waits (HTTP, a child, D-Bus, a large file) never runs on the main thread: make the
//     command asynchronous or use app.runtime().run_blocking / spawn_blocking("<name>", ...).
//   - Diagnostics: log_info / log_warning / log_error (common/log.hpp); every line is redacted.
//
// The finished program answers 59 commands, 30 synchronous and 29 asynchronous:
//
//   synchronous (answer inside the call, on the main thread):
//     quit_app, get_snapshot, get_system_metrics, take_pending_news_toast, start_window_drag,
//     set_window_mode, hide_window, set_mascot_style, show_window, start_window_resize,
//     open_overlay_provider, is_window_visible, open_overlay_notification,
//     set_popover_content_height, place_page_sprites, hide_overlay, resize_overlay, place_overlay_cat,
//     finish_overlay_drag, hide_news_toast, native_appearance, set_native_theme, open_external_url,
//     show_notification,
//     set_tray_preferences, start_connector_daemon, reveal_connector_support_bundle,
//     telemetry_config, get_account_session, get_connector_endpoint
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
// A name not registered (yet) is answered "Command {name} not found".


namespace norvel {

CommandTable build_command_table() {
    CommandTable table;
    add_usage_commands(table);
    add_shell_commands(table);
    add_tray_commands(table);
    add_connector_settings_commands(table);
    add_launch_at_login_commands(table);
    add_provider_connect_commands(table);
    add_reset_credits_commands(table);
    add_account_commands(table);
    add_connector_commands(table);
    return table;
}

int run_program(StartupPlatform platform, Runtime& runtime, const AppContext& context, StartupOptions options) {
    // The tray pet's sprite sheets are the pages' own, from the embedded assets.
    PetIconRenderer pet_icons(context.assets ? pet_sheets_from_asset_table(*context.assets) : PetSheetSource{});
    // Made while the windows are built, so that the tray's setup step finds it ready.
    warm_up_first_tray_frame(runtime, pet_icons);

    StartupHooks hooks;
    add_tray_startup(hooks, pet_icons);
    // This system has no store packages, so no start-up tasks either.
    hooks.launched_by_startup_task = [] { return launched_by_startup_task(is_packaged_app(), nullptr); };
    add_connector_startup(hooks, options.settings);

    return run_app(platform, runtime, context, std::move(options), build_command_table(), std::move(hooks));
}

}  // namespace norvel
