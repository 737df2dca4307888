/*
 * Assembles the start-up description of the program: identity, window `main`, security policy,
 * permissions and the table of embedded pages. Two helpers then use the finished context: one
 * turns a window's configuration into the options for creating it, the other answers a page
 * request with the context's table and policy.
 */
#include "shell/app_context.hpp"

#include <array>

namespace norvel {

std::string build_content_security_policy() {
    // The command bridge is a script-message channel, not a fetch, so connect-src needs no
    // origin for it.
    constexpr std::array<std::string_view, 13> fetch_origins = {
        connector_origin,
        openai_status_origin,
        claude_status_origin,
        google_cloud_status_origin,
        npm_registry_origin,
        code_host_api_origin,
        code_host_site_origin,
        code_host_download_origin,
        code_host_release_assets_origin,
        maker_telemetry_origin,
        maker_discover_origin,
        maker_account_api_origin,
        maker_site_origin,
    };
    // connect-src has to stay the last directive, because the loop below appends the origins to
    // the end of the string, each after one space.
    std::string policy = "default-src 'self'; img-src 'self' asset: data: https:; style-src 'self' 'unsafe-inline'; "
                         "connect-src 'self'";
    for (const auto origin : fetch_origins) {
        policy += ' ';
        policy += origin;
    }
    return policy;
}

AppContext build_app_context(const AssetTable& assets) {
    AppContext context;
    context.product_name = std::string(app_product_name);
    context.version = std::string(app_version);
    // Written separately from the text in app_version, "26.47.5", so both have to change together.
    context.semantic_version = {26, 47, 5};
    context.identifier = std::string(app_identifier);
    context.package = PackageInfo{
        .name = std::string(app_product_name),
        .version = std::string(app_version),
        .authors = "Quenby",
        .description = "Nor Vel Windows tray companion",
        .package_name = "norvel-windows",
    };
    context.dev_url = "http://127.0.0.1:1420/";
    context.frontend_dist = "../dist";
    context.bundle_icons = {"icons/icon.png", "icons/icon.ico"};
    // Four bytes per pixel make 32 x 32 x 4 = 4096 bytes. Any other length, an empty icon
    // included, leaves the field unset.
    if (assets.window_icon_rgba.size() == window_icon_size * window_icon_size * 4) {
        context.default_window_icon = IconImage{window_icon_size, window_icon_size,
                                                {assets.window_icon_rgba.begin(), assets.window_icon_rgba.end()}};
    }

    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Nor Vel";
    main.size = {1080.0, 760.0};
    main.min_size = LogicalSize{920.0, 620.0};
    main.transparent = true;
    context.windows.push_back(std::move(main));

    context.global_bridge_script = true;
    context.security.content_security_policy = build_content_security_policy();
    context.permissions = build_permission_table();
    context.assets = &assets;
    return context;
}

WindowOptions window_options(const WindowConfig& config) {
    // Only the fields copied here reach the options; a max_size or theme set in the configuration
    // does not change the result.
    WindowOptions options;
    options.label = config.label;
    options.page = config.page;
    options.title = config.title;
    options.size = config.size;
    options.min_size = config.min_size;
    options.decorations = config.decorations;
    options.resizable = config.resizable;
    options.always_on_top = config.always_on_top;
    options.skip_taskbar = config.skip_taskbar;
    options.transparent = config.transparent;
    options.focused = config.focus;
    options.shadow = config.shadow;
    return options;
}

AssetResponse serve_app_asset(const AppContext& context, std::string_view request_path) {
    // Stands in for a context without a table: each lookup in it misses, so the request ends in a
    // 404 instead of a null dereference.
    static constexpr AssetTable empty{};
    return serve_asset(context.assets ? *context.assets : empty, context.security.content_security_policy,
                       request_path);
}

}  // namespace norvel
