/*
 * Checks a release manifest and, if it passes, posts it to the connector with the request to
 * switch to the "pro" channel. prepare_pro_connector_channel is the way in: it runs
 * validate_connector_manifest first, then request_pro_connector_channel on the blocking pool. The
 * validator reads members as trimmed text and passes them to small predicates for version,
 * platform, URL and hash. Failures travel back as error text, and success yields the connector's
 * JSON answer or a default one when the answer is blank.
 */
#include "connector/update_channel.hpp"

#include "common/failure_messages.hpp"
#include "common/http.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace norvel {
namespace {

using nlohmann::json;

// Plain range comparisons do not depend on the locale and are well defined for negative char
// values, which std::isdigit is not.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Moves past one or more characters that `accept` takes; false when there is none.
template <typename Accept>
bool skip_run(std::string_view& text, Accept accept) {
    // With digits accepted, "12.3" leaves ".3" and gives true, while ".3" stays as it is and gives
    // false.
    std::size_t count = 0;
    while (count < text.size() && accept(text[count])) ++count;
    text.remove_prefix(count);
    return count > 0;
}

// The member's text trimmed; the empty text when it is missing or not text.
std::string trimmed_member(const json& manifest, std::string_view key) {
    auto found = manifest.find(key);
    // Missing, wrongly typed and blank members all end as the empty text, so the validator's rules
    // need no separate type checks.
    if (found == manifest.end() || !found->is_string()) return {};
    return std::string(trim_white_space(found->get_ref<const std::string&>()));
}

// The search is case-sensitive and the parts are lower case, so callers pass text already lowered.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return text.find(part) != text.npos; });
}

// A SHA-256 hash is 32 bytes, so 64 hex digits. Upper-case digits are refused, not converted.
bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

std::unexpected<std::string> refuse(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace

// For "1.20.3-beta.1" the three rounds use up "1.20.3", then the loop takes "-beta" and ".1".
// "1.2" fails for want of a third number, "1.2.3-" because nothing follows the dash, and "1.2.3+5"
// because of the plus sign.
bool is_release_version(std::string_view text) {
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            // front() on an empty view is undefined, so emptiness is tested first.
            if (text.empty() || text.front() != '.') return false;
            text.remove_prefix(1);
        }
        if (!skip_run(text, is_ascii_digit)) return false;
    }
    while (!text.empty()) {
        if (text.front() != '-' && text.front() != '.') return false;
        text.remove_prefix(1);
        if (!skip_run(text, is_ascii_alphanumeric)) return false;
    }
    return true;
}

bool is_windows_platform_name(std::string_view text) {
    const std::string name = ascii_lower(trim_white_space(text));
    // Other systems are ruled out before any Windows form is tried, so "linux-windows" is refused
    // although its ending would match below.
    if (contains_any(name, {"macos", "darwin", "osx", "linux"})) return false;
    if (name == "win32" || name == "win64" || name == "windows") return true;
    if (name.size() > 7 && (name.starts_with("windows-") || name.ends_with("-windows"))) return true;
    // Catches names with Windows in the middle: "x86_64-pc-windows-msvc" matches no test above but
    // contains "-windows-".
    return contains_any(name, {"-windows-", "_windows_", "pc-windows", "x64-windows", "windows-x64"});
}

std::optional<std::string> manifest_platform_value(const json& manifest) {
    for (const std::string_view key : {"platform", "os", "targetPlatform", "target"}) {
        auto found = manifest.find(key);
        // A key with a value that is not text is passed over: {"platform": 5, "os": "win64"} gives
        // "win64".
        if (found == manifest.end() || !found->is_string()) continue;
        const std::string_view trimmed = trim_white_space(found->get_ref<const std::string&>());
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    return std::nullopt;
}

bool manifest_targets_macos(const ParsedUrl& url) {
    const std::string path = ascii_lower(url.path);
    if (path.ends_with(".pkg") || path.ends_with(".dmg") || path.ends_with(".app.zip")) return true;
    // rest is a view into path, so path must stay alive and unchanged while the loop runs.
    std::string_view rest = path;
    for (;;) {
        const auto slash = rest.find('/');
        // Whole segments are compared, so "/mac/app.zip" matches at its second segment while
        // "/machine/app.zip" does not. With no slash left, substr takes everything that remains.
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "darwin" || segment == "macos" || segment == "mac" || segment == "osx") return true;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (!url.query) return false;
    // The query is searched as plain text, not split into parameters, so "platform=macos-arm64"
    // matches as well.
    return contains_any(ascii_lower(*url.query), {".pkg", ".dmg", "platform=macos", "platform=darwin", "target=macos",
                                                  "target=darwin", "os=macos", "os=darwin"});
}

std::expected<void, std::string> validate_connector_manifest(const json& manifest) {
    if (!manifest.is_object()) return refuse("invalid pro connector manifest");
    if (trimmed_member(manifest, "channel") != "pro") return refuse("pro connector manifest channel must be pro");
    if (!is_release_version(trimmed_member(manifest, "version")))
        return refuse("pro connector manifest version is invalid");
    // The URL is parsed before the macOS rule because that rule works on the parsed path and
    // query.
    const auto url = parse_http_url(trimmed_member(manifest, "downloadUrl"));
    if (!url || url->scheme != "https") return refuse("pro connector manifest downloadUrl must be HTTPS");
    if (manifest_targets_macos(*url)) return refuse("pro connector manifest must target Windows, not macOS");
    // The platform is optional: a manifest that names none passes this rule, and only a stated one
    // must be Windows.
    if (auto platform = manifest_platform_value(manifest); platform && !is_windows_platform_name(*platform))
        return refuse("pro connector manifest platform must target Windows");
    if (!is_sha256_hex(trimmed_member(manifest, "sha256"))) return refuse("pro connector manifest sha256 is invalid");
    // Presence is tested apart from the text: leaving minAppVersion out is fine, but a null or
    // blank one gives the empty text and is refused.
    if (manifest.contains("minAppVersion") && !is_release_version(trimmed_member(manifest, "minAppVersion")))
        return refuse("pro connector manifest minAppVersion is invalid");
    return {};
}

std::expected<json, std::string> request_pro_connector_channel(const std::string& base_url, const json& manifest) {
    auto client = HttpClient::loopback(connector_channel_timeout);
    if (!client) return std::unexpected(std::move(client.error()));

    HttpRequest request;
    request.method = "POST";
    request.url = base_url + std::string(connector_channel_path);
    request.headers = {{"Content-Type", "application/json"}};
    // The body must hold a string before append_json can write into it.
    request.body.emplace();
    append_json(*request.body, json{{"channel", "pro"}, {"manifest", manifest}});
    request.max_body_bytes = max_channel_answer_bytes;

    auto response = client->send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    // This has to come before the general failure check, which would otherwise report a 404 with
    // the generic message.
    if (response->status == 404) return refuse("connector update channel endpoint missing");
    if (!response->is_success()) return std::unexpected(http_error_message("connector channel", response->status, response->body));
    const std::string text = decode_utf8_lossy(response->body);
    // A successful but blank answer counts as agreement. It must be handled before parsing, since
    // blank text is not valid JSON.
    if (trim_white_space(text).empty()) return json{{"channel", "pro"}, {"ok", true}};
    auto answer = parse_json(text);
    if (!answer) return std::unexpected("connector channel: invalid response: " + answer.error());
    return std::move(*answer);
}

asio::awaitable<std::expected<json, std::string>> prepare_pro_connector_channel(Runtime& runtime, std::string base_url,
                                                                               json manifest) {
    // The check runs before the pool is involved and before manifest is moved into the request
    // below.
    if (auto valid = validate_connector_manifest(manifest); !valid) co_return std::unexpected(std::move(valid.error()));
    // The job owns its URL and manifest, so it does not depend on the coroutine's parameters while
    // it runs on another thread.
    auto request = [base_url = std::move(base_url), manifest = std::move(manifest)] {
        return request_pro_connector_channel(base_url, manifest);
    };
    auto answer = co_await runtime.run_blocking(std::move(request));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return std::move(*answer);
}

}  // namespace norvel
