#pragma once

#include "platform/fake/failure_plan.hpp"
#include "platform/shell.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvel {

// One call made of the fake shell, in call order. `args` is a short text form of the arguments:
// sizes "460x680", points "10,-20", flags "true"/"false", themes and edges by name.
struct ShellCall {
    std::string op;
    std::string label;
    std::string args;
    friend bool operator==(const ShellCall&, const ShellCall&) = default;
};

// An event a page would have received; `target` is empty for "every page".
struct EmittedEvent {
    std::string target;
    std::string event;
    std::string payload_json;
    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

// A window of the fake shell, as the calls left it.
struct FakeWindow {
    WindowOptions options;  // as created
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool moved_by_user = false;  // from start_move_drag until user_drop
    Point position;         // outer top-left, physical
    LogicalSize size;       // inner, logical
    std::optional<LogicalSize> min_size;
    bool decorations = true;
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool ignore_cursor_events = false;
    WindowTheme theme = WindowTheme::system;
    std::optional<bool> floating_interactive;  // none until set_floating_style
    std::vector<WindowSprite> sprites;         // what the shell paints over the page
};

// The replies one simulated page call received (exactly one is the contract).
struct PageReply {
    bool ok = false;
    std::string value_json;
};

class FakeCall {
public:
    // Any thread. Waits until the call has at least one reply or the deadline passes.
    [[nodiscard]] std::optional<PageReply> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Any thread. Every reply so far.
    [[nodiscard]] std::vector<PageReply> replies() const;

    void record(PageReply reply);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PageReply> m_replies;
};

// A recording Shell for tests. The main thread is the one that built it. post() and
// run_on_main_and_wait() hop to it as the real backend does; queued tasks run in run(), or when
// a test calls run_pending() / pump_until() on the main thread. Window functions act at once on
// the calling thread (under a lock), so a test never needs a running loop for them.
//
// Defaults: one primary monitor 1920x1080 at 0,0, work area 1920x1040, scale 1. A new window sits
// at 0,0.
class FakeShell final : public Shell {
public:
    FakeShell();
    ~FakeShell() override;

    // ---- Shell ----
    int run() override;
    void exit(int code) override;
    [[nodiscard]] bool on_main_thread() const override;
    std::expected<void, std::string> post(Task task) override;
    std::expected<void, std::string> run_on_main_and_wait(Task task) override;

    void set_invoke_handler(InvokeHandler handler) override;
    void set_window_event_handler(WindowEventHandler handler) override;
    void set_asset_handler(AssetHandler handler) override;

    std::expected<void, std::string> create_window(const WindowOptions& options) override;
    std::expected<void, std::string> set_default_window_icon(const IconImage& icon) override;
    [[nodiscard]] bool window_exists(std::string_view label) override;
    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> hide(std::string_view label) override;
    std::expected<void, std::string> destroy(std::string_view label) override;
    std::expected<void, std::string> focus(std::string_view label) override;
    std::expected<void, std::string> unminimize(std::string_view label) override;
    std::expected<void, std::string> center(std::string_view label) override;
    std::expected<void, std::string> set_size(std::string_view label, LogicalSize size) override;
    std::expected<void, std::string> set_min_size(std::string_view label, LogicalSize size) override;
    std::expected<void, std::string> set_position(std::string_view label, Point position) override;
    std::expected<void, std::string> set_decorations(std::string_view label, bool on) override;
    std::expected<void, std::string> set_resizable(std::string_view label, bool on) override;
    std::expected<void, std::string> set_always_on_top(std::string_view label, bool on) override;
    std::expected<void, std::string> set_skip_taskbar(std::string_view label, bool on) override;
    std::expected<void, std::string> set_ignore_cursor_events(std::string_view label, bool on) override;
    std::expected<void, std::string> set_window_sprites(std::string_view label,
                                                        std::vector<WindowSprite> sprites) override;
    std::expected<void, std::string> set_theme(std::string_view label, WindowTheme theme) override;
    std::expected<void, std::string> set_floating_style(std::string_view label, bool interactive) override;
    std::expected<void, std::string> start_move_drag(std::string_view label) override;
    std::expected<void, std::string> start_resize_drag(std::string_view label, ResizeEdge edge) override;

    [[nodiscard]] std::expected<bool, std::string> is_visible(std::string_view label) override;
    // Not logged: the program asks it on a timer.
    [[nodiscard]] bool any_window_shown() override;
    [[nodiscard]] std::expected<bool, std::string> is_minimized(std::string_view label) override;
    [[nodiscard]] std::expected<bool, std::string> is_moved_by_user(std::string_view label) override;
    [[nodiscard]] std::expected<Point, std::string> outer_position(std::string_view label) override;
    [[nodiscard]] std::expected<Size, std::string> outer_size(std::string_view label) override;
    [[nodiscard]] std::expected<double, std::string> scale_factor(std::string_view label) override;

    [[nodiscard]] std::expected<std::vector<Monitor>, std::string> monitors() override;
    [[nodiscard]] std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
    [[nodiscard]] std::expected<Monitor, std::string> window_monitor(std::string_view label) override;
    [[nodiscard]] std::expected<Monitor, std::string> monitor_from_point(Point point) override;

    void emit(std::string_view event, std::string payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    // Logged as "reload_waiting_pages"; the fake's pages never wait.
    void reload_waiting_pages() override;

    std::expected<void, std::string> copy_text(std::string text) override;

    // ---- what happened ----

    // Every call, in order. Queries are logged too ("is_visible", "outer_position", "monitors", ...).
    [[nodiscard]] std::vector<ShellCall> calls() const;
    // The calls of one window only (monitor queries excluded).
    [[nodiscard]] std::vector<ShellCall> calls_for(std::string_view label) const;
    void clear_calls();
    // Called with every call as it is logged, on the thread that made it (under the fake's lock:
    // the observer must not call the fake).
    void set_call_observer(std::function<void(const ShellCall&)> observer);
    [[nodiscard]] std::vector<EmittedEvent> events() const;
    void clear_events();
    // The texts copied, in order (each went to the clipboard and the primary selection).
    [[nodiscard]] std::vector<std::string> copied_texts() const;
    [[nodiscard]] std::optional<FakeWindow> window(std::string_view label) const;
    // The icon last set for every window, if any.
    [[nodiscard]] std::optional<IconImage> default_window_icon() const;
    [[nodiscard]] std::optional<int> exit_code() const;  // set by the first exit()

    // ---- what the test makes happen ----

    // Makes chosen calls fail; the op names are those of the call log.
    [[nodiscard]] FailurePlan& failures() { return m_failures; }
    void set_monitors(std::vector<Monitor> monitors);

    // Calls the window-event handler on this thread.
    void fire_window_event(const WindowEvent& event);
    // The user closes the window: a close_requested event (the window stays).
    void user_close(std::string_view label);
    // The user (or the system) moves the window: its position changes and `moved` is fired; when
    // it lands on a monitor of another scale, `scale_changed` follows.
    void user_move(std::string_view label, Point position);
    // The user lets go of the button that moves the window: the move begun by start_move_drag ends.
    void user_drop(std::string_view label);
    // The user minimizes the window.
    void user_minimize(std::string_view label);
    // The window gains (`gained`) or loses the keyboard focus, as when the user clicks into it or
    // elsewhere: its focus flag changes and `focused` or `unfocused` is fired.
    void user_focus(std::string_view label, bool gained);

    // A page call from the window's page, with the next id; the invoke handler runs on this thread.
    std::shared_ptr<FakeCall> invoke(std::string_view label, std::string cmd,
                                     nlohmann::json args = nlohmann::json::object());
    // A raw bridge message as a page posts it; null when the message is dropped (no usable id).
    std::shared_ptr<FakeCall> invoke_message(std::string_view label, std::string_view text);

    // Asks the asset handler for a path, as a page load would.
    [[nodiscard]] std::optional<AssetResponse> fetch_asset(std::string path);

    // Main thread. Runs the tasks queued so far; returns how many ran.
    std::size_t run_pending();
    // Main thread. Runs queued tasks until `done()` holds or the deadline passes; returns done().
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct Queued;
    FakeWindow* find(std::string_view label);
    std::expected<void, std::string> change(std::string_view op, std::string_view label, std::string args,
                                            const std::function<void(FakeWindow&)>& apply);
    void log(std::string op, std::string_view label, std::string args = {});
    [[nodiscard]] Monitor monitor_near(Point point) const;
    [[nodiscard]] double window_scale(const FakeWindow& window) const;
    void fire(const WindowEvent& event);

    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_exit_requested = false;
    std::optional<int> m_exit_code;

    std::map<std::string, FakeWindow, std::less<>> m_windows;
    std::optional<IconImage> m_default_window_icon;
    std::vector<Monitor> m_monitors;
    std::vector<ShellCall> m_calls;
    std::function<void(const ShellCall&)> m_call_observer;
    std::vector<EmittedEvent> m_events;
    std::vector<std::string> m_copied_texts;
    std::int64_t m_next_call_id = 1;

    InvokeHandler m_invoke_handler;
    WindowEventHandler m_window_event_handler;
    AssetHandler m_asset_handler;
    FailurePlan m_failures;
};

// Short text forms used in the call log.
[[nodiscard]] std::string to_string(WindowTheme theme);
[[nodiscard]] std::string to_string(ResizeEdge edge);
[[nodiscard]] std::string to_string(WindowEventKind kind);

}  // namespace norvel
