#pragma once

// The usage feed's page commands: get_live_usage, get_connector_health and get_cli_versions, all
// asynchronous (they wait on the connector or on child processes), ask the connector named by the
// settings.

namespace norvel {

class CommandTable;

void add_usage_commands(CommandTable& table);

}  // namespace norvel
