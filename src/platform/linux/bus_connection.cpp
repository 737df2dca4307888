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
#include <span>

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

// The size of the header that `bytes` begins with (its fixed part, at least, is there): the fixed
// part and the fields, padded to 8 bytes.
std::size_t header_size_of(std::span<const std::uint8_t> bytes) {
    std::uint32_t fields = 0;
    std::memcpy(&fields, bytes.data() + 12, sizeof fields);
    fields = bytes[0] == 'B' ? GUINT32_FROM_BE(fields) : GUINT32_FROM_LE(fields);
    return (header_bytes + fields + 7) / 8 * 8;
}

}  // namespace

// The header's fields (D-Bus's a(yv)) hold the reply serial and the sender. Only the basic types a
// bus puts there are walked; a field of another type ends the walk with what was found so far.
std::optional<BusConnection::MessageHeader> read_message_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_bytes || (bytes[0] != 'l' && bytes[0] != 'B')) return std::nullopt;
    const bool big_endian = bytes[0] == 'B';
    const auto u32_at = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return big_endian ? GUINT32_FROM_BE(value) : GUINT32_FROM_LE(value);
    };
    const auto align = [](std::size_t at, std::size_t to) { return (at + to - 1) / to * to; };
    BusConnection::MessageHeader header;
    header.type = static_cast<GDBusMessageType>(bytes[1]);
    header.reply_expected = (bytes[2] & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
    header.serial = u32_at(8);
    const std::size_t end = header_bytes + u32_at(12);
    if (header_size_of(bytes) > bytes.size()) return std::nullopt;
    for (std::size_t at = header_bytes; at < end;) {
        at = align(at, 8);
        if (at + 4 > end || bytes[at + 1] != 1 || bytes[at + 3] != 0) break;  // a one-letter signature
        const std::uint8_t code = bytes[at];
        const char kind = static_cast<char>(bytes[at + 2]);
        at += 4;
        if (kind == 'u') {
            at = align(at, 4);
            if (at + 4 > end) break;
            if (code == 5) header.reply_serial = u32_at(at);  // REPLY_SERIAL
            at += 4;
        } else if (kind == 's' || kind == 'o') {
            at = align(at, 4);
            if (at + 4 > end) break;
            const std::size_t length = u32_at(at);
            at += 4;
            if (length >= end - at) break;
            if (code == 7) header.sender.assign(reinterpret_cast<const char*>(bytes.data() + at), length);  // SENDER
            at += length + 1;
        } else if (kind == 'g' && at < end) {
            at += bytes[at] + 2u;
        } else {
            break;
        }
    }
    return header;
}

namespace {

// The size of the whole message that `buffer` begins with (it holds at least its fixed header).
// Fails on what is not a D-Bus message: the stream is then lost.
std::expected<std::size_t, std::string> message_size(const std::vector<std::uint8_t>& buffer) {
    GError* raw = nullptr;
    const gssize needed = g_dbus_message_bytes_needed(const_cast<guchar*>(buffer.data()), header_bytes, &raw);
    gtk::ErrorPtr error(raw);
    if (needed < 0) return std::unexpected("not a D-Bus message: " + gtk::error_text(error.get()));
    return static_cast<std::size_t>(needed);
}

// The first whole message in `buffer`, taken out of it; null while it is incomplete. Fails on
// what is not a D-Bus message. The caller takes care of messages over the size limit.
std::expected<MessagePtr, std::string> take_message(std::vector<std::uint8_t>& buffer) {
    if (buffer.size() < header_bytes) return MessagePtr();
    auto needed = message_size(buffer);
    if (!needed) return std::unexpected(needed.error());
    if (buffer.size() < *needed) return MessagePtr();
    GError* raw = nullptr;
    GDBusMessage* message =
        g_dbus_message_new_from_blob(buffer.data(), static_cast<gsize>(*needed), G_DBUS_CAPABILITY_FLAGS_NONE, &raw);
    gtk::ErrorPtr parse_error(raw);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*needed));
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
    if (!handle_incoming() || !read_available()) return close_from_thread();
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

// Reads what the socket holds and handles every whole message in it, a chunk at a time so that a
// message being refused is never held whole; false when the bus is gone.
bool BusConnection::read_available() {
    for (;;) {
        const ssize_t got = read_some(m_fd, m_incoming);
        if (got == 0) return false;
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (!handle_incoming()) return false;
    }
}

// Handles every whole message in m_incoming; false when the stream is not D-Bus.
bool BusConnection::handle_incoming() {
    for (;;) {
        if (m_skipping > 0) {
            const std::size_t dropped = std::min(m_skipping, m_incoming.size());
            m_incoming.erase(m_incoming.begin(), m_incoming.begin() + static_cast<std::ptrdiff_t>(dropped));
            m_skipping -= dropped;
            if (m_skipping > 0) return true;
        }
        if (m_incoming.size() < header_bytes) return true;
        auto size = message_size(m_incoming);
        if (!size) {
            log_error("the session bus sent " + size.error());
            return false;
        }
        if (*size > max_message_bytes) {
            // Refused as it streams past: answered from its header, its body never held.
            const std::size_t header_size = header_size_of(m_incoming);
            if (header_size <= max_message_bytes && m_incoming.size() < header_size) return true;
            refuse(header_size <= m_incoming.size() ? read_message_header(m_incoming) : std::nullopt,
                   "org.freedesktop.DBus.Error.LimitsExceeded",
                   "a message of " + std::to_string(*size) + " bytes is over the limit of " +
                       std::to_string(max_message_bytes));
            m_skipping = *size;
            continue;
        }
        if (m_incoming.size() < *size) return true;
        auto header = read_message_header({m_incoming.data(), *size});
        auto message = take_message(m_incoming);
        if (!message) {
            refuse(header, "org.freedesktop.DBus.Error.InvalidArgs", "the message cannot be read: " + message.error());
            continue;
        }
        dispatch(message->get());
    }
}

// Answers a call the connection will not take with the error `name`, and tells a call of ours
// whose answer it was that none came. Nothing for what expects no answer or names no sender.
void BusConnection::refuse(const std::optional<MessageHeader>& header, const char* name, const std::string& text) {
    log_warning("a bus connection refused a message: " + text);
    if (!header) return;
    if (header->type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || header->type == G_DBUS_MESSAGE_TYPE_ERROR) {
        ReplyHandler on_reply;
        {
            std::lock_guard lock(m_write_mutex);
            auto found = m_pending.find(header->reply_serial);
            if (found == m_pending.end()) return;
            on_reply = std::move(found->second);
            m_pending.erase(found);
        }
        try {
            on_reply(nullptr);
        } catch (const std::exception& e) {
            log_error(std::string("a bus message handler failed: ") + e.what());
        }
        return;
    }
    if (header->type != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !header->reply_expected ||
        !g_dbus_is_unique_name(header->sender.c_str()))
        return;
    MessagePtr error(g_dbus_message_new());
    g_dbus_message_set_message_type(error.get(), G_DBUS_MESSAGE_TYPE_ERROR);
    g_dbus_message_set_flags(error.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_message_set_reply_serial(error.get(), header->serial);
    g_dbus_message_set_destination(error.get(), header->sender.c_str());
    g_dbus_message_set_error_name(error.get(), name);
    g_dbus_message_set_body(error.get(), g_variant_new("(s)", text.c_str()));
    (void)send(error.get());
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
        // A connection no longer read must not keep its names on the bus.
        ::shutdown(m_fd, SHUT_RDWR);
        pending.swap(m_pending);
        on_closed = m_on_closed;
    }
    for (auto& [serial, on_reply] : pending) on_reply(nullptr);
    if (on_closed) on_closed();
}

}  // namespace norvel
