#pragma once

// Whether each sign-in provider's CLI is installed and whether the user is signed in, read from
// the provider's own credentials file without contacting anyone. Tokens are only tested for
// presence: they never leave this file's functions, not even in an error.

#include "provider_connect/provider_cli.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// One provider's connection; written as a JSON object with all nine keys, in this order.
struct ProviderConnectStatus {
    std::string id;                                  // "claude", "codex" or "grok"
    bool cli_installed = false;                      // cliInstalled
    std::optional<std::string> cli_path{};           // cliPath
    bool connected = false;                          // the credentials hold a usable token
    std::optional<std::string> credential_source{};  // credentialSource: "credentials-file"
    std::optional<std::string> account_label{};      // accountLabel
    std::optional<std::string> plan_label{};         // planLabel
    std::optional<std::string> expires_at{};         // expiresAt
    std::optional<std::string> last_error{};         // lastError: "cli_missing", "not_connected", ...

    bool operator==(const ProviderConnectStatus&) const = default;
};

void write_json_value(std::string& out, const ProviderConnectStatus& status);

// What a credentials file tells, the token reduced to its presence.
struct CredentialFacts {
    bool has_token = false;
    std::optional<std::string> account_label{};
    std::optional<std::string> plan_label{};
    std::optional<std::string> expires_at{};

    bool operator==(const CredentialFacts&) const = default;
};

// Credentials files larger than this are not read.
inline constexpr std::size_t max_credentials_file_bytes = std::size_t{1} << 20;

inline constexpr std::string_view credentials_file_source = "credentials-file";

// The provider's credentials file: claude "<CLAUDE_CONFIG_DIR or ~/.claude>/.credentials.json",
// codex "<CODEX_HOME or ~/.codex>/auth.json", grok "~/.grok/auth.json". None for any other id, and
// for every id when there is no home folder.
[[nodiscard]] std::optional<std::filesystem::path> provider_credentials_path(std::string_view id,
                                                                             const ProviderEnvironment& environment);

// What the parsed credentials `top` of provider `id` tell; nothing for an id without rules.
[[nodiscard]] CredentialFacts derive_credential_facts(std::string_view id, const nlohmann::json& top);

// Any thread; blocking (the CLI lookup and the credentials file). The row's status; it never fails:
// a missing or unreadable file only leaves the provider unconnected.
[[nodiscard]] ProviderConnectStatus read_provider_status(const ProviderLoginSpec& row,
                                                         const ProviderEnvironment& environment);

// Blocking. read_provider_status for claude, codex and grok, in this order.
[[nodiscard]] std::vector<ProviderConnectStatus> provider_connect_statuses_task(const ProviderEnvironment& environment);

}  // namespace norvel
