/*
 * Parses a URL with a libcurl handle and copies the parts into strings, so the result does not
 * depend on the handle, which is freed on every return.
 */
#include "common/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace norvel {
namespace {

struct UrlHandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// libcurl allocates the value for the caller, so it is copied and then released with curl_free. A
// part the URL lacks comes back as an error code and becomes none.
std::optional<std::string> url_part(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view text) {
    UrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    // The parser needs a terminated string; an embedded NUL would cut the URL short.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string terminated(text);
    // With no flags set, libcurl does not guess a scheme: "example.com/a" fails here.
    if (curl_url_set(handle.get(), CURLUPART_URL, terminated.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
    auto host = url_part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    std::transform(scheme->begin(), scheme->end(), scheme->begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    ParsedUrl url;
    url.scheme = std::move(*scheme);
    url.host = std::move(*host);
    url.path = url_part(handle.get(), CURLUPART_PATH).value_or("/");
    url.query = url_part(handle.get(), CURLUPART_QUERY);
    return url;
}

}  // namespace norvel
