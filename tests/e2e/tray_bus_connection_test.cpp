// The tray's bus connection (BusConnection) on a private session bus: messages larger than the
// socket takes at once, messages sent from many threads at once, messages over the limit, and a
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
#include <cstdint>
#include <functional>
#include <span>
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

// The answer to a call of ours, or the error name it came back with; "none" when the call was
// told that no answer will come.
struct Answer {
    std::string error;  // empty for a method return
    bool none = false;
};

Answer answer_of(GDBusMessage* reply) {
    if (!reply) return {"", true};
    if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) return {g_dbus_message_get_error_name(reply)};
    return {};
}

TEST(tray_bus, a_message_over_the_limit_is_refused_and_the_connection_goes_on) {
    auto connected = BusConnection::session();
    ASSERT_TRUE(connected) << connected.error();
    BusConnection* bus = connected->get();
    Latch closed;
    bus->set_closed_handler([&] { closed.add(); });
    const std::string too_big(BusConnection::max_message_bytes + 1, 'x');
    // Echo answers with the call's own arguments; Grow answers a small call with too much.
    auto echo = echo_handler(bus);
    bus->start(
        [&](GDBusMessage* message) {
            if (g_strcmp0(g_dbus_message_get_member(message), "Grow") != 0) return echo(message);
            GDBusMessage* reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(s)", too_big.c_str()));
            EXPECT_TRUE(bus->send(reply));
            g_object_unref(reply);
        },
        "test-bus");

    const auto ask = [&](const char* member, GVariant* arguments) {
        Latch answered;
        Answer answer;
        GDBusMessage* call =
            g_dbus_message_new_method_call(bus->unique_name().c_str(), "/test", "org.example.Test", member);
        g_dbus_message_set_body(call, arguments);
        EXPECT_TRUE(bus->call(call, [&](GDBusMessage* reply) {
            answer = answer_of(reply);
            answered.add();
        }));
        g_object_unref(call);
        EXPECT_TRUE(answered.wait_for(1)) << member << " got no answer";
        return answer;
    };
    // The call comes back to the connection over the limit, which answers it with an error.
    const Answer refused = ask("Echo", g_variant_new("(s)", too_big.c_str()));
    EXPECT_EQ(refused.error, "org.freedesktop.DBus.Error.LimitsExceeded");
    EXPECT_FALSE(refused.none);
    // An answer over the limit counts as none.
    const Answer grown = ask("Grow", g_variant_new("(i)", 1));
    EXPECT_TRUE(grown.none);
    // The connection reads on: a call after them is answered.
    const Answer later = ask("Echo", g_variant_new("(i)", 1));
    EXPECT_EQ(later.error, "");
    EXPECT_FALSE(later.none);
    EXPECT_FALSE(bus->closed());
}

// The header is read from the message's first bytes alone, in either byte order, and a header cut
// short or walked into a field of an unknown kind yields what can be known, never a read past it.
TEST(tray_bus, reads_a_header_without_its_body) {
    const auto blob_of = [](GDBusMessage* message, GDBusMessageByteOrder order) {
        g_dbus_message_set_byte_order(message, order);
        gsize size = 0;
        guchar* data = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        std::vector<std::uint8_t> bytes(data, data + size);
        g_free(data);
        g_object_unref(message);
        return bytes;
    };
    const auto call = [] {
        GDBusMessage* message = g_dbus_message_new_method_call(":1.9", "/MenuBar", "com.canonical.dbusmenu", "EventGroup");
        g_dbus_message_set_sender(message, ":1.42");
        g_dbus_message_set_serial(message, 77);
        g_dbus_message_set_body(message, g_variant_new("(s)", "body"));
        return message;
    };
    const auto reply = [] {
        GDBusMessage* message = g_dbus_message_new();
        g_dbus_message_set_message_type(message, G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
        g_dbus_message_set_reply_serial(message, 5);
        g_dbus_message_set_sender(message, ":1.3");
        g_dbus_message_set_serial(message, 9);
        return message;
    };
    const auto quiet_call = [&] {
        GDBusMessage* message = call();
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        return message;
    };
    // By hand: an unknown header field (code 200, an int64) before the sender.
    const std::vector<std::uint8_t> odd_field = {
        'l', 1, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 29, 0, 0, 0,  // a call, no body, serial 3, 29 bytes of fields
        200, 1, 'x', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,   // field 200: x 1
        7, 1, 's', 0, 4, 0, 0, 0, ':', '1', '.', '1', 0, 0, 0, 0};  // SENDER: s ":1.1", padding
    // By hand: only the sender, its length as given and as a liar's.
    const auto sender_only = [](std::uint8_t top_byte_of_length) {
        return std::vector<std::uint8_t>{'l', 1, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 13, 0, 0, 0,
                                         7, 1, 's', 0, 4, 0, 0, top_byte_of_length, ':', '1', '.', '1', 0, 0, 0, 0};
    };
    struct Row {
        std::vector<std::uint8_t> bytes;
        GDBusMessageType type;
        bool reply_expected;
        std::uint32_t serial;
        std::uint32_t reply_serial;
        const char* sender;
        const char* why;
    };
    const Row rows[] = {
        {blob_of(call(), G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN), G_DBUS_MESSAGE_TYPE_METHOD_CALL, true, 77, 0, ":1.42",
         "a call, little-endian"},
        {blob_of(call(), G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN), G_DBUS_MESSAGE_TYPE_METHOD_CALL, true, 77, 0, ":1.42",
         "a call, big-endian"},
        {blob_of(quiet_call(), G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN), G_DBUS_MESSAGE_TYPE_METHOD_CALL, false, 77, 0,
         ":1.42", "a call that wants no answer"},
        {blob_of(reply(), G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN), G_DBUS_MESSAGE_TYPE_METHOD_RETURN, true, 9, 5, ":1.3",
         "an answer names the call it answers"},
        {odd_field, G_DBUS_MESSAGE_TYPE_METHOD_CALL, true, 3, 0, "",
         "the walk stops at a field of a kind it does not know"},
        {sender_only(0), G_DBUS_MESSAGE_TYPE_METHOD_CALL, true, 3, 0, ":1.1", "a sender by hand"},
        {sender_only(0xff), G_DBUS_MESSAGE_TYPE_METHOD_CALL, true, 3, 0, "", "a text longer than the header is not read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto header = read_message_header(row.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->type, row.type);
        EXPECT_EQ(header->reply_expected, row.reply_expected);
        EXPECT_EQ(header->serial, row.serial);
        EXPECT_EQ(header->reply_serial, row.reply_serial);
        EXPECT_EQ(header->sender, row.sender);
        // Cut anywhere, it is read only once its header is there whole.
        for (std::size_t cut = 0; cut < row.bytes.size(); ++cut) {
            const auto part = read_message_header(std::span(row.bytes).first(cut));
            if (part) EXPECT_EQ(part->sender, row.sender) << "cut at " << cut;
        }
    }
    std::vector<std::uint8_t> not_dbus(64, 'x');
    EXPECT_FALSE(read_message_header(not_dbus)) << "no byte-order mark";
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
