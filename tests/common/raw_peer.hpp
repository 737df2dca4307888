#pragma once

// A TCP peer on 127.0.0.1 that answers every connection with fixed bytes, for replies an HTTP
// server library will not produce: no HTTP at all, broken chunking, giant headers, or a body
// that goes on and on.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace norvel::test {

class RawPeer {
public:
    // Reads each request's head, writes `reply`, then `stream_bytes` more bytes of `filler`
    // repeated (stopping early when the client goes away), then closes the connection.
    explicit RawPeer(std::string reply, std::uint64_t stream_bytes = 0, std::string filler = "a");
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // "http://127.0.0.1:<port><path>"
    [[nodiscard]] std::string url(const std::string& path) const;
    // Bytes of the stream written so far, over all connections.
    [[nodiscard]] std::uint64_t streamed() const { return m_streamed.load(); }

private:
    void serve(int client);

    std::string m_reply;
    std::uint64_t m_stream_bytes;
    std::string m_filler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_streamed{0};
    std::thread m_thread;
};

}  // namespace norvel::test
