#pragma once

// The page commands of the program, registered into one CommandTable. Each feature adds its
// commands with one add_*_commands function; build_command_table calls them all.

#include "shell/commands.hpp"

namespace norvel {

// get_live_usage, get_connector_health, get_cli_versions.
void add_usage_commands(CommandTable& table);

// The desktop shell's own commands: quit, shared-state reads, window `main`, popover height.
void add_shell_commands(CommandTable& table);

// Every page command built so far.
[[nodiscard]] CommandTable build_command_table();

}  // namespace norvel
