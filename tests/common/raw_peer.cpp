/*
 * Listens on a loopback port and answers connections one after another from a background thread.
 * The constructor binds, reads the port back and starts the thread last, so url() is usable as
 * soon as construction ends. The thread polls for a client and hands it to serve(), which waits
 * for a request head, sends the fixed reply and then streams filler. The atomic m_stop ends these
 * loops, and the 20 ms polls let them look at it while idle.
 */
#include "raw_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace norvel::test {

RawPeer::RawPeer(std::string reply, std::uint64_t stream_bytes, std::string filler)
    : m_reply(std::move(reply)), m_stream_bytes(stream_bytes), m_filler(std::move(filler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero here, so the kernel picks a free one; getsockname below reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("raw peer could not listen");
    }
    m_port = ntohs(address.sin_port);
    // A large filler chunk keeps the write loop cheap.
    while (m_filler.size() < 65536) m_filler += m_filler;
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    });
}

RawPeer::~RawPeer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
}

std::string RawPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void RawPeer::serve(int client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string head;
    char buffer[4096];
    // The whole head is searched after each read, because the blank line may arrive split over two
    // reads.
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && !m_stop) {
        pollfd ready{client, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) return;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    auto send_all = [&](const char* data, std::size_t size) {
        while (size > 0 && !m_stop) {
            pollfd ready{client, POLLOUT, 0};
            // The deadline counts only while the client takes no data; a client that keeps reading
            // may be served for longer.
            if (::poll(&ready, 1, 20) <= 0) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                continue;
            }
            // MSG_NOSIGNAL turns a vanished client into an error return; SIGPIPE would end the
            // test process.
            ssize_t sent = ::send(client, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return !m_stop;
    };
    if (!send_all(m_reply.data(), m_reply.size())) return;
    std::uint64_t left = m_stream_bytes;
    while (left > 0) {
        // With a 65536 byte filler and 100000 bytes left, the pieces are 65536 and 34464.
        const std::size_t piece = left < m_filler.size() ? static_cast<std::size_t>(left) : m_filler.size();
        if (!send_all(m_filler.data(), piece)) return;
        m_streamed += piece;
        left -= piece;
    }
}

}  // namespace norvel::test
