#pragma once

// A stand-in for the desktop's tray: a StatusNotifierWatcher that also counts as the host, served
// on a connection and a thread of its own. Whenever a registered item announces a change it reads
// the changed property back, as a panel does: NewIcon -> IconPixmap, NewToolTip -> ToolTip,
// NewTitle -> Title, and everything once when the item registers. It serves the measuring script
// (norvel-tray-host) and the end-to-end tray benchmark.

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvel::tools {

// What the host has read so far.
struct TrayHostCounts {
    std::uint64_t items = 0;       // items registered
    std::uint64_t icons = 0;       // IconPixmap values read
    std::uint64_t icon_bytes = 0;  // pixel bytes in them
    std::uint64_t tooltips = 0;    // ToolTip values read
    std::uint64_t titles = 0;      // Title values read
    std::uint64_t failures = 0;    // reads that failed
};

class TrayHost {
public:
    // The first ARGB32 pixmap of an icon just read, with its size.
    using IconSeen = std::function<void(int width, int height, const std::vector<std::uint8_t>& argb)>;

    // Connects to the session bus and takes the watcher's name. `on_icon` runs on the host's
    // thread after each icon read.
    explicit TrayHost(IconSeen on_icon = {});
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Any thread. Whether the host owns the watcher's name; empty error() then.
    [[nodiscard]] bool ready() const;
    [[nodiscard]] std::string error() const;

    // Any thread.
    [[nodiscard]] TrayHostCounts counts() const;

    // The host's thread, for measuring what it costs.
    [[nodiscard]] std::thread::native_handle_type native_thread() { return m_thread.native_handle(); }

    struct Item;

private:
    void run();
    void serve();
    void register_item(const std::string& service, const std::string& sender);
    void read_property(Item& item, const char* property);

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data);
    static void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant*, gpointer data);
    static void on_read(GObject* source, GAsyncResult* result, gpointer data);

    IconSeen m_on_icon;
    mutable std::mutex m_mutex;
    std::condition_variable m_started;
    bool m_starting = true;
    bool m_ready = false;
    std::string m_error;
    TrayHostCounts m_counts;
    std::vector<Item*> m_items;  // the host thread's own

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    std::thread m_thread;
};

}  // namespace norvel::tools
