#pragma once

#include "platform/event_sink.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvel {

// How a window is built. It starts hidden; sizes are logical pixels of the inner (page) area.
struct WindowOptions {
    std::string label;                  // unique; the window is addressed by it from then on
    std::string page;                   // path on the asset scheme, e.g. "index.html" or "/overlay.html"
    std::string title;
    LogicalSize size{800.0, 600.0};
    std::optional<LogicalSize> min_size;
    bool decorations = true;            // frame and title bar
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;          // also leaves the pager
    bool transparent = false;           // window and page background
    // Whether the page composites, for a page that changes pixels over a transparent or
    // translucent ground (the news toast sliding, the overlay's bubble, menu and cat). Every other
    // page is painted without compositing: only its changed pixels, never the whole window each
    // frame.
    bool composited = false;
    bool focused = true;                // takes the keyboard focus when shown
    bool shadow = true;                 // the window system's drop shadow, where it has one
};

// An area of a window's page area (logical pixels).
struct SpriteClip {
    PointF origin;
    LogicalSize size;
    friend bool operator==(const SpriteClip&, const SpriteClip&) = default;
};

// A sprite the shell paints over a window's page: one cell of a sheet at a time, stepping along
// its row at its own pace, so a figure that moves all day costs the page no repaint.
struct WindowSprite {
    std::string sheet;                             // a PNG of `columns` x `rows` equal cells on the asset scheme, e.g. "/sheet.png"
    std::string png;                               // or the sheet's own PNG bytes, given in place of a path
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::uint32_t row = 0;                         // the row whose cells are shown, left to right
    std::uint32_t frame_ms = 0;                    // each cell's time; 0 shows the row's first cell still
    PointF origin;                                 // the box's top-left in the page area (logical)
    LogicalSize size;                              // the box the cell is scaled into (logical)
    // The part of the page area the sprite may show in (the box's rest lies under the edge of a
    // scrolled area); none: the whole box shows.
    std::optional<SpriteClip> clip;

    friend bool operator==(const WindowSprite&, const WindowSprite&) = default;
};

// The largest side of a sprite's box, in logical pixels.
inline constexpr double window_sprite_max_side = 1024.0;
// The most sprites one window paints.
inline constexpr std::size_t window_sprite_max_count = 64;
// The most bytes the cells of one window's sprites take, scaled to their boxes at one pixel per
// logical pixel.
inline constexpr std::size_t window_sprites_max_cell_bytes = 128 * 1024 * 1024;
// The most bytes of a sheet given with its sprite.
inline constexpr std::size_t window_sprite_max_png_bytes = 4 * 1024 * 1024;

// Whether a sprite can be painted: a sheet's path or its bytes (up to window_sprite_max_png_bytes), a grid of at most 256 x 256 cells with its row in it,
// a cell time under a minute, a finite box of positive sides up to window_sprite_max_side, and a
// finite clip of sides not below zero (an empty clip shows nothing).
[[nodiscard]] bool is_valid_window_sprite(const WindowSprite& sprite);

// Whether a window can paint these sprites: at most window_sprite_max_count, each valid, their
// cells within window_sprites_max_cell_bytes.
[[nodiscard]] bool are_valid_window_sprites(const std::vector<WindowSprite>& sprites);

// The cell of the sprite's row shown at `now_ms` on a steady clock: each lasts frame_ms, the
// row's first when the sprite is still.
[[nodiscard]] std::uint32_t window_sprite_column(const WindowSprite& sprite, std::int64_t now_ms);

// How long after `now_ms` the shown cell changes next (at least 1 ms); none for a still sprite or
// a row of one cell.
[[nodiscard]] std::optional<std::int64_t> window_sprite_next_change_ms(const WindowSprite& sprite,
                                                                       std::int64_t now_ms);

enum class WindowTheme { system, light, dark };

enum class ResizeEdge { north, south, east, west, north_east, north_west, south_east, south_west };

enum class WindowEventKind {
    close_requested,  // the user or the system asked to close; the window stays (see Shell)
    focused,
    unfocused,
    moved,            // `position` holds the new outer position
    resized,          // `size` holds the new inner size (physical)
    scale_changed,    // `scale_factor` holds the new factor
    destroyed,
};

struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::moved;
    Point position;
    Size size;
    double scale_factor = 1.0;
};

// One call from a page: {"id", "cmd", "args"} sent through the bridge by the top frame of one of
// our pages.
struct InvokeRequest {
    std::string window_label;
    std::int64_t id = 0;
    std::string cmd;
    nlohmann::json args = nlohmann::json::object();  // {} when the page sent none
};

// The one answer to a page call: a cheap copyable handle onto one answer slot. The first answer
// wins and later ones are ignored; when the last copy goes away unanswered, the page gets the
// error "command ended without a reply" so that its promise never hangs.
class Reply {
public:
    // Receives the answer once: ok with the value as JSON text, or not ok with the error message.
    using Sender = std::function<void(bool ok, std::string value_json)>;

    Reply() = default;  // answers nowhere; for tests and moved-from states
    explicit Reply(Sender sender);

    // Any thread. Answers with a value given as JSON text ("null" for nothing). Later answers are
    // ignored; returns false when this one was ignored.
    bool ok(std::string value_json) const;

    // Any thread. Answers with an error message (plain text; the page receives it as a string).
    bool error(std::string_view message) const;

    // Any thread. Whether an answer was already given through any copy.
    [[nodiscard]] bool answered() const;

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

// A request on our asset scheme. `path` is the URI path as the page asked for it: it begins with
// "/", is still percent-encoded, and carries no query or fragment.
struct AssetRequest {
    std::string path;
};

struct AssetResponse {
    int status = 200;
    std::string content_type;                                   // e.g. "text/html"
    std::vector<std::pair<std::string, std::string>> headers;   // e.g. Content-Security-Policy
    std::string body;                                           // bytes
};

// The failure texts every Shell gives, the recording fake's included.
inline constexpr std::string_view event_loop_ended_error = "the event loop has ended";
inline constexpr std::string_view unlabelled_window_error = "a window needs a label";
inline constexpr std::string_view invalid_window_size_error = "invalid window size";
inline constexpr std::string_view invalid_min_window_size_error = "invalid minimum window size";
inline constexpr std::string_view invalid_icon_error = "invalid icon image";
inline constexpr std::string_view no_monitor_error = "no monitor";
inline constexpr std::string_view invalid_window_sprite_error = "invalid window sprite";
inline constexpr std::string_view unreadable_sprite_sheet_error = "the sprite sheet cannot be read";

// A window function's failure for a label that names no window.
[[nodiscard]] inline std::string no_window_error(std::string_view label) {
    return "no window labelled " + std::string(label);
}

// create_window's failure for a label that is taken.
[[nodiscard]] inline std::string window_exists_error(std::string_view label) {
    return "a window labelled " + std::string(label) + " already exists";
}

// A drag's failure when no mouse button is held on the window's page.
[[nodiscard]] inline std::string no_button_held_error(std::string_view label) {
    return "no mouse button is held on window " + std::string(label);
}

// The webview shell: the main-thread event loop, the windows (each one webview on our asset
// scheme, addressed by label), the monitors and the page bridge.
//
// Threads: the main thread is the one that built the backend. Window functions may be called from
// any thread: on the main thread they act at once; elsewhere they are carried to the main thread
// and wait for its answer, so call them from no thread that the main thread itself waits on.
// Failures are values: a missing window fails with "no window labelled {label}".
//
// A window is never closed by the user or the system: a close request only produces a
// `close_requested` event, and only destroy() removes a window.
class Shell : public EventSink {
public:
    using Task = std::function<void()>;
    using InvokeHandler = std::function<void(InvokeRequest request, Reply reply)>;
    using WindowEventHandler = std::function<void(const WindowEvent& event)>;
    using AssetHandler = std::function<AssetResponse(const AssetRequest& request)>;

    ~Shell() override = default;

    // ---- event loop and threads ----

    // Main thread. Runs the event loop until exit() and returns the code exit() was given.
    [[nodiscard]] virtual int run() = 0;

    // Any thread. Asks the loop to end with `code`; the first request's code wins. Before run()
    // starts, run() then returns at once. Cannot fail.
    virtual void exit(int code) = 0;

    // Any thread. Whether the caller is the main thread.
    [[nodiscard]] virtual bool on_main_thread() const = 0;

    // Any thread. Runs `task` on the main thread: at once when called there, else queued in order.
    // Fails with "the event loop has ended" after the loop ended; the task is then dropped.
    virtual std::expected<void, std::string> post(Task task) = 0;

    // Any thread. Runs `task` on the main thread and waits until it has run; directly when called
    // there. Fails with "the event loop has ended" when the loop ended before the task ran, or
    // with the text of an exception the task threw.
    virtual std::expected<void, std::string> run_on_main_and_wait(Task task) = 0;

    // Any thread. run_on_main_and_wait() for work with a result.
    template <typename F>
    auto call_on_main(F&& work) -> std::expected<std::invoke_result_t<F&>, std::string> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            return run_on_main_and_wait([&] { work(); });
        } else {
            std::optional<R> result;
            auto ran = run_on_main_and_wait([&] { result.emplace(work()); });
            if (!ran) return std::unexpected(ran.error());
            if (!result) return std::unexpected(std::string("main-thread task gave no result"));
            return std::move(*result);
        }
    }

    // ---- handlers: set them on the main thread before run(); each is called on the main thread ----

    // Page calls. The handler answers through the Reply, at once or later from any thread.
    virtual void set_invoke_handler(InvokeHandler handler) = 0;

    // Every event of every window.
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;

    // Requests on our asset scheme (only host "localhost" reaches it; others get 404).
    virtual void set_asset_handler(AssetHandler handler) = 0;

    // ---- windows ----

    // Any thread. Builds a hidden window on a page of our asset scheme. Fails when the label is
    // taken ("a window labelled {label} already exists") or the window system refuses.
    virtual std::expected<void, std::string> create_window(const WindowOptions& options) = 0;

    // Any thread. The icon of every window that sets none of its own. Fails on an image whose
    // size does not match its pixels.
    virtual std::expected<void, std::string> set_default_window_icon(const IconImage& icon) = 0;

    // Any thread. Whether a window with this label exists.
    [[nodiscard]] virtual bool window_exists(std::string_view label) = 0;

    // Any thread. Shows the window (focusing it when it was built `focused`). Fails: no window.
    virtual std::expected<void, std::string> show(std::string_view label) = 0;
    // Any thread. Hides the window. Fails: no window.
    virtual std::expected<void, std::string> hide(std::string_view label) = 0;
    // Any thread. Removes the window and its page; a `destroyed` event follows. Fails: no window.
    virtual std::expected<void, std::string> destroy(std::string_view label) = 0;
    // Any thread. Raises the window and gives it the keyboard focus. Fails: no window.
    virtual std::expected<void, std::string> focus(std::string_view label) = 0;
    // Any thread. Leaves the minimized state. Fails: no window.
    virtual std::expected<void, std::string> unminimize(std::string_view label) = 0;
    // Any thread. Centres the window on the work area of its monitor. Fails: no window.
    virtual std::expected<void, std::string> center(std::string_view label) = 0;

    // Any thread. Sets the inner size in logical pixels. Fails: no window, or a size that is not
    // finite and positive.
    virtual std::expected<void, std::string> set_size(std::string_view label, LogicalSize size) = 0;
    // Any thread. Sets the smallest inner size the user can resize to (logical). Fails: as set_size.
    virtual std::expected<void, std::string> set_min_size(std::string_view label, LogicalSize size) = 0;
    // Any thread. Moves the outer top-left corner to a physical screen position. Fails: no window.
    virtual std::expected<void, std::string> set_position(std::string_view label, Point position) = 0;

    // Any thread. Frame and title bar on or off. Fails: no window.
    virtual std::expected<void, std::string> set_decorations(std::string_view label, bool on) = 0;
    // Any thread. Whether the user may resize the window. Fails: no window.
    virtual std::expected<void, std::string> set_resizable(std::string_view label, bool on) = 0;
    // Any thread. Keeps the window above normal windows. Fails: no window.
    virtual std::expected<void, std::string> set_always_on_top(std::string_view label, bool on) = 0;
    // Any thread. Leaves the taskbar (and pager) or returns to it. Fails: no window.
    virtual std::expected<void, std::string> set_skip_taskbar(std::string_view label, bool on) = 0;
    // Any thread. Lets clicks pass through the window to what lies below. Fails: no window.
    virtual std::expected<void, std::string> set_ignore_cursor_events(std::string_view label, bool on) = 0;
    // Any thread. Light, dark or the system's theme for the window's own frame. Fails: no window.
    virtual std::expected<void, std::string> set_theme(std::string_view label, WindowTheme theme) = 0;
    // Any thread. The floating style of the overlay-like windows: kept above, out of taskbar and
    // pager, never activated by the style itself; `interactive` false also makes it click-through
    // and unfocusable. A hidden window is shown without taking the focus. Fails: no window.
    virtual std::expected<void, std::string> set_floating_style(std::string_view label, bool interactive) = 0;

    // Any thread. Paints `sprites` over the window's page from now on (none: nothing). Their cells
    // change only while the window is shown. Fails, keeping the sprites it had: no window; more
    // than window_sprite_max_count sprites or cells over window_sprites_max_cell_bytes, or a
    // sprite with no sheet, a row outside its grid or a box that is not finite and positive
    // ("invalid window sprite"); a sheet that the asset handler
    // does not serve, or bytes that are not, a PNG of its cells ("the sprite sheet cannot be read").
    virtual std::expected<void, std::string> set_window_sprites(std::string_view label,
                                                                std::vector<WindowSprite> sprites) = 0;

    // Any thread. Lets the user move the window with the mouse button that is held on its page.
    // Fails: no window, or no button is held on it ("no mouse button is held on window {label}").
    virtual std::expected<void, std::string> start_move_drag(std::string_view label) = 0;
    // Any thread. As start_move_drag, resizing from the given edge or corner.
    virtual std::expected<void, std::string> start_resize_drag(std::string_view label, ResizeEdge edge) = 0;

    // ---- window queries ----

    // Any thread. Whether the window is shown (a minimized window counts as shown). Fails: no window.
    [[nodiscard]] virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
    // Any thread, without waiting on the main loop. Whether any window is shown now (as
    // is_visible() counts it).
    [[nodiscard]] virtual bool any_window_shown() = 0;
    // Any thread. Whether the window is minimized. Fails: no window.
    [[nodiscard]] virtual std::expected<bool, std::string> is_minimized(std::string_view label) = 0;
    // Any thread. Whether the user is moving the window now: a move begun by start_move_drag whose
    // button is still held. Fails: no window.
    [[nodiscard]] virtual std::expected<bool, std::string> is_moved_by_user(std::string_view label) = 0;
    // Any thread. The outer top-left corner in physical pixels. Fails: no window.
    [[nodiscard]] virtual std::expected<Point, std::string> outer_position(std::string_view label) = 0;
    // Any thread. The outer size (frame included) in physical pixels. Fails: no window.
    [[nodiscard]] virtual std::expected<Size, std::string> outer_size(std::string_view label) = 0;
    // Any thread. The scale factor of the monitor the window is on. Fails: no window.
    [[nodiscard]] virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;

    // ---- monitors ----

    // Any thread. Every monitor. Fails when the window system cannot be asked.
    [[nodiscard]] virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
    // Any thread. The primary monitor; none when the window system names none and has no monitor.
    [[nodiscard]] virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;
    // Any thread. The monitor the window is on (nearest it). Fails: no window, or no monitor.
    [[nodiscard]] virtual std::expected<Monitor, std::string> window_monitor(std::string_view label) = 0;
    // Any thread. The monitor that contains the point, else the nearest. Fails: no monitor.
    [[nodiscard]] virtual std::expected<Monitor, std::string> monitor_from_point(Point point) = 0;

    // ---- pages ----

    // Any thread (from EventSink). Delivers `event` with a JSON payload to every page, in the order
    // emitted. A page that is not ready or not listening misses it; nothing fails.
    void emit(std::string_view event, std::string payload_json) override = 0;

    // Any thread. Delivers `event` to the page of one window only; a missing window misses it.
    virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;

    // ---- clipboard ----

    // Any thread; returns without waiting for the main thread. Puts `text` on the desktop's
    // clipboard and on its primary selection (X's CLIPBOARD and PRIMARY), so that a paste and a
    // middle click both give it. Fails with "the event loop has ended" after the loop ended.
    virtual std::expected<void, std::string> copy_text(std::string text) = 0;

    // Any thread. The user asked for a window (a tray click, a tray menu item): pages that wait to
    // load again after their web process ended load now rather than when the wait is over; the
    // wait before the next reload stays what it was. Nothing happens while no page waits.
    virtual void reload_waiting_pages() = 0;
};

}  // namespace norvel
