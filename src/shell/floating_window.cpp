/*
 * Builds the options of overlay-like windows and wraps the Shell calls that style, query and
 * destroy them by label. Nothing is kept between calls; the Shell is asked afresh.
 */
#include "shell/floating_window.hpp"

#include "app/app.hpp"

namespace norvel {

WindowOptions floating_window_options(std::string_view label, std::string page, std::string title, LogicalSize size,
                                      LogicalSize min_size) {
    // Whether the window starts shown is left at the WindowOptions default.
    WindowOptions options;
    options.label = std::string(label);
    options.page = std::move(page);
    options.title = std::move(title);
    options.size = size;
    options.min_size = min_size;
    options.decorations = false;
    options.resizable = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.transparent = true;
    options.focused = false;
    options.shadow = false;
    return options;
}

void apply_floating_window_style(App& app, std::string_view label, bool interactive) {
    Shell& shell = app.shell();
    (void)shell.set_always_on_top(label, true);
    (void)shell.set_floating_style(label, interactive);
}

bool is_window_shown(App& app, std::string_view label) {
    Shell& shell = app.shell();
    if (!shell.window_exists(label)) return false;
    auto visible = shell.is_visible(label);
    // The query must succeed and its answer be true; `visible` alone says only that it succeeded.
    return visible && *visible;
}

std::expected<void, std::string> destroy_window_if_exists(App& app, std::string_view label) {
    Shell& shell = app.shell();
    // A missing window counts as success, and so does a refused destroy, since its result is
    // dropped.
    return shell.call_on_main([&shell, label] {
        if (shell.window_exists(label)) (void)shell.destroy(label);
    });
}

}  // namespace norvel
