#pragma once

// A connection to the session bus with a thread of its own, for a peer that talks on the bus many
// times a second (the tray icon's frames).
//
// GDBus carries every connection of the process through its one shared worker thread: a signal
// sent from another thread wakes that worker to write it, and a call that arrives wakes the worker
// and then the thread its handler runs on. Here a message is written by the thread that sends it,
// straight to the socket, and the messages that arrive are read and handled on the connection's
// own thread in the wake-up that brought them; a reply sent from there goes out in that same
// wake-up. Messages are GDBusMessage values: GLib marshals them, this class only moves them.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace norvel {

class BusConnection {
public:
    // A method call or signal that arrived; runs on the connection's thread. The message is only
    // lent for the call.
    using MessageHandler = std::function<void(GDBusMessage* message)>;
    // A call's answer on the connection's thread: its reply or error message, or null when the
    // connection closed first.
    using ReplyHandler = std::function<void(GDBusMessage* reply)>;

    // The largest message taken from the bus. A bigger one, or one GLib cannot read, is refused:
    // a call gets an error answer, a reply counts as none, and the connection goes on.
    static constexpr std::size_t max_message_bytes = 4u << 20;

    // What a message's header says about it, read from its first bytes without its body: enough
    // to refuse a message too large to take in, or one GLib cannot read, and to tell its sender.
    struct MessageHeader {
        GDBusMessageType type = G_DBUS_MESSAGE_TYPE_INVALID;
        bool reply_expected = false;
        std::uint32_t serial = 0;
        std::uint32_t reply_serial = 0;  // 0 when the message answers no call
        std::string sender;              // empty when the header names none
    };

    // Any thread. Connects to the session bus, signs in (EXTERNAL) and says Hello, waiting at most
    // `timeout`. Fails with a text: no session bus, refused, or no answer in time.
    [[nodiscard]] static std::expected<std::unique_ptr<BusConnection>, std::string> session(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Stops the thread (waiting for a handler that runs) and closes the socket; never from a
    // handler. Calls still waiting get their handler with null first.
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Once, any thread. Starts the connection's thread (named `thread_name`), which hands every
    // method call and signal to `handler` from now on.
    void start(MessageHandler handler, std::string thread_name);

    // Any thread. The name the bus gave this connection (":1.42").
    [[nodiscard]] const std::string& unique_name() const { return m_unique_name; }

    // Any thread. Writes `message`, numbered here, to the bus before it returns (what the socket
    // does not take at once goes out from the connection's thread). False once the connection is
    // closed.
    bool send(GDBusMessage* message);

    // Any thread. Sends a method call; `on_reply` gets its answer. False, without calling
    // `on_reply`, once the connection is closed.
    bool call(GDBusMessage* message, ReplyHandler on_reply);

    // Any thread. Whether the bus is gone (it closed the connection, or sent what is not D-Bus).
    [[nodiscard]] bool closed() const;

    // Any thread. Runs `handler` on the connection's thread when it closes (not at destruction).
    void set_closed_handler(std::function<void()> handler);

private:
    BusConnection(GIOStream* stream, int fd);

    // Sends under m_write_mutex; registers `on_reply` for the message's serial when given.
    bool write_message(GDBusMessage* message, ReplyHandler* on_reply);
    // The part of m_outgoing the socket takes now; false when the socket failed. Under m_write_mutex.
    bool flush_locked();
    // The connection's thread.
    void run();
    bool read_available();
    bool handle_incoming();
    void refuse(const std::optional<MessageHeader>& header, const char* name, const std::string& text);
    void dispatch(GDBusMessage* message);
    void close_from_thread();

    GIOStream* m_stream = nullptr;  // owns the socket
    int m_fd = -1;
    int m_wake = -1;  // eventfd: stop, or output waiting for the socket
    std::string m_unique_name;

    mutable std::mutex m_write_mutex;
    std::uint32_t m_serial = 0;
    std::vector<std::uint8_t> m_outgoing;  // written only partly so far
    bool m_closed = false;
    std::map<std::uint32_t, ReplyHandler> m_pending;
    std::function<void()> m_on_closed;

    std::vector<std::uint8_t> m_incoming;  // the connection's thread (and session() before it)
    std::size_t m_skipping = 0;            // bytes of a refused message still to come; the thread
    MessageHandler m_handler;
    bool m_stopping = false;  // under m_write_mutex
    std::thread m_thread;
};

// What the header at the start of `bytes` says; null when the header is not there whole or is not
// one. Reads only the header, never the body.
[[nodiscard]] std::optional<BusConnection::MessageHeader> read_message_header(std::span<const std::uint8_t> bytes);

}  // namespace norvel
