#include "common/loopback_listener.hpp"

#include "common/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace norvel {

std::expected<std::string, std::string> LoopbackConnection::receive(std::size_t max_bytes,
                                                                    std::chrono::steady_clock::time_point deadline) {
    std::string buffer(max_bytes, '\0');
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(os_error_text(ETIMEDOUT));
        pollfd watched{m_fd.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
        if (ready <= 0) continue;
        const ssize_t count = ::recv(m_fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::unexpected(os_error_text(errno));
        }
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }
}

std::expected<void, std::string> LoopbackConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

std::expected<LoopbackListener, std::string> LoopbackListener::bind_any_port() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return std::unexpected(os_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(os_error_text(errno));
    if (::listen(fd.get(), 16) != 0) return std::unexpected(os_error_text(errno));
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(os_error_text(errno));
    return LoopbackListener(std::move(fd), ntohs(address.sin_port));
}

std::expected<std::optional<LoopbackConnection>, std::string> LoopbackListener::accept_within(
    std::chrono::milliseconds wait) {
    pollfd watched{m_fd.get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
    if (ready <= 0) return std::optional<LoopbackConnection>();
    Fd connection(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
        // The peer may have gone between poll and accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            return std::optional<LoopbackConnection>();
        return std::unexpected(os_error_text(errno));
    }
    return std::optional<LoopbackConnection>(LoopbackConnection(std::move(connection)));
}

}  // namespace norvel
