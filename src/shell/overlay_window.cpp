#include "shell/overlay_window.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "common/json.hpp"
#include "shell/floating_window.hpp"
#include "shell/placement.hpp"

#include <algorithm>
#include <cmath>

namespace norvel {

WindowOptions overlay_window_options() {
    WindowOptions options =
        floating_window_options(overlay_window_label, "overlay.html", "Nor Vel Overlay", {360.0, 36.0}, {80.0, 14.0});
    // Its bubble rises and its menu closes over the transparent ground, and the cat steps over
    // the bar's translucent one: without compositing, each would leave its old pixels showing.
    options.composited = true;
    return options;
}

std::expected<void, std::string> create_overlay_window(App& app) {
    Shell& shell = app.shell();
    auto created = shell.call_on_main([&shell]() -> std::expected<void, std::string> {
        if (shell.window_exists(overlay_window_label)) return {};
        return shell.create_window(overlay_window_options());
    });
    if (!created) return std::unexpected(std::move(created.error()));
    return *created;
}

namespace {

double overlay_zoom(std::optional<double> device_pixel_ratio, double window_scale) {
    const double scale = effective_scale(window_scale);
    const double ratio =
        device_pixel_ratio && std::isfinite(*device_pixel_ratio) && *device_pixel_ratio > 0.0 ? *device_pixel_ratio
                                                                                               : scale;
    return std::clamp(ratio / scale, 0.75, 2.0);
}

// The physical height over the bar of an overlay window on a monitor of `scale`.
std::int32_t physical_height_above_bar(const SharedState& state, double scale) {
    return physical_length(state.overlay_height_above_bar->get(), effective_scale(scale));
}

}  // namespace

LogicalSize overlay_size_for_request(double width, double height, std::optional<double> device_pixel_ratio,
                                     double window_scale) {
    const double zoom = overlay_zoom(device_pixel_ratio, window_scale);
    const LogicalSize requested = clamp_overlay_size({width, height});
    return clamp_overlay_size({requested.width * zoom, requested.height * zoom});
}

double overlay_height_above_bar_for_request(std::optional<double> height_above_bar, LogicalSize size,
                                            std::optional<double> device_pixel_ratio, double window_scale) {
    if (!height_above_bar || !std::isfinite(*height_above_bar)) return 0.0;
    return std::clamp(*height_above_bar * overlay_zoom(device_pixel_ratio, window_scale), 0.0, size.height);
}

asio::awaitable<std::expected<void, std::string>> set_overlay(App& app, SharedState state, bool enabled,
                                                              std::optional<std::string> position,
                                                              std::optional<std::int32_t> custom_x,
                                                              std::optional<std::int32_t> custom_y) {
    Shell& shell = app.shell();
    if (!enabled) {
        [[maybe_unused]] auto destroyed = destroy_window_if_exists(app, overlay_window_label);
        co_return std::expected<void, std::string>{};
    }

    if (auto created = create_overlay_window(app); !created) co_return std::unexpected(std::move(created.error()));

    const bool at_bottom = position == "bottom";
    state.overlay_at_bottom->set(at_bottom);
    std::optional<Point> custom;
    if (custom_x && custom_y) custom = Point{*custom_x, *custom_y};
    state.overlay_custom_position->set(custom);
    const LogicalSize size = state.overlay_size->get();
    const double above = state.overlay_height_above_bar->get();

    // Shown and placed in one run of the main thread, where the page's own resizes place it too.
    (void)shell.run_on_main_and_wait([&] {
        (void)shell.show(overlay_window_label);
        place_overlay_window(app, overlay_window_label, at_bottom, custom, size, above);
        (void)shell.set_ignore_cursor_events(overlay_window_label, false);
        apply_floating_window_style(app, overlay_window_label, true);
    });
    co_return std::expected<void, std::string>{};
}

std::expected<void, std::string> hide_overlay(App& app) {
    auto destroyed = destroy_window_if_exists(app, overlay_window_label);
    if (!destroyed) return std::unexpected(std::move(destroyed.error()));
    app.emit(overlay_hidden_event, "null");
    return {};
}

void begin_overlay_carry(const SharedState& state) {
    state.overlay_carried_since->set(std::chrono::steady_clock::now());
}

void end_overlay_carry(const SharedState& state) { state.overlay_carried_since->set(std::nullopt); }

bool overlay_is_carried(const SharedState& state, std::chrono::steady_clock::time_point now) {
    const auto since = state.overlay_carried_since->get();
    return since && now - *since < overlay_carry_limit;
}

void resize_overlay(App& app, const SharedState& state, double width, double height,
                    std::optional<double> device_pixel_ratio, std::optional<double> height_above_bar) {
    Shell& shell = app.shell();
    if (!shell.window_exists(overlay_window_label)) return;
    const double scale = shell.scale_factor(overlay_window_label).value_or(1.0);
    const LogicalSize size = overlay_size_for_request(width, height, device_pixel_ratio, scale);
    const double above = overlay_height_above_bar_for_request(height_above_bar, size, device_pixel_ratio, scale);
    state.overlay_size->set(size);
    state.overlay_height_above_bar->set(above);
    if (overlay_is_carried(state)) return;
    const bool at_bottom = state.overlay_at_bottom->get();
    const std::optional<Point> custom = state.overlay_custom_position->get();
    place_overlay_window(app, overlay_window_label, at_bottom, custom, size, above);
}

std::expected<void, std::string> finish_overlay_drag(App& app, const SharedState& state) {
    Shell& shell = app.shell();
    if (!shell.window_exists(overlay_window_label)) {
        end_overlay_carry(state);
        return {};
    }
    // The page reports a drop after the release has reached it, and on a busy machine that may be
    // after the user pressed and moved the bar again: the report is the move before's, late. The
    // move going on keeps its carry, and its own drop places the bar; ended here, the next pass
    // would put the bar back where this move began as soon as the user let go.
    if (auto moving = shell.is_moved_by_user(overlay_window_label); moving && *moving) return {};
    end_overlay_carry(state);
    auto dropped = shell.outer_position(overlay_window_label);
    if (!dropped) return std::unexpected(std::move(dropped.error()));
    // Kept and reported is the place of the window with nothing over its bar: a bar dropped with
    // its bubble or menu over it stays where it was let go once they are gone.
    const std::int32_t above =
        physical_height_above_bar(state, shell.scale_factor(overlay_window_label).value_or(1.0));
    const Point rest{dropped->x, saturate_i32(std::int64_t{dropped->y} + above)};
    state.overlay_custom_position->set(rest);
    const bool at_bottom = state.overlay_at_bottom->get();
    const LogicalSize size = state.overlay_size->get();
    place_overlay_window(app, overlay_window_label, at_bottom, rest, size, state.overlay_height_above_bar->get());

    // The stored position is where the user let go; the pages learn where the overlay ended up.
    auto placed = shell.outer_position(overlay_window_label);
    if (!placed) return std::unexpected(std::move(placed.error()));
    std::string payload;
    JsonObjectWriter writer(payload);
    writer.field("x", placed->x);
    writer.field("y", saturate_i32(std::int64_t{placed->y} + above));
    writer.close();
    app.emit(overlay_position_changed_event, std::move(payload));
    return {};
}

void replace_overlay_window(App& app, const SharedState& state) {
    // Looked at and placed in one run of the main thread: a resize the page asks for meanwhile
    // comes before or after, never between this size and this position, and a window hidden
    // meanwhile is not styled (which would show it) again.
    (void)app.shell().run_on_main_and_wait([&] {
        if (!is_window_shown(app, overlay_window_label)) return;
        if (overlay_is_carried(state)) return;
        const OverlayPlacementValues values = read_overlay_placement(state);
        place_overlay_window(app, overlay_window_label, values.at_bottom, values.custom_position, values.size,
                             values.height_above_bar);
        apply_floating_window_style(app, overlay_window_label, true);
    });
}

std::expected<void, std::string> place_overlay_cat(App& app, const OverlayCat& cat) {
    Shell& shell = app.shell();
    if (!shell.window_exists(overlay_window_label)) return {};
    if (!cat.shown) return shell.set_window_sprites(overlay_window_label, {});
    auto placed = shell.set_window_sprites(overlay_window_label,
                                           {WindowSprite{std::string(overlay_cat_sheet), {}, cat.columns, cat.rows, cat.row,
                                                         cat.frame_ms, cat.origin, cat.size}});
    // The page draws the cat itself from now on; a cat drawn here as well would run beside it.
    if (!placed) (void)shell.set_window_sprites(overlay_window_label, {});
    return placed;
}

void add_overlay_commands(CommandTable& table) {
    table.add_async(
        "set_overlay",
        [](App& app, SharedState state, bool enabled, std::optional<std::string> position,
           std::optional<std::int32_t> custom_x,
           std::optional<std::int32_t> custom_y) -> asio::awaitable<std::expected<void, std::string>> {
            co_return co_await set_overlay(app, std::move(state), enabled, std::move(position), custom_x, custom_y);
        },
        "app", "state", "enabled", "position", "customX", "customY");
    table.add_sync("hide_overlay", [](App& app) { return hide_overlay(app); }, "app");
    table.add_sync(
        "resize_overlay",
        [](App& app, SharedState state, double width, double height, std::optional<double> device_pixel_ratio,
           std::optional<double> height_above_bar) {
            resize_overlay(app, state, width, height, device_pixel_ratio, height_above_bar);
        },
        "app", "state", "width", "height", "devicePixelRatio", "heightAboveBar");
    table.add_sync(
        "place_overlay_cat",
        [](App& app, bool shown, double x, double y, double width, double height, std::uint32_t row,
           std::uint32_t columns, std::uint32_t rows, std::uint32_t frame_ms) {
            return place_overlay_cat(app, {shown, {x, y}, {width, height}, row, columns, rows, frame_ms});
        },
        "app", "shown", "x", "y", "width", "height", "row", "columns", "rows", "frameMs");
    table.add_sync(
        "finish_overlay_drag", [](App& app, SharedState state) { return finish_overlay_drag(app, state); }, "app",
        "state");
}

}  // namespace norvel
