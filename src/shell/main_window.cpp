#include "shell/main_window.hpp"

#include "app/app.hpp"
#include "common/crypto.hpp"
#include "shell/overlay_window.hpp"
#include "shell/placement.hpp"

namespace norvel {

void show_window(App& app, std::optional<std::string_view> view) {
    // A page still loading hears of the view once it subscribes, and so does one that loads again.
    if (view) {
        app.main_window().view.set(std::string(*view));
        app.main_window().unheard_mode.set(std::string(window_mode_of(*view)));
        app.emit_keeping_for(main_window_label, navigate_view_event, json_string(*view));
    }
    Shell& shell = app.shell();
    if (!shell.window_exists(main_window_label)) return;
    // Placed and shown in one run of the main thread: the page's own calls (its window mode, its
    // content's height) place the window there too, and one landing between this size and this
    // place would leave the window at the one's size and the other's place.
    // The visibility is read and reported in that run too: a hide from another thread then comes
    // before or after it, and a "true" read before that hide can never reach the pages after its
    // "false".
    (void)shell.run_on_main_and_wait([&] {
        if (view) place_main_window(app, *view);
        (void)shell.show(main_window_label);
        (void)shell.unminimize(main_window_label);
        (void)shell.focus(main_window_label);
        emit_main_window_visibility(app);
    });
}

void hide_window(App& app) {
    Shell& shell = app.shell();
    (void)shell.run_on_main_and_wait([&] {
        if (shell.window_exists(main_window_label)) (void)shell.hide(main_window_label);
        app.emit(main_window_visibility_event, "false");
    });
}

bool is_window_visible(App& app) {
    Shell& shell = app.shell();
    if (!shell.window_exists(main_window_label)) return false;
    auto visible = shell.is_visible(main_window_label);
    if (!visible || !*visible) return false;
    auto minimized = shell.is_minimized(main_window_label);
    return !minimized || !*minimized;
}

void emit_main_window_visibility(App& app) {
    app.emit(main_window_visibility_event, is_window_visible(app) ? "true" : "false");
}

void toggle_popover(App& app) {
    Shell& shell = app.shell();
    // Decided and done in one run of the main thread, so that the page's own show or hide cannot
    // come between what the click saw and what it does.
    (void)shell.run_on_main_and_wait([&] {
        if (!shell.window_exists(main_window_label)) return;
        // The plain visibility: a minimized popover that still counts as shown is hidden.
        auto visible = shell.is_visible(main_window_label);
        if (visible && *visible && app.main_window().popover_mode.load()) {
            hide_window(app);
            return;
        }
        show_window(app, "popover");
    });
}

std::expected<void, std::string> start_window_drag(App& app, std::string_view label) {
    // Marked before the window system takes the window, so that no placement pass comes between.
    const auto state = label == overlay_window_label ? app.state() : std::nullopt;
    if (state) begin_overlay_carry(*state);
    auto started = app.shell().start_move_drag(label);
    if (!started && state) end_overlay_carry(*state);
    return started;
}

ResizeEdge resize_edge_for(std::string_view direction) {
    if (direction == "east") return ResizeEdge::east;
    if (direction == "west") return ResizeEdge::west;
    if (direction == "north") return ResizeEdge::north;
    if (direction == "south") return ResizeEdge::south;
    if (direction == "north-east") return ResizeEdge::north_east;
    if (direction == "north-west") return ResizeEdge::north_west;
    if (direction == "south-east") return ResizeEdge::south_east;
    if (direction == "south-west") return ResizeEdge::south_west;
    return ResizeEdge::south_east;
}

std::expected<void, std::string> start_window_resize(App& app, std::string_view label, std::string_view direction) {
    return app.shell().start_resize_drag(label, resize_edge_for(direction));
}

void open_overlay_provider(App& app, std::string_view provider) {
    app.emit(open_provider_detail_event, json_string(provider));
    show_window(app, "dashboard");
}

void open_overlay_notification(App& app, std::string_view destination, std::optional<std::string_view> provider) {
    if (provider && !provider->empty()) {
        open_overlay_provider(app, *provider);
        return;
    }
    show_window(app, destination.starts_with("settings") ? "settings" : "dashboard");
    app.emit(open_overlay_destination_event, json_string(destination));
}

void set_window_mode(App& app, std::string_view view, std::optional<double> css_scale) {
    // A report made before the page heard of the view it was last sent would undo that view's
    // placement (a popover shown at start-up jumped to the dashboard's place and back).
    const bool stale = app.main_window().unheard_mode.with([&](std::string& unheard) {
        if (unheard.empty()) return false;
        if (unheard != window_mode_of(view)) return true;
        unheard.clear();
        return false;
    });
    if (stale) return;
    // The page changed its view by itself: a page that loads again comes back to it. Its window
    // mode names the popover and set-up; "app" keeps the app view main was sent, else it is the
    // dashboard.
    const std::string shown = app.main_window().view.with([&](std::string& current) {
        if (view != "app") {
            current = view;
        } else if (current.empty() || current == "popover" || current == "setup") {
            current = "dashboard";
        }
        return current;
    });
    app.keep_for(main_window_label, navigate_view_event, json_string(shown));
    update_content_zoom(app, css_scale);
    place_main_window(app, view);
}

void main_page_loaded_again(App& app) {
    const std::string view = app.main_window().view.get();
    if (!view.empty()) app.main_window().unheard_mode.set(std::string(window_mode_of(view)));
}

void set_mascot_style(const SharedState& state, std::string style) { state.pet_id->set(std::move(style)); }

namespace {

constexpr FieldRule<PageSprite> page_sprite_fields[] = {
    field<&PageSprite::key>("key", Presence::required),
    field<&PageSprite::png_base64>("png"),
    field<&PageSprite::columns>("columns", Presence::required),
    field<&PageSprite::frame_ms>("frameMs", Presence::required),
    {"x", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.origin.x); }, Presence::required},
    {"y", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.origin.y); }, Presence::required},
    {"width", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.size.width); }, Presence::required},
    {"height", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.size.height); }, Presence::required},
    {"clipX", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.clip_origin.x); }, Presence::required},
    {"clipY", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.clip_origin.y); }, Presence::required},
    {"clipWidth", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.clip_size.width); }, Presence::required},
    {"clipHeight", [](nlohmann::json& v, PageSprite& s) { return read_field(v, s.clip_size.height); }, Presence::required},
};
constexpr RecordRules<PageSprite> page_sprite_rules{"struct PageSprite", page_sprite_fields};

}  // namespace

ReadStatus read_field(nlohmann::json& value, PageSprite& out) {
    auto sprite = read_record(value, page_sprite_rules);
    if (!sprite) return std::unexpected(std::move(sprite.error()));
    out = std::move(*sprite);
    return {};
}

std::expected<void, std::string> place_page_sprites(App& app, std::string_view label, std::vector<PageSprite> sprites) {
    Shell& shell = app.shell();
    if (label != main_window_label) return std::unexpected(std::string("only the main window's page has a pet"));
    auto& rows = app.main_window().sprite_rows;
    const auto refuse = [&]() -> std::expected<void, std::string> {
        // The page draws its pets itself from now on; a pet drawn here as well would run beside it.
        rows.clear();
        (void)shell.set_window_sprites(label, {});
        return std::unexpected(std::string(invalid_window_sprite_error));
    };
    if (sprites.size() > window_sprite_max_count) return refuse();
    std::map<std::string, std::string, std::less<>> named;
    std::vector<WindowSprite> drawn;
    drawn.reserve(sprites.size());
    for (PageSprite& sprite : sprites) {
        if (!named.contains(sprite.key)) {
            std::optional<std::string> png;
            if (!sprite.png_base64.empty()) {
                png = base64_decode(sprite.png_base64);
            } else if (auto given = rows.find(sprite.key); given != rows.end()) {
                png = std::move(given->second);
            }
            if (!png || png->empty()) return refuse();
            named.emplace(sprite.key, std::move(*png));
        }
        drawn.push_back(WindowSprite{"", named.at(sprite.key), sprite.columns, 1, 0, sprite.frame_ms, sprite.origin,
                                     sprite.size, SpriteClip{sprite.clip_origin, sprite.clip_size}});
    }
    // The rows named in this call are kept; the others the page no longer shows.
    rows = std::move(named);
    auto placed = shell.set_window_sprites(label, std::move(drawn));
    if (!placed) {
        rows.clear();
        (void)shell.set_window_sprites(label, {});
    }
    return placed;
}

}  // namespace norvel
