#pragma once

// HTTPS peers for tests: a certificate authority made at test time, and servers on 127.0.0.1
// (port 0) whose certificates it signs for made-up host names. A client reaches them with the
// peer overrides: the CA file as its only trusted root and the names resolved to loopback, so TLS
// verification and host checks run for real and nothing leaves the machine.

#include "common/http.hpp"
#include "support/fake_connector.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace norvel::test {

class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The CA certificate (PEM), the one root the clients of a test trust.
    [[nodiscard]] const std::filesystem::path& ca_file() const { return m_ca_file; }

    struct Leaf {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };
    // A certificate for `names` (DNS names; also valid for 127.0.0.1) and its key, as PEM files.
    [[nodiscard]] Leaf issue(const std::vector<std::string>& names);

    struct Keys;

private:
    TempDir m_dir;
    std::filesystem::path m_ca_file;
    std::unique_ptr<Keys> m_keys;
    int m_issued = 0;
};

// What a handler sees: the request with its target (path and query) in `path`.
using PeerHandler = std::function<FakeReply(const RecordedRequest& request)>;

class TlsPeer {
public:
    // Serves `names` on one port; every request goes to the handler set for its method and path
    // (the path without the query), else 404.
    TlsPeer(TestCertificateAuthority& authority, std::vector<std::string> names);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // "https://<name>:<port>".
    [[nodiscard]] std::string origin(std::string_view name) const;

    void on(std::string method, std::string path, PeerHandler handler);
    // Answers `reply` to every request of that method and path.
    void answer(std::string method, std::string path, FakeReply reply);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t request_count() const;

    // The resolve entries of this peer's names, for PeerOverrides::resolve.
    [[nodiscard]] std::vector<std::string> resolve_entries() const;

private:
    std::vector<std::string> m_names;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, PeerHandler>> m_handlers;  // "METHOD path"
    std::vector<RecordedRequest> m_requests;
    std::unique_ptr<httplib::SSLServer> m_server;
    int m_port = 0;
    std::thread m_thread;
};

// The overrides that make a client reach `peers` and trust `authority`.
[[nodiscard]] PeerOverrides peer_overrides(const TestCertificateAuthority& authority,
                                           std::initializer_list<const TlsPeer*> peers);

}  // namespace norvel::test
