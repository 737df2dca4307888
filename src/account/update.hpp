#pragma once

// Updating the program from the maker's release repository on the code host: the release
// manifest fetched for the pages, and the installer downloaded, checked against its SHA-256 and
// started. Every request goes only to the code host's release hosts, each redirect hop checked
// before it is followed.

#include "app/settings.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

inline constexpr std::string_view release_download_prefix = "/dalmore/norvel-releases/releases/download/";
inline constexpr std::string_view release_asset_api_prefix = "/repos/dalmore/norvel-releases/releases/assets/";
inline constexpr std::chrono::seconds manifest_timeout{10};
inline constexpr std::size_t manifest_max_bytes = 1u << 20;
// The installer download: a generous total time and size, so a stalled or endless answer ends.
inline constexpr std::chrono::minutes installer_timeout{30};
inline constexpr std::size_t installer_max_bytes = 512u << 20;
inline constexpr std::string_view installer_file_name = "NorvelUpdateSetup.exe";
inline constexpr std::string_view installed_program_name = "norvel-windows.exe";
// The refusal on a system that cannot run the release's installer (no PowerShell).
inline constexpr std::string_view update_installer_cannot_run =
    "this system cannot run the release's installer; get the release from its page";

// Blocking. The manifest's text (invalid UTF-8 replaced). Fails with "invalid manifest url",
// "unsupported manifest url", the transport error, "manifest http <code> <reason>" or "manifest
// redirected to an untrusted host".
[[nodiscard]] std::expected<std::string, std::string> fetch_update_manifest(const std::string& url,
                                                                            const RemoteServices& services,
                                                                            const PeerOverrides& peers);

// `text` as a PowerShell single-quoted literal: quotes doubled, nothing else escaped.
[[nodiscard]] std::string quote_powershell_literal(std::string_view text);

// The script the hidden PowerShell runs: wait two seconds, run the installer silently and wait
// for it, then start the installed program when its path is known.
[[nodiscard]] std::string update_install_script(const std::filesystem::path& installer,
                                                const std::optional<std::filesystem::path>& relaunch);

// The expected digest: trimmed and lower-cased; fails with "update sha256 is required" (none or
// blank) or "invalid update sha256" (not 64 hexadecimal digits).
[[nodiscard]] std::expected<std::string, std::string> normalise_update_sha256(const std::optional<std::string>& digest);

struct UpdateInstall {
    RemoteServices services;
    PeerOverrides peers;
    // The build the system's store installed updates itself through the store.
    bool packaged_app = false;
    // A folder of the user's alone: the installer goes there.
    std::optional<std::filesystem::path> download_folder;
    // Local application data: the installed program is restarted from its "Nor Vel" folder.
    std::optional<std::filesystem::path> local_app_data;
    std::size_t max_installer_bytes = installer_max_bytes;
};

// Blocking. Checks the URL and the digest, downloads the installer into the download folder,
// verifies its SHA-256 and starts `powershell.exe` with the install script (the command then ends
// the program). On a system without PowerShell the installer cannot run: after the URL and digest
// checks it fails with `update_installer_cannot_run` and fetches nothing. Returns nothing once the
// installer has started.
[[nodiscard]] std::expected<void, std::string> download_and_start_update(const std::string& url,
                                                                         const std::optional<std::string>& expected_sha256,
                                                                         const UpdateInstall& install);

}  // namespace norvel
