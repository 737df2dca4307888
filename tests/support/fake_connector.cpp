#include "support/fake_connector.hpp"

#include "support/source_paths.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvel::test {
namespace {

[[nodiscard]] bool equals_ignore_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void answer(const FakeReply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    response.set_content(reply.body, reply.content_type);
}

}  // namespace

// Gives the first match, or an empty string when there is none; has_header tells a missing header
// from an empty one.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignore_case(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equals_ignore_case(h.first, name); });
}

std::string read_text_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("could not read " + file.string());
    std::ostringstream content;
    // An empty file sets the fail bit on content, but str() still returns an empty string.
    content << in.rdbuf();
    return content.str();
}

std::filesystem::path fixture_path(std::string_view name) {
    return source_path(std::filesystem::path("tests") / "fixtures" / name);
}

std::string stamp_snapshot_times(const std::string& body, std::chrono::system_clock::time_point now) {
    // With exceptions off, bad JSON gives a discarded value, which is no object, so the body goes
    // back unchanged.
    auto snapshot = nlohmann::json::parse(body, nullptr, false);
    if (!snapshot.is_object()) return body;
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // Fills a local tm instead of gmtime's shared buffer, so calls on several threads do not
    // disturb each other.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    bool stamped = false;
    // Keeps the form a field already has. Text becomes the UTC string; a number above
    // 10'000'000'000 is taken as milliseconds, any other as seconds, so 1700000000000 gets
    // milliseconds and 1700000000 gets whole seconds. A missing key or another type is left alone
    // and does not count as stamped.
    auto stamp = [&](nlohmann::json& record, const char* key) {
        auto found = record.find(key);
        if (found == record.end()) return;
        if (found->is_string()) {
            *found = text;
        } else if (found->is_number()) {
            *found = found->get<double>() > 10'000'000'000.0 ? milliseconds : milliseconds / 1000;
        } else {
            return;
        }
        stamped = true;
    };
    stamp(snapshot, "generatedAt");
    stamp(snapshot, "servedAt");
    if (auto activity = snapshot.find("activity"); activity != snapshot.end() && activity->is_object())
        stamp(*activity, "updatedAt");
    // Without a stamp the original text is returned, since dump() could change its spacing and key
    // order.
    return stamped ? snapshot.dump() : body;
}

FakeConnector::FakeConnector(int port) {
    // Set before the server starts, so that no early request can miss it.
    set_health(200, "ok\n");
    start(port);
}

FakeConnector::~FakeConnector() { stop_listening(); }

std::string FakeConnector::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakeConnector::set_reply(std::string path, FakeReply reply) {
    std::lock_guard lock(m_mutex);
    m_replies.insert_or_assign(std::move(path), std::move(reply));
}

void FakeConnector::set_body_filter(std::string path, std::function<std::string(const std::string& body)> filter) {
    std::lock_guard lock(m_mutex);
    // An empty function removes the path's filter.
    if (filter) {
        m_filters.insert_or_assign(std::move(path), std::move(filter));
    } else {
        m_filters.erase(path);
    }
}

void FakeConnector::set_mode(ModeState state) {
    {
        std::lock_guard lock(m_mutex);
        m_mode = state;
        // Held-back replies compare this number and not the mode, so even a change from one hang
        // to another releases those already waiting.
        ++m_generation;
    }
    m_changed.notify_all();
}

void FakeConnector::serve() { set_mode({FakeMode::serve, 200, {}}); }
void FakeConnector::fail_with_status(int status) { set_mode({FakeMode::fail_status, status, {}}); }
void FakeConnector::hang(std::chrono::milliseconds delay) { set_mode({FakeMode::hang, 200, delay}); }
void FakeConnector::malformed() { set_mode({FakeMode::malformed, 200, {}}); }
void FakeConnector::truncated() { set_mode({FakeMode::truncated, 200, {}}); }
void FakeConnector::json_array() { set_mode({FakeMode::json_array, 200, {}}); }

void FakeConnector::start(int port) {
    auto server = std::make_unique<httplib::Server>();
    // Idle kept-alive connections hold a worker until this passes; stopping waits for them.
    server->set_keep_alive_timeout(1);

    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        // Stands for a path without a reply of its own.
        FakeReply reply{404, "not found", "text/plain", {}};
        std::function<std::string(const std::string&)> filter;
        ModeState mode;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(m_mutex);
            RecordedRequest recorded{request.method, request.path, {}, request.body};
            for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
            // Recorded before the mode is applied, so requests that get a failure count as well.
            m_requests.push_back(std::move(recorded));
            if (auto found = m_replies.find(request.path); found != m_replies.end()) reply = found->second;
            if (auto found = m_filters.find(request.path); found != m_filters.end()) filter = found->second;
            mode = m_mode;
            generation = m_generation;
        }
        // Wakes wait_for_requests before the answer is sent: a test may see the request while its
        // client is still waiting.
        m_changed.notify_all();
        // Runs without the lock, so a filter may call back into this object. It comes before the
        // mode, so the damaged modes cut the filtered body.
        if (filter) reply.body = filter(reply.body);

        switch (mode.mode) {
            case FakeMode::serve: answer(reply, response); return;
            case FakeMode::fail_status:
                answer({mode.status, "connector failure", "text/plain", {}}, response);
                return;
            case FakeMode::hang: {
                std::unique_lock lock(m_mutex);
                // The condition is tested before the first wait, so a mode change since the copy
                // above is not missed. However the wait ends, the client gets the reply copied on
                // arrival.
                m_changed.wait_for(lock, mode.delay, [&] { return m_stopping || m_generation != generation; });
                lock.unlock();
                answer(reply, response);
                return;
            }
            case FakeMode::malformed:
                // The HTTP message stays complete and only its content is cut: 10 bytes become 5.
                // A body of one byte becomes empty and gets the broken JSON below instead.
                reply.body.resize(reply.body.size() / 2);
                if (reply.body.empty()) reply.body = "{\"schemaVersion\":";
                answer(reply, response);
                return;
            case FakeMode::truncated: {
                response.status = reply.status;
                std::string body = reply.body.empty() ? std::string("{\"schemaVersion\":4}") : reply.body;
                // Read before the lambda takes body by move, as the order in which call arguments
                // are evaluated is not fixed.
                const std::size_t length = body.size();
                response.set_content_provider(
                    length, reply.content_type,
                    [body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // With the 19-byte default body, the first call at offset 0 sends 9 bytes;
                        // the next, at offset 9, gives up.
                        if (offset != 0) return false;  // drops the connection short of the announced length
                        return sink.write(body.data(), body.size() / 2);
                    });
                return;
            }
            case FakeMode::json_array: answer({200, "[]", "application/json", {}}, response); return;
        }
    };
    // The pattern matches every path, so unknown ones also reach the handler and are recorded.
    server->Get(R"(.*)", handler);
    server->Post(R"(.*)", handler);
    server->Put(R"(.*)", handler);
    server->Patch(R"(.*)", handler);
    server->Delete(R"(.*)", handler);
    server->Options(R"(.*)", handler);

    int bound = -1;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (server->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    // Thrown before m_port, m_thread or m_server change, so a failed restart leaves the object
    // stopped.
    if (bound <= 0) throw std::runtime_error("could not listen on 127.0.0.1:" + std::to_string(port));
    m_port = bound;

    // The thread keeps the plain pointer because ownership moves to m_server later; the server
    // object itself stays at its address.
    httplib::Server* raw = server.get();
    m_thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs; a loaded machine may start it late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30) * test_time_scale();
    while (!raw->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_server = std::move(server);
}

// Does nothing when already stopped, so the destructor may follow an explicit stop. The lock is
// given up before the join, because handlers need it to finish.
void FakeConnector::stop_listening() {
    if (!m_server) return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;  // releases hanging replies so the workers can finish
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    std::lock_guard lock(m_mutex);
    // Left set, it would end every hang at once after a restart.
    m_stopping = false;
}

void FakeConnector::start_listening() {
    if (m_server) return;
    // Binds the earlier port again, so base_url() stays the same; throws if the port cannot be
    // bound.
    start(m_port);
}

bool FakeConnector::listening() const { return m_server != nullptr; }

std::vector<RecordedRequest> FakeConnector::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t FakeConnector::request_count(std::string_view path) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_requests.begin(), m_requests.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

// Counts all recorded requests for the path, not just new ones: after two, waiting for one more
// takes a count of 3. Returns false if the deadline passes first.
bool FakeConnector::wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, deadline, [&] {
        return static_cast<std::size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                      [&](const RecordedRequest& r) { return r.path == path; })) >= count;
    });
}

}  // namespace norvel::test
