/*
 * Fetches the news or store listing as JSON. discover_url checks and cleans the arguments, and
 * fetch_discover sends the request with a bounded reply size; a failed step comes back as an error
 * text.
 */
#include "account/discover.hpp"

#include "account/account_api.hpp"
#include "common/http.hpp"
#include "platform/system_facts.hpp"

namespace norvel {
namespace {

constexpr std::size_t max_lang_characters = 16;
constexpr std::uint32_t max_limit = 100;

bool is_lang_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// An unknown path is an error, while other odd values are replaced or cut. For news with period
// "year", lang "en_US" and limit 500 the result ends in /api/news?limit=100&period=week&lang=enUS.
std::expected<std::string, std::string> discover_url(std::string_view origin, std::string_view path,
                                                     std::string_view period, std::string_view lang,
                                                     std::uint32_t limit) {
    if (path != "news" && path != "store") return std::unexpected(std::string("unsupported discover path"));
    const std::string_view kept_period = period == "all" || period == "month" ? period : std::string_view("week");
    std::string kept_lang;
    for (const char c : lang) {
        // The cap counts kept characters, so dropped ones use up none of the 16.
        if (kept_lang.size() == max_lang_characters) break;
        if (is_lang_character(c)) kept_lang += c;
    }
    // Zero is raised to 1.
    const std::uint32_t kept_limit = limit == 0 ? 1 : std::min(limit, max_limit);
    return std::string(origin) + "/api/" + std::string(path) + "?limit=" + std::to_string(kept_limit) +
           "&period=" + form_urlencode(kept_period) + "&lang=" + form_urlencode(kept_lang);
}

std::string discover_user_agent() {
    std::string system(system_platform_name());
    // Raises an ASCII first letter, so linux gives Norvel-Linux; the empty test keeps index 0
    // valid.
    if (!system.empty() && system[0] >= 'a' && system[0] <= 'z') system[0] = static_cast<char>(system[0] - 'a' + 'A');
    return "Norvel-" + system;
}

std::expected<nlohmann::json, std::string> fetch_discover(std::string_view path, std::string_view period,
                                                          std::string_view lang, std::uint32_t limit,
                                                          const RemoteServices& services, const PeerOverrides& peers) {
    // Comes before the client is made, so a refused path ends the call with no request sent.
    auto url = discover_url(services.discover_origin, path, period, lang, limit);
    if (!url) return std::unexpected(std::move(url.error()));
    auto client = remote_http_client(discover_timeout, peers, follow_any_redirect());
    if (!client) return std::unexpected(std::move(client.error()));
    HttpRequest request;
    request.url = *url;
    request.headers = {{"User-Agent", discover_user_agent()}};
    request.max_body_bytes = account_reply_max_bytes;
    auto response = client->send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    // The status is tested before the body is parsed, since an error page need not be JSON.
    if (!response->is_success()) return std::unexpected("discover http " + status_with_reason(response->status));
    return json_body(*response);
}

}  // namespace norvel
