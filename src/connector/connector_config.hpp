#pragma once

// The connector's configuration document at /v1/config and the two kinds of setting the program
// changes in it: whether the connector uses a provider (providers.<id>.enabled) and which desktop
// program belongs to a provider (desktopApps.<id>.path). The program keeps no copy: every change
// reads the whole document, changes a few members and posts the whole document back, and
// everything else in it passes through untouched.

#include "common/runtime.hpp"
#include "platform/file_dialog.hpp"
#include "usage/provider_id.hpp"

#include <nlohmann/json.hpp>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

class HttpClient;

inline constexpr std::string_view connector_config_path = "/v1/config";
inline constexpr std::chrono::milliseconds config_read_timeout{10'000};
inline constexpr std::chrono::milliseconds config_change_timeout{30'000};
// The largest configuration document accepted from the connector.
inline constexpr std::size_t max_config_bytes = std::size_t{8} << 20;

// The two codes of connector trouble.
inline constexpr std::string_view config_could_not_reach = "could_not_reach";
inline constexpr std::string_view config_requires_update = "requires_update";

inline constexpr std::size_t max_desktop_app_path_bytes = 4096;

// The desktop-app file dialog.
inline constexpr std::string_view desktop_app_dialog_title = "Choose desktop app";

// Blocking. GET /v1/config with `client`: the document, whatever its JSON type; "requires_update"
// for 404; "could_not_reach" for no answer, any other failed status or a body that is not JSON.
[[nodiscard]] std::expected<nlohmann::json, std::string> read_connector_config(HttpClient& client,
                                                                              const std::string& base_url);

// The change of set_provider_enabled and set_providers_enabled: for each pair in order,
// providers.<id>.enabled = flag, making providers.<id> an empty object first when it is missing or
// not an object. Fails with "could_not_reach" (and changes nothing) unless the document is an
// object whose `providers` is an object.
[[nodiscard]] std::expected<void, std::string> apply_provider_enabled_changes(
    nlohmann::json& document, std::span<const std::pair<ProviderId, bool>> changes);

// The change of set_desktop_app_path: desktopApps.<id> = {"path": path or null}, making
// desktopApps an empty object first when it is missing or not an object. Fails with
// "could_not_reach" unless the document is an object whose `providers` is an object.
[[nodiscard]] std::expected<void, std::string> apply_desktop_app_path(nlohmann::json& document,
                                                                     const ProviderId& provider,
                                                                     const std::optional<std::string>& path);

// The path argument of set_desktop_app_path: none for none, null or a blank text; the text
// without white space at either end; "invalid path" when that is longer than 4096 bytes or holds a
// control character (below U+0020, or U+007F to U+009F).
[[nodiscard]] std::expected<std::optional<std::string>, std::string> normalize_desktop_app_path(
    const std::optional<std::string>& path);

// One change of the document.
using ConfigChange = std::function<std::expected<void, std::string>(nlohmann::json& document)>;

// Blocking. One change cycle with one client (30 s per request): read the document, apply
// `change`, post the whole document back. The connector's answer to the post, or the codes of
// read_connector_config (for either request), or the change's failure (then nothing is posted).
[[nodiscard]] std::expected<nlohmann::json, std::string> change_connector_config(const std::string& base_url,
                                                                                const ConfigChange& change);

// Any thread but the main one; blocks until the dialog closes. The file the user chose for a
// desktop app (programs and shortcuts, starting in `start_folder` when there is one), or none
// when the dialog was cancelled.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> pick_desktop_app_path(
    FileDialog& dialog, const std::optional<std::string>& start_folder);

// The configuration commands, each against the connector at `base_url`. Change cycles of one
// object never overlap, so two changes made at the same time both reach the connector.
class ConnectorConfigCommands {
public:
    // get_provider_config: the document as read (10 s).
    asio::awaitable<std::expected<nlohmann::json, std::string>> get_provider_config(Runtime& runtime,
                                                                                   std::string base_url);

    // set_provider_enabled and set_providers_enabled: every id is checked with parse_provider_id
    // ("invalid provider") before any request, then one change cycle for all pairs.
    asio::awaitable<std::expected<nlohmann::json, std::string>> write_connector_config(
        Runtime& runtime, std::string base_url, std::vector<std::pair<std::string, bool>> changes);

    // set_desktop_app_path: the id, then the path, are checked before any request.
    asio::awaitable<std::expected<nlohmann::json, std::string>> set_desktop_app_path(
        Runtime& runtime, std::string base_url, std::string provider, std::optional<std::string> path);

private:
    asio::awaitable<std::expected<nlohmann::json, std::string>> run_cycle(Runtime& runtime, std::string base_url,
                                                                         ConfigChange change);

    SerialBlockingWork m_cycles;
};

// choose_desktop_app: the id is checked before the dialog shows; the dialog runs on the blocking
// pool. The chosen path, or none when cancelled.
[[nodiscard]] asio::awaitable<std::expected<std::optional<std::string>, std::string>> choose_desktop_app(
    Runtime& runtime, FileDialog& dialog, std::optional<std::string> start_folder, std::string provider);

}  // namespace norvel
