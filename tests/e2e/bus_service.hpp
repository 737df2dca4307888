#pragma once

// A D-Bus peer that a test plays itself (a notification server, a tray watcher): served from a
// thread of its own with its own main context, under a bus name it owns, until it goes away.

#include "support/wait.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norvel::test {

// Asks the bus for `name` without queueing; true when this connection is now its primary owner.
inline bool own_bus_name(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    guint32 result = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    return result == 1;
}

// Runs `serve` on a new thread with a fresh thread-default main context. `serve` sets its object
// up, calls serve_until_stopped() with whether it owns its name, then tears the object down. The
// constructor waits test_patience() at most for that answer; the destructor stops the loop and joins. Hold it
// as the owner's last member, so that it stops before the rest of the owner goes.
class BusServiceThread {
public:
    explicit BusServiceThread(std::function<void(BusServiceThread&)> serve)
        : m_serve(std::move(serve)),
          m_context(g_main_context_new()),
          m_loop(g_main_loop_new(m_context, FALSE)),
          m_thread([this] { run(); }) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, test::test_patience(), [&] { return m_state != State::starting; });
    }
    ~BusServiceThread() {
        // Quit from inside the loop: a quit that came before the loop started running would be lost.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop, nullptr);
        g_source_attach(source, m_context);
        g_source_unref(source);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    BusServiceThread(const BusServiceThread&) = delete;
    BusServiceThread& operator=(const BusServiceThread&) = delete;

    // Whether `serve` reported that it owns its name.
    [[nodiscard]] bool ready() {
        std::lock_guard lock(m_mutex);
        return m_state == State::owned;
    }

    // On the service's thread: reports `owned` and, when it is, serves until the destructor.
    void serve_until_stopped(bool owned) {
        report(owned ? State::owned : State::failed);
        if (owned) g_main_loop_run(m_loop);
    }

private:
    enum class State { starting, owned, failed };

    void report(State state) {
        {
            std::lock_guard lock(m_mutex);
            if (m_state == State::starting) m_state = state;
        }
        m_changed.notify_all();
    }

    void run() {
        g_main_context_push_thread_default(m_context);
        m_serve(*this);
        report(State::failed);  // a `serve` that never reported did not get its name
        g_main_context_pop_thread_default(m_context);
    }

    std::function<void(BusServiceThread&)> m_serve;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::starting;
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
};

}  // namespace norvel::test
