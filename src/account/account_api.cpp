/*
 * Builds, checks and sends requests to the account service and turns the replies into JSON or an
 * error text. In pro_api_request the path and the base are checked and joined, a token is chosen,
 * the request goes out, and read_pro_api_reply judges the answer. A failing check returns its text
 * at once, before the send. No state is kept between calls: the token comes with the request or
 * from the AccountStore. Send failures and the bodies of HTTP errors pass through the masking
 * functions before they reach the caller.
 */
#include "account/account_api.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <vector>

namespace norvel {
namespace {

// Gives a view into the caller's text, so the result must not outlive it. White space goes first,
// or a blank after the last slash would keep that slash in place.
std::string_view strip_base(std::string_view base) {
    base = trim_white_space(base);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return base;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A path segment that means "this folder" or "the folder above", also when its dots are
// percent-encoded ("%2e", "%2E").
bool is_dot_segment(std::string_view segment) {
    // Decodes just the two spellings of an encoded dot and copies the rest, so ".%2E" becomes ".."
    // and matches, while "v1.2" does not.
    std::string decoded;
    for (std::size_t i = 0; i < segment.size();) {
        const std::string_view escape = segment.substr(i, 3);
        // Near the end of the segment the slice is shorter than three characters, so its size is
        // tested before its characters.
        if (escape.size() == 3 && escape[0] == '%' && escape[1] == '2' && (escape[2] == 'e' || escape[2] == 'E')) {
            decoded += '.';
            i += 3;
        } else {
            decoded += segment[i++];
        }
    }
    return decoded == "." || decoded == "..";
}

bool escapes_the_path(std::string_view path) {
    const bool unsafe_character = std::any_of(path.begin(), path.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; the
        // cast keeps UTF-8 text clear of this test.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '\\';
    });
    if (unsafe_character) return true;
    // Upper-casing a copy lets one search find both %5c and %5C.
    std::string upper(path);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    if (upper.find("%5C") != std::string::npos) return true;
    // Dot segments count just in the route: "/v1/a?next=../b" passes, "/v1/../b" does not.
    const std::string_view route = path.substr(0, path.find_first_of("?#"));
    std::size_t start = 0;
    while (start <= route.size()) {
        // With no further slash, find gives npos and min turns it into the end of the route. The
        // start then becomes size + 1, which ends the loop after the last segment, even an empty
        // one.
        const std::size_t end = std::min(route.find('/', start), route.size());
        if (is_dot_segment(route.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::expected<std::string, std::string> auth_server_url(std::string_view base, std::string_view path) {
    const std::string_view stripped = strip_base(base);
    if (stripped.empty()) return std::unexpected(std::string("auth server not configured"));
    if (!stripped.starts_with("https://")) return std::unexpected(std::string("auth server url must be https"));
    while (path.starts_with('/')) path.remove_prefix(1);
    return std::string(stripped) + "/" + std::string(path);
}

bool is_account_host(std::string_view host, const RemoteServices& services) {
    // An empty host has to fail before the comparison, which it would pass if account_api_host
    // were empty too.
    if (host.empty()) return false;
    if (host == services.account_api_host) return true;
    // The dot in front keeps out a host that merely ends in the same letters as the domain. The
    // bare domain does not match the suffix either; it passes only as account_api_host.
    const std::string suffix = "." + services.account_domain;
    return host.size() > suffix.size() && host.ends_with(suffix);
}

std::expected<void, std::string> validate_pro_api_base_url(std::string_view base, const RemoteServices& services) {
    auto parsed = parse_url(strip_base(base));
    if (!parsed) return std::unexpected(std::string("invalid pro api base url"));
    if (parsed->scheme != "https") return std::unexpected(std::string("pro api base url must be https"));
    if (!is_account_host(parsed->host, services))
        return std::unexpected(std::string("pro api base url host is not allowed"));
    return {};
}

std::expected<std::string, std::string> account_request_url(std::string_view base, std::string_view path,
                                                            const RemoteServices& services) {
    auto url = auth_server_url(base, path);
    if (!url) return url;
    if (auto valid = validate_pro_api_base_url(base, services); !valid) return std::unexpected(std::move(valid.error()));
    // The joined URL goes out exactly as the client parses it; it must name an account host too.
    auto parsed = parse_http_url(*url);
    // A joined URL that does not parse gets the same text as one on a wrong host.
    if (!parsed || parsed->scheme != "https" || !is_account_host(parsed->host, services))
        return std::unexpected(std::string("pro api base url host is not allowed"));
    return url;
}

std::expected<std::string, std::string> pro_api_path(std::string_view path) {
    const std::string_view trimmed = trim_white_space(path);
    // "v1/pro" becomes "/v1/pro". The prefix is compared as written, so "/V1/pro" and "//v1/pro"
    // fail.
    std::string checked = trimmed.starts_with('/') ? std::string(trimmed) : "/" + std::string(trimmed);
    if (!checked.starts_with(pro_api_path_prefix) || escapes_the_path(checked))
        return std::unexpected(std::string("pro api path must stay under /v1"));
    return checked;
}

std::optional<std::string> non_empty_access_token(const std::optional<std::string>& token) {
    if (!token || is_blank(*token)) return std::nullopt;
    // Trimming only decides whether the token is blank; white space around a real token is kept.
    return token;
}

std::optional<std::string> stored_session_token_fallback(const std::optional<std::string>& token,
                                                         const AccountStore& store) {
    // A given token wins even when blank, so pro_api_request runs it through
    // non_empty_access_token first. The store is read only when there is no given token.
    if (token) return token;
    auto stored = store.read_session_token();
    if (!stored) return std::nullopt;
    return std::move(*stored);
}

std::string without_secrets(std::string text, std::span<const std::string_view> secrets) {
    constexpr std::string_view mask = "[redacted]";
    std::vector<std::string> forms;
    for (const std::string_view secret : secrets) {
        // An empty form would match at each position, and the loop below would insert masks
        // without end.
        if (secret.empty()) continue;
        forms.emplace_back(secret);
        forms.push_back(form_urlencode(secret));
        // The replace handler keeps dump from throwing on a secret that is not valid UTF-8. The
        // quotes around the result are cut off, because the secret may stand inside a longer
        // string.
        const std::string quoted =
            nlohmann::json(std::string(secret)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    // The longest first, so that a value holding another is masked whole.
    std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& form : forms) {
        // The search goes on after the inserted mask; a secret such as "red", which the mask
        // itself contains, would otherwise be found there again and again.
        for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + mask.size()))
            text.replace(at, form.size(), mask);
    }
    return text;
}

std::string without_secret(std::string text, std::string_view secret) {
    // The span covers the parameter itself, which lives until the call returns.
    return without_secrets(std::move(text), std::span(&secret, 1));
}

std::string http_error_without_secrets(std::string_view label, long status, std::string_view body,
                                      std::span<const std::string_view> secrets) {
    return http_error_message(label, status, without_secrets(std::string(body), secrets));
}

RedirectPolicy follow_any_redirect() {
    return [](const RedirectTarget&) { return true; };
}

std::expected<HttpClient, std::string> remote_http_client(std::optional<std::chrono::milliseconds> timeout,
                                                          const PeerOverrides& peers, RedirectPolicy follow) {
    HttpClientOptions options;
    options.timeout = timeout;
    options.peers = peers;
    options.follow_redirects = std::move(follow);
    return HttpClient::create(std::move(options));
}

std::expected<nlohmann::json, std::string> read_pro_api_reply(std::string_view path, const HttpResponse& response,
                                                              std::string_view bearer) {
    const std::string& body = response.body;
    if (response.is_success()) {
        if (is_blank(body)) return nlohmann::json::object();
        auto value = parse_secret_json(body);
        if (!value) return std::unexpected("pro api: invalid response: " + value.error());
        return std::move(*value);
    }
    // Other paths get an error for a 503, and so does a readiness reply with a blank body. The
    // prefix match also accepts a path with a query behind it.
    if (path.starts_with(pro_api_readiness_prefix) && response.status == 503 && !is_blank(body)) {
        auto value = parse_secret_json(body);
        if (!value) return std::unexpected("pro api: invalid readiness response: " + value.error());
        return std::move(*value);
    }
    // The bearer is empty when the request went out without a token; the masking skips it then.
    return std::unexpected(http_error_without_secrets("pro api", response.status, body, std::span(&bearer, 1)));
}

std::expected<nlohmann::json, std::string> pro_api_request(const ProApiRequest& request, const AccountStore& store,
                                                           const RemoteServices& services,
                                                           const PeerOverrides& peers) {
    auto path = pro_api_path(request.path);
    if (!path) return std::unexpected(std::move(path.error()));
    // account_request_url checks the base again but starts with auth_server_url. Checking here
    // first gives an http base the text "pro api base url must be https" and not the auth
    // server's.
    if (auto valid = validate_pro_api_base_url(request.base_url, services); !valid)
        return std::unexpected(std::move(valid.error()));
    auto url = account_request_url(request.base_url, *path, services);
    if (!url) return std::unexpected(std::move(url.error()));
    auto client = remote_http_client(pro_api_timeout, peers);
    if (!client) return std::unexpected(std::move(client.error()));

    // Trimmed and upper-cased, " post " counts as POST.
    std::string method(trim_white_space(request.method));
    std::transform(method.begin(), method.end(), method.begin(), ascii_upper);
    if (method != "GET" && method != "POST") return std::unexpected(std::string("unsupported pro api method"));

    HttpRequest http;
    http.method = method;
    http.url = *url;
    // A missing or blank token falls back to the stored one. With neither, the request is still
    // sent, without an Authorization header.
    const auto token = stored_session_token_fallback(non_empty_access_token(request.access_token), store);
    if (token) http.headers.push_back({"Authorization", "Bearer " + *token});
    if (method == "POST") {
        // The query is cut off for the comparison, so a join with "?x=1" behind the path is still
        // held to the length limit.
        const bool joining = std::string_view(*path).substr(0, path->find('?')) == team_join_path;
        if (joining && request.body && request.body->is_object()) {
            const auto code = request.body->find("code");
            // The text is too long when cutting it to the limit shortens it: 13 ASCII letters are
            // cut to 12 and refused, while 12 come back whole.
            const auto longer = [](const std::string& text) {
                return utf8_prefix(text, team_invite_code_max_chars).size() != text.size();
            };
            // A code that is absent or not a string is passed on as it is, for the service to
            // answer.
            if (code != request.body->end() && code->is_string() && longer(code->get_ref<const std::string&>()))
                return std::unexpected("team invite code is longer than " + std::to_string(team_invite_code_max_chars) +
                                       " characters");
        }
        std::string body;
        // A POST with no body or a JSON null sends an empty object. The body of a GET is ignored.
        append_json(body, request.body && !request.body->is_null() ? *request.body : nlohmann::json::object());
        http.headers.push_back({"Content-Type", "application/json"});
        http.body = std::move(body);
    }
    const std::string secret = token.value_or("");

    // The text of a failed send is masked too, not just the reply.
    auto response = client->send(http);
    if (!response) return std::unexpected(without_secret(std::move(response.error()), secret));
    return read_pro_api_reply(*path, *response, secret);
}

}  // namespace norvel
