#pragma once

// Connector settings commands: the providers and desktop apps in the connector's configuration
// (get_provider_config, set_provider_enabled, set_providers_enabled, choose_desktop_app,
// set_desktop_app_path), the connector's update channel (prepare_pro_connector_channel), and the
// program's own launch at log-on (get_launch_at_login, set_launch_at_login).

#include "app/commands.hpp"
#include "connector/launch_at_login.hpp"

namespace norvel {

// The configuration, desktop-app and update-channel commands, all asynchronous.
void add_connector_settings_commands(CommandTable& table);

// How this run registers the program at log-on: the way of the build, the settings' autostart
// folder, the running executable.
[[nodiscard]] LaunchAtLogin launch_at_login_for(App& app);

// get_launch_at_login and set_launch_at_login (`enabled`), both asynchronous.
void add_launch_at_login_commands(CommandTable& table);

}  // namespace norvel
