#pragma once

#include "platform/shell.hpp"
#include "platform/url_opener.hpp"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace norvel {

struct LinuxShellOptions {
    // Where the pages' stored data (local storage) lives; empty: $XDG_DATA_HOME/norvel/webview
    // (else ~/.local/share/norvel/webview). Created with mode 0700, or narrowed to it.
    std::string data_dir;
    // The webview's cache; empty: $XDG_CACHE_HOME/norvel/webview (else ~/.cache/norvel/webview).
    // Created with mode 0700, or narrowed to it. When either folder cannot be made private (a link
    // in its place, another owner), the pages' storage stays in memory and a warning is logged.
    std::string cache_dir;
    // Where an http(s) link the user follows in a page goes (the browser); none: it is not
    // opened. Must outlive the shell.
    UrlOpener* url_opener = nullptr;
    // The web inspector (its context-menu item and key) in every window; off for users.
    bool developer_tools = false;
    // Where files a page hands over for saving land; empty: the desktop's download folder (XDG
    // user directories, else ~/Downloads). Created when missing.
    std::string download_dir = {};
    // SIGINT and SIGTERM end the event loop as exit(0) does, once the loop runs, after a log line
    // naming the signal; the program's own way out then writes out what it holds. Off: the signals
    // keep their default (tests).
    bool exit_on_stop_signals = false;
    // A diagnostic for tests: a script each page of ours runs before its own scripts; while one is
    // given, the pages' console lines go to standard error. Empty for users.
    std::string page_probe_script = {};
};

// The Shell on GTK 3 and WebKitGTK 4.1 under X11. Each window holds one webview on our asset scheme
// "norvel-app://localhost/". Only src/main (and the backend's own tests) name this class.
//
// The windows behave as the desktop's own, not as a browser: a right click offers no browser menu
// (inside an editable field only cut, copy, paste and select all; the inspector item too when
// developer_tools is on), a page that handles the context-menu request itself still gets it, and
// nothing dragged in from another program is taken (a dropped file is neither opened nor
// navigated to). A page may hand over a file it made itself (a download from its own blob: URL):
// it is saved in the download folder under the name the page suggests, numbered rather than
// replacing a file; every other download is refused. A page's inline frame may show a document
// the page wrote itself (about:srcdoc) and print it through GTK's print dialog.
class LinuxShell final : public Shell {
public:
    // Main thread: the calling thread becomes the main thread. Starts GTK on X11 (GDK_BACKEND is set
    // to x11 first). Fails with "cannot open display ..." when there is no X display.
    [[nodiscard]] static std::expected<std::unique_ptr<LinuxShell>, std::string> create(LinuxShellOptions options = {});

    ~LinuxShell() override;
    LinuxShell(const LinuxShell&) = delete;
    LinuxShell& operator=(const LinuxShell&) = delete;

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
    // The frame's variant only (the window manager's _GTK_THEME_VARIANT); the page keeps following
    // the desktop's colour scheme.
    std::expected<void, std::string> set_theme(std::string_view label, WindowTheme theme) override;
    std::expected<void, std::string> set_floating_style(std::string_view label, bool interactive) override;
    std::expected<void, std::string> start_move_drag(std::string_view label) override;
    std::expected<void, std::string> start_resize_drag(std::string_view label, ResizeEdge edge) override;

    [[nodiscard]] std::expected<bool, std::string> is_visible(std::string_view label) override;
    [[nodiscard]] bool any_window_shown() override;
    [[nodiscard]] std::expected<bool, std::string> is_minimized(std::string_view label) override;
    [[nodiscard]] std::expected<bool, std::string> is_moved_by_user(std::string_view label) override;
    [[nodiscard]] std::expected<Point, std::string> outer_position(std::string_view label) override;
    [[nodiscard]] std::expected<Size, std::string> outer_size(std::string_view label) override;
    [[nodiscard]] std::expected<double, std::string> scale_factor(std::string_view label) override;

    // X11 names no primary monitor when none was chosen (e.g. a bare X server); the monitor at the
    // screen's origin, else the first, then counts as primary.
    [[nodiscard]] std::expected<std::vector<Monitor>, std::string> monitors() override;
    [[nodiscard]] std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
    [[nodiscard]] std::expected<Monitor, std::string> window_monitor(std::string_view label) override;
    [[nodiscard]] std::expected<Monitor, std::string> monitor_from_point(Point point) override;

    void emit(std::string_view event, std::string payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    // Also a press on a waiting window loads the pages now. While they wait, each shown window
    // says so over its page, with the seconds left.
    void reload_waiting_pages() override;

    std::expected<void, std::string> copy_text(std::string text) override;

    struct Impl;

private:
    explicit LinuxShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Whether a URI is on our asset origin: scheme "norvel-app" and host "localhost" (any path).
[[nodiscard]] bool is_asset_origin(std::string_view uri);

}  // namespace norvel
