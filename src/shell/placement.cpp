/*
 * Turns a view name, a page's reported height or a tray click into window sizes and positions. For
 * `main`, the geometry is worked out afresh on each placement from state held in
 * app.main_window(): the zoom, the reported popover height and the last tray click. Placing `main`
 * leaves a pending check, and later size reports passed to check_main_window_size either end it or
 * place the window again from that state. The overlay and the news toast stay outside this loop
 * and are placed in a single pass.
 */
#include "shell/placement.hpp"

#include "app/app.hpp"
#include "shell/appearance.hpp"

#include <algorithm>
#include <cmath>

namespace norvel {
namespace {

// A window whose scale factor can't be read counts as scale 1.0, and so does a zero, negative or
// non-finite factor, so callers can multiply by the result without checking it.
double window_scale(Shell& shell, std::string_view label) { return effective_scale(shell.scale_factor(label).value_or(1.0)); }

// The primary monitor's work area when the system reports a non-empty one.
std::optional<Rect> primary_work_area(Shell& shell) {
    // The result has two layers, and either may be empty: the outer optional and the monitor
    // inside it. An empty work area is treated like no monitor, so callers have one fallback to
    // handle.
    auto primary = shell.primary_monitor();
    if (!primary || !*primary || (*primary)->work_area.empty()) return std::nullopt;
    return (*primary)->work_area;
}

// The work area of the monitor a window is on, else the primary monitor's.
std::optional<Rect> work_area_near_window(Shell& shell, std::string_view label) {
    if (auto monitor = shell.window_monitor(label)) return monitor->work_area;
    return primary_work_area(shell);
}

}  // namespace

// The zoom is what remains of the page's scale once the monitor's own is divided out: a CSS scale
// of 2.0 on a monitor at 1.25 stores 1.6. Callers run this before they load content_zoom,
// otherwise they would compute sizes with the previous zoom.
void update_content_zoom(App& app, std::optional<double> css_scale) {
    if (!css_scale) return;
    const double scale = window_scale(app.shell(), main_window_label);
    if (auto zoom = content_zoom_for(css_scale, scale)) app.main_window().content_zoom.store(*zoom);
}

namespace {

// The geometry of `view` for `main` now: the popover at the height its page asked for.
MainWindowGeometry main_window_geometry_now(App& app, std::string_view view) {
    // Both the placing and the later size check take their target from here, so they agree on the
    // wanted size as long as the stored zoom, the content height and the monitor stay the same.
    Shell& shell = app.shell();
    const double zoom = app.main_window().content_zoom.load();
    MainWindowGeometry geometry = main_window_geometry(view, zoom);
    // Without a positive stored height the popover keeps the default popover_height x zoom. The
    // stored height is unzoomed, so popover_content_height applies the zoom here.
    if (const double content = app.main_window().popover_content_height.load(); geometry.popover && content > 0.0) {
        const double scale = window_scale(shell, main_window_label);
        geometry.height = popover_content_height(content, zoom, popover_available_height(work_area_near_window(shell, main_window_label), scale));
    }
    return geometry;
}

// Sizes, styles and places `main` for `view`.
void apply_main_window_placement(App& app, std::string_view view) {
    Shell& shell = app.shell();
    const MainWindowGeometry geometry = main_window_geometry_now(app, view);
    const bool popover = geometry.popover;

    (void)shell.set_min_size(main_window_label, {geometry.min_width, geometry.min_height});
    (void)shell.set_size(main_window_label, {geometry.width, geometry.height});
    (void)shell.set_resizable(main_window_label, !popover);
    // set_popover_content_height reads this flag to decide whether a height report may resize
    // `main`, so it has to change together with the window style.
    app.main_window().popover_mode.store(popover);
    (void)shell.set_skip_taskbar(main_window_label, popover);
    (void)shell.set_decorations(main_window_label, !popover);
    (void)shell.set_always_on_top(main_window_label, popover);
    apply_appearance_to_main_window(app, popover);

    if (popover) {
        place_popover(app, geometry.width, geometry.height);
        return;
    }
    // The geometry is logical while the work area is physical, so width and height are converted
    // with the window's current scale before centring.
    const double scale = window_scale(shell, main_window_label);
    const auto area = work_area_near_window(shell, main_window_label);
    // With no work area from the window's monitor or the primary one, centring is left to the
    // shell.
    if (!area) {
        (void)shell.center(main_window_label);
        return;
    }
    const Point position =
        centred_position(*area, physical_length(geometry.width, scale), physical_length(geometry.height, scale));
    (void)shell.set_position(main_window_label, position);
}

// Starts a fresh wait with the full number of tries. check_main_window_size must not call this
// when it places `main` again, because the count would be refilled each time and the retries could
// go on without end.
void await_main_window_size(App& app, std::string_view view) {
    // The view is copied into a string because the check outlives this call and the caller's text
    // may not.
    app.main_window().placement_check.set(MainWindowState::PlacementCheck{std::string(view), main_placement_tries});
}

}  // namespace

void place_main_window(App& app, std::string_view view) {
    if (!app.shell().window_exists(main_window_label)) return;
    apply_main_window_placement(app, view);
    await_main_window_size(app, view);
}

void check_main_window_size(App& app, Size reported, double scale) {
    // No pending check means the placed size was already reached or the tries ran out, so this
    // report is left alone.
    auto check = app.main_window().placement_check.get();
    if (!check) return;
    // The target is computed again instead of being stored with the check, so a zoom or content
    // height that changed during the wait is taken into account.
    const MainWindowGeometry geometry = main_window_geometry_now(app, check->view);
    // Sizes are asked for in whole logical pixels; one of them either way is the same size.
    const auto near = [&](std::int32_t got, double wanted) {
        // The tolerance is one logical pixel in physical units plus half a pixel for rounding. At
        // scale 1.5 a wanted width of 460 is 690 physical pixels, and 688 to 692 are accepted.
        return std::abs(static_cast<double>(got) - wanted * effective_scale(scale)) <= effective_scale(scale) + 0.5;
    };
    // Starting from 3 tries, three unlike reports place `main` again and leave 2, 1 and 0. A
    // fourth ends the wait even though the size still differs, so a window manager that insists on
    // its own size wins.
    if ((near(reported.width, geometry.width) && near(reported.height, geometry.height)) || check->tries_left <= 0) {
        app.main_window().placement_check.set(std::nullopt);
        return;
    }
    // The lowered count is stored before placing, so a size report caused by the new requests is
    // counted against it.
    app.main_window().placement_check.set(MainWindowState::PlacementCheck{check->view, check->tries_left - 1});
    apply_main_window_placement(app, check->view);
}

void place_popover(App& app, double width, double height) {
    Shell& shell = app.shell();
    // Sizes follow the monitor `main` is on now, also when the click is on another monitor.
    const double scale = window_scale(shell, main_window_label);
    const std::int32_t w = physical_length(width, scale);
    const std::int32_t h = physical_length(height, scale);
    const std::int32_t margin = physical_length(popover_margin, scale);

    // The click may lie outside the work area, for example on a taskbar, so the monitor is looked
    // up by the point and its work area is used from there.
    const std::optional<Point> anchor = app.main_window().last_tray_click.get();
    std::optional<Rect> area;
    if (anchor) {
        if (auto monitor = shell.monitor_from_point(*anchor)) area = monitor->work_area;
    }
    // A click that is on no known monitor falls back to the monitor `main` is on. The click still
    // serves as the anchor, and popover_position limits its coordinate along the chosen edge.
    if (!area) area = work_area_near_window(shell, main_window_label);
    if (!area) {
        (void)shell.center(main_window_label);
        return;
    }
    (void)shell.set_position(main_window_label, popover_position(*area, anchor, w, h, margin));
}

void set_popover_content_height(App& app, double height, std::optional<double> css_scale) {
    Shell& shell = app.shell();
    if (!shell.window_exists(main_window_label)) return;
    update_content_zoom(app, css_scale);
    // The height is stored as the page measured it, before zoom, so a later placement can apply
    // the zoom of that moment. Non-finite and non-positive heights don't replace the remembered
    // one.
    if (std::isfinite(height) && height > 0.0) app.main_window().popover_content_height.store(height);
    // A report that arrives after the page left the popover (it was measured just before) is kept
    // for the popover's next opening; it never resizes an app view.
    if (!app.main_window().popover_mode.load()) return;
    const double zoom = app.main_window().content_zoom.load();
    const double scale = window_scale(shell, main_window_label);
    const double available = popover_available_height(work_area_near_window(shell, main_window_label), scale);
    const double width = popover_width * zoom;
    const double new_height = popover_content_height(height, zoom, available);
    (void)shell.set_size(main_window_label, {width, new_height});
    // The position depends on the size: a popover on the bottom edge that grows must move up by
    // the same amount to keep its margin. So each resize is followed by a new placement.
    place_popover(app, width, new_height);
    await_main_window_size(app, "popover");
}

void remember_tray_click_position(App& app, Point position) { app.main_window().last_tray_click.set(position); }

void place_overlay_window(App& app, std::string_view label, bool at_bottom, std::optional<Point> custom,
                          LogicalSize size, double height_above_bar) {
    Shell& shell = app.shell();
    // Everything below uses the clamped size, so the position matches the size the window was
    // asked to take.
    const LogicalSize clamped = clamp_overlay_size(size);
    (void)shell.set_size(label, clamped);

    if (custom) {
        // Moving there first puts the window on the monitor of that point.
        (void)shell.set_position(label, *custom);
        const double scale = window_scale(shell, label);
        auto monitor = shell.window_monitor(label);
        if (!monitor) return;
        // The part above the bar can't exceed the window's own height. The clamp's bounds stay in
        // order because clamp_overlay_size returns a height of at least 30.
        const double above = std::isfinite(height_above_bar) ? std::clamp(height_above_bar, 0.0, clamped.height) : 0.0;
        const Point position =
            overlay_grown_position(monitor->work_area, *custom, physical_length(clamped.width, scale),
                                   physical_length(clamped.height, scale), physical_length(above, scale),
                                   physical_length(8.0, scale));
        (void)shell.set_position(label, position);
        return;
    }

    auto primary = shell.primary_monitor();
    if (!primary || !*primary) return;
    const Monitor& monitor = **primary;
    // The docked overlay is meant for the primary monitor, so that monitor's scale is used and not
    // the window's, which may still be on another one.
    const double scale = effective_scale(monitor.scale_factor);
    const Rect area = monitor.work_area.empty() ? monitor.bounds : monitor.work_area;
    const Point position =
        overlay_docked_position(area, at_bottom, physical_length(clamped.width, scale),
                                physical_length(clamped.height, scale), physical_length(8.0, scale));
    (void)shell.set_position(label, position);
}

void place_news_toast_window(App& app, std::string_view label, LogicalSize size) {
    Shell& shell = app.shell();
    auto primary = shell.primary_monitor();
    if (!primary || !*primary) return;
    const Monitor& monitor = **primary;
    // The work area is passed on even when empty; news_toast_position then falls back to the
    // monitor's bounds.
    const Point position = news_toast_position(monitor.bounds, monitor.work_area, monitor.scale_factor, size);
    (void)shell.set_position(label, position);
}

}  // namespace norvel
