#pragma once

// The program's settings: everything it takes from its environment, read once in src/main and
// reached through App::settings(). Nothing else reads the environment for these values, so a test
// builds the record directly with the values it needs.
//
// Adding a setting: a field here with its default, one line in read_settings(), and a row in the
// settings test.

#include "app/release_digests.hpp"
#include "common/http.hpp"
#include "usage/connector_client.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace norvel {

// Environment variables the settings come from.
inline constexpr std::string_view connector_url_variable = "NORVEL_CONNECTOR_URL";
inline constexpr std::string_view start_view_variable = "NORVEL_START_VIEW";
inline constexpr std::string_view trace_replies_variable = "NORVEL_TRACE_REPLIES";
inline constexpr std::string_view google_client_secret_variable = "NORVEL_GOOGLE_OAUTH_CLIENT_SECRET";
inline constexpr std::string_view telemetry_key_variable = "NORVEL_TELEMETRY_INGEST_KEY";
inline constexpr std::string_view developer_tools_variable = "NORVEL_DEVTOOLS";
inline constexpr std::string_view page_probe_variable = "NORVEL_PAGE_PROBE";

// The outside services the program talks to: origins are "https://" and a host (tests add a port),
// hosts are bare lower-case names. Only tests change them.
struct RemoteServices {
    // Google's OAuth 2.0 endpoints: the authorization page (path /o/oauth2/v2/auth) and the token
    // endpoint (path /token).
    std::string google_accounts_origin = "https://accounts.google.com";
    std::string google_token_origin = "https://oauth2.googleapis.com";
    // The maker's account API host, and the domain whose sub-domains also serve it.
    std::string account_api_host = "api.norvel.app";
    std::string account_domain = "norvel.app";
    // The maker's telemetry service (also the sponsor endpoints) and discover service.
    std::string telemetry_origin = "https://telemetry.norvel.app";
    std::string discover_origin = "https://discover.norvel.app";
    // The code host of the release repository: its web host, its API host and its two
    // release-asset download hosts.
    std::string code_host_web = "github.com";
    std::string code_host_api = "api.github.com";
    std::string code_host_download = "objects.githubusercontent.com";
    std::string code_host_release_assets = "release-assets.githubusercontent.com";
};

// The folders of the user's own files besides the profile folder. Each is an absolute path or none.
struct UserFolders {
    // Local application data: LOCALAPPDATA, else XDG_DATA_HOME, else HOME/.local/share.
    std::optional<std::filesystem::path> local_app_data;
    // Roaming application data: APPDATA, else XDG_CONFIG_HOME, else HOME/.config.
    std::optional<std::filesystem::path> roaming_app_data;
    // A folder of this user's alone for downloads (the update installer): XDG_CACHE_HOME/norvel,
    // else HOME/.cache/norvel.
    std::optional<std::filesystem::path> private_downloads;
};

// What installing the connector downloads, fixed per release of the connector and of the embedded
// Python. The hosts are the code host's release-download and raw-file hosts and the Python
// project's download host. The digests are SHA-256 in lower-case hexadecimal, supplied with each
// release and never computed from a download: the build carries them (see src/CMakeLists.txt) and
// a variable that is set replaces them. Installing refuses to start while any is empty.
struct ConnectorReleaseSettings {
    std::string release_download_host = "github.com";        // NORVEL_RELEASE_DOWNLOAD_HOST
    std::string raw_file_host = "raw.githubusercontent.com";  // NORVEL_RAW_FILE_HOST
    std::string python_download_host = "www.python.org";      // NORVEL_PYTHON_DOWNLOAD_HOST
    std::string archive_sha256{built_connectors_archive_sha256};         // NORVEL_CONNECTORS_ARCHIVE_DIGEST
    std::string bootstrap_sha256{built_connector_bootstrap_sha256};      // NORVEL_CONNECTOR_BOOTSTRAP_DIGEST
    std::string python_amd64_sha256{built_embedded_python_amd64_sha256};  // NORVEL_EMBEDDED_PYTHON_AMD64_DIGEST
    std::string python_arm64_sha256{built_embedded_python_arm64_sha256};  // NORVEL_EMBEDDED_PYTHON_ARM64_DIGEST
};

struct Settings {
    // The connector's base URL, without a trailing '/' (NORVEL_CONNECTOR_URL).
    std::string connector_url = std::string(default_connector_base_url);
    // The view window `main` opens on after start-up (NORVEL_START_VIEW, see parse_start_view).
    std::optional<std::string> start_view;
    // Commands whose replies are written to standard error, a diagnostic for tests
    // (NORVEL_TRACE_REPLIES, see parse_reply_trace).
    std::set<std::string, std::less<>> traced_replies;
    // The folder of the log file: $XDG_STATE_HOME/norvel, else ~/.local/state/norvel; empty when
    // neither is known (no log file then).
    std::filesystem::path log_folder;
    // The user's profile folder (USERPROFILE, else HOME; see profile_folder_for); none when neither
    // names one, and the operations that need it then do nothing.
    std::optional<std::filesystem::path> profile_folder;
    // The folders where the claude and codex CLIs keep their credentials when the user moved them
    // (CLAUDE_CONFIG_DIR, CODEX_HOME); none when unset or empty.
    std::optional<std::filesystem::path> claude_config_dir;
    std::optional<std::filesystem::path> codex_home;
    // Where the desktop-app file dialog opens (ProgramFiles); none when unset or empty.
    std::optional<std::string> program_files_folder;
    // The desktop's per-user folder of programs started at log-on: $XDG_CONFIG_HOME/autostart,
    // else ~/.config/autostart; empty when neither is known.
    std::filesystem::path autostart_folder;

    // The user's other folders (account session, device identity, downloads).
    UserFolders folders;
    // The computer's and the user's names as the environment gives them (COMPUTERNAME, else
    // HOSTNAME; USERNAME, else USER); none when unset.
    std::optional<std::string> computer_name;
    std::optional<std::string> user_name;
    // Secrets from the environment, exactly as set (the features clean them); none when unset.
    // There are no built-in values.
    std::optional<std::string> google_client_secret;  // NORVEL_GOOGLE_OAUTH_CLIENT_SECRET
    std::optional<std::string> telemetry_ingest_key;  // NORVEL_TELEMETRY_INGEST_KEY
    RemoteServices services;
    // Where outside hosts are reached and which roots are trusted: empty in the program; tests
    // map the service hosts to peers on loopback.
    PeerOverrides peer_overrides;
    // The system folder of the Windows tools (SystemRoot, else WINDIR, else "C:\Windows"), as text.
    std::string windows_folder = "C:\\Windows";
    // The system temporary folder: TMPDIR when it is an absolute path, else /tmp.
    std::filesystem::path temp_folder = "/tmp";
    ConnectorReleaseSettings connector_release;
    // The private folder of the single-instance socket: $XDG_RUNTIME_DIR/norvel, else "run" in the
    // log folder; empty when neither is known.
    std::filesystem::path instance_folder;
    // Developer switch: the web inspector in every window (NORVEL_DEVTOOLS, see parse_switch).
    // Off unless asked for.
    bool developer_tools = false;
    // A diagnostic for tests: a script every page runs before its own, whose console lines go to
    // standard error (NORVEL_PAGE_PROBE, an absolute path; tests/fixtures/page-activity-probe.js
    // reports what a page keeps running). Empty unless asked for.
    std::filesystem::path page_probe;
};

// Looks up one environment variable: its value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The settings from the environment that `lookup` reads (std::getenv in the program).
[[nodiscard]] Settings read_settings(const EnvironmentLookup& lookup);

// The connector's base URL for a value of NORVEL_CONNECTOR_URL: the value without trailing '/'
// when it is set and not empty, else http://127.0.0.1:8765.
[[nodiscard]] std::string parse_connector_url(std::optional<std::string_view> value);

// The connector's address as the pages show it: the base URL without its scheme, e.g.
// "127.0.0.1:8765" for http://127.0.0.1:8765.
[[nodiscard]] std::string connector_endpoint_text(std::string_view base_url);

// The start view for a value of NORVEL_START_VIEW: ASCII letters lowered, nothing trimmed, and
// only "setup", "popover", "settings" or "dashboard" accepted.
[[nodiscard]] std::optional<std::string> parse_start_view(std::optional<std::string_view> value);

// Commands whose replies may be traced: their replies carry usage figures and window state only,
// never a token or an account detail (no account e-mail, label or session).
inline constexpr std::string_view traceable_commands[] = {
    "get_snapshot", "get_system_metrics", "get_live_usage", "get_connector_health", "get_cli_versions",
    "is_window_visible"};

// The traceable commands named in a value of NORVEL_TRACE_REPLIES (comma-separated); other names
// are ignored; empty when it is unset.
[[nodiscard]] std::set<std::string, std::less<>> parse_reply_trace(std::optional<std::string_view> value);

// The log folder for values of XDG_STATE_HOME and HOME: "<XDG_STATE_HOME>/norvel" when that is
// an absolute path, else "<HOME>/.local/state/norvel" when HOME is one, else empty.
[[nodiscard]] std::filesystem::path log_folder_for(std::optional<std::string_view> state_home,
                                                   std::optional<std::string_view> home);

// The user's folders from the environment that `lookup` reads. Empty and relative values count as
// unset, so nothing is ever placed relative to the working directory.
[[nodiscard]] UserFolders user_folders_for(const EnvironmentLookup& lookup);

// The Windows system folder for values of SystemRoot and WINDIR: the first that is set and not
// empty, else "C:\Windows".
[[nodiscard]] std::string windows_folder_for(std::optional<std::string_view> system_root,
                                             std::optional<std::string_view> windir);

// The temporary folder for a value of TMPDIR: the value when it is an absolute path, else /tmp.
[[nodiscard]] std::filesystem::path temp_folder_for(std::optional<std::string_view> tmpdir);

// A download host setting: the value when it is a host name or address (letters, digits, '.', '-',
// at most 253 bytes) with an optional ":port"; otherwise `fallback`.
[[nodiscard]] std::string parse_download_host(std::optional<std::string_view> value, std::string_view fallback);

// A digest setting that is set: the value when it is exactly 64 lower-case hexadecimal digits;
// otherwise empty (so a malformed value disables the download it guards).
[[nodiscard]] std::string parse_sha256_setting(std::optional<std::string_view> value);

// The profile folder for values of USERPROFILE and HOME: the first that is an absolute path;
// none otherwise, so that a relative or empty value never means the working directory.
[[nodiscard]] std::optional<std::filesystem::path> profile_folder_for(std::optional<std::string_view> user_profile,
                                                                      std::optional<std::string_view> home);

// The autostart folder for values of XDG_CONFIG_HOME and HOME: "<XDG_CONFIG_HOME>/autostart" when
// that is an absolute path, else "<HOME>/.config/autostart" when HOME is one, else empty.
[[nodiscard]] std::filesystem::path autostart_folder_for(std::optional<std::string_view> config_home,
                                                         std::optional<std::string_view> home);

// The instance folder for values of XDG_RUNTIME_DIR, XDG_STATE_HOME and HOME:
// "<XDG_RUNTIME_DIR>/norvel" when that is an absolute path, else "run" inside
// log_folder_for(state_home, home), else empty. Never a shared folder such as /tmp, where another
// user could create the name first.
[[nodiscard]] std::filesystem::path instance_folder_for(std::optional<std::string_view> runtime_dir,
                                                        std::optional<std::string_view> state_home,
                                                        std::optional<std::string_view> home);

// An on/off switch: on for "1", "true", "yes" or "on" (ASCII case ignored), off otherwise.
[[nodiscard]] bool parse_switch(std::optional<std::string_view> value);

}  // namespace norvel
