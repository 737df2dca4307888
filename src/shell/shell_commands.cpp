/*
 * Fills the command table with the shell's commands, tying each command name to a small handler
 * that forwards to the function doing the work. The texts after a handler name its parameters in
 * order, so the two lists must change together. Handlers either return the function's result as
 * the reply or return nothing. The overlay, toast, appearance and link groups then add their own
 * commands to the same table.
 */
#include "shell/shell_commands.hpp"

#include "app/commands.hpp"
#include "shell/appearance.hpp"
#include "shell/links.hpp"
#include "shell/main_window.hpp"
#include "shell/news_toast.hpp"
#include "shell/overlay_window.hpp"
#include "shell/placement.hpp"
#include "shell/startup.hpp"

namespace norvel {

void add_shell_commands(CommandTable& table) {
    table.add_sync("quit_app", [](App& app) { quit_app(app); }, "app");

    table.add_sync(
        "get_snapshot",
        [](SharedState state) {
            // The snapshot is written straight into the reply as JSON text. Without a snapshot the
            // text is the JSON literal null, so the reply is still a valid JSON value.
            JsonText reply;
            if (auto snapshot = get_snapshot(state))
                write_connector_snapshot(*snapshot, reply.text);
            else
                reply.text = "null";
            return reply;
        },
        "state");
    table.add_sync("get_system_metrics", [](SharedState state) { return get_system_metrics(state); }, "state");

    table.add_sync("show_window", [](App& app, std::string view) { show_window(app, view); }, "app", "view");
    table.add_sync("hide_window", [](App& app) { hide_window(app); }, "app");
    table.add_sync("is_window_visible", [](App& app) { return is_window_visible(app); }, "app");
    // The CSS scale is optional and has its own type for that, so a page can change the mode
    // without sending one.
    table.add_sync(
        "set_window_mode",
        [](App& app, std::string view, std::optional<double> css_scale) { set_window_mode(app, view, css_scale); },
        "app", "view", "cssScale");
    // The label comes from the calling window and not from an argument, so the drag acts on the
    // window whose page made the call. Resizing and page sprites work the same way.
    table.add_sync(
        "start_window_drag", [](App& app, CallingWindow window) { return start_window_drag(app, window.label); },
        "app", "window");
    table.add_sync(
        "start_window_resize",
        [](App& app, CallingWindow window, std::string direction) {
            return start_window_resize(app, window.label, direction);
        },
        "app", "window", "direction");
    table.add_sync(
        "open_overlay_provider", [](App& app, std::string provider) { open_overlay_provider(app, provider); }, "app",
        "provider");
    // The inner string_view points into the handler's own `provider` string, which lives until the
    // call returns. Code that needs the provider for longer has to copy it.
    table.add_sync(
        "open_overlay_notification",
        [](App& app, std::string destination, std::optional<std::string> provider) {
            open_overlay_notification(app, destination,
                                      provider ? std::optional<std::string_view>(*provider) : std::nullopt);
        },
        "app", "destination", "provider");
    table.add_sync(
        "set_mascot_style", [](SharedState state, std::string style) { set_mascot_style(state, std::move(style)); },
        "state", "style");
    table.add_sync(
        "place_page_sprites",
        [](App& app, CallingWindow window, std::vector<PageSprite> sprites) {
            return place_page_sprites(app, window.label, std::move(sprites));
        },
        "app", "window", "sprites");
    // An absent cssScale leaves the zoom unchanged, and the height is passed on unchecked because
    // set_popover_content_height deals with unusable values itself.
    table.add_sync(
        "set_popover_content_height",
        [](App& app, double height, std::optional<double> css_scale) {
            set_popover_content_height(app, height, css_scale);
        },
        "app", "height", "cssScale");

    add_overlay_commands(table);
    add_news_toast_commands(table);
    add_appearance_commands(table);
    add_link_commands(table);
}

}  // namespace norvel
