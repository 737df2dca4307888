#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's one HTTP client, over libcurl. Requests block, so callers on the runtime run them
// on the blocking pool.
//
// Error texts, one style for every failure (URLs are shown without user name or password, but
// with their query, so secrets go in headers or bodies, never in a URL; header values and bodies
// never appear):
//   "error sending request for url (<url>): <reason>"        no complete response head arrived
//   "error reading response body for url (<url>): <reason>"  the head arrived, the body did not
//   "error following redirect for url (<url>): <reason>"     a redirect that may not be followed
//   "HTTP status client error (404 Not Found) for url (<url>)"          from status_error, 4xx
//   "HTTP status server error (503 Service Unavailable) for url (<url>)" from status_error, 5xx
//   "error decoding response body: <reason>"                  from json_body
//   "error building http client: <reason>"                    from HttpClient::create
// <reason> is a short lower-case phrase such as "connection refused", "operation timed out",
// "connection closed before the whole body was received", "response body larger than N bytes"
// or "could not resolve host"; for a reply that breaks HTTP it carries libcurl's own detail.

namespace norvel {

struct HttpHeader {
    std::string name;
    std::string value;
};

// The body cap of a request whose caller sets none.
inline constexpr std::size_t default_max_body_bytes = std::size_t{32} << 20;

// What is known of a body refused for its size.
struct BodyRefusal {
    // The length the response head announced (Content-Length); none when it announced none and
    // the body ran past the cap as it came.
    std::optional<std::uint64_t> announced_bytes;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent as given, in order. Nothing is added except what HTTP needs (Host, Content-Length).
    std::vector<HttpHeader> headers;
    // Sent when present (also when empty); none sends no body. Give a Content-Type header with it.
    std::optional<std::string> body;
    // The most response body bytes accepted, in memory or in a download's file; checked while
    // receiving, so a longer body ends the request with "response body larger than N bytes".
    std::size_t max_body_bytes = default_max_body_bytes;
    // When set, receives what is known of a body refused for its size (the request then fails
    // with "response body larger than N bytes"), so the caller can say how large it was.
    std::optional<BodyRefusal>* refusal = nullptr;
};

struct HttpResponse {
    long status = 0;
    // Headers of the final response, in the order received.
    std::vector<HttpHeader> headers;
    // The whole body; for a download with a 2xx status it went to the file instead and is empty.
    std::string body;
    // The URL that gave this response (differs from the request's after a followed redirect).
    std::string url;

    // The first header of that name (ASCII case ignored), if any.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    [[nodiscard]] bool is_success() const { return status >= 200 && status <= 299; }
};

// Where a redirect would lead, for the caller's decision.
struct RedirectTarget {
    std::string url;     // absolute
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets
    int port = 0;        // the effective port
};

// True when the redirect may be followed.
using RedirectPolicy = std::function<bool(const RedirectTarget&)>;

// Follows redirects only to https URLs on exactly these hosts (ASCII case ignored).
[[nodiscard]] RedirectPolicy allow_https_hosts(std::vector<std::string> hosts);

enum class ProxyUse {
    environment,  // http_proxy, https_proxy, no_proxy as set in the environment
    none,         // always connect directly, whatever the environment says
};

// Where outside hosts are reached and which roots are trusted, for tests that run their peers on
// loopback. Empty in the program: the resolver and the system's roots.
struct PeerOverrides {
    // PEM file of the certificate authorities trusted in place of the system's roots.
    std::optional<std::filesystem::path> ca_file;
    // Names answered without the resolver, each "host:port:address" (e.g.
    // "api.norvel.test:44123:127.0.0.1").
    std::vector<std::string> resolve;
};

struct HttpClientOptions {
    // Total time of one operation, from connecting until the whole body has been read, redirects
    // included. None sets no limit (downloads).
    std::optional<std::chrono::milliseconds> timeout;
    ProxyUse proxy = ProxyUse::environment;
    // Empty: a redirect is handed back as the response and never followed. Otherwise every target
    // is checked with it before it is requested; a refused target fails the request. Authorization
    // and Cookie headers are dropped when a redirect leaves the original scheme, host or port;
    // 301/302 to a POST and every 303 continue as a GET without body.
    RedirectPolicy follow_redirects;
    int max_redirects = 10;
    PeerOverrides peers;
};

// An HTTP/HTTPS client. Only http and https URLs are accepted; TLS peers are always verified
// against the system's trusted roots. One client keeps its connections for reuse; calls on one
// client are serialised, calls on different clients run in parallel.
class HttpClient {
public:
    // Any thread. Fails with "error building http client: ..." when libcurl cannot make a handle.
    [[nodiscard]] static std::expected<HttpClient, std::string> create(HttpClientOptions options = {});

    // The client for the local connector: no proxy, no redirects, the given total time limit.
    [[nodiscard]] static std::expected<HttpClient, std::string> loopback(std::chrono::milliseconds timeout);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Any thread, blocking. Fails on connection, time-limit, protocol and redirect errors; every
    // status is a response (see status_error).
    [[nodiscard]] std::expected<HttpResponse, std::string> send(const HttpRequest& request);

    // Any thread, blocking. GET with no headers and no body.
    [[nodiscard]] std::expected<HttpResponse, std::string> get(std::string url,
                                                              std::size_t max_body_bytes = default_max_body_bytes);

    // Any thread, blocking. Like send, but a 2xx body is streamed into `file` (created or
    // truncated; choose a temporary name and rename when done). Another status leaves the body in
    // the response and creates no file. On failure nothing is left at `file`.
    [[nodiscard]] std::expected<HttpResponse, std::string> download(const HttpRequest& request,
                                                                   const std::filesystem::path& file);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The status error for a status from 400 to 599, naming the status and the URL; none otherwise.
[[nodiscard]] std::optional<std::string> status_error(const HttpResponse& response);

// The body parsed as JSON with the nesting limit of parse_json; failures read
// "error decoding response body: ...".
[[nodiscard]] std::expected<nlohmann::json, std::string> json_body(const HttpResponse& response);

// An absolute http or https URL as the client reads it (libcurl's parser, which also sends it):
// scheme and host in lower case, the host without brackets, the effective port, the path as
// written (at least "/"), and the query without its '?' (none when the URL has none).
struct ParsedUrl {
    std::string scheme;
    std::string host;
    int port = 0;
    std::string path;
    std::optional<std::string> query;
};

// The parts of an absolute URL of any scheme ("scheme://..."; the host may be empty, the port is
// 0 when the scheme has no default); none when it does not parse.
[[nodiscard]] std::optional<ParsedUrl> parse_url(std::string_view url);

// The parts of `url`; none when it is not an absolute http or https URL with a host.
[[nodiscard]] std::optional<ParsedUrl> parse_http_url(std::string_view url);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, space becomes '+', every
// other byte "%XX" (upper-case hexadecimal digits).
[[nodiscard]] std::string form_urlencode(std::string_view text);

// A query or form body decoded: '+' as space, "%XX" escapes; the last value of a name counts.
[[nodiscard]] std::map<std::string, std::string> form_urldecode(std::string_view query);

// The status code and its standard reason phrase, "404 Not Found", or "<code> <unknown status
// code>" for a code without one.
[[nodiscard]] std::string status_with_reason(long status);

// The standard reason phrase of an HTTP status code ("Not Found"), or the empty text.
[[nodiscard]] std::string_view http_reason_phrase(long status);

// The URL as error texts show it: user name and password removed.
[[nodiscard]] std::string url_for_display(std::string_view url);

}  // namespace norvel
