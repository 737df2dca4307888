#pragma once

#include "app/permissions.hpp"
#include "platform/image.hpp"
#include "shell/assets.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

// Identity of the program.
inline constexpr std::string_view app_product_name = "Nor Vel";
inline constexpr std::string_view app_version = "26.47.5";
inline constexpr std::string_view app_identifier = "com.quenby.norvel.windows";

// The local origin the pages are served from (the asset scheme), e.g. norvel-app://localhost/index.html.
inline constexpr std::string_view asset_scheme = "norvel-app";
inline constexpr std::string_view asset_host = "localhost";

// Origins the pages may fetch from, one per role.
inline constexpr std::string_view connector_origin = "http://127.0.0.1:8765";
inline constexpr std::string_view openai_status_origin = "https://status.openai.com";
inline constexpr std::string_view claude_status_origin = "https://status.claude.com";
inline constexpr std::string_view google_cloud_status_origin = "https://status.cloud.google.com";
inline constexpr std::string_view npm_registry_origin = "https://registry.npmjs.org";
inline constexpr std::string_view code_host_api_origin = "https://api.github.com";
inline constexpr std::string_view code_host_site_origin = "https://github.com";
inline constexpr std::string_view code_host_download_origin = "https://objects.githubusercontent.com";
inline constexpr std::string_view code_host_release_assets_origin = "https://release-assets.githubusercontent.com";
inline constexpr std::string_view maker_telemetry_origin = "https://telemetry.norvel.app";
inline constexpr std::string_view maker_discover_origin = "https://discover.norvel.app";
inline constexpr std::string_view maker_account_api_origin = "https://api.norvel.app";
inline constexpr std::string_view maker_site_origin = "https://norvel.app";

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

// What the shell reports as the application's name and version.
struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

enum class TitleBarStyle { visible, transparent, overlay };

// A window the shell creates at start. Sizes are logical pixels.
struct WindowConfig {
    std::string label;
    std::string page;  // key of the embedded assets without the leading "/"
    std::string title;
    bool create_at_start = true;
    bool visible = false;
    LogicalSize size;
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    WindowTheme theme = WindowTheme::system;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool file_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    std::optional<bool> devtools;  // none: the shell's default
    bool link_preview = true;
    bool general_autofill = true;
    bool incognito = false;
    bool browser_extensions = false;
    bool https_local_scheme = false;
    // None of these is set: the shell's defaults apply.
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> parent;
    std::optional<std::string> window_class_name;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> data_directory;
};

struct SecurityConfig {
    std::string content_security_policy;  // base policy of every page; pages add hashes and nonces
    bool freeze_prototype = false;
    bool modify_served_pages = true;      // add the pages' hashes and nonces when serving them
    bool local_file_protocol = false;     // nothing serves files from the user's disk
    bool isolation = false;
    std::vector<std::pair<std::string, std::string>> extra_headers;  // none
};

// Everything the shell needs before it opens a window. Built once at start, then read-only and
// shared by every thread without locking.
struct AppContext {
    std::string product_name;
    std::string version;
    SemanticVersion semantic_version;
    std::string identifier;
    PackageInfo package;
    std::string dev_url;        // only a development build loads its pages from here
    std::string frontend_dist;  // the front-end output folder, relative to the native sources
    std::vector<std::string> bundle_icons;
    std::vector<WindowConfig> windows;
    bool global_bridge_script = true;  // the bridge object is injected into every page
    SecurityConfig security;
    PermissionTable permissions;
    const AssetTable* assets = nullptr;
    std::optional<IconImage> default_window_icon;  // none: the shell's own
};

// The base content-security policy of every page.
[[nodiscard]] std::string build_content_security_policy();

// Any thread. The application context, serving the pages from `assets` (the generated
// embedded_asset_table() in the program; a small table in tests). `assets` must outlive it.
[[nodiscard]] AppContext build_app_context(const AssetTable& assets);

// Width and height of the default window icon.
inline constexpr std::uint32_t window_icon_size = 32;

// What the shell needs to build the window of `config`.
[[nodiscard]] WindowOptions window_options(const WindowConfig& config);

// Any thread. Serves a request of the asset scheme under the context's policy.
[[nodiscard]] AssetResponse serve_app_asset(const AppContext& context, std::string_view request_path);

}  // namespace norvel
