#pragma once

// The program put together from its features; see assembly.cpp for how a feature joins.

#include "app/commands.hpp"
#include "shell/startup.hpp"

namespace norvel {

// Every page command the program answers.
[[nodiscard]] CommandTable build_command_table();

// Main thread. The whole program on `platform`: builds what the features keep for the run, the
// command table and the features' start-up hooks, then hands over to run_app. Returns run_app's
// exit code.
int run_program(StartupPlatform platform, Runtime& runtime, const AppContext& context, StartupOptions options);

}  // namespace norvel
