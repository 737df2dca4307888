/*
 * Makes the first start of a user's program the primary and lets later ones pass their arguments
 * to it over a Unix socket. acquire() takes a file lock, then tries to connect: success leads to
 * hand_over() and the secondary role, while a refused connection or absent socket leads to
 * listen_here() and the primary role. From then on the GLib main loop drives the primary:
 * on_accept() creates a Connection per accepted peer, and on_readable() collects its bytes until
 * end of stream, acknowledges them and calls the handler. The end of the sender's stream marks the
 * end of the message, so both sides depend on the sender shutting down its writing half.
 */
#include "platform/linux/linux_single_instance.hpp"

#include "common/fd.hpp"
#include "common/process.hpp"
#include "common/log.hpp"
#include "common/private_file.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace norvel {

namespace {

constexpr std::size_t max_start_bytes = 1024 * 1024;
constexpr const char* ack = "ok\n";

// The length test leaves room for the terminating null that the copy includes. With Linux's
// 108-byte sun_path, a path of 107 characters fits and one of 108 is refused rather than cut
// short, which would name a different socket.
std::expected<sockaddr_un, std::string> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The kernel supplies these credentials, so the peer cannot choose them. For an accepted socket
// they describe the process that connected; for a connecting socket, the one that called listen.
std::expected<uid_t, std::string> peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected("cannot check the peer: " + os_error_text(errno));
    }
    return credentials.uid;
}

// Sends may be partial, so the sent prefix is dropped and the rest tried again. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the process. On a
// non-blocking socket a full buffer is waited on for up to 1000 ms at a time, and a wait that
// times out or fails gives false.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0) return false;
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

struct LinuxSingleInstance::Impl {
    // State of one peer still sending its message. GLib callbacks hold a raw pointer to it, so
    // both sources must be gone before it is freed. A source id of 0 means there is none to
    // remove.
    struct Connection {
        Impl* owner = nullptr;
        Fd fd;
        std::string received;
        guint watch = 0;
        guint timer = 0;
    };

    LinuxSingleInstanceOptions options;
    Handler handler;
    std::string socket_path;
    Fd listener;
    guint listen_watch = 0;
    // Device and inode of the socket file as created by listen_here(). The destructor compares
    // them to tell this file from another one later made under the same name.
    dev_t socket_dev = 0;
    ino_t socket_ino = 0;
    // Keyed by the raw pointer because that is all a callback has when it needs to find and erase
    // the owning entry.
    std::map<Connection*, std::unique_ptr<Connection>> connections;

    // Sources go first, since they carry raw pointers to the connections and to this object. The
    // listener is set only once listen_here() has succeeded, so a secondary start that is
    // destroyed leaves the primary's socket file alone.
    ~Impl() {
        for (auto& [raw, connection] : connections) remove_sources(*connection);
        connections.clear();
        if (listen_watch) g_source_remove(listen_watch);
        if (listener.get() >= 0) {
            // Remove the socket only if it is still ours (a later instance may have replaced it).
            struct stat info {};
            if (::lstat(socket_path.c_str(), &info) == 0 && info.st_dev == socket_dev && info.st_ino == socket_ino) {
                ::unlink(socket_path.c_str());
            }
        }
    }

    static void remove_sources(Connection& c) {
        if (c.watch) g_source_remove(c.watch);
        if (c.timer) g_source_remove(c.timer);
        c.watch = 0;
        c.timer = 0;
    }

    // Frees the connection, so callers must not touch `c` afterwards. A callback that ends its own
    // source sets that id to 0 first, which makes remove_sources() cancel just the other source.
    void drop(Connection* c) {
        remove_sources(*c);
        connections.erase(c);
    }

    // Several starts may be queued behind one wake-up, so this accepts until the call fails. The
    // listener is non-blocking; otherwise the last accept would stall the main loop.
    static gboolean on_accept(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        for (;;) {
            Fd client(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (client.get() < 0) break;  // EAGAIN: nothing more waiting
            auto uid = peer_uid(client.get());
            if (!uid || *uid != ::geteuid()) continue;  // another user's process: closed unheard
            auto connection = std::make_unique<Connection>();
            // Moving the unique_ptr into the map does not move the object, so this pointer stays
            // valid as callback data. Registering the sources before the map entry exists works
            // because they are dispatched by the main loop, after this function has returned.
            Connection* raw = connection.get();
            raw->owner = self;
            raw->fd = std::move(client);
            raw->watch = g_unix_fd_add(raw->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       &Impl::on_readable, raw);
            // The timer covers the whole message and is not restarted when data arrives. With the
            // default of 5000 ms, a peer that sends a byte each second is still dropped after
            // about 5 seconds.
            raw->timer = g_timeout_add(static_cast<guint>(self->options.timeout.count()), &Impl::on_timeout, raw);
            self->connections.emplace(raw, std::move(connection));
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_timeout(gpointer data) {
        auto* c = static_cast<Connection*>(data);
        c->timer = 0;  // this source ends by returning REMOVE
        c->owner->drop(c);
        return G_SOURCE_REMOVE;
    }

    // The reported condition is ignored and the read result decides: data is stored, EAGAIN waits
    // for the next wake-up, zero means the message is complete, and another error drops the peer.
    // After a hang-up, bytes still in the buffer are thus read before the end is seen.
    static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
        auto* c = static_cast<Connection*>(data);
        Impl* self = c->owner;
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                c->received.append(buffer, static_cast<std::size_t>(got));
                // Checked after the append, so exactly 1048576 bytes are accepted and the string
                // can reach at most 1048576 + 4096 = 1052672 bytes before the peer is dropped.
                if (c->received.size() > max_start_bytes) break;  // too much: dropped
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
            if (got == 0) {
                // The whole message is in: acknowledge, then hand it over.
                auto start = decode_second_start(c->received);
                // The acknowledgement says that the message was decoded, not that the handler
                // succeeded. Sending it first keeps the other process from waiting on the handler.
                // A message that does not decode gets no reply, which the sender reports as a
                // refusal.
                if (start) write_all(fd, ack);
                c->watch = 0;  // this source ends by returning REMOVE
                self->drop(c);
                if (start && self->handler) {
                    // The caller is GLib, which is C code, so an exception must not travel out
                    // through it. The connection is already freed here, and the handler works from
                    // the decoded start.
                    try {
                        self->handler(*start);
                    } catch (const std::exception& e) {
                        log_error(std::string("second-start handler failed: ") + e.what());
                    }
                }
                return G_SOURCE_REMOVE;
            }
            break;
        }
        // Reached for an oversized message or a failed read. The connection closes without an
        // acknowledgement.
        c->watch = 0;
        self->drop(c);
        return G_SOURCE_REMOVE;
    }

    // A later start: hand `start` to the instance listening on `fd`.
    std::expected<void, std::string> hand_over(int fd, const SecondStart& start) {
        // Checked before anything is sent, so the arguments and working directory do not reach a
        // listener run by another user.
        auto uid = peer_uid(fd);
        if (!uid) return std::unexpected(uid.error());
        if (*uid != ::geteuid()) return std::unexpected("the socket " + socket_path + " belongs to another user");
        if (!write_all(fd, encode_second_start(start))) {
            return std::unexpected("cannot reach the running instance: " + os_error_text(errno));
        }
        ::shutdown(fd, SHUT_WR);
        // The shutdown above gives the listener its end of stream; without it, on_readable() would
        // keep waiting until its timer dropped the connection. The reading half stays open for the
        // reply.
        std::string reply;
        auto deadline = std::chrono::steady_clock::now() + options.timeout;
        // The three bytes of the reply may arrive in pieces, such as "o" and then "k\n", so
        // reading goes on until there are enough. Each round recomputes the time left, so
        // interruptions do not extend the deadline. Less than one millisecond left rounds down to
        // 0 and counts as expired.
        while (reply.size() < std::strlen(ack)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::unexpected("the running instance did not answer");
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::unexpected("the running instance did not answer");
            char buffer[16];
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // The listener closed early or the read failed. The short reply then fails the
            // comparison below and is reported as a refusal.
            if (got <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        if (reply != ack) return std::unexpected("the running instance refused the hand-over");
        return {};
    }

    // Must run with the start lock held and after a connect attempt found no listener; otherwise
    // the unlink could take away a socket that another start has just begun to serve. The old file
    // has to go because bind fails on an existing name.
    std::expected<void, std::string> listen_here(const sockaddr_un& address) {
        // No one answered: a socket file left behind is stale. Only a socket is replaced.
        struct stat info {};
        if (::lstat(socket_path.c_str(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode)) return std::unexpected(socket_path + " is not a socket");
            if (::unlink(socket_path.c_str()) != 0) {
                return std::unexpected("cannot remove the stale socket " + socket_path + ": " + os_error_text(errno));
            }
        }
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return std::unexpected("cannot create a socket: " + os_error_text(errno));
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return std::unexpected("cannot bind " + socket_path + ": " + os_error_text(errno));
        }
        ::chmod(socket_path.c_str(), 0600);
        // The mode is set to 0600 between bind and listen. Connections are refused until listen is
        // called, so no peer can get in while the file still has its initial mode.
        if (::listen(fd.get(), 8) != 0) return std::unexpected("cannot listen on " + socket_path + ": " + os_error_text(errno));
        if (::lstat(socket_path.c_str(), &info) == 0) {
            socket_dev = info.st_dev;
            socket_ino = info.st_ino;
        }
        // Stored only after the steps that can return an error, so an early return closes the
        // local descriptor and leaves `listener` unset. acquire() and the destructor both read a
        // set listener as being the primary.
        listener = std::move(fd);
        listen_watch = g_unix_fd_add(listener.get(), G_IO_IN, &Impl::on_accept, this);
        return {};
    }
};

LinuxSingleInstance::LinuxSingleInstance(LinuxSingleInstanceOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
}

// Defined here because the unique_ptr needs the full definition of Impl to delete it, and the
// header only declares it.
LinuxSingleInstance::~LinuxSingleInstance() = default;

void LinuxSingleInstance::set_handler(Handler handler) { m_impl->handler = std::move(handler); }

std::expected<SingleInstance::Role, std::string> LinuxSingleInstance::acquire(const SecondStart& start) {
    // A repeated call on the primary changes nothing and leaves `start` unused. Without this
    // return it would connect to its own socket and wait for an answer that its blocked main loop
    // could not give.
    if (m_impl->listener.get() >= 0) return Role::primary;
    const std::string dir = m_impl->options.runtime_dir;
    if (dir.empty()) {
        return std::unexpected(std::string("no private folder for the single-instance socket: set XDG_RUNTIME_DIR or HOME"));
    }
    if (auto ok = ensure_private_folder(dir); !ok) return std::unexpected(ok.error());
    m_impl->socket_path = dir + "/instance.sock";
    auto address = socket_address(m_impl->socket_path);
    if (!address) return std::unexpected(address.error());

    // Starts that race each other take turns: only one at a time checks and replaces the socket.
    std::string lock_path = dir + "/instance.lock";
    // The kernel drops the lock when this descriptor closes, at return or if the process dies, so
    // a leftover lock file blocks nobody. Close-on-exec matters because a child that inherited the
    // descriptor would keep the lock held. O_NOFOLLOW makes the open fail if the name is a
    // symbolic link.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) return std::unexpected("cannot open " + lock_path + ": " + os_error_text(errno));
    // A start takes the lock for a moment; one that holds it longer is not a start of ours (or is
    // stuck), and waiting on it without end would hang this start with no word.
    const auto deadline = std::chrono::steady_clock::now() + m_impl->options.timeout;
    // The non-blocking form is polled every 20 ms because a blocking flock has no timeout. The
    // deadline is tested after a failed try, so at least one attempt is made even with a timeout
    // of zero.
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected("cannot lock " + lock_path + ": " + os_error_text(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto ms = m_impl->options.timeout.count();
            // Whole seconds are shown as such: 5000 gives "5 s", while 1500 gives "1500 ms".
            const std::string waited = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
            return std::unexpected("gave up waiting for " + lock_path + " after " + waited +
                                   ": another process holds it and has not let go");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return std::unexpected("cannot create a socket: " + os_error_text(errno));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
        auto handed = m_impl->hand_over(client.get(), start);
        // A failed hand-over is an error and not a reason to take over: something is listening,
        // and replacing its socket would leave two primaries.
        if (!handed) return std::unexpected(handed.error());
        return Role::secondary;
    }
    int error = errno;
    // ECONNREFUSED means a socket file without a listener and ENOENT means no file; both allow
    // this start to become primary. Another error, such as a denied permission, does not show that
    // the socket is stale, so the file is left in place.
    if (error != ECONNREFUSED && error != ENOENT) {
        return std::unexpected("cannot reach " + m_impl->socket_path + ": " + os_error_text(error));
    }
    if (auto listening = m_impl->listen_here(*address); !listening) return std::unexpected(listening.error());
    return Role::primary;
}

}  // namespace norvel
