#include "common/http.hpp"

#include "raw_peer.hpp"
#include "support/fake_connector.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_peer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::FakeConnector;
using test::FakeReply;

HttpClient make_client(HttpClientOptions options = {}) {
    auto client = HttpClient::create(std::move(options));
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
}

HttpClient loopback_client(std::chrono::milliseconds timeout = 10s) {
    auto client = HttpClient::loopback(timeout);
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
}

TEST(http_client, get_returns_status_headers_body_and_url) {
    FakeConnector peer;
    peer.set_reply("/data", {201, "{\"a\":1}", "application/json", {{"X-Trace", "abc"}}});
    auto client = loopback_client();

    auto response = client.get(peer.base_url() + "/data");

    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "{\"a\":1}");
    EXPECT_EQ(response->url, peer.base_url() + "/data");
    EXPECT_EQ(response->header("x-trace"), "abc");
    EXPECT_EQ(response->header("Content-Type"), "application/json");
    EXPECT_FALSE(response->header("X-Missing").has_value());
    EXPECT_TRUE(response->is_success());
}

TEST(http_client, sends_method_headers_and_body_as_given) {
    FakeConnector peer;
    peer.set_reply("/v1/config", {200, "{}"});
    auto client = loopback_client();
    HttpRequest request;
    request.method = "POST";
    request.url = peer.base_url() + "/v1/config";
    request.headers = {{"Content-Type", "application/json"}, {"X-Trace", "t-1"}};
    request.body = std::string(4096, 'x');  // large enough that a 100-continue round trip would kick in

    auto response = client.send(request);

    ASSERT_TRUE(response.has_value()) << response.error();
    auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, *request.body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("X-Trace"), "t-1");
    EXPECT_FALSE(seen[0].has_header("Expect"));
    EXPECT_FALSE(seen[0].has_header("User-Agent"));
}

TEST(http_client, body_without_content_type_gets_no_form_type) {
    FakeConnector peer;
    peer.set_reply("/p", {200, ""});
    auto client = loopback_client();
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method);
        auto response = client.send({method, peer.base_url() + "/p", {}, std::string("raw")});
        ASSERT_TRUE(response.has_value()) << response.error();
        auto seen = peer.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.body, "raw");
        EXPECT_FALSE(seen.has_header("Content-Type"));
    }
}

TEST(http_client, status_error_names_status_and_url) {
    FakeConnector peer;
    struct Case {
        int status;
        const char* expected;  // with {url} for the request URL; empty: no error
    } cases[] = {
        {200, ""},
        {302, ""},
        {399, ""},
        {400, "HTTP status client error (400 Bad Request) for url ({url})"},
        {404, "HTTP status client error (404 Not Found) for url ({url})"},
        {429, "HTTP status client error (429 Too Many Requests) for url ({url})"},
        {499, "HTTP status client error (499) for url ({url})"},
        {500, "HTTP status server error (500 Internal Server Error) for url ({url})"},
        {503, "HTTP status server error (503 Service Unavailable) for url ({url})"},
        {599, "HTTP status server error (599) for url ({url})"},
    };
    auto client = loopback_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status/" + std::to_string(c.status);
        peer.set_reply(path, {c.status, "body"});
        auto response = client.get(peer.base_url() + path);
        ASSERT_TRUE(response.has_value()) << response.error();
        EXPECT_EQ(response->status, c.status);
        std::string expected = c.expected;
        if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, peer.base_url() + path);
        EXPECT_EQ(status_error(*response).value_or(""), expected);
    }
}

TEST(http_client, transport_failures_have_clear_texts) {
    FakeConnector peer;
    peer.set_reply("/x", {200, std::string(2000, 'a')});
    const std::string url = peer.base_url() + "/x";
    // A short limit for the peer that hangs; the other failures come at once, and the last
    // request must succeed on a busy machine too.
    auto quick = loopback_client(300ms);
    auto client = loopback_client();

    peer.hang();
    auto timed_out = quick.get(url);
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error(), "error sending request for url (" + url + "): operation timed out");

    peer.truncated();
    auto cut = client.get(url);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(),
              "error reading response body for url (" + url + "): connection closed before the whole body was received");

    peer.serve();
    peer.stop_listening();
    auto refused = client.get(url);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "error sending request for url (" + url + "): connection refused");

    peer.start_listening();
    auto back = client.get(url);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->status, 200);
}

TEST(http_client, rejects_bad_requests_before_sending) {
    FakeConnector peer;
    const std::string base = peer.base_url();
    struct Case {
        HttpRequest request;
        std::string expected;
    } cases[] = {
        {{"GET", "not a url", {}, {}}, "error sending request for url (not a url): invalid URL"},
        {{"GET", "ftp://127.0.0.1/file", {}, {}}, "error sending request for url (ftp://127.0.0.1/file): unsupported URL scheme"},
        {{"GET", base + "/a\r\nX: y", {}, {}}, "error sending request for url (" + base + "/a\r\nX: y): invalid URL"},
        {{"GET", base + "/a", {{"X-Bad", "v\r\nInjected: 1"}}, {}}, "error sending request for url (" + base + "/a): invalid header"},
        {{"GET", base + "/a", {{"Bad Name", "v"}}, {}}, "error sending request for url (" + base + "/a): invalid header"},
        {{"GE T", base + "/a", {}, {}}, "error sending request for url (" + base + "/a): invalid method"},
    };
    auto client = loopback_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto response = client.send(c.request);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error(), c.expected);
    }
    EXPECT_TRUE(peer.requests().empty());
}

TEST(http_client, error_texts_carry_no_credentials) {
    FakeConnector peer;
    const int port = peer.port();
    peer.stop_listening();
    auto client = loopback_client();
    HttpRequest request;
    request.url = "http://user:hunter2@127.0.0.1:" + std::to_string(port) + "/v1/account?x=1";
    request.headers = {{"Authorization", "Bearer secret-token"}};

    auto response = client.send(request);

    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(), "error sending request for url (http://127.0.0.1:" + std::to_string(port) +
                                    "/v1/account?x=1): connection refused");
}

TEST(http_client, url_for_display_drops_user_and_password) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://127.0.0.1:8765/v1/snapshot", "http://127.0.0.1:8765/v1/snapshot"},
        {"https://user:pw@example.com/a?b=c", "https://example.com/a?b=c"},
        {"https://user@example.com", "https://example.com"},
        {"https://example.com/path@x", "https://example.com/path@x"},
        {"no scheme", "no scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_for_display(c.url), c.shown);
    }
}

TEST(http_client, redirects_are_not_followed_by_default) {
    FakeConnector peer;
    peer.set_reply("/v1/snapshot", {302, "", "text/plain", {{"Location", "/elsewhere"}}});
    peer.set_reply("/elsewhere", {200, "{}"});
    auto client = loopback_client();

    auto response = client.get(peer.base_url() + "/v1/snapshot");

    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->header("Location"), "/elsewhere");
    EXPECT_EQ(peer.request_count("/elsewhere"), 0u);
}

TEST(http_client, redirects_follow_only_where_the_policy_allows) {
    FakeConnector peer;
    peer.set_reply("/start", {307, "", "text/plain", {{"Location", "/target"}}});
    peer.set_reply("/target", {200, "done"});
    std::vector<RedirectTarget> asked;
    HttpClientOptions options;
    options.proxy = ProxyUse::none;
    options.timeout = 10s;

    bool allow = true;
    options.follow_redirects = [&](const RedirectTarget& target) {
        asked.push_back(target);
        return allow;
    };
    auto client = make_client(options);

    auto followed = client.get(peer.base_url() + "/start");
    ASSERT_TRUE(followed.has_value()) << followed.error();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "done");
    EXPECT_EQ(followed->url, peer.base_url() + "/target");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].url, peer.base_url() + "/target");
    EXPECT_EQ(asked[0].scheme, "http");
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].port, peer.port());

    allow = false;
    auto refused = client.get(peer.base_url() + "/start");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "error following redirect for url (" + peer.base_url() + "/start): redirect to " +
                                   peer.base_url() + "/target is not allowed");
    EXPECT_EQ(peer.request_count("/target"), 1u);
}

TEST(http_client, redirect_rules_for_method_credentials_and_loops) {
    FakeConnector first;
    FakeConnector second;
    first.set_reply("/see-other", {303, "", "text/plain", {{"Location", "/result"}}});
    first.set_reply("/result", {200, "r"});
    first.set_reply("/same", {308, "", "text/plain", {{"Location", "/result"}}});
    first.set_reply("/away", {308, "", "text/plain", {{"Location", second.base_url() + "/result"}}});
    first.set_reply("/loop", {302, "", "text/plain", {{"Location", "/loop"}}});
    second.set_reply("/result", {200, "r2"});
    HttpClientOptions options;
    options.proxy = ProxyUse::none;
    options.follow_redirects = [](const RedirectTarget&) { return true; };
    options.max_redirects = 3;
    auto client = make_client(options);
    const HttpRequest post{"POST", "", {{"Authorization", "Bearer t"}, {"Content-Type", "text/plain"}}, "payload"};

    auto request = post;
    request.url = first.base_url() + "/see-other";
    ASSERT_TRUE(client.send(request).has_value());
    auto seen = first.requests().back();
    EXPECT_EQ(seen.method, "GET") << "303 continues as GET";
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.header("Authorization"), "Bearer t") << "same origin keeps credentials";

    request.url = first.base_url() + "/same";
    ASSERT_TRUE(client.send(request).has_value());
    seen = first.requests().back();
    EXPECT_EQ(seen.method, "POST") << "308 keeps the method and body";
    EXPECT_EQ(seen.body, "payload");

    request.url = first.base_url() + "/away";
    auto away = client.send(request);
    ASSERT_TRUE(away.has_value()) << away.error();
    EXPECT_EQ(away->body, "r2");
    seen = second.requests().back();
    EXPECT_FALSE(seen.has_header("Authorization")) << "another origin gets no credentials";
    EXPECT_EQ(seen.body, "payload");

    auto loop = client.get(first.base_url() + "/loop");
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error(), "error following redirect for url (" + first.base_url() + "/loop): too many redirects");
}

TEST(http_client, allow_https_hosts_checks_scheme_and_host) {
    auto policy = allow_https_hosts({"API.example.com", "cdn.example.net"});
    struct Case {
        RedirectTarget target;
        bool allowed;
    } cases[] = {
        {{"https://api.example.com/x", "https", "api.example.com", 443}, true},
        {{"https://cdn.example.net/x", "https", "cdn.example.net", 443}, true},
        {{"http://api.example.com/x", "http", "api.example.com", 80}, false},
        {{"https://evil.example.com/x", "https", "evil.example.com", 443}, false},
        {{"https://api.example.com.evil.net/x", "https", "api.example.com.evil.net", 443}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.url);
        EXPECT_EQ(policy(c.target), c.allowed);
    }
}

TEST(http_client, loopback_client_ignores_proxy_variables) {
    FakeConnector target;
    FakeConnector proxy;
    target.set_reply("/healthz", {200, "ok"});
    proxy.set_reply("/healthz", {200, "proxied"});
    test::ScopedEnv http_proxy("http_proxy", proxy.base_url());
    test::ScopedEnv all_proxy("ALL_PROXY", proxy.base_url());
    test::ScopedEnv no_proxy("no_proxy", std::nullopt);
    test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);

    auto direct = loopback_client().get(target.base_url() + "/healthz");
    ASSERT_TRUE(direct.has_value()) << direct.error();
    EXPECT_EQ(direct->body, "ok");
    EXPECT_EQ(target.request_count("/healthz"), 1u);
    EXPECT_TRUE(proxy.requests().empty());

    // The same request from a client that honours the environment goes through the proxy, which
    // shows that the variables above are in effect.
    auto proxied = make_client().get(target.base_url() + "/healthz");
    ASSERT_TRUE(proxied.has_value()) << proxied.error();
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(target.request_count("/healthz"), 1u);
}

TEST(http_client, download_streams_success_to_file_only) {
    FakeConnector peer;
    test::TempDir dir;
    std::string payload;
    for (int i = 0; i < 200000; ++i) payload += static_cast<char>('a' + i % 26);
    peer.set_reply("/installer.exe", {200, payload, "application/octet-stream"});
    peer.set_reply("/empty", {200, "", "application/octet-stream"});
    peer.set_reply("/missing", {404, "no such release", "text/plain"});
    HttpClientOptions options;  // downloads set no time limit
    options.proxy = ProxyUse::none;
    auto client = make_client(options);

    const auto file = dir.path() / "installer.exe.part";
    auto done = client.download({"GET", peer.base_url() + "/installer.exe", {}, {}}, file);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(done->status, 200);
    EXPECT_TRUE(done->body.empty());
    EXPECT_EQ(test::read_text_file(file), payload);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "a download is the user's alone";

    // A link in the file's place is never written through.
    const auto target = dir.write_file("theirs.txt", "theirs");
    const auto linked = dir.path() / "linked.part";
    std::filesystem::create_symlink(target, linked);
    EXPECT_FALSE(client.download({"GET", peer.base_url() + "/installer.exe", {}, {}}, linked).has_value());
    EXPECT_TRUE(test::read_text_file(target) == "theirs");

    const auto empty = dir.path() / "empty.part";
    ASSERT_TRUE(client.download({"GET", peer.base_url() + "/empty", {}, {}}, empty).has_value());
    EXPECT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);

    const auto missing = dir.path() / "missing.part";
    auto not_found = client.download({"GET", peer.base_url() + "/missing", {}, {}}, missing);
    ASSERT_TRUE(not_found.has_value()) << not_found.error();
    EXPECT_EQ(not_found->status, 404);
    EXPECT_EQ(not_found->body, "no such release");
    EXPECT_FALSE(std::filesystem::exists(missing));

    peer.truncated();
    const auto cut = dir.path() / "cut.part";
    auto failed = client.download({"GET", peer.base_url() + "/installer.exe", {}, {}}, cut);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "error reading response body for url (" + peer.base_url() +
                                  "/installer.exe): connection closed before the whole body was received");
    EXPECT_FALSE(std::filesystem::exists(cut));

    peer.serve();
    const auto unwritable = dir.path() / "no-such-folder" / "file.part";
    auto write_failed = client.download({"GET", peer.base_url() + "/installer.exe", {}, {}}, unwritable);
    ASSERT_FALSE(write_failed.has_value());
    EXPECT_EQ(write_failed.error(), "error reading response body for url (" + peer.base_url() +
                                        "/installer.exe): could not create " + unwritable.string() +
                                        ": no such file or directory (os error 2)");
}

TEST(http_client, json_body_parses_or_names_the_decoding_error) {
    struct Case {
        std::string body;
        bool ok;
    } cases[] = {
        {"{\"a\":[1,2]}", true},
        {"[]", true},
        {"", false},
        {"{\"a\":", false},
        {std::string(200, '[') + std::string(200, ']'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        HttpResponse response;
        response.status = 200;
        response.body = c.body;
        auto parsed = json_body(response);
        EXPECT_EQ(parsed.has_value(), c.ok);
        if (!parsed) {
            EXPECT_TRUE(parsed.error().starts_with("error decoding response body: ")) << parsed.error();
        }
    }
}

TEST(http_client, one_client_serves_several_threads) {
    FakeConnector peer;
    peer.set_reply("/n", {200, "n"});
    auto client = loopback_client();
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto response = client.get(peer.base_url() + "/n");
                if (response && response->body == "n") ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 40);
}

TEST(http_client, post_without_body_is_a_post) {
    FakeConnector peer;
    peer.set_reply("/revoke", {204, ""});
    auto client = loopback_client();
    HttpRequest request;
    request.method = "POST";
    request.url = peer.base_url() + "/revoke";
    ASSERT_TRUE(client.send(request).has_value());
    const auto seen = peer.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Content-Length"), "0");
    EXPECT_FALSE(seen.has_header("Content-Type"));
}

// A made-up name reaches a peer on loopback, whose certificate only the test's own root vouches for.
TEST(http_client, peer_overrides_resolve_names_and_trust_the_given_root) {
    test::TestCertificateAuthority authority;
    test::TlsPeer peer(authority, {"service.norvel.test"});
    peer.answer("GET", "/ok", {200, "fine", "text/plain"});
    HttpClientOptions options;
    options.peers = test::peer_overrides(authority, {&peer});
    auto client = make_client(options);
    auto response = client.get(peer.origin("service.norvel.test") + "/ok");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "fine");

    auto unknown = make_client(options).get("https://other.norvel.test:" + std::to_string(peer.port()) + "/ok");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("could not resolve host"), std::string::npos) << unknown.error();

    HttpClientOptions untrusted = options;
    untrusted.peers.ca_file.reset();
    auto refused = make_client(untrusted).get(peer.origin("service.norvel.test") + "/ok");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
}

TEST(http_client, form_encoding) {
    EXPECT_EQ(form_urlencode("aZ09*-._ ~/:?&=%\xC3\xA9"), "aZ09*-._+%7E%2F%3A%3F%26%3D%25%C3%A9");
    const auto decoded = form_urldecode("state=a+b%2Fc&code=1&&code=2&error&x=%zz");
    EXPECT_EQ(decoded, (std::map<std::string, std::string>{{"state", "a b/c"}, {"code", "2"}, {"error", ""}, {"x", "%zz"}}));
}

TEST(http_client, parse_url_is_the_clients_own_reading) {
    struct Row {
        const char* url;
        const char* scheme;  // null: does not parse
        const char* host;
        int port;
        const char* path;
        const char* query;  // null: none
    } rows[] = {
        {"https://API.Example.com/a/b?x=1&y=%20", "https", "api.example.com", 443, "/a/b", "x=1&y=%20"},
        {"HTTP://example.com:8080", "http", "example.com", 8080, "/", nullptr},
        {"https://user:pw@example.com/", "https", "example.com", 443, "/", nullptr},
        {"https://[::1]:9/p?", "https", "::1", 9, "/p", ""},
        {"ftp://example.com/x", "ftp", "example.com", 21, "/x", nullptr},
        {"https://example.com/a\nb", nullptr, "", 0, "", nullptr},
        {"example.com/x", nullptr, "", 0, "", nullptr},
        {"", nullptr, "", 0, "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto parsed = parse_url(row.url);
        if (!row.scheme) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->scheme, row.scheme);
        EXPECT_EQ(parsed->host, row.host);
        EXPECT_EQ(parsed->port, row.port);
        EXPECT_EQ(parsed->path, row.path);
        EXPECT_EQ(parsed->query, row.query ? std::optional<std::string>(row.query) : std::nullopt);
    }
    EXPECT_FALSE(parse_http_url("ftp://example.com/x")) << "only http and https";
    EXPECT_EQ(http_reason_phrase(404), "Not Found");
    EXPECT_EQ(http_reason_phrase(204), "No Content");
    EXPECT_EQ(http_reason_phrase(599), "");
}

TEST(http_client, body_cap_ends_the_request_while_receiving) {
    constexpr std::size_t cap = 1 << 20;
    constexpr std::uint64_t endless = std::uint64_t{1} << 32;  // far more than anyone should read
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    struct Case {
        std::string head;
        std::uint64_t stream;
        std::string filler;
        bool ok;
        std::optional<std::uint64_t> announced;  // what the refusal reports of the body's size
        const char* why;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", cap, "a", true, std::nullopt, "exactly the cap"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", cap + 1, "a", false, 1048577,
         "announced one byte over"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", endless, "a", false, 99999999999,
         "announced endless"},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", endless, "a", false, std::nullopt, "no length, never ends"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", endless / chunk.size() * chunk.size(), chunk, false,
         std::nullopt, "chunks without end"},
        {"HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n", endless, "e", false, std::nullopt,
         "an error status is capped too"},
    };
    auto client = loopback_client(20s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::RawPeer peer(c.head, c.stream, c.filler);
        std::optional<BodyRefusal> refusal;
        HttpRequest request;
        request.url = peer.url("/v1/snapshot");
        request.max_body_bytes = cap;
        request.refusal = &refusal;
        auto response = client.send(request);
        EXPECT_EQ(refusal.has_value(), !c.ok) << "a refusal is told exactly when the body was refused";
        if (refusal) EXPECT_EQ(refusal->announced_bytes, c.announced);
        if (c.ok) {
            ASSERT_TRUE(response.has_value()) << response.error();
            EXPECT_EQ(response->body.size(), cap);
        } else {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error(), "error reading response body for url (" + peer.url("/v1/snapshot") +
                                            "): response body larger than 1048576 bytes");
            // It stopped reading soon after the cap: what the peer got out is the cap plus
            // what the socket buffers held.
            EXPECT_LT(peer.streamed(), std::uint64_t{64} << 20);
        }
    }
}

TEST(http_client, download_body_cap_leaves_no_file) {
    test::TempDir dir;
    test::RawPeer peer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::uint64_t{1} << 32);
    auto client = loopback_client(20s);
    HttpRequest request;
    request.url = peer.url("/installer.exe");
    request.max_body_bytes = 4096;
    const auto file = dir.path() / "installer.exe.part";

    auto response = client.download(request, file);

    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(),
              "error reading response body for url (" + request.url + "): response body larger than 4096 bytes");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(http_client, replies_that_break_http_say_what_broke) {
    struct Case {
        std::string reply;
        std::uint64_t stream;
        std::string filler;
        std::string expected;  // after "<stage> for url (<url>): "
        const char* why;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", 0, "a",
         "error sending request for url ({url}): invalid HTTP response: the reply is not HTTP", "not HTTP at all"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 0, "a",
         "error reading response body for url ({url}): illegal or missing hexadecimal sequence in chunked-encoding",
         "bad chunk size"},
        {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(200000, 'h') + "\r\nContent-Length: 2\r\n\r\nok", 0, "a",
         "error sending request for url ({url}): response header too large or out of memory", "one giant header"},
        {"HTTP/1.1 200 OK\r\n", std::uint64_t{1} << 30, "X-Many: " + std::string(1000, 'm') + "\r\n",
         "error sending request for url ({url}): too large response headers: ", "headers without end (libcurl's sizes follow)"},
    };
    auto client = loopback_client(10s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::RawPeer peer(c.reply, c.stream, c.filler);
        auto response = client.get(peer.url("/x"));
        ASSERT_FALSE(response.has_value());
        std::string expected = c.expected;
        expected.replace(expected.find("{url}"), 5, peer.url("/x"));
        if (expected.ends_with(": ")) {
            EXPECT_TRUE(response.error().starts_with(expected)) << response.error();
        } else {
            EXPECT_EQ(response.error(), expected);
        }
    }
}

}  // namespace
}  // namespace norvel
