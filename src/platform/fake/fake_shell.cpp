/*
 * Stands in for a real window system by keeping windows, monitors and a task queue as plain data,
 * and by writing down what was asked of it. Most window calls go through change(), which logs the
 * call, lets a planned failure win, finds the window and applies a small edit. The user_ and
 * invoke functions work the other way round: they act as the user or a page and call the handlers
 * the program registered. One non-recursive mutex guards the shared state, so handlers and queued
 * tasks run with it released, while helpers such as find(), log() and monitor_near() take no lock
 * and rely on the caller's. Tasks from other threads wait in the queue until run(), run_pending()
 * or pump_until() takes them.
 */
#include "platform/fake/fake_shell.hpp"

#include "common/main_thread.hpp"
#include "platform/bridge_message.hpp"
#include "platform/task_waiter.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace norvel {

namespace {

// Without a format or precision, to_chars gives the shortest text that reads back as the same
// double, whatever the locale: 460.0 becomes "460" and 1.5 stays "1.5". Tests can therefore
// compare log text exactly.
std::string number_text(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return "?";
    return std::string(buffer, end);
}

std::string size_text(LogicalSize size) { return number_text(size.width) + "x" + number_text(size.height); }
std::string point_text(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
std::string flag_text(bool on) { return on ? "true" : "false"; }

// Logical to physical pixels, rounded up so that a fraction of a pixel still gets a whole one: 333
// at scale 1.25 is 416.25, which gives 417.
std::int32_t physical(double logical, double scale) {
    double value = std::ceil(logical * scale);
    // NaN fails both comparisons below, so it has to be caught first. The limits come before the
    // cast because converting an out-of-range double to an integer is undefined behaviour.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string to_string(WindowTheme theme) {
    switch (theme) {
        case WindowTheme::light: return "light";
        case WindowTheme::dark: return "dark";
        // The system theme shares the final return, which also covers a value outside the enum.
        case WindowTheme::system: break;
    }
    return "system";
}

std::string to_string(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::north: return "north";
        case ResizeEdge::south: return "south";
        case ResizeEdge::east: return "east";
        case ResizeEdge::west: return "west";
        case ResizeEdge::north_east: return "north-east";
        case ResizeEdge::north_west: return "north-west";
        case ResizeEdge::south_east: return "south-east";
        case ResizeEdge::south_west: return "south-west";
    }
    // Reached only by a value that is not a named edge. The switch has no default, so a compiler
    // can warn when a new edge is left out.
    return "?";
}

std::string to_string(WindowEventKind kind) {
    switch (kind) {
        case WindowEventKind::close_requested: return "close_requested";
        case WindowEventKind::focused: return "focused";
        case WindowEventKind::unfocused: return "unfocused";
        case WindowEventKind::moved: return "moved";
        case WindowEventKind::resized: return "resized";
        case WindowEventKind::scale_changed: return "scale_changed";
        case WindowEventKind::destroyed: return "destroyed";
    }
    return "?";
}

// ---- FakeCall ----

std::optional<PageReply> FakeCall::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a reply recorded before wait() was called is
    // returned at once. It also filters out spurious wake-ups.
    if (!m_changed.wait_for(lock, timeout, [&] { return !m_replies.empty(); })) return std::nullopt;
    // The first reply is copied and stays in the list. Waiting again gives the same one, and later
    // replies show up only in replies().
    return m_replies.front();
}

std::vector<PageReply> FakeCall::replies() const {
    std::lock_guard lock(m_mutex);
    return m_replies;
}

void FakeCall::record(PageReply reply) {
    std::lock_guard lock(m_mutex);
    m_replies.push_back(std::move(reply));
    // Wakes all waiters, since several threads may wait on one call and a reply is not used up by
    // reading it.
    m_changed.notify_all();
}

// ---- FakeShell: loop and threads ----

FakeShell::FakeShell() : m_main_thread(std::this_thread::get_id()) {
    // The thread that constructs the shell becomes the main thread for good: m_main_thread is set
    // here and on_main_thread() compares against it.
    mark_main_thread();
    Monitor primary;
    primary.name = "FAKE-1";
    primary.bounds = {0, 0, 1920, 1080};
    // The work area is 40 pixels shorter than the bounds, so a test can tell which of the two a
    // calculation used.
    primary.work_area = {0, 0, 1920, 1040};
    primary.scale_factor = 1.0;
    primary.primary = true;
    m_monitors.push_back(primary);
}

FakeShell::~FakeShell() {
    // Declared before the locked block so that it outlives the lock. A task's captures may run
    // code of their own when destroyed, and that code could need m_mutex.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_exit_requested = true;
        dropped.swap(m_queue);
    }
    // Destroying the tasks outside the lock releases their waiters.
}

// Runs tasks one at a time in the order they were queued until exit is requested, then returns the
// exit code. Blocks while the queue is empty.
int FakeShell::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_exit_requested || !m_queue.empty(); });
            // Exit is tested before the queue is touched, so tasks still waiting at that moment
            // are dropped, not run. With three tasks queued and exit() called by the first, the
            // other two never run.
            if (m_exit_requested) break;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs after the lock is gone, because a task may call back into the shell and m_mutex
        // cannot be locked twice by one thread.
        task();
    }
    // Holds the leftover tasks until the function returns, so they too are destroyed outside the
    // lock.
    std::deque<std::function<void()>> dropped;
    int code = 0;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_queue);
        code = m_exit_code.value_or(0);
    }
    return code;
}

void FakeShell::exit(int code) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({"exit", "", std::to_string(code)});
    // The first code wins: exit(3) followed by exit(0) makes run() return 3, although both calls
    // are in the log.
    if (!m_exit_code) m_exit_code = code;
    m_exit_requested = true;
    m_wake.notify_all();
}

bool FakeShell::on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

// On the main thread the task runs before post() returns, ahead of anything already queued. From
// another thread, success means only that it was queued, and a later exit can still drop it.
std::expected<void, std::string> FakeShell::post(Task task) {
    if (on_main_thread()) {
        {
            // The lock covers only the check. Holding it while the task runs would deadlock as
            // soon as the task used the shell.
            std::lock_guard lock(m_mutex);
            if (m_exit_requested) return std::unexpected(std::string(event_loop_ended_error));
        }
        task();
        return {};
    }
    std::lock_guard lock(m_mutex);
    // The check and the push share one lock, so no task slips into the queue after exit has been
    // requested.
    if (m_exit_requested) return std::unexpected(std::string(event_loop_ended_error));
    m_queue.push_back(std::move(task));
    m_wake.notify_all();
    return {};
}

std::expected<void, std::string> FakeShell::run_on_main_and_wait(Task task) {
    // The main thread must run the task itself: if it queued the task and waited, nobody would be
    // left to empty the queue.
    if (on_main_thread()) return TaskWaiter::run_here(task);
    TaskWaiter waiter;
    {
        std::lock_guard lock(m_mutex);
        if (m_exit_requested) return std::unexpected(std::string(event_loop_ended_error));
        m_queue.push_back(waiter.wrap(std::move(task)));
        m_wake.notify_all();
    }
    // Waits with m_mutex released, since the main thread needs it to take the task out of the
    // queue.
    return waiter.wait();
}

std::size_t FakeShell::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        // Taking the whole queue at once fixes the batch. A task queued by one of these tasks goes
        // into the now empty m_queue and waits for the next call, so tasks that queue more tasks
        // cannot keep this loop going forever.
        batch.swap(m_queue);
    }
    for (auto& task : batch) task();
    return batch.size();
}

bool FakeShell::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Pending tasks run and done() is asked before the deadline is looked at, so even a zero
        // timeout gives one full pass. No lock is held here, so done() may query the shell.
        run_pending();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Wake for queued work at once; re-check `done` now and then for work done elsewhere.
        std::unique_lock lock(m_mutex);
        // Sleeps at most 10 ms at a time. A change made on another thread without queueing a task
        // signals nothing, so done() has to be asked again regularly. The min() keeps the last
        // sleep from running past the deadline.
        m_wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)),
                          [&] { return !m_queue.empty(); });
    }
}

void FakeShell::set_invoke_handler(InvokeHandler handler) {
    std::lock_guard lock(m_mutex);
    // Callers copy the handler out under the lock before using it, so a replacement affects later
    // calls while one already running keeps the old handler.
    m_invoke_handler = std::move(handler);
}

void FakeShell::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(m_mutex);
    m_window_event_handler = std::move(handler);
}

void FakeShell::set_asset_handler(AssetHandler handler) {
    std::lock_guard lock(m_mutex);
    m_asset_handler = std::move(handler);
}

// ---- windows ----

FakeWindow* FakeShell::find(std::string_view label) {
    // The caller must hold m_mutex and must not use the pointer after releasing it. The map's
    // transparent comparison allows a lookup by string_view without building a string.
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : &it->second;
}

// The caller must hold m_mutex. The entry is stored before the observer sees it, and before the
// caller decides the outcome, so failed calls are in the log as well.
void FakeShell::log(std::string op, std::string_view label, std::string args) {
    m_calls.push_back({std::move(op), std::string(label), std::move(args)});
    if (m_call_observer) m_call_observer(m_calls.back());
}

void FakeShell::set_call_observer(std::function<void(const ShellCall&)> observer) {
    std::lock_guard lock(m_mutex);
    m_call_observer = std::move(observer);
}

// The common path of the window calls. The order matters: the call is logged even if it fails, and
// a planned failure is reported even when the window does not exist.
std::expected<void, std::string> FakeShell::change(std::string_view op, std::string_view label, std::string args,
                                                   const std::function<void(FakeWindow&)>& apply) {
    std::lock_guard lock(m_mutex);
    log(std::string(op), label, std::move(args));
    if (auto failure = m_failures.take(op, label)) return std::unexpected(*failure);
    FakeWindow* window = find(label);
    if (!window) return std::unexpected(no_window_error(label));
    // Runs under m_mutex, so the edit may use only helpers that take no lock. A locking method
    // such as monitors() would deadlock here.
    apply(*window);
    return {};
}

std::expected<void, std::string> FakeShell::create_window(const WindowOptions& options) {
    std::lock_guard lock(m_mutex);
    log("create_window", options.label, options.page);
    if (auto failure = m_failures.take("create_window", options.label)) return std::unexpected(*failure);
    // Checked in the real backend's order, with its texts.
    if (options.label.empty()) return std::unexpected(std::string(unlabelled_window_error));
    if (m_windows.contains(options.label)) return std::unexpected(window_exists_error(options.label));
    if (!is_valid_window_size(options.size)) return std::unexpected(std::string(invalid_window_size_error));
    if (options.min_size && !is_valid_window_size(*options.min_size))
        return std::unexpected(std::string(invalid_min_window_size_error));
    // Only creation-time settings are copied. The window starts hidden and unfocused, and the wish
    // for focus stays in options until show() reads it.
    FakeWindow window;
    window.options = options;
    window.size = options.size;
    window.min_size = options.min_size;
    window.decorations = options.decorations;
    window.resizable = options.resizable;
    window.always_on_top = options.always_on_top;
    window.skip_taskbar = options.skip_taskbar;
    m_windows.emplace(options.label, std::move(window));
    return {};
}

std::expected<void, std::string> FakeShell::set_default_window_icon(const IconImage& icon) {
    std::lock_guard lock(m_mutex);
    log("set_default_window_icon", "", std::to_string(icon.width) + "x" + std::to_string(icon.height));
    if (auto failure = m_failures.take("set_default_window_icon", "")) return std::unexpected(*failure);
    // A rejected icon leaves the one set earlier in place.
    if (!has_consistent_pixels(icon)) {
        return std::unexpected(std::string(invalid_icon_error));
    }
    m_default_window_icon = icon;
    return {};
}

std::optional<IconImage> FakeShell::default_window_icon() const {
    std::lock_guard lock(m_mutex);
    return m_default_window_icon;
}

// Does not use change(), since a missing window is an ordinary answer here and not an error.
// Planned failures are not consulted either.
bool FakeShell::window_exists(std::string_view label) {
    std::lock_guard lock(m_mutex);
    log("window_exists", label);
    return m_windows.contains(label);
}

std::expected<void, std::string> FakeShell::show(std::string_view label) {
    return change("show", label, {}, [](FakeWindow& w) {
        w.visible = true;
        // Focus is taken only when the window was created with that option. Other windows keep
        // their own flag, so several can be marked focused at once.
        if (w.options.focused) w.focused = true;
    });
}

std::expected<void, std::string> FakeShell::hide(std::string_view label) {
    return change("hide", label, {}, [](FakeWindow& w) {
        w.visible = false;
        w.focused = false;
    });
}

std::expected<void, std::string> FakeShell::destroy(std::string_view label) {
    // The edit is empty because this step only logs the call and settles planned failures and
    // missing windows. The window is removed below, under a second lock.
    auto result = change("destroy", label, {}, [](FakeWindow&) {});
    if (!result) return result;
    {
        std::lock_guard lock(m_mutex);
        // Looks the label up again, since the lock was released in between and another thread may
        // have removed the window.
        if (auto it = m_windows.find(label); it != m_windows.end()) m_windows.erase(it);
        // Delivered later, as the real loop does, so a handler that destroys is not re-entered.
        WindowEvent event{std::string(label), WindowEventKind::destroyed, {}, {}, 1.0};
        // Captures a copy of the event, whose label is an owned string, because the caller's
        // string_view may be gone when the task runs. By then the window is already out of the
        // map, so the handler cannot look it up.
        m_queue.push_back([this, event] { fire(event); });
        m_wake.notify_all();
    }
    return {};
}

std::expected<void, std::string> FakeShell::focus(std::string_view label) {
    return change("focus", label, {}, [](FakeWindow& w) { w.focused = true; });
}

std::expected<void, std::string> FakeShell::unminimize(std::string_view label) {
    return change("unminimize", label, {}, [](FakeWindow& w) { w.minimized = false; });
}

std::expected<void, std::string> FakeShell::center(std::string_view label) {
    return change("center", label, {}, [this](FakeWindow& w) {
        // Uses the monitor nearest to the current position, and its work area. On the default
        // monitor a 460x680 window lands at (1920 - 460) / 2 = 730 and (1040 - 680) / 2 = 180.
        Monitor monitor = monitor_near(w.position);
        double scale = monitor.scale_factor;
        std::int32_t width = physical(w.size.width, scale);
        std::int32_t height = physical(w.size.height, scale);
        // A window larger than the work area gets a negative offset and sticks out on both sides:
        // 2000 wide on 1920 gives -40.
        w.position = {monitor.work_area.left + (monitor.work_area.width() - width) / 2,
                      monitor.work_area.top + (monitor.work_area.height() - height) / 2};
    });
}

std::expected<void, std::string> FakeShell::set_size(std::string_view label, LogicalSize size) {
    // An invalid size is refused before change() is reached, so this error comes first even for an
    // unknown window, and no planned failure is taken. The call is logged here instead, which
    // keeps it at one entry on either path.
    if (!is_valid_window_size(size)) {
        std::lock_guard lock(m_mutex);
        log("set_size", label, size_text(size));
        return std::unexpected(std::string(invalid_window_size_error));
    }
    return change("set_size", label, size_text(size), [size](FakeWindow& w) { w.size = size; });
}

std::expected<void, std::string> FakeShell::set_min_size(std::string_view label, LogicalSize size) {
    if (!is_valid_window_size(size)) {
        std::lock_guard lock(m_mutex);
        log("set_min_size", label, size_text(size));
        return std::unexpected(std::string(invalid_window_size_error));
    }
    // Stores the limit only. A window already smaller than it keeps its size.
    return change("set_min_size", label, size_text(size), [size](FakeWindow& w) { w.min_size = size; });
}

std::expected<void, std::string> FakeShell::set_position(std::string_view label, Point position) {
    return change("set_position", label, point_text(position), [position](FakeWindow& w) { w.position = position; });
}

std::expected<void, std::string> FakeShell::set_decorations(std::string_view label, bool on) {
    return change("set_decorations", label, flag_text(on), [on](FakeWindow& w) { w.decorations = on; });
}

std::expected<void, std::string> FakeShell::set_resizable(std::string_view label, bool on) {
    return change("set_resizable", label, flag_text(on), [on](FakeWindow& w) { w.resizable = on; });
}

std::expected<void, std::string> FakeShell::set_always_on_top(std::string_view label, bool on) {
    return change("set_always_on_top", label, flag_text(on), [on](FakeWindow& w) { w.always_on_top = on; });
}

std::expected<void, std::string> FakeShell::set_skip_taskbar(std::string_view label, bool on) {
    return change("set_skip_taskbar", label, flag_text(on), [on](FakeWindow& w) { w.skip_taskbar = on; });
}

std::expected<void, std::string> FakeShell::set_ignore_cursor_events(std::string_view label, bool on) {
    return change("set_ignore_cursor_events", label, flag_text(on),
                  [on](FakeWindow& w) { w.ignore_cursor_events = on; });
}

// Each sprite as "SHEET row R of CxR, N ms at X,Y WxH[ in X,Y WxH]", joined by "; ", or "none";
// the sheets are not read here.
std::expected<void, std::string> FakeShell::set_window_sprites(std::string_view label,
                                                             std::vector<WindowSprite> sprites) {
    // The text is built first, while the sprites are still intact, because the edit at the end
    // moves them into the window.
    std::string args;
    for (const WindowSprite& sprite : sprites) {
        if (!args.empty()) args += "; ";
        // A sprite that carries image bytes is logged by their count instead of its sheet name:
        // 2048 bytes in row 1 of 4 columns and 2 rows begins "2048 bytes row 1 of 4x2".
        args += (sprite.png.empty() ? sprite.sheet : std::to_string(sprite.png.size()) + " bytes") + " row " +
                std::to_string(sprite.row) + " of " + std::to_string(sprite.columns) + "x" + std::to_string(sprite.rows) +
                ", " + std::to_string(sprite.frame_ms) + " ms at " + number_text(sprite.origin.x) + "," +
                number_text(sprite.origin.y) + " " + size_text(sprite.size);
        if (sprite.clip)
            args += " in " + number_text(sprite.clip->origin.x) + "," + number_text(sprite.clip->origin.y) + " " +
                    size_text(sprite.clip->size);
    }
    // Each sprite adds some text, so an empty string here means that the list was empty.
    if (args.empty()) args = "none";
    if (!are_valid_window_sprites(sprites)) {
        std::lock_guard lock(m_mutex);
        log("set_window_sprites", label, std::move(args));
        return std::unexpected(std::string(invalid_window_sprite_error));
    }
    // Capturing by reference works because change() runs the edit before it returns. The new list
    // replaces the old one entirely, and a failed call leaves the old one standing.
    return change("set_window_sprites", label, std::move(args),
                  [&sprites](FakeWindow& w) { w.sprites = std::move(sprites); });
}

std::expected<void, std::string> FakeShell::set_theme(std::string_view label, WindowTheme theme) {
    return change("set_theme", label, to_string(theme), [theme](FakeWindow& w) { w.theme = theme; });
}

std::expected<void, std::string> FakeShell::set_floating_style(std::string_view label, bool interactive) {
    // Sets several flags in one step under one lock, so no reader sees a half-styled window. It
    // also shows the window, but without giving it focus. A non-interactive window lets cursor
    // events through.
    return change("set_floating_style", label, flag_text(interactive), [interactive](FakeWindow& w) {
        w.floating_interactive = interactive;
        w.always_on_top = true;
        w.skip_taskbar = true;
        w.ignore_cursor_events = !interactive;
        w.visible = true;
    });
}

std::expected<void, std::string> FakeShell::start_move_drag(std::string_view label) {
    // Only marks the drag as begun. The position stays the same until user_move() changes it.
    return change("start_move_drag", label, {}, [](FakeWindow& w) { w.moved_by_user = true; });
}

std::expected<void, std::string> FakeShell::start_resize_drag(std::string_view label, ResizeEdge edge) {
    return change("start_resize_drag", label, to_string(edge), [](FakeWindow&) {});
}

// ---- queries ----

std::expected<bool, std::string> FakeShell::is_visible(std::string_view label) {
    bool visible = false;
    // Queries use change() too, so they are logged and can be made to fail. The edit only copies a
    // value into the local, which is filled before change() returns.
    auto result = change("is_visible", label, {}, [&](FakeWindow& w) { visible = w.visible; });
    if (!result) return std::unexpected(result.error());
    return visible;
}

bool FakeShell::any_window_shown() {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_windows.begin(), m_windows.end(), [](const auto& entry) { return entry.second.visible; });
}

std::expected<bool, std::string> FakeShell::is_minimized(std::string_view label) {
    bool minimized = false;
    auto result = change("is_minimized", label, {}, [&](FakeWindow& w) { minimized = w.minimized; });
    if (!result) return std::unexpected(result.error());
    return minimized;
}

std::expected<bool, std::string> FakeShell::is_moved_by_user(std::string_view label) {
    bool moved = false;
    auto result = change("is_moved_by_user", label, {}, [&](FakeWindow& w) { moved = w.moved_by_user; });
    if (!result) return std::unexpected(result.error());
    return moved;
}

std::expected<Point, std::string> FakeShell::outer_position(std::string_view label) {
    Point position;
    auto result = change("outer_position", label, {}, [&](FakeWindow& w) { position = w.position; });
    if (!result) return std::unexpected(result.error());
    return position;
}

std::expected<Size, std::string> FakeShell::outer_size(std::string_view label) {
    Size size;
    auto result = change("outer_size", label, {}, [&](FakeWindow& w) {
        // The stored size is logical and the answer is physical: 460x680 on a monitor of scale 1.5
        // gives 690x1020. Decorations add nothing to it.
        double scale = window_scale(w);
        size = {physical(w.size.width, scale), physical(w.size.height, scale)};
    });
    if (!result) return std::unexpected(result.error());
    return size;
}

std::expected<double, std::string> FakeShell::scale_factor(std::string_view label) {
    double scale = 1.0;
    auto result = change("scale_factor", label, {}, [&](FakeWindow& w) { scale = window_scale(w); });
    if (!result) return std::unexpected(result.error());
    return scale;
}

// The caller must hold m_mutex. With no monitors it gives a default-constructed one, so callers
// that need a real monitor check for an empty list first.
Monitor FakeShell::monitor_near(Point point) const {
    return nearest_monitor(m_monitors, point).value_or(Monitor{});
}

double FakeShell::window_scale(const FakeWindow& window) const {
    // The scale is not stored in the window but follows from its position, so moving it or
    // replacing the monitors changes the answer at once.
    return m_monitors.empty() ? 1.0 : monitor_near(window.position).scale_factor;
}

std::expected<std::vector<Monitor>, std::string> FakeShell::monitors() {
    std::lock_guard lock(m_mutex);
    log("monitors", {});
    if (auto failure = m_failures.take("monitors")) return std::unexpected(*failure);
    return m_monitors;
}

std::expected<std::optional<Monitor>, std::string> FakeShell::primary_monitor() {
    std::lock_guard lock(m_mutex);
    log("primary_monitor", {});
    if (auto failure = m_failures.take("primary_monitor")) return std::unexpected(*failure);
    for (const auto& monitor : m_monitors) {
        if (monitor.primary) return std::optional<Monitor>(monitor);
    }
    // Having no primary monitor is a success with an empty value. The error side is left for
    // planned failures.
    return std::optional<Monitor>();
}

std::expected<Monitor, std::string> FakeShell::window_monitor(std::string_view label) {
    std::lock_guard lock(m_mutex);
    log("window_monitor", label);
    // Errors have a fixed order: planned failure, then unknown window, then no monitors.
    if (auto failure = m_failures.take("window_monitor", label)) return std::unexpected(*failure);
    FakeWindow* window = find(label);
    if (!window) return std::unexpected(no_window_error(label));
    if (m_monitors.empty()) return std::unexpected(std::string(no_monitor_error));
    return monitor_near(window->position);
}

std::expected<Monitor, std::string> FakeShell::monitor_from_point(Point point) {
    std::lock_guard lock(m_mutex);
    log("monitor_from_point", {}, point_text(point));
    if (auto failure = m_failures.take("monitor_from_point")) return std::unexpected(*failure);
    if (m_monitors.empty()) return std::unexpected(std::string(no_monitor_error));
    return monitor_near(point);
}

// ---- pages ----

void FakeShell::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(m_mutex);
    // There is no result to return, so a planned failure shows only as an event missing from
    // events(). Emitted events are kept apart from the call log.
    if (m_failures.take("emit")) return;
    m_events.push_back({"", std::string(event), std::move(payload_json)});
}

void FakeShell::reload_waiting_pages() {
    std::lock_guard lock(m_mutex);
    log("reload_waiting_pages", {});
}

void FakeShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    std::lock_guard lock(m_mutex);
    if (m_failures.take("emit_to", label)) return;
    m_events.push_back({std::string(label), std::string(event), std::move(payload_json)});
}

// ---- clipboard ----

std::expected<void, std::string> FakeShell::copy_text(std::string text) {
    std::lock_guard lock(m_mutex);
    if (auto failure = m_failures.take("copy_text")) return std::unexpected(*failure);
    // Recorded in its own list and not in the call log, so tests find it through copied_texts().
    m_copied_texts.push_back(std::move(text));
    return {};
}

// ---- what happened ----

std::vector<ShellCall> FakeShell::calls() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, which the test can read without a lock while other threads go on adding
    // calls.
    return m_calls;
}

std::vector<ShellCall> FakeShell::calls_for(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    std::vector<ShellCall> result;
    for (const auto& call : m_calls) {
        if (call.label == label) result.push_back(call);
    }
    return result;
}

void FakeShell::clear_calls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<EmittedEvent> FakeShell::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> FakeShell::copied_texts() const {
    std::lock_guard lock(m_mutex);
    return m_copied_texts;
}

void FakeShell::clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    // A snapshot: later calls do not change it, so a test must ask again to see their effect.
    return it->second;
}

std::optional<int> FakeShell::exit_code() const {
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

// ---- what the test makes happen ----

void FakeShell::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(m_mutex);
    // Windows keep their positions and no event is fired, even if their scale changes as a result.
    m_monitors = std::move(monitors);
}

void FakeShell::fire(const WindowEvent& event) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the handler can be called without the lock. It runs on the calling thread
        // and may use the shell freely, for example to destroy the window that is closing.
        handler = m_window_event_handler;
    }
    if (handler) handler(event);
}

void FakeShell::fire_window_event(const WindowEvent& event) { fire(event); }

void FakeShell::user_close(std::string_view label) {
    // The label is not checked, so the event is fired for an unknown window too.
    fire({std::string(label), WindowEventKind::close_requested, {}, {}, 1.0});
}

void FakeShell::user_drop(std::string_view label) {
    std::lock_guard lock(m_mutex);
    if (FakeWindow* window = find(label)) window->moved_by_user = false;
}

void FakeShell::user_move(std::string_view label, Point position) {
    double old_scale = 1.0;
    double new_scale = 1.0;
    {
        std::lock_guard lock(m_mutex);
        FakeWindow* window = find(label);
        if (!window) return;
        // The scale is read before and after the position changes. Going from a monitor of scale 1
        // to one of scale 1.5 gives 1.0 and 1.5, and so two events.
        old_scale = window_scale(*window);
        window->position = position;
        new_scale = window_scale(*window);
    }
    // Fired after the lock is released and with the new position stored, so a handler that asks
    // for the position sees the new one. The move comes first and already carries the new scale.
    fire({std::string(label), WindowEventKind::moved, position, {}, new_scale});
    if (new_scale != old_scale) {
        fire({std::string(label), WindowEventKind::scale_changed, position, {}, new_scale});
    }
}

void FakeShell::user_minimize(std::string_view label) {
    std::lock_guard lock(m_mutex);
    if (FakeWindow* window = find(label)) window->minimized = true;
}

void FakeShell::user_focus(std::string_view label, bool gained) {
    {
        std::lock_guard lock(m_mutex);
        // An unknown window changes nothing, but the event below is fired all the same.
        if (FakeWindow* window = find(label)) window->focused = gained;
    }
    fire({std::string(label), gained ? WindowEventKind::focused : WindowEventKind::unfocused, {}, {}, 1.0});
}

std::shared_ptr<FakeCall> FakeShell::invoke(std::string_view label, std::string cmd, nlohmann::json args) {
    auto call = std::make_shared<FakeCall>();
    InvokeHandler handler;
    InvokeRequest request;
    {
        std::lock_guard lock(m_mutex);
        handler = m_invoke_handler;
        request.window_label = std::string(label);
        // Taken under the lock so that calls from several threads get different ids, starting at
        // 1.
        request.id = m_next_call_id++;
    }
    request.cmd = std::move(cmd);
    request.args = std::move(args);
    // The reply shares ownership of the call, so an answer given later, or from another thread,
    // still has somewhere to go after the test has let go of its pointer.
    Reply reply([call](bool ok, std::string value_json) { call->record({ok, std::move(value_json)}); });
    if (handler) handler(std::move(request), reply);
    return call;
}

std::shared_ptr<FakeCall> FakeShell::invoke_message(std::string_view label, std::string_view text) {
    auto parsed = parse_bridge_message(text);
    if (!parsed) return nullptr;
    auto call = std::make_shared<FakeCall>();
    Reply reply([call](bool ok, std::string value_json) { call->record({ok, std::move(value_json)}); });
    // The message had a usable id but its call could not be read, so the page gets an error reply
    // at once and the handler is not asked.
    if (!parsed->call) {
        reply.error(parsed->call.error());
        return call;
    }
    InvokeHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_invoke_handler;
    }
    // Uses the id from the message, so m_next_call_id does not move. The two strings of text and
    // arguments are moved out of parsed, which is not read again.
    InvokeRequest request{std::string(label), parsed->id, std::move(parsed->call->first),
                          std::move(parsed->call->second)};
    if (handler) handler(std::move(request), reply);
    return call;
}

std::optional<AssetResponse> FakeShell::fetch_asset(std::string path) {
    AssetHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_asset_handler;
    }
    // No handler gives an empty result. Otherwise the handler's own answer is passed on, and it
    // runs here on the calling thread without the lock.
    if (!handler) return std::nullopt;
    return handler(AssetRequest{std::move(path)});
}

}  // namespace norvel
