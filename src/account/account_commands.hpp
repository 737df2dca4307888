#pragma once

// The page commands of the account, cloud services and updates.

#include "account/device_identity.hpp"
#include "account/session_store.hpp"

namespace norvel {

class App;
class CommandTable;

// The session's stores as the program's settings place them.
[[nodiscard]] AccountStore account_store(App& app);

// What the device identity is made from on this system.
[[nodiscard]] DeviceIdentitySources device_identity_sources(const Settings& settings);

// Registers sign_in_with_google, get_account_session, refresh_auth_session, sign_out_account,
// pro_api_request, get_device_identity, telemetry_config, send_telemetry_events, sponsor_api,
// fetch_discover, fetch_update_manifest and install_update.
void add_account_commands(CommandTable& table);

}  // namespace norvel
