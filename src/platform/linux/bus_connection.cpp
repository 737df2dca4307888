#include "platform/linux/bus_connection.hpp"

#include "common/log.hpp"
#include "platform/linux/glib_handles.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace norvel {
namespace {

using Clock = std::chrono::steady_clock;
using MessagePtr = gtk::ObjectPtr<GDBusMessage>;

// The fixed part of a message's header, enough for GLib to tell the whole message's size.
constexpr std::size_t header_bytes = 16;

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool write_all(int fd, const void* data, std::size_t size, Clock::time_point deadline) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends what the socket holds now; 0 at its end, -1 on an error, else the bytes read.
ssize_t read_some(int fd, std::vector<std::uint8_t>& into) {
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) into.insert(into.end(), chunk, chunk + got);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// The first whole message in `buffer`, taken out of it; null while it is incomplete. Fails on
// what is not a D-Bus message, or on one above the size limit.
std::expected<MessagePtr, std::string> take_message(std::vector<std::uint8_t>& buffer) {
    if (buffer.size() < header_bytes) return MessagePtr();
    GError* raw = nullptr;
    const gssize needed = g_dbus_message_bytes_needed(buffer.data(), header_bytes, &raw);
    gtk::ErrorPtr error(raw);
    if (needed < 0) return std::unexpected("not a D-Bus message: " + gtk::error_text(error.get()));
    if (static_cast<std::size_t>(needed) > BusConnection::max_message_bytes)
        return std::unexpected("a message of " + std::to_string(needed) + " bytes is over the limit");
    if (buffer.size() < static_cast<std::size_t>(needed)) return MessagePtr();
    raw = nullptr;
    GDBusMessage* message =
        g_dbus_message_new_from_blob(buffer.data(), static_cast<gsize>(needed), G_DBUS_CAPABILITY_FLAGS_NONE, &raw);
    gtk::ErrorPtr parse_error(raw);
    buffer.erase(buffer.begin(), buffer.begin() + needed);
    if (!message) return std::unexpected("not a D-Bus message: " + gtk::error_text(parse_error.get()));
    return MessagePtr(message);
}

// "1000" as the EXTERNAL mechanism wants it: the text's bytes in hexadecimal.
std::string hex_text(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0f];
    }
    return hex;
}

}  // namespace

BusConnection::BusConnection(GIOStream* stream, int fd)
    : m_stream(stream), m_fd(fd), m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

std::expected<std::unique_ptr<BusConnection>, std::string> BusConnection::session(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    GError* raw = nullptr;
    gtk::CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    gtk::ErrorPtr address_error(raw);
    if (!address) return std::unexpected("no session bus: " + gtk::error_text(address_error.get()));
    raw = nullptr;
    GIOStream* stream = g_dbus_address_get_stream_sync(address.get(), nullptr, nullptr, &raw);
    gtk::ErrorPtr stream_error(raw);
    if (!stream) return std::unexpected("cannot reach the session bus: " + gtk::error_text(stream_error.get()));
    if (!G_IS_SOCKET_CONNECTION(stream)) {
        g_object_unref(stream);
        return std::unexpected(std::string("the session bus is not reached through a socket"));
    }
    // GSocket keeps its descriptor non-blocking; every wait here is a poll with a deadline.
    const int fd = g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
    std::unique_ptr<BusConnection> connection(new BusConnection(stream, fd));
    if (connection->m_wake < 0) return std::unexpected("cannot make an eventfd (os error " + std::to_string(errno) + ")");

    // Signing in: the EXTERNAL mechanism names our user id, which the bus checks on the socket.
    const std::string greeting = std::string(1, '\0') + "AUTH EXTERNAL " + hex_text(std::to_string(geteuid())) + "\r\n";
    if (!write_all(fd, greeting.data(), greeting.size(), deadline))
        return std::unexpected(std::string("the session bus did not take the sign-in"));
    std::vector<std::uint8_t>& incoming = connection->m_incoming;
    std::string line;
    for (;;) {
        const auto end = std::search(incoming.begin(), incoming.end(), "\r\n", "\r\n" + 2);
        if (end != incoming.end()) {
            line.assign(incoming.begin(), end);
            incoming.erase(incoming.begin(), end + 2);
            break;
        }
        if (incoming.size() > 4096 || !wait_for(fd, POLLIN, deadline) || read_some(fd, incoming) <= 0)
            return std::unexpected(std::string("the session bus did not answer the sign-in"));
    }
    if (!line.starts_with("OK ")) return std::unexpected("the session bus refused the sign-in: " + line);
    static constexpr char begin[] = "BEGIN\r\n";
    if (!write_all(fd, begin, sizeof begin - 1, deadline))
        return std::unexpected(std::string("the session bus did not take the sign-in"));

    // Hello, the first message the bus wants, and its answer: the connection's unique name.
    MessagePtr hello(g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "Hello"));
    g_dbus_message_set_serial(hello.get(), ++connection->m_serial);
    gsize size = 0;
    gtk::CharPtr blob(reinterpret_cast<char*>(
        g_dbus_message_to_blob(hello.get(), &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr)));
    if (!blob || !write_all(fd, blob.get(), size, deadline))
        return std::unexpected(std::string("the session bus did not take Hello"));
    for (;;) {
        auto message = take_message(incoming);
        if (!message) return std::unexpected("the session bus answered Hello with " + message.error());
        if (!*message) {
            if (!wait_for(fd, POLLIN, deadline) || read_some(fd, incoming) <= 0)
                return std::unexpected(std::string("the session bus did not answer Hello"));
            continue;
        }
        GDBusMessage* reply = message->get();
        if (g_dbus_message_get_reply_serial(reply) != connection->m_serial) continue;
        GVariant* body = g_dbus_message_get_body(reply);
        if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !body ||
            !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
            return std::unexpected(std::string("the session bus refused Hello"));
        const gchar* name = nullptr;
        g_variant_get(body, "(&s)", &name);
        connection->m_unique_name = name;
        break;
    }
    return connection;
}

BusConnection::~BusConnection() {
    {
        std::lock_guard lock(m_write_mutex);
        m_stopping = true;
        m_pending.clear();
    }
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_wake >= 0) close(m_wake);
    if (m_stream) g_object_unref(m_stream);  // closes the socket
}

void BusConnection::start(MessageHandler handler, std::string thread_name) {
    m_handler = std::move(handler);
    m_thread = std::thread([this, thread_name = std::move(thread_name)] {
        pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
        run();
    });
}

bool BusConnection::send(GDBusMessage* message) { return write_message(message, nullptr); }

bool BusConnection::call(GDBusMessage* message, ReplyHandler on_reply) { return write_message(message, &on_reply); }

bool BusConnection::closed() const {
    std::lock_guard lock(m_write_mutex);
    return m_closed;
}

void BusConnection::set_closed_handler(std::function<void()> handler) {
    std::lock_guard lock(m_write_mutex);
    m_on_closed = std::move(handler);
}

bool BusConnection::write_message(GDBusMessage* message, ReplyHandler* on_reply) {
    std::lock_guard lock(m_write_mutex);
    if (m_closed || m_stopping) return false;
    if (++m_serial == 0) ++m_serial;  // 0 is no serial
    g_dbus_message_set_serial(message, m_serial);
    gsize size = 0;
    GError* raw = nullptr;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &raw);
    gtk::ErrorPtr error(raw);
    if (!blob) {
        log_error("cannot write a bus message: " + gtk::error_text(error.get()));
        return false;
    }
    if (on_reply) m_pending.insert_or_assign(m_serial, std::move(*on_reply));
    const bool idle = m_outgoing.empty();
    m_outgoing.insert(m_outgoing.end(), blob, blob + size);
    g_free(blob);
    // A message queued behind one the socket has not taken yet goes out with it, from the thread.
    if (!idle) return true;
    if (!flush_locked()) return false;  // the thread sees the failed socket and closes
    if (!m_outgoing.empty()) {
        const std::uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);  // the thread waits for room on the socket
    }
    return true;
}

bool BusConnection::flush_locked() {
    while (!m_outgoing.empty()) {
        const ssize_t written = ::send(m_fd, m_outgoing.data(), m_outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

void BusConnection::run() {
    // Messages that came with Hello's answer (the bus's NameAcquired).
    if (!read_available()) return close_from_thread();
    for (;;) {
        bool waiting_output = false;
        {
            std::lock_guard lock(m_write_mutex);
            if (m_stopping) return;
            waiting_output = !m_outgoing.empty();
        }
        pollfd entries[2] = {{m_fd, static_cast<short>(POLLIN | (waiting_output ? POLLOUT : 0)), 0},
                             {m_wake, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log_error("a bus connection cannot wait: os error " + std::to_string(errno));
            return close_from_thread();
        }
        if (entries[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!read(m_wake, &count, sizeof count);
        }
        if (entries[0].revents & POLLOUT) {
            std::lock_guard lock(m_write_mutex);
            if (!flush_locked()) m_closed = true;
        }
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) && !read_available()) return close_from_thread();
        if (closed()) return close_from_thread();
    }
}

// Reads what the socket holds and handles every whole message in it; false when the bus is gone.
bool BusConnection::read_available() {
    for (;;) {
        const ssize_t got = read_some(m_fd, m_incoming);
        if (got == 0) return false;
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            break;
        }
    }
    for (;;) {
        auto message = take_message(m_incoming);
        if (!message) {
            log_error("the session bus sent " + message.error());
            return false;
        }
        if (!*message) return true;
        dispatch(message->get());
    }
}

void BusConnection::dispatch(GDBusMessage* message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    try {
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
            ReplyHandler on_reply;
            {
                std::lock_guard lock(m_write_mutex);
                auto found = m_pending.find(g_dbus_message_get_reply_serial(message));
                if (found == m_pending.end()) return;
                on_reply = std::move(found->second);
                m_pending.erase(found);
            }
            on_reply(message);
        } else if (m_handler) {
            m_handler(message);
        }
    } catch (const std::exception& e) {
        log_error(std::string("a bus message handler failed: ") + e.what());
    }
}

void BusConnection::close_from_thread() {
    std::map<std::uint32_t, ReplyHandler> pending;
    std::function<void()> on_closed;
    {
        std::lock_guard lock(m_write_mutex);
        if (m_stopping) return;
        m_closed = true;
        pending.swap(m_pending);
        on_closed = m_on_closed;
    }
    for (auto& [serial, on_reply] : pending) on_reply(nullptr);
    if (on_closed) on_closed();
}

}  // namespace norvel
