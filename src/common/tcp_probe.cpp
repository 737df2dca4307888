/*
 * Starts a non-blocking connect to a literal address and polls the socket until the attempt
 * settles or the deadline passes. The form of the address picks IPv4 or IPv6, an immediate result
 * skips the wait, and the socket's pending error gives the verdict.
 */
#include "common/tcp_probe.hpp"

#include "common/fd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace norvel {

bool tcp_port_accepts(std::string_view address, std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::string text(address);
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage); ::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               ::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        return false;
    }

    Fd socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return false;
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&storage), length) == 0) return true;
    if (errno != EINPROGRESS) return false;

    pollfd waiting{socket.get(), POLLOUT, 0};
    // Fixed once, so a poll interrupted by a signal resumes with only the rest: interrupted 300 ms
    // into 1000, it waits about 700 more.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounded up, so 0.4 ms left still polls for 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready > 0) break;
        if (ready == 0 || errno != EINTR) return false;
    }
    // A failed attempt also ends the poll, so readiness alone proves nothing; SO_ERROR is 0 only
    // when the connection succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace norvel
