/*
 * Works out for each sign-in provider whether its CLI is found and whether its credentials file
 * holds a token, and writes the result as JSON. `read_provider_status` drives this: it looks up
 * the CLI, loads and parses the file, and has a reader for that provider reduce the JSON to a few
 * facts. The lookup helpers accept null and pass it on, so the readers can chain them over members
 * that are missing or of the wrong type. Nothing is cached; each status comes fresh from disk.
 */
#include "provider_connect/credential_status.hpp"

#include "common/files.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

#include <cstdint>
#include <limits>
#include <system_error>

namespace norvel {
namespace {

using nlohmann::json;

// member(o, key): the value of `key` when `o` is an object that has it.
const json* member(const json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    auto found = object->find(key);
    // The pointer leads into the parsed document, so it must not outlive it.
    return found == object->end() ? nullptr : &*found;
}

// member(o, first ?? second): `first` whenever it is there, whatever its value; else `second`.
const json* member(const json* object, std::string_view first, std::string_view second) {
    // A present but unusable `first` hides `second`: `{"accessToken": null, "access_token": "x"}`
    // yields the null, and so no token.
    if (const json* value = member(object, first)) return value;
    return member(object, second);
}

// A JSON string that is not blank, trimmed.
std::optional<std::string> text_value(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // `trimmed` views the string inside the JSON value; the copy is made only on return.
    const std::string_view trimmed = trim_white_space(value->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// An expiry: a positive integer up to the largest int64 as its digits, or a text value.
std::optional<std::string> expiry_value(const json* value) {
    if (value == nullptr) return std::nullopt;
    // Must come before the signed branch: `is_number_integer` is true for unsigned numbers too,
    // and one above the int64 maximum would change its value when read as int64.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number >= 1 && number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::to_string(number);
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number >= 1) return std::to_string(number);
        return std::nullopt;
    }
    // Fractions such as 1.5 end up here as well and give nothing, since they are not strings.
    return text_value(value);
}

CredentialFacts claude_facts(const json& top) {
    CredentialFacts facts;
    const json* oauth = member(&top, "claudeAiOauth", "claude_ai_oauth");
    if (oauth == nullptr) return facts;
    facts.has_token = text_value(member(oauth, "accessToken", "access_token")).has_value();
    facts.plan_label = text_value(member(oauth, "subscriptionType", "subscription_type"));
    facts.expires_at = expiry_value(member(oauth, "expiresAt", "expires_at"));
    return facts;
}

CredentialFacts codex_facts(const json& top) {
    CredentialFacts facts;
    // The refresh token counts only when `access_token` is absent, not when it is blank.
    facts.has_token = text_value(member(member(&top, "tokens"), "access_token", "refresh_token")).has_value();
    if (auto mode = text_value(member(&top, "auth_mode"))) {
        // The account label takes its copy before `mode` is moved away below. For "chatgpt" the
        // account label is "ChatGPT" and the plan label stays "chatgpt".
        facts.account_label = *mode == "chatgpt" || *mode == "ChatGPT" ? std::string("ChatGPT") : *mode;
        facts.plan_label = std::move(mode);
    } else if (facts.has_token) {
        facts.account_label = "ChatGPT";
    }
    return facts;
}

CredentialFacts grok_facts(const json& top) {
    // The first member, in key order, that is an object holds the session; else the top itself.
    const json* source = &top;
    if (top.is_object()) {
        for (const auto& [key, value] : top.items()) {
            if (value.is_object()) {
                source = &value;
                break;
            }
        }
    }
    CredentialFacts facts;
    facts.has_token = text_value(member(source, "refresh_token")).has_value();
    facts.account_label = text_value(member(source, "email"));
    facts.plan_label = text_value(member(source, "auth_mode"));
    // Only text is taken here; a numeric expiry, which the claude reader would accept, is dropped.
    facts.expires_at = text_value(member(source, "expires_at"));
    return facts;
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    [[maybe_unused]] const auto status = std::filesystem::status(path, error);
    return !error;
}

}  // namespace

void write_json_value(std::string& out, const ProviderConnectStatus& status) {
    JsonObjectWriter object(out);
    object.field("id", status.id);
    object.field("cliInstalled", status.cli_installed);
    object.field("cliPath", status.cli_path);
    object.field("connected", status.connected);
    object.field("credentialSource", status.credential_source);
    object.field("accountLabel", status.account_label);
    object.field("planLabel", status.plan_label);
    object.field("expiresAt", status.expires_at);
    object.field("lastError", status.last_error);
    object.close();
}

std::optional<std::filesystem::path> provider_credentials_path(std::string_view id,
                                                               const ProviderEnvironment& environment) {
    if (!environment.home) return std::nullopt;
    const std::filesystem::path& home = *environment.home;
    if (id == "claude") return environment.claude_config_dir.value_or(home / ".claude") / ".credentials.json";
    if (id == "codex") return environment.codex_home.value_or(home / ".codex") / "auth.json";
    if (id == "grok") return home / ".grok" / "auth.json";
    return std::nullopt;
}

CredentialFacts derive_credential_facts(std::string_view id, const json& top) {
    if (id == "claude") return claude_facts(top);
    if (id == "codex") return codex_facts(top);
    if (id == "grok") return grok_facts(top);
    return {};
}

ProviderConnectStatus read_provider_status(const ProviderLoginSpec& row, const ProviderEnvironment& environment) {
    ProviderConnectStatus status;
    status.id = std::string(row.id);
    if (auto cli = find_provider_cli(row, environment)) {
        status.cli_installed = true;
        // The path goes into JSON later, so bytes that are not valid UTF-8 are replaced here; the
        // result is for showing, not for opening the file.
        status.cli_path = decode_utf8_lossy(*cli);
    }

    if (auto path = provider_credentials_path(row.id, environment)) {
        // Stays at its defaults when the file can't be read or parsed, so both cases come out as
        // not connected instead of as an error.
        CredentialFacts facts;
        if (auto content = read_regular_file(*path, max_credentials_file_bytes)) {
            if (auto top = parse_json(*content)) facts = derive_credential_facts(row.id, *top);
        }
        status.connected = facts.has_token;
        status.account_label = std::move(facts.account_label);
        status.plan_label = std::move(facts.plan_label);
        status.expires_at = std::move(facts.expires_at);
        // A file that is there but yields no token still names its source, while `connected` stays
        // false.
        if (status.connected || file_exists(*path)) status.credential_source = std::string(credentials_file_source);
    }

    // A missing CLI is reported first, even when the credentials hold a token: `connected` can be
    // true together with "cli_missing".
    if (!status.cli_installed) {
        status.last_error = "cli_missing";
    } else if (!status.connected) {
        status.last_error = "not_connected";
    }
    return status;
}

std::vector<ProviderConnectStatus> provider_connect_statuses_task(const ProviderEnvironment& environment) {
    std::vector<ProviderConnectStatus> statuses;
    statuses.reserve(provider_login_specs.size());
    for (const auto& row : provider_login_specs) statuses.push_back(read_provider_status(row, environment));
    return statuses;
}

}  // namespace norvel
