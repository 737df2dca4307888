#include "common/loopback_listener.hpp"

#include "common/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace norvel {
namespace {

constexpr std::size_t receive_chunk_bytes = 2048;
constexpr std::chrono::milliseconds give_up_poll{100};

struct Connection {
    explicit Connection(asio::ip::tcp::socket accepted)
        : socket(std::move(accepted)), timer(socket.get_executor()) {}

    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string request;
    std::array<char, receive_chunk_bytes> chunk{};
};

// A refused or vanished peer, or a signal: the next accept may well succeed.
bool is_transient(const std::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::interrupted ||
           error == asio::error::would_block || error == asio::error::try_again;
}

// One serving on a private io_context, all on the calling thread: the handlers never run
// concurrently, so nothing here needs a lock.
class Serving {
public:
    Serving(asio::io_context& io, int listener, const LoopbackServeLimits& limits,
            const std::function<LoopbackAnswer(std::string_view)>& answer)
        : m_acceptor(io, asio::ip::tcp::v4(), listener), m_deadline(io, limits.deadline), m_check(io),
          m_limits(limits), m_answer(answer) {}

    std::expected<bool, std::string> run(asio::io_context& io) {
        m_deadline.async_wait([this](const std::error_code& error) {
            if (!error) finish();
        });
        accept();
        if (m_limits.give_up) check();
        io.run();
        return m_outcome;
    }

private:
    void check() {
        m_check.expires_after(give_up_poll);
        m_check.async_wait([this](const std::error_code& error) {
            if (error || m_finished) return;
            if (m_limits.give_up()) {
                finish();
                return;
            }
            check();
        });
    }

    void accept() {
        m_acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (m_finished) return;
            if (error && !is_transient(error)) {
                m_outcome = std::unexpected(os_error_text(error.value()));
                finish();
                return;
            }
            if (!error) open(std::move(socket));
            accept();
        });
    }

    void open(asio::ip::tcp::socket socket) {
        if (m_open.size() >= m_limits.max_connections) close(m_open.front());
        auto connection = std::make_shared<Connection>(std::move(socket));
        m_open.push_back(connection);
        // The connection's own time, from its accept: trickling bytes does not extend it.
        connection->timer.expires_at(
            std::min(std::chrono::steady_clock::now() + m_limits.per_connection, m_limits.deadline));
        connection->timer.async_wait([weak = std::weak_ptr<Connection>(connection)](const std::error_code& error) {
            auto timed_out = weak.lock();
            if (error || !timed_out) return;
            // Ends the pending receive; what came so far is answered.
            std::error_code ignored;
            timed_out->socket.cancel(ignored);
        });
        receive(std::move(connection));
    }

    void receive(std::shared_ptr<Connection> connection) {
        auto& socket = connection->socket;
        auto& chunk = connection->chunk;
        socket.async_read_some(asio::buffer(chunk), [this, connection = std::move(connection)](
                                                        const std::error_code& error, std::size_t count) {
            if (m_finished || !connection->socket.is_open()) return;
            connection->request.append(connection->chunk.data(), count);
            const bool whole = connection->request.find("\r\n") != std::string::npos ||
                               connection->request.size() > m_limits.max_request_bytes;
            if (!error && count > 0 && !whole) {
                receive(connection);
                return;
            }
            respond(connection);
        });
    }

    void respond(const std::shared_ptr<Connection>& connection) {
        LoopbackAnswer answer;
        if (!connection->request.empty()) answer = m_answer(connection->request);
        if (!answer.reply.empty()) {
            // A few hundred bytes into an empty send buffer: this does not wait on the peer.
            std::error_code ignored;
            asio::write(connection->socket, asio::buffer(answer.reply), ignored);
        }
        close(connection);
        if (answer.last) {
            m_outcome = true;
            finish();
        }
    }

    void close(std::shared_ptr<Connection> connection) {
        std::error_code ignored;
        connection->timer.cancel();
        // What is left of the request (a browser's headers) is read away first: closing over unread
        // bytes would reset the connection, and the browser could lose the page. A peer that keeps
        // sending gets no more than a few reads.
        for (int reads = 0; reads < 32 && connection->socket.is_open(); ++reads) {
            if (connection->socket.available(ignored) == 0 || ignored) break;
            connection->socket.read_some(asio::buffer(connection->chunk), ignored);
        }
        connection->socket.close(ignored);
        std::erase(m_open, connection);
    }

    // Closes everything; the handlers still pending then end at once, and the io_context runs out
    // of work.
    void finish() {
        m_finished = true;
        std::error_code ignored;
        m_acceptor.close(ignored);
        m_deadline.cancel();
        m_check.cancel();
        while (!m_open.empty()) close(m_open.front());
    }

    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_deadline;
    asio::steady_timer m_check;
    const LoopbackServeLimits& m_limits;
    const std::function<LoopbackAnswer(std::string_view)>& m_answer;
    std::vector<std::shared_ptr<Connection>> m_open;  // oldest first
    bool m_finished = false;
    std::expected<bool, std::string> m_outcome = false;
};

}  // namespace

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

std::expected<bool, std::string> LoopbackListener::serve(
    const LoopbackServeLimits& limits, const std::function<LoopbackAnswer(std::string_view request)>& answer) {
    if (!m_fd.valid()) return std::unexpected(os_error_text(EBADF));
    try {
        asio::io_context io(1);
        std::optional<Serving> serving;
        const int listener = m_fd.get();
        serving.emplace(io, listener, limits, answer);
        static_cast<void>(m_fd.release());  // the acceptor owns it now
        return serving->run(io);
    } catch (const std::system_error& error) {
        return std::unexpected(os_error_text(error.code().value()));
    }
}

}  // namespace norvel
