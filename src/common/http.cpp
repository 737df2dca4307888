/*
 * Sends HTTP and HTTPS requests through one libcurl handle per client and supplies the URL and
 * form helpers around it. A call to send, get or download ends up in perform under the client's
 * lock; perform loops over redirects, and each hop is one perform_one, which checks the request,
 * sets up the handle and runs the transfer. Meanwhile libcurl hands head lines to write_header and
 * body blocks to write_body, which both record into a shared Transfer. Failures come back as text
 * that shows the request URL without its user part.
 */
#include "common/http.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/main_thread.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

namespace norvel {
namespace {

using Clock = std::chrono::steady_clock;

// Has to run before the first curl_easy_init, so `create` calls it first. Threads that arrive
// together wait in call_once until the first has finished.
void init_curl_once() {
    static std::once_flag once;
    // Never cleaned up: handles may live until the process ends.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Fits a library message into the middle of a sentence: an ASCII capital at the front is lowered
// and trailing dots and line ends go, so "Connection refused." becomes "connection refused".
[[nodiscard]] std::string lower_first(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
}

// The views point at string literals, so they do not expire. An unlisted code gives an empty view,
// and it is up to the caller what to show instead.
[[nodiscard]] std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

[[nodiscard]] std::string os_reason(long os_errno) {
    std::string text = std::system_category().message(static_cast<int>(os_errno));
    return lower_first(std::move(text));
}

// A short lower-case reason for a failed transfer. libcurl's own texts name hosts and ports at
// most, never header values or bodies.
[[nodiscard]] std::string describe_curl_error(CURLcode code, CURL* handle, const char* detail) {
    long os_errno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
    const std::string extra = (detail && *detail) ? lower_first(detail) : std::string{};
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return "operation timed out";
        case CURLE_COULDNT_CONNECT:
            if (os_errno == ECONNREFUSED) return "connection refused";
            if (os_errno != 0) return os_reason(os_errno);
            return "could not connect";
        case CURLE_COULDNT_RESOLVE_HOST: return "could not resolve host";
        case CURLE_COULDNT_RESOLVE_PROXY: return "could not resolve proxy";
        case CURLE_GOT_NOTHING: return "connection closed before a response was received";
        case CURLE_PARTIAL_FILE: return "connection closed before the whole body was received";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            if (os_errno == ECONNRESET) return "connection reset by peer";
            if (os_errno != 0) return os_reason(os_errno);
            // libcurl's detail names what broke in the reply, e.g. its chunked encoding.
            return extra.empty() ? "connection error" : extra;
        case CURLE_PEER_FAILED_VERIFICATION:
            return extra.empty() ? "invalid peer certificate" : "invalid peer certificate: " + extra;
        case CURLE_SSL_CONNECT_ERROR:
            return extra.empty() ? "TLS handshake failed" : "TLS handshake failed: " + extra;
        // Only http and https reach libcurl, so this is its answer to a reply that is no HTTP at
        // all (it takes one for the HTTP/0.9 it refuses).
        case CURLE_UNSUPPORTED_PROTOCOL: return "invalid HTTP response: the reply is not HTTP";
        case CURLE_URL_MALFORMAT: return "invalid URL";
        case CURLE_WEIRD_SERVER_REPLY: return extra.empty() ? "invalid HTTP response" : "invalid HTTP response: " + extra;
        case CURLE_BAD_CONTENT_ENCODING: return extra.empty() ? "invalid content encoding" : "invalid content encoding: " + extra;
        case CURLE_OUT_OF_MEMORY: return extra.empty() ? "out of memory" : extra;
        default: return extra.empty() ? lower_first(curl_easy_strerror(code)) : extra;
    }
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it. A CR or LF would break a header line in two.
[[nodiscard]] bool has_forbidden_bytes(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accepts visible ASCII without separators, the token form HTTP asks of methods and header names:
// "X-Id" passes, while "X Id", "X:Id" and an empty text do not.
[[nodiscard]] bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && !std::strchr("\"(),/:;<=>?@[\\]{}", c);
    });
}

// Owns a libcurl URL handle. The handle is null when curl_url ran out of memory, so callers test
// it before use; copying is off because two owners would free it twice.
struct CurlUrl {
    CURLU* handle = curl_url();
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() { curl_url_cleanup(handle); }

    [[nodiscard]] std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
        std::string text(value);
        curl_free(value);
        return text;
    }
};

// Parses an absolute http(s) URL into its redirect-relevant parts; none when it is not one.
[[nodiscard]] std::optional<RedirectTarget> parse_target(const std::string& url) {
    auto parsed = parse_http_url(url);
    if (!parsed) return std::nullopt;
    return RedirectTarget{url, std::move(parsed->scheme), std::move(parsed->host), parsed->port};
}


// What the callbacks of one transfer share with perform_one, on whose stack it lives. `file_path`
// is borrowed and null when the body is wanted in memory; an open `file` has to be closed by
// perform_one.
struct Transfer {
    CURL* handle = nullptr;
    HttpResponse response;
    // Set at the blank line that ends a head with status 200 or above; perform_one uses it to tell
    // a failure while sending from one while reading the body.
    bool head_complete = false;
    std::size_t max_body = 0;
    std::size_t received = 0;
    bool too_large = false;
    // Whether a response head's Content-Length is checked against max_body (every method but
    // HEAD), and the length a refused head announced.
    bool check_announced = false;
    std::optional<std::uint64_t> announced;
    const std::filesystem::path* file_path = nullptr;
    std::FILE* file = nullptr;
    std::string file_error;
};

[[nodiscard]] long current_status(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Opens the download file on first need, so a request that fails before any body arrives leaves an
// existing file untouched. Later calls return at once.
bool open_file(Transfer& transfer) {
    if (transfer.file) return true;
    // Mode 0600, and a link in the file's place is refused rather than followed.
    const int fd = ::open(transfer.file_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    transfer.file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!transfer.file) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        transfer.file_error = "could not create " + transfer.file_path->string() + ": " + os_reason(error) +
                              " (os error " + std::to_string(error) + ")";
        return false;
    }
    return true;
}

// Called by libcurl for each block of the body. A return short of `length` stops the transfer with
// CURLE_WRITE_ERROR, and the fields set in Transfer beforehand tell perform_one the reason.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Comparing with the room left avoids an overflowing sum, and `received` never passes
    // max_body, so the subtraction cannot wrap. With a cap of 100 and 90 received, a block of 20
    // is refused and one of 10 fits.
    if (length > transfer.max_body - transfer.received) {
        transfer.too_large = true;
        return 0;
    }
    transfer.received += length;
    try {
        if (transfer.file_path) {
            const long status = current_status(transfer.handle);
            // Only a 2xx body goes to the file; the body of an error or a redirect stays in
            // memory, where the caller can quote it.
            if (status >= 200 && status <= 299) {
                if (!open_file(transfer)) return 0;
                if (std::fwrite(data, 1, length, transfer.file) != length) {
                    const int error = errno;
                    transfer.file_error = "could not write " + transfer.file_path->string() + ": " +
                                          os_reason(error) + " (os error " + std::to_string(error) + ")";
                    return 0;
                }
                return length;
            }
        }
        transfer.response.body.append(data, length);
        return length;
    } catch (...) {
        // An exception such as bad_alloc must not unwind through libcurl's C frames, so it ends as
        // a failed write.
        return 0;
    }
}

// Called by libcurl once per head line, the status line and the closing blank line included. A
// return of 0 stops the transfer, as in write_body.
std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new response head (after 1xx or a redirect): only the last one counts.
            transfer.response.headers.clear();
        } else if (line.empty()) {
            // A 1xx head also ends in a blank line, but the real answer is still to come.
            if (current_status(transfer.handle) >= 200) transfer.head_complete = true;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            const std::string_view name = line.substr(0, colon);
            if (transfer.check_announced && equals_ignore_ascii_case(name, "Content-Length")) {
                // A body announced past the cap is refused at once, before any of it is read. A
                // 204 or 304 has no body, whatever it announces.
                const long status = current_status(transfer.handle);
                std::uint64_t announced = 0;
                // The whole value has to be a number: for "12, 12" from_chars stops at the comma,
                // `ptr` falls short of the end, and the header is neither checked nor used to
                // reserve.
                const auto parsed = std::from_chars(value.data(), value.data() + value.size(), announced);
                if (status >= 200 && status != 204 && status != 304 && parsed.ec == std::errc() &&
                    parsed.ptr == value.data() + value.size() && announced > transfer.max_body) {
                    // With a cap of 1000 and an announced length of 5000, the transfer ends here
                    // and `announced` carries the 5000 to perform_one.
                    transfer.too_large = true;
                    transfer.announced = announced;
                    return 0;
                }
                // A body announced within the cap is received into one block of its size, not
                // grown by doubling (a large answer would otherwise hold up to three times its size
                // at the last growth).
                if (status >= 200 && status != 204 && status != 304 && parsed.ec == std::errc() &&
                    parsed.ptr == value.data() + value.size() && !transfer.file_path && transfer.response.body.empty())
                    transfer.response.body.reserve(static_cast<std::size_t>(announced));
            }
            transfer.response.headers.push_back({std::string(name), std::string(value)});
        }
        return length;
    } catch (...) {
        return 0;
    }
}

// Owns a libcurl string list; an empty one is a null pointer. libcurl does not copy the list, so
// it has to outlive the transfer that uses it.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        // A failed append returns null and leaves the old list as it was; storing that null in
        // `list` would lose the entries already there.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) return false;
        list = next;
        return true;
    }
};

[[nodiscard]] bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const HttpHeader& h) { return equals_ignore_ascii_case(h.name, name); });
}

// Compares parts that parse_url has normalised: an https URL without a port and one naming 443
// share an origin, while http and https on one host do not.
[[nodiscard]] bool same_origin(const RedirectTarget& a, const RedirectTarget& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

// The first match wins when a header is repeated. The view points into this response's headers, so
// it lasts only while they do.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equals_ignore_ascii_case(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

// The hosts are lowered once here because target.host arrives in lower case. Whole names are
// compared, so a listed host does not admit its subdomains, and an empty list refuses every
// redirect.
RedirectPolicy allow_https_hosts(std::vector<std::string> hosts) {
    for (auto& host : hosts) host = ascii_lower(host);
    return [hosts = std::move(hosts)](const RedirectTarget& target) {
        return target.scheme == "https" && std::find(hosts.begin(), hosts.end(), target.host) != hosts.end();
    };
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    // Has to come before c_str below: a NUL inside the view would end the C string early, and only
    // the front of the URL would be parsed.
    if (has_forbidden_bytes(url)) return std::nullopt;
    CurlUrl parsed;
    const std::string text(url);
    if (!parsed.handle ||
        curl_url_set(parsed.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = parsed.part(CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    *scheme = ascii_lower(*scheme);
    ParsedUrl result;
    result.scheme = std::move(*scheme);
    result.host = parsed.part(CURLUPART_HOST).value_or("");
    result.host = ascii_lower(result.host);
    // libcurl returns an IPv6 host in brackets; they are dropped so that `host` holds the bare
    // address.
    if (result.host.size() >= 2 && result.host.front() == '[' && result.host.back() == ']')
        result.host = result.host.substr(1, result.host.size() - 2);
    // With CURLU_DEFAULT_PORT an https URL without a port gives 443. A scheme for which libcurl
    // knows no default gives nothing, and `port` keeps its initial value.
    if (auto port = parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
        try {
            result.port = std::stoi(*port);
        } catch (...) {
            return std::nullopt;
        }
    }
    auto path = parsed.part(CURLUPART_PATH);
    result.path = path && !path->empty() ? std::move(*path) : std::string("/");
    result.query = parsed.part(CURLUPART_QUERY);
    return result;
}

std::optional<ParsedUrl> parse_http_url(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) return std::nullopt;
    return parsed;
}

std::string_view http_reason_phrase(long status) { return reason_phrase(status); }

std::string status_with_reason(long status) {
    const std::string_view phrase = reason_phrase(status);
    return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

// Works byte by byte in the form style, where a space becomes a plus: "a b&c" gives "a+b%26c", the
// ampersand being 0x26 with the halves 2 and 6.
std::string form_urlencode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        }
    }
    return out;
}

// Splits at each ampersand, then at the first equals sign. A name without one gets an empty value,
// empty pairs are skipped and the last of repeated names wins: "a=1&&b&a=2" gives a as 2 and b as
// empty.
std::map<std::string, std::string> form_urldecode(std::string_view query) {
    std::map<std::string, std::string> values;
    const auto decode = [](std::string_view part) {
        std::string text(part);
        // Plus signs turn into spaces before the escapes are decoded; the other way round, an
        // encoded plus (%2B) would end up as a space.
        std::replace(text.begin(), text.end(), '+', ' ');
        return percent_decode(text);
    };
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        const std::string name = decode(pair.substr(0, equals));
        values.insert_or_assign(name, equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1)));
    }
    return values;
}


// Removes the user part of a URL so that it does not reach error texts: "u:p@h/x" after the scheme
// becomes "h/x". A text without a scheme separator is returned unchanged.
std::string url_for_display(std::string_view url) {
    std::string text(url);
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return text;
    const auto authority = scheme_end + 3;
    auto authority_end = text.find_first_of("/?#", authority);
    if (authority_end == std::string::npos) authority_end = text.size();
    // Searching back from the end of the authority leaves an at sign in the path or query alone,
    // and taking the last one removes a password that itself holds one.
    const auto at = text.rfind('@', authority_end);
    if (at != std::string::npos && at >= authority) text.erase(authority, at + 1 - authority);
    return text;
}

// The mutex guards the handle, which libcurl lets only one thread use at a time, so calls from
// several threads run one after another. perform and perform_one expect the lock to be held.
struct HttpClient::Impl {
    HttpClientOptions options;
    std::mutex mutex;
    CURL* handle = nullptr;

    ~Impl() {
        if (handle) curl_easy_cleanup(handle);
    }

    std::expected<HttpResponse, std::string> perform(const HttpRequest& request, const std::filesystem::path* file);
    std::expected<HttpResponse, std::string> perform_one(const HttpRequest& request, const std::filesystem::path* file,
                                                         std::optional<Clock::time_point> deadline);
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    init_curl_once();
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->handle = curl_easy_init();
    if (!impl->handle) return std::unexpected(std::string("error building http client: could not create a curl handle"));
    return HttpClient(std::move(impl));
}

std::expected<HttpClient, std::string> HttpClient::loopback(std::chrono::milliseconds timeout) {
    HttpClientOptions options;
    options.timeout = timeout;
    // libcurl would otherwise take a proxy from the environment, which a request to this machine
    // has no use for.
    options.proxy = ProxyUse::none;
    return create(std::move(options));
}

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->perform(request, nullptr);
}

std::expected<HttpResponse, std::string> HttpClient::get(std::string url, std::size_t max_body_bytes) {
    HttpRequest request;
    request.url = std::move(url);
    request.max_body_bytes = max_body_bytes;
    // The lock is left to `send`; the mutex is not recursive, so taking it here as well would
    // deadlock.
    return send(request);
}

// The file receives the body of a 2xx answer only. A body with another status comes back in the
// response, and the file is not opened.
std::expected<HttpResponse, std::string> HttpClient::download(const HttpRequest& request,
                                                             const std::filesystem::path& file) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->perform(request, &file);
}

std::expected<HttpResponse, std::string> HttpClient::Impl::perform(const HttpRequest& original,
                                                                  const std::filesystem::path* file) {
    note_blocking_call("HTTP request");
    std::optional<Clock::time_point> deadline;
    // One deadline covers the whole chain: with a timeout of 10 s and 4 s spent on the first hop,
    // the next one has 6 s left.
    if (options.timeout) deadline = Clock::now() + *options.timeout;

    HttpRequest request = original;
    for (int hops = 0;; ++hops) {
        auto response = perform_one(request, file, deadline);
        if (!response) return response;
        const long status = response->status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!options.follow_redirects || !redirect) return response;

        const std::string shown = url_for_display(request.url);
        char* location = nullptr;
        // libcurl has resolved Location against the request URL, so a relative one arrives
        // absolute. The string belongs to the handle, so it is copied by parse_target before the
        // next transfer.
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (!location) return response;  // a 3xx without Location is an answer like any other
        auto target = parse_target(location);
        auto from = parse_target(request.url);
        if (!target || !from || (target->scheme != "http" && target->scheme != "https")) {
            return std::unexpected("error following redirect for url (" + shown + "): invalid redirect location");
        }
        // `hops` counts the redirects already followed: with max_redirects 3 the fourth redirect
        // fails, and with 0 the first does.
        if (hops >= options.max_redirects) {
            return std::unexpected("error following redirect for url (" + shown + "): too many redirects");
        }
        if (!options.follow_redirects(*target)) {
            return std::unexpected("error following redirect for url (" + shown + "): redirect to " +
                                   url_for_display(target->url) + " is not allowed");
        }
        // A 303, or a 301 or 302 to a POST, goes on without a body, as GET or still as HEAD, and
        // the headers that described the body go too. A 307 or 308 repeats method and body, as
        // does a 302 answering a PUT.
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            if (request.method != "HEAD") request.method = "GET";
            request.body.reset();
            std::erase_if(request.headers, [](const HttpHeader& h) {
                return equals_ignore_ascii_case(h.name, "Content-Type") ||
                       equals_ignore_ascii_case(h.name, "Content-Length");
            });
        }
        // Credentials meant for one origin are not sent on to another. They are erased from the
        // copy the loop carries on, so a later hop back to the first origin goes without them too.
        if (!same_origin(*from, *target)) {
            std::erase_if(request.headers, [](const HttpHeader& h) {
                return equals_ignore_ascii_case(h.name, "Authorization") || equals_ignore_ascii_case(h.name, "Cookie") ||
                       equals_ignore_ascii_case(h.name, "Proxy-Authorization");
            });
        }
        request.url = target->url;
    }
}

// Runs one exchange without following redirects. `url`, `headers`, `resolve`, `transfer` and
// `error_buffer` are locals that libcurl holds pointers to, so they have to live until
// curl_easy_perform returns.
std::expected<HttpResponse, std::string> HttpClient::Impl::perform_one(const HttpRequest& request,
                                                                      const std::filesystem::path* file,
                                                                      std::optional<Clock::time_point> deadline) {
    const std::string shown = url_for_display(request.url);
    auto send_error = [&](const std::string& reason) {
        return std::unexpected("error sending request for url (" + shown + "): " + reason);
    };

    if (!is_token(request.method)) return send_error("invalid method");
    for (const auto& h : request.headers) {
        if (!is_token(h.name) || has_forbidden_bytes(h.value)) return send_error("invalid header");
    }
    CurlUrl url;
    if (!url.handle || has_forbidden_bytes(request.url) ||
        curl_url_set(url.handle, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        return send_error("invalid URL");
    }
    // curl_url_set can accept other schemes that libcurl supports, such as ftp. perform checks
    // redirect targets but not the first URL, so the scheme is tested here.
    if (auto scheme = url.part(CURLUPART_SCHEME); !scheme || (!equals_ignore_ascii_case(*scheme, "http") &&
                                                              !equals_ignore_ascii_case(*scheme, "https"))) {
        return send_error("unsupported URL scheme");
    }

    long timeout_ms = 0;
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        // An expired deadline has to stop here, because libcurl reads a timeout of 0 as no limit.
        // With 0.4 ms left the cast rounds down to 0 and this applies.
        if (left <= 0) return send_error("operation timed out");
        timeout_ms = static_cast<long>(left);
    }

    HeaderList headers;
    for (const auto& h : request.headers) {
        // libcurl sends a header with an empty value only in the "Name;" form.
        if (!headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) return send_error("out of memory");
    }
    // A POST without a body goes out as one with an empty body (Content-Length: 0); libcurl would
    // otherwise turn it into a GET.
    static const std::string no_body;
    // Points into the request or at `no_body`, and stays null for other methods without a body.
    // CURLOPT_POSTFIELDS does not copy either, so the bytes must stay in place during the
    // transfer.
    const std::string* body = request.body ? &*request.body : request.method == "POST" ? &no_body : nullptr;
    if (body) {
        // libcurl would otherwise add a form content type and a 100-continue round trip of its own.
        if (!has_header(request.headers, "Content-Type") && !headers.add("Content-Type:")) return send_error("out of memory");
        if (!has_header(request.headers, "Expect") && !headers.add("Expect:")) return send_error("out of memory");
    }

    Transfer transfer;
    transfer.handle = handle;
    transfer.file_path = file;
    transfer.max_body = request.max_body_bytes;
    transfer.response.url = request.url;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_reset(handle);  // keeps the connection cache for reuse
    curl_easy_setopt(handle, CURLOPT_CURLU, url.handle);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // perform follows redirects itself, so that it can ask the policy and drop credentials between
    // hops.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    HeaderList resolve;  // "host:port:address" entries, a list like the headers
    for (const auto& entry : options.peers.resolve) {
        if (!resolve.add(entry)) return send_error("out of memory");
    }
    if (resolve.list) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.list);
    if (options.peers.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, options.peers.ca_file->c_str());
    if (options.proxy == ProxyUse::none) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        // The asterisk matches every host, so a proxy named in the environment is not used.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, write_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);

    // write_header fails at once on an announced length past the cap (so the refusal knows the
    // length, which libcurl's own size limit would not tell); write_body checks what arrives.
    transfer.check_announced = request.method != "HEAD";
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && !request.body) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        if (body) {
            // The size is given because the body may hold NUL bytes; without it libcurl would
            // measure the body with strlen.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
        }
        // Replaces only the method word. With POSTFIELDS set libcurl would send POST, and without
        // a body GET, so a PUT, a DELETE or a GET with a body gets its name here.
        if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    // The handle outlives this call but `url`, `error_buffer` and `resolve` do not, so their
    // pointers are taken back.
    curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_RESOLVE, nullptr);

    // Removes a partial download. When the failure came before the file was opened,
    // `transfer.file` is null and whatever lies at the path stays.
    auto discard_file = [&] {
        if (transfer.file) {
            std::fclose(transfer.file);
            transfer.file = nullptr;
            std::error_code ignored;
            std::filesystem::remove(*file, ignored);
        }
    };

    if (code != CURLE_OK) {
        discard_file();
        // A refused length, an overrun body and a failed file write all end as CURLE_WRITE_ERROR,
        // so the flag is needed to tell the size cap from the rest.
        const bool too_large = (code == CURLE_WRITE_ERROR && transfer.too_large) || code == CURLE_FILESIZE_EXCEEDED;
        std::string reason;
        if (too_large) {
            reason = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
            // `announced` holds a value when write_header refused the length and is empty when
            // write_body met the cap.
            if (request.refusal) *request.refusal = BodyRefusal{transfer.announced};
        } else if (code == CURLE_WRITE_ERROR && !transfer.file_error.empty()) {
            reason = transfer.file_error;
        } else if (code == CURLE_OUT_OF_MEMORY && !transfer.head_complete && error_buffer[0] == '\0') {
            // libcurl answers a header line past its own size limit this way, without a detail.
            reason = "response header too large or out of memory";
        } else {
            reason = describe_curl_error(code, handle, error_buffer);
        }
        // A refused Content-Length stops before the blank line that sets head_complete, so
        // too_large is needed to name the body stage.
        const char* stage = (transfer.head_complete || too_large) ? "error reading response body for url ("
                                                                  : "error sending request for url (";
        return std::unexpected(stage + shown + "): " + reason);
    }

    transfer.response.status = current_status(handle);
    if (file && transfer.response.is_success()) {
        // An empty 2xx body does not get the file opened in write_body, so it is created here; a
        // file already open is left as it is.
        if (!open_file(transfer)) return std::unexpected("error reading response body for url (" + shown + "): " + transfer.file_error);
        // fclose writes out what is still buffered, so a full disk may show only now. The stream
        // is gone even when it fails, hence the cleared pointer.
        if (std::fclose(transfer.file) != 0) {
            const int error = errno;
            transfer.file = nullptr;
            std::error_code ignored;
            std::filesystem::remove(*file, ignored);
            return std::unexpected("error reading response body for url (" + shown + "): could not write " +
                                   file->string() + ": " + os_reason(error) + " (os error " + std::to_string(error) + ")");
        }
        transfer.file = nullptr;
    }
    return std::move(transfer.response);
}

// Gives a text for 400 to 599 and none for the rest. 404 reads "HTTP status client error (404 Not
// Found)" and 599, which has no listed phrase, "HTTP status server error (599)", each followed by
// the URL.
std::optional<std::string> status_error(const HttpResponse& response) {
    if (response.status < 400 || response.status > 599) return std::nullopt;
    const char* kind = response.status < 500 ? "HTTP status client error (" : "HTTP status server error (";
    std::string status = std::to_string(response.status);
    if (auto phrase = reason_phrase(response.status); !phrase.empty()) status += " " + std::string(phrase);
    return kind + status + ") for url (" + url_for_display(response.url) + ")";
}

// Looks at the body only; a caller that cares about the status has to check it separately, for
// example with status_error.
std::expected<nlohmann::json, std::string> json_body(const HttpResponse& response) {
    auto parsed = parse_json(response.body);
    if (!parsed) return std::unexpected("error decoding response body: " + parsed.error());
    return parsed;
}

}  // namespace norvel
