#pragma once

// A stand-in for the local connector: an HTTP server on 127.0.0.1 that serves /v1/snapshot,
// /v1/usage and /healthz (and any other path a test adds) from strings, and can be switched at
// run time to misbehave: fail with a status, answer late, send malformed or truncated JSON, send a
// JSON array, or stop listening altogether. It also records every request it receives.

#include "support/wait.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace norvel::test {

// The answer for one path.
struct FakeReply {
    FakeReply() = default;
    FakeReply(int status_, std::string body_, std::string content_type_ = "application/json",
              std::vector<std::pair<std::string, std::string>> headers_ = {})
        : status(status_), body(std::move(body_)), content_type(std::move(content_type_)), headers(std::move(headers_)) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// A request as the peer saw it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ASCII case ignored), or the empty text.
    [[nodiscard]] std::string header(std::string_view name) const;
    [[nodiscard]] bool has_header(std::string_view name) const;
};

// How every path answers.
enum class FakeMode {
    serve,        // the reply set for the path (404 when none)
    fail_status,  // the status given to fail_with_status, with a short text body
    hang,         // nothing until the delay passes or the mode changes, then the path's reply
    malformed,    // the first half of the path's body, as a complete reply
    truncated,    // announces the whole body's length, sends half, then drops the connection
    json_array,   // status 200 with the body []
};

// The contents of a file; throws std::runtime_error naming the file when it cannot be read.
[[nodiscard]] std::string read_text_file(const std::filesystem::path& file);

// tests/fixtures/<name> in the source checkout (see source_path).
[[nodiscard]] std::filesystem::path fixture_path(std::string_view name);

// The snapshot `body` with its times set to `now`, as a running connector serves it: the keys
// "generatedAt" and "servedAt" and the activity's "updatedAt", where present (a text becomes an ISO
// 8601 UTC time, a number an epoch count in the unit it had: milliseconds above 10,000,000,000,
// else seconds). A body that is not a JSON object, or holds none of them, comes back unchanged.
[[nodiscard]] std::string stamp_snapshot_times(const std::string& body, std::chrono::system_clock::time_point now);

class FakeConnector {
public:
    // Listens on 127.0.0.1:port (0 picks a free port). Throws std::runtime_error when it cannot.
    explicit FakeConnector(int port = 0);
    ~FakeConnector();
    FakeConnector(const FakeConnector&) = delete;
    FakeConnector& operator=(const FakeConnector&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    [[nodiscard]] std::string base_url() const;

    // What a path answers in serve mode.
    void set_reply(std::string path, FakeReply reply);
    void set_snapshot(std::string body) { set_reply("/v1/snapshot", {200, std::move(body)}); }
    void set_usage(std::string body) { set_reply("/v1/usage", {200, std::move(body)}); }
    void set_health(int status, std::string body) { set_reply("/healthz", {status, std::move(body), "text/plain"}); }
    // Passes the body of every reply on `path` through `filter` as the request comes in (e.g.
    // stamp_snapshot_times); empty: the body as set.
    void set_body_filter(std::string path, std::function<std::string(const std::string& body)> filter);

    // Switch how every path answers; a hanging request is released by any switch.
    void serve();
    void fail_with_status(int status);
    void hang(std::chrono::milliseconds delay = std::chrono::minutes(5));
    void malformed();
    void truncated();
    void json_array();

    // Stops accepting connections (connections are then refused) and waits for the server to
    // finish; start_listening binds the same port again. Both are idempotent.
    void stop_listening();
    void start_listening();
    [[nodiscard]] bool listening() const;

    // The requests received so far, oldest first.
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t request_count(std::string_view path) const;
    // Waits until `count` requests to `path` have arrived; false when the deadline (half a minute,
    // times the tests' time scale, unless given) passes first.
    [[nodiscard]] bool wait_for_requests(std::string_view path, std::size_t count,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(30) *
                                                                              test_time_scale()) const;

private:
    struct ModeState {
        FakeMode mode = FakeMode::serve;
        int status = 200;
        std::chrono::milliseconds delay{0};
    };

    void set_mode(ModeState state);
    void start(int port);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, FakeReply, std::less<>> m_replies;
    std::map<std::string, std::function<std::string(const std::string&)>, std::less<>> m_filters;
    ModeState m_mode;
    std::uint64_t m_generation = 0;  // bumped on every switch, to release hanging replies
    bool m_stopping = false;         // set while stopping: hanging replies end at once
    std::vector<RecordedRequest> m_requests;

    int m_port = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

}  // namespace norvel::test
