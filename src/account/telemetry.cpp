/*
 * Forwards event batches and sponsor requests from the pages to one telemetry origin. The
 * environment text passes through sanitize_env_value and telemetry_ingest_key before
 * send_telemetry_events uses it as a bearer token, while sponsor_api sends no key and builds its
 * address with sponsor_url. The two differ in how they treat a bad status: for events it is an
 * error, for sponsor calls it is part of the reply. Nothing is kept between calls.
 */
#include "account/telemetry.hpp"

#include "account/account_api.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace norvel {
namespace {

// Bytes a URL's query carries percent-encoded: controls, space, '"', '#', '<', '>', '\'' and
// everything outside ASCII.
bool escaped_in_query(unsigned char byte) {
    // '%' is not in the list, so a query that arrives encoded keeps its "%20" and does not turn
    // into "%2520".
    return byte <= 0x20 || byte >= 0x7f || byte == '"' || byte == '#' || byte == '<' || byte == '>' || byte == '\'';
}

// Takes up to one quote from each end per round until neither end has one, so the quotes need not
// be balanced: ""a" becomes "a after the first round and a after the second.
std::string_view strip_quotes(std::string_view text, char quote) {
    while (!text.empty() && (text.front() == quote || text.back() == quote)) {
        if (text.front() == quote) text.remove_prefix(1);
        // The text may have just become empty: a lone quote is used up by the line above, and
        // back() on an empty view is undefined.
        if (!text.empty() && text.back() == quote) text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<std::string> sanitize_env_value(std::string_view text) {
    std::string_view value = trim_white_space(text);
    // Each kind of quote is stripped once, double before single. "'a'" comes out as a, but '"a"'
    // keeps its double quotes, because they only reach the ends after their turn has passed.
    value = strip_quotes(value, '"');
    value = strip_quotes(value, '\'');
    // Quotes may have enclosed white space, as in " a ", which the first trim could not reach.
    value = trim_white_space(value);
    if (value.empty() || value.find("$(") != std::string_view::npos) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> telemetry_ingest_key(const std::optional<std::string>& variable) {
    // A variable that is no valid UTF-8 is treated like an unset one, not as an error of its own.
    if (!variable || !is_valid_utf8(*variable)) return std::nullopt;
    return sanitize_env_value(*variable);
}

void write_json_value(std::string& out, const TelemetryConfig& config) {
    JsonObjectWriter writer(out);
    writer.field("configured", config.configured);
    writer.close();
}

std::expected<void, std::string> send_telemetry_events(const nlohmann::json& payload,
                                                       const std::optional<std::string>& key_variable,
                                                       const RemoteServices& services, const PeerOverrides& peers) {
    const auto key = telemetry_ingest_key(key_variable);
    if (!key) return std::unexpected(std::string("telemetry not configured"));
    auto client = remote_http_client(telemetry_timeout, peers, follow_any_redirect());
    if (!client) return std::unexpected(std::move(client.error()));
    HttpRequest request;
    request.method = "POST";
    request.url = services.telemetry_origin + std::string(telemetry_event_path);
    request.headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", "application/json"}};
    std::string body;
    append_json(body, payload);
    request.body = std::move(body);
    request.max_body_bytes = account_reply_max_bytes;
    auto response = client->send(request);
    // The transport's message is filtered for the key. The status message below is made from the
    // status alone, so nothing the service wrote in its body gets into it.
    if (!response) return std::unexpected(without_secret(std::move(response.error()), *key));
    if (!response->is_success()) return std::unexpected("telemetry http " + status_with_reason(response->status));
    return {};
}

std::string sponsor_url(std::string_view origin, std::string_view path, const std::optional<std::string>& query) {
    std::string url = std::string(origin) + std::string(path);
    // An absent and an empty query both give the bare address, without a '?'.
    if (!query || query->empty()) return url;
    std::string_view rest = *query;
    while (rest.starts_with('?')) rest.remove_prefix(1);
    static constexpr char digits[] = "0123456789ABCDEF";
    url += '?';
    for (const char c : rest) {
        // Plain char may be signed. Without the cast, bytes above 0x7f could turn negative, miss
        // the range test and index outside the digits. A space, 0x20, gives digits 2 and 0, so
        // "%20"; the bytes C3 A9 give "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (escaped_in_query(byte)) {
            url += '%';
            url += digits[byte >> 4];
            url += digits[byte & 0x0f];
        } else {
            url += c;
        }
    }
    return url;
}

std::expected<nlohmann::json, std::string> sponsor_api(const std::string& path, const std::optional<std::string>& query,
                                                       const std::optional<nlohmann::json>& body,
                                                       const RemoteServices& services, const PeerOverrides& peers) {
    const bool banners = path == sponsor_banners_path;
    // The path must equal one of the two constants in full, so a page cannot reach other endpoints
    // of the origin through it.
    if (!banners && path != sponsor_metrics_path) return std::unexpected(std::string("sponsor path not allowed"));
    const std::string url = sponsor_url(services.telemetry_origin, path, query);
    auto client = remote_http_client(sponsor_timeout, peers, follow_any_redirect());
    if (!client) return std::unexpected(std::move(client.error()));

    HttpRequest request;
    request.url = url;
    request.max_body_bytes = account_reply_max_bytes;
    // The banners request leaves the method at HttpRequest's default and ignores any body passed
    // in; only the metrics request sets both.
    if (banners) {
        request.headers = {{"Accept", "application/json"}};
    } else {
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        std::string text;
        // A missing body and a JSON null are both sent as an empty object, so the metrics endpoint
        // gets JSON in either case.
        append_json(text, body && !body->is_null() ? *body : nlohmann::json::object());
        request.body = std::move(text);
    }
    auto response = client->send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    auto parsed = parse_json(response->body);
    // The nested braces make a JSON object, not an array, because each inner pair starts with a
    // string.
    return nlohmann::json{{"status", response->status}, {"body", parsed ? std::move(*parsed) : nlohmann::json(nullptr)}};
}

}  // namespace norvel
