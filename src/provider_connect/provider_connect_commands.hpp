#pragma once

// Provider sign-in commands: start_provider_connect and get_provider_connect_status.

#include "app/commands.hpp"

namespace norvel {

// start_provider_connect (asynchronous): `provider`; replies the provider's final status.
// get_provider_connect_status (asynchronous): replies the statuses of claude, codex and grok.
void add_provider_connect_commands(CommandTable& table);

}  // namespace norvel
