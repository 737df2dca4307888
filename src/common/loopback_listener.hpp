#pragma once

// A TCP listener on 127.0.0.1 for one-shot local callbacks (a browser coming back from a sign-in),
// with blocking, time-limited connections. All calls block; run them on the blocking pool.

#include "common/fd.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// One accepted connection. Closed when it goes.
class LoopbackConnection {
public:
    explicit LoopbackConnection(Fd fd) : m_fd(std::move(fd)) {}

    // Up to `max_bytes` bytes, waiting no later than `deadline` for them; an empty text when the
    // peer closed. Fails with the OS error, and with "<message> (os error 110)" (timed out) once
    // the deadline has passed.
    [[nodiscard]] std::expected<std::string, std::string> receive(std::size_t max_bytes,
                                                                  std::chrono::steady_clock::time_point deadline);

    // Writes everything, resuming after interruptions; fails with the OS error.
    [[nodiscard]] std::expected<void, std::string> send_all(std::string_view bytes);

private:
    Fd m_fd;
};

class LoopbackListener {
public:
    // Binds 127.0.0.1 on a port the system picks and listens. Fails with the OS error text
    // "<message> (os error N)".
    [[nodiscard]] static std::expected<LoopbackListener, std::string> bind_any_port();

    // The bound port.
    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // Waits up to `wait` for a connection: none when none came, the OS error when accepting
    // failed.
    [[nodiscard]] std::expected<std::optional<LoopbackConnection>, std::string> accept_within(
        std::chrono::milliseconds wait);

    // Stops listening; the port is free again. Idempotent.
    void close() { m_fd.reset(); }

private:
    LoopbackListener(Fd fd, std::uint16_t port) : m_fd(std::move(fd)), m_port(port) {}

    Fd m_fd;
    std::uint16_t m_port = 0;
};

}  // namespace norvel
