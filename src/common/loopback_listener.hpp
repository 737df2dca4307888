#pragma once

// A TCP listener on 127.0.0.1 for one-shot local callbacks (a browser coming back from a sign-in).
// Any local process can connect to it, so no client can hold it: connections are served side by
// side, each with a short time of its own, and only an answer the caller marks as the last ends
// the serving. All calls block; run them on the blocking pool.

#include "common/fd.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace norvel {

// What one request gets.
struct LoopbackAnswer {
    std::string reply;  // written before the connection closes; empty: closed unanswered
    bool last = false;  // the serving ends once it is written
};

struct LoopbackServeLimits {
    // The serving ends then, whatever is still open.
    std::chrono::steady_clock::time_point deadline;
    // From its accept, for a connection to send its request line.
    std::chrono::milliseconds per_connection{5000};
    // A request is read up to its first CRLF, and no further than this (plus one receive).
    std::size_t max_request_bytes = 16384;
    // Open connections at most; a new one closes the oldest.
    std::size_t max_connections = 16;
    // When set, asked every 100 ms: true ends the serving as the deadline does.
    std::function<bool()> give_up;
};

class LoopbackListener {
public:
    // Binds 127.0.0.1 on a port the system picks and listens. Fails with the OS error text
    // "<message> (os error N)".
    [[nodiscard]] static std::expected<LoopbackListener, std::string> bind_any_port();

    // The bound port.
    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // Serves connections side by side until an answer is the last (true) or the deadline passes
    // or limits.give_up says so (false); fails with the OS error when accepting fails for good. Each connection's request is
    // received in chunks of up to 2,048 bytes until it holds a CRLF, exceeds max_request_bytes,
    // the peer ends it or its time is up; whatever came (nothing: closed unanswered) goes to
    // `answer`. The listener is closed on return.
    [[nodiscard]] std::expected<bool, std::string> serve(
        const LoopbackServeLimits& limits, const std::function<LoopbackAnswer(std::string_view request)>& answer);

    // Stops listening; the port is free again. Idempotent.
    void close() { m_fd.reset(); }

private:
    LoopbackListener(Fd fd, std::uint16_t port) : m_fd(std::move(fd)), m_port(port) {}

    Fd m_fd;
    std::uint16_t m_port = 0;
};

}  // namespace norvel
