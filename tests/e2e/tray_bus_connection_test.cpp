// The tray's bus connection (BusConnection) on a private session bus: messages larger than the
// socket takes at once, messages sent from many threads at once, a message over the limit, and a
// bus that goes away. A connection calls methods on itself, through the bus, and answers them on
// its own thread.

#include "platform/linux/bus_connection.hpp"
#include "support/wait.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace norvel {
namespace {

using namespace std::chrono_literals;

// Counts what happened; waits on a count until the test's deadline.
class Latch {
public:
    void add() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    [[nodiscard]] bool wait_for(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_until(lock, test::test_deadline(), [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// A method call to the connection itself: "Echo" with `arguments`.
GDBusMessage* echo_call(const BusConnection& bus, GVariant* arguments) {
    GDBusMessage* message =
        g_dbus_message_new_method_call(bus.unique_name().c_str(), "/test", "org.example.Test", "Echo");
    g_dbus_message_set_body(message, arguments);
    return message;
}

// Answers every Echo with its own arguments.
BusConnection::MessageHandler echo_handler(BusConnection*& bus) {
    return [&bus](GDBusMessage* message) {
        if (g_strcmp0(g_dbus_message_get_member(message), "Echo") != 0) return;
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        if (GVariant* body = g_dbus_message_get_body(message)) g_dbus_message_set_body(reply, body);
        EXPECT_TRUE(bus->send(reply));
        g_object_unref(reply);
    };
}

TEST(tray_bus, large_messages_go_out_and_come_back_whole) {
    auto connected = BusConnection::session();
    ASSERT_TRUE(connected) << connected.error();
    BusConnection* bus = connected->get();
    EXPECT_TRUE(bus->unique_name().starts_with(":")) << bus->unique_name();
    bus->start(echo_handler(bus), "test-bus");

    // Far more than a socket's buffer: the rest goes out from the connection's thread.
    const std::string big(3u << 20, 'n');
    Latch answered;
    std::string echoed;
    GDBusMessage* call = echo_call(*bus, g_variant_new("(s)", big.c_str()));
    ASSERT_TRUE(bus->call(call, [&](GDBusMessage* reply) {
        if (reply && g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            const gchar* text = nullptr;
            g_variant_get(g_dbus_message_get_body(reply), "(&s)", &text);
            echoed = text;
        }
        answered.add();
    }));
    g_object_unref(call);
    ASSERT_TRUE(answered.wait_for(1));
    EXPECT_EQ(echoed.size(), big.size());
    EXPECT_EQ(echoed, big);
    EXPECT_FALSE(bus->closed());
}

TEST(tray_bus, calls_from_many_threads_each_get_their_own_answer) {
    auto connected = BusConnection::session();
    ASSERT_TRUE(connected) << connected.error();
    BusConnection* bus = connected->get();
    bus->start(echo_handler(bus), "test-bus");

    constexpr int threads = 8;
    constexpr int calls = 50;
    Latch answered;
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i) {
                const gint32 sent = t * 1000 + i;
                GDBusMessage* call = echo_call(*bus, g_variant_new("(i)", sent));
                const bool queued = bus->call(call, [&, sent](GDBusMessage* reply) {
                    gint32 got = -1;
                    if (reply && g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
                        g_variant_get(g_dbus_message_get_body(reply), "(i)", &got);
                    if (got != sent) ++wrong;
                    answered.add();
                });
                g_object_unref(call);
                if (!queued) ++wrong;
            }
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_TRUE(answered.wait_for(threads * calls));
    EXPECT_EQ(wrong.load(), 0);
}

TEST(tray_bus, a_message_over_the_limit_closes_the_connection) {
    auto connected = BusConnection::session();
    ASSERT_TRUE(connected) << connected.error();
    BusConnection* bus = connected->get();
    Latch closed;
    bus->set_closed_handler([&] { closed.add(); });
    bus->start(echo_handler(bus), "test-bus");

    const std::string too_big(BusConnection::max_message_bytes + 1, 'x');
    Latch answered;
    bool got_answer = true;
    GDBusMessage* call = echo_call(*bus, g_variant_new("(s)", too_big.c_str()));
    ASSERT_TRUE(bus->call(call, [&](GDBusMessage* reply) {
        got_answer = reply != nullptr;
        answered.add();
    }));
    g_object_unref(call);
    ASSERT_TRUE(closed.wait_for(1)) << "the call itself came back over the limit";
    ASSERT_TRUE(answered.wait_for(1)) << "the waiting call is told";
    EXPECT_FALSE(got_answer);
    EXPECT_TRUE(bus->closed());
    GDBusMessage* later = echo_call(*bus, g_variant_new("(i)", 1));
    EXPECT_FALSE(bus->send(later));
    g_object_unref(later);
}

// A session bus of the test's own, to take away while a connection is on it; it starts no service.
class PrivateBus {
public:
    PrivateBus() {
        int ends[2];
        if (pipe(ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string print_address = "--print-address=" + std::to_string(ends[1]);
        const std::string config = "--config-file=" NORVEL_TEST_BUS_CONFIG;
        char* arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                             const_cast<char*>("--nofork"), const_cast<char*>(print_address.c_str()), nullptr};
        const bool spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        char c = 0;
        while (spawned && read(ends[0], &c, 1) == 1 && c != '\n') m_address += c;
        close(ends[0]);
        if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_previous = previous;
        if (!m_address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~PrivateBus() {
        stop();
        if (m_previous.empty()) {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            setenv("DBUS_SESSION_BUS_ADDRESS", m_previous.c_str(), 1);
        }
    }
    [[nodiscard]] bool running() const { return !m_address.empty(); }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    std::string m_address;
    std::string m_previous;
};

TEST(tray_bus, a_bus_that_goes_away_closes_the_connection) {
    PrivateBus daemon;
    ASSERT_TRUE(daemon.running()) << "needs dbus-daemon";
    auto connected = BusConnection::session();
    ASSERT_TRUE(connected) << connected.error();
    BusConnection* bus = connected->get();
    Latch closed;
    bus->set_closed_handler([&] { closed.add(); });
    // A call to itself that the connection's handler leaves unanswered.
    bus->start([](GDBusMessage*) {}, "test-bus");
    Latch answered;
    bool got_answer = true;
    GDBusMessage* call = g_dbus_message_new_method_call(bus->unique_name().c_str(), "/test", "org.example.Test", "Hold");
    ASSERT_TRUE(bus->call(call, [&](GDBusMessage* reply) {
        got_answer = reply != nullptr;
        answered.add();
    }));
    g_object_unref(call);

    daemon.stop();
    ASSERT_TRUE(closed.wait_for(1));
    ASSERT_TRUE(answered.wait_for(1));
    EXPECT_FALSE(got_answer) << "the call waiting for an answer is told the connection closed";
    EXPECT_TRUE(bus->closed());
}

TEST(tray_bus_no_bus, connecting_fails_with_a_reason) {
    const auto connected = BusConnection::session(2s);
    ASSERT_FALSE(connected);
    EXPECT_TRUE(connected.error().starts_with("cannot reach the session bus")) << connected.error();
}

}  // namespace
}  // namespace norvel
