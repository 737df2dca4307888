#pragma once

// The application handle: what every command, window operation and loop reaches the platform,
// the settings and the shared state through. One App exists per run; it is built before
// the event loop runs and outlives everything that holds a reference to it.

#include "app/settings.hpp"
#include "app/state.hpp"
#include "common/guarded.hpp"
#include "common/runtime.hpp"
#include "platform/appearance_source.hpp"
#include "platform/credential_store.hpp"
#include "platform/geometry.hpp"
#include "platform/notifier.hpp"
#include "platform/shell.hpp"
#include "platform/tray.hpp"

#include <functional>
#include "platform/file_dialog.hpp"
#include "platform/url_opener.hpp"

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace norvel {

// The platform services the application uses. All of them outlive the App.
struct AppServices {
    Shell& shell;
    Tray& tray;
    Notifier& notifier;
    AppearanceSource& appearance;
    UrlOpener& url_opener;
    CredentialStore& credentials;
    FileDialog& file_dialog;
};

// Process-wide placement values of window `main`. The zoom and the popover flag are single
// values written without a lock (the last writer wins); the tray click has its own lock.
struct MainWindowState {
    // The page zoom that scales every size of `main`; always within 1.0..3.0.
    std::atomic<double> content_zoom{1.0};
    // True exactly when `main` was last placed for the view "popover".
    std::atomic<bool> popover_mode{false};
    // The height the popover page last asked for (CSS pixels, before zoom); 0 until it asks. The
    // popover opens at it, so a re-opened popover does not jump from the default height.
    std::atomic<double> popover_content_height{0.0};
    // The view main's page was last sent or reported ("popover", "setup" or an app view such as
    // "dashboard"); empty until there is one. A page of main that loads again is sent it.
    Guarded<std::string> view;
    // The window mode ("popover", "setup" or "app") of the view last sent to main's page, until
    // the page reports that mode; empty once it has. A report of another mode in between was made
    // before the page heard of the view (its own first view at start-up, say) and is stale.
    Guarded<std::string> unheard_mode;
    // The last left click on the tray icon, physical pixels; never cleared.
    Guarded<std::optional<Point>> last_tray_click;
    // The view `main` was last placed for, until the window system reports `main` at that view's
    // size, with how many more times another size it reports places `main` again.
    struct PlacementCheck {
        std::string view;
        int tries_left = 0;
    };
    Guarded<std::optional<PlacementCheck>> placement_check;
    // Main thread only. The rows of frames main's page handed the shell to draw its pets with, by
    // the page's name for each: PNG bytes, given once and named alone after that.
    std::map<std::string, std::string, std::less<>> sprite_rows;
};

class App {
public:
    App(AppServices services, Runtime& runtime, Settings settings = {});

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] Shell& shell() const { return m_services.shell; }
    [[nodiscard]] Tray& tray() const { return m_services.tray; }
    [[nodiscard]] Notifier& notifier() const { return m_services.notifier; }
    [[nodiscard]] AppearanceSource& appearance() const { return m_services.appearance; }
    [[nodiscard]] UrlOpener& url_opener() const { return m_services.url_opener; }
    [[nodiscard]] CredentialStore& credentials() const { return m_services.credentials; }
    [[nodiscard]] FileDialog& file_dialog() const { return m_services.file_dialog; }
    [[nodiscard]] Runtime& runtime() const { return m_runtime; }
    // Any thread. The settings the program was started with; fixed for the run.
    [[nodiscard]] const Settings& settings() const { return m_settings; }
    [[nodiscard]] MainWindowState& main_window() { return m_main_window; }

    // Any thread. Registers the shared state for the commands that take it. Only the first
    // registration counts; later ones are ignored.
    void register_state(SharedState state);

    // Any thread. The registered shared state, or none before setup has registered it.
    [[nodiscard]] std::optional<SharedState> state() const;

    // Any thread. Records that the page of window `label` has subscribed to `event`. Pages
    // subscribe on their own side; this only remembers that one did, so that an event sent once
    // at start-up can wait for its listener. An event kept for that page (emit_keeping_for) goes
    // to it now when the page has not heard it yet, and again when the window's page subscribes
    // anew (it loaded again, e.g. after its web process ended, and lost what it was told).
    void note_page_listener(std::string_view label, std::string_view event);

    // Any thread. `observer` is told (label, event) whenever a page that loaded again subscribes
    // to an event kept for it and is sent that payload again. One observer; a later call replaces
    // it.
    void on_kept_payload_resent(std::function<void(std::string_view label, std::string_view event)> observer);

    // Any thread. True once the page of window `label` has subscribed to `event` (see above).
    [[nodiscard]] bool page_listens(std::string_view label, std::string_view event) const;

    // Any thread. Sends `event` with a JSON payload to every page; delivery is never waited on.
    void emit(std::string_view event, std::string payload_json) const;

    // Any thread. As emit(); when the page of window `label` has not subscribed to `event` yet (it
    // is still loading on a slow start), the payload is also kept and sent to that page as it
    // subscribes. A later payload replaces one still kept. The payload stays kept for a page of
    // that window that loads again.
    void emit_keeping_for(std::string_view label, std::string_view event, std::string payload_json);

    // Any thread. Replaces the payload kept for window `label`'s page (see emit_keeping_for)
    // without sending it: the page reached that state by itself, and a page that loads again
    // hears it as it subscribes.
    void keep_for(std::string_view label, std::string_view event, std::string payload_json);

    // Any thread. Ends the event loop; the process exits with `code`.
    void exit(int code) const;

private:
    AppServices m_services;
    Runtime& m_runtime;
    const Settings m_settings;
    MainWindowState m_main_window;
    Guarded<std::optional<SharedState>> m_state;
    struct KeptPayload {
        std::string payload;
        bool pending = false;  // not heard by the page yet
    };
    struct PageListeners {
        std::set<std::pair<std::string, std::string>, std::less<>> subscribed;  // (label, event)
        std::map<std::pair<std::string, std::string>, KeptPayload, std::less<>> kept;
    };
    mutable Guarded<PageListeners> m_page_listeners;
    Guarded<std::function<void(std::string_view, std::string_view)>> m_resent_observer;
};

// A JSON string holding `text`, for event payloads.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace norvel
