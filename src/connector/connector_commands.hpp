#pragma once

// The connector's page commands and its part of start-up.
//
//   install_connector (asynchronous): none; replies null or the failure's message
//   start_connector_daemon (synchronous): none; replies whether it started the daemon
//   run_connector_doctor (asynchronous): `network` (optional boolean, absent or null = true)
//   create_connector_support_bundle (asynchronous): none; replies a SupportBundle
//   reveal_connector_support_bundle (synchronous): `path`; replies null
//   get_connector_endpoint (synchronous): none; replies {"endpoint": the address the connector is
//     read from, "installerAvailable": whether install_connector can run its installer here}

#include "app/commands.hpp"
#include "app/settings.hpp"

namespace norvel {

struct StartupHooks;

void add_connector_commands(CommandTable& table);

// The daemon's log-on check at every launch and when the connector's version changes, and its
// one repair per run, all with `settings` (copied; they are fixed for the run).
void add_connector_startup(StartupHooks& hooks, const Settings& settings);

}  // namespace norvel
