#include "support/tls_peer.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace norvel::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context tells OpenSSL which certificates to derive values from: "hash" uses the subject's
// public key and "keyid" the issuer's key identifier. Set the subject's key, and give the issuer
// its identifier, before calling this.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here must still be freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Fills in what root and leaf have in common. The caller still has to set the issuer name, add
// extensions and then sign, in that order, because the signature covers all of them.
CertPtr new_certificate(EVP_PKEY* key, const std::string& common_name, long serial) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates small clock differences; the end is 24 hours from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return cert;
}

void write_pem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    check(out != nullptr, "open pem file");
    // Writes the certificate when there is one, otherwise the key. The key goes out unencrypted,
    // so the server can load it without a passphrase. The result is checked only after fclose, so
    // a failed write does not leave the file open.
    const bool ok = cert ? PEM_write_X509(out, cert) == 1
                         : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(out);
    check(ok, "write pem file");
}

}  // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertPtr cert;
};

TestCertificateAuthority::TestCertificateAuthority() : m_keys(std::make_unique<Keys>()) {
    m_keys->key = new_key();
    m_keys->cert = new_certificate(m_keys->key.get(), "Norvel Test Root", 1);
    // Issuer and subject are the same name, and the root signs with its own key, which makes it
    // self-signed.
    X509_set_issuer_name(m_keys->cert.get(), X509_get_subject_name(m_keys->cert.get()));
    add_extension(m_keys->cert.get(), m_keys->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(m_keys->cert.get(), m_keys->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(m_keys->cert.get(), m_keys->cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(m_keys->cert.get(), m_keys->key.get(), EVP_sha256()) > 0, "sign root");
    m_ca_file = m_dir.path() / "ca.pem";
    write_pem(m_ca_file, m_keys->cert.get(), nullptr);
}

// Defaulted here, where Keys is a complete type, as destroying it through unique_ptr requires.
TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::Leaf TestCertificateAuthority::issue(const std::vector<std::string>& names) {
    KeyPtr key = new_key();
    // With m_issued at 0, the first leaf gets serial 101 and the files leaf1.pem and leaf1.key.
    // Serials stay distinct from each other and from the root's 1.
    CertPtr cert = new_certificate(key.get(), names.empty() ? "localhost" : names.front(), 100 + ++m_issued);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(m_keys->cert.get()));
    std::string alternatives = "IP:127.0.0.1";
    for (const auto& name : names) alternatives += ",DNS:" + name;
    add_extension(cert.get(), m_keys->cert.get(), NID_subject_alt_name, alternatives);
    add_extension(cert.get(), m_keys->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), m_keys->cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), m_keys->cert.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), m_keys->key.get(), EVP_sha256()) > 0, "sign leaf");
    const std::string stem = "leaf" + std::to_string(m_issued);
    Leaf leaf{m_dir.path() / (stem + ".pem"), m_dir.path() / (stem + ".key")};
    write_pem(leaf.certificate, cert.get(), nullptr);
    write_pem(leaf.key, nullptr, key.get());
    return leaf;
}

TlsPeer::TlsPeer(TestCertificateAuthority& authority, std::vector<std::string> names) : m_names(std::move(names)) {
    const auto leaf = authority.issue(m_names);
    m_server = std::make_unique<httplib::SSLServer>(leaf.certificate.c_str(), leaf.key.c_str());
    if (!m_server->is_valid()) throw std::runtime_error("test https server could not load its certificate");
    // Idle connections are dropped after a second, so a client that keeps one open does not hold
    // up shutdown for long.
    m_server->set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        // The record keeps the target with its query string, while the route below is matched on
        // the path alone: GET /a?x=1 is recorded as /a?x=1 and answered by the route "GET /a".
        RecordedRequest recorded{request.method, request.target, {}, request.body};
        for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
        PeerHandler chosen;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(recorded);
            const std::string key = request.method + " " + request.path;
            // The scan runs to the end without a break, so the route registered last wins and a
            // test can replace an earlier answer.
            for (const auto& [route, handler] : m_handlers)
                if (route == key) chosen = handler;
        }
        // Called after the lock is released, so a handler may itself use requests() or on() of
        // this peer, and a slow one does not block other requests.
        const FakeReply reply = chosen ? chosen(recorded) : FakeReply{404, "not found", "text/plain"};
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        // Only an empty 204 reply goes out without content; other empty replies still carry their
        // content type.
        if (!reply.body.empty() || reply.status != 204) response.set_content(reply.body, reply.content_type);
    };
    m_server->Get(R"(.*)", handler);
    m_server->Post(R"(.*)", handler);
    m_server->Put(R"(.*)", handler);
    // Binding before the thread starts means the port is known, and a failure to bind is thrown,
    // in the constructor itself.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("test https server could not bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor could not end it before then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping makes listen_after_bind return, which lets join finish. The thread and the handler use
// this object's members, so the join must come before those are destroyed.
TlsPeer::~TlsPeer() {
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string TlsPeer::origin(std::string_view name) const {
    return "https://" + std::string(name) + ":" + std::to_string(m_port);
}

// Routes are keyed by method, a space and the path, such as "GET /v1/usage". The lock allows
// adding them while the server is answering.
void TlsPeer::on(std::string method, std::string path, PeerHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handlers.emplace_back(method + " " + path, std::move(handler));
}

// The handler holds its own copy of the reply and returns it for every matching request.
void TlsPeer::answer(std::string method, std::string path, FakeReply reply) {
    on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> TlsPeer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TlsPeer::request_count() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::vector<std::string> TlsPeer::resolve_entries() const {
    std::vector<std::string> entries;
    for (const auto& name : m_names) entries.push_back(name + ":" + std::to_string(m_port) + ":127.0.0.1");
    return entries;
}

// There is one root file for all peers, so each of them must have its certificate from this same
// authority.
PeerOverrides peer_overrides(const TestCertificateAuthority& authority, std::initializer_list<const TlsPeer*> peers) {
    PeerOverrides overrides;
    overrides.ca_file = authority.ca_file();
    for (const TlsPeer* peer : peers) {
        auto entries = peer->resolve_entries();
        overrides.resolve.insert(overrides.resolve.end(), entries.begin(), entries.end());
    }
    return overrides;
}

}  // namespace norvel::test
