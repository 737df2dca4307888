#pragma once

// The provider CLIs that can sign the user in, and where their executables are found.

#include "app/settings.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// One provider that signs in through its own CLI.
struct ProviderLoginSpec {
    std::string_view id;       // the provider id, lower case
    std::string_view program;  // the CLI's bare name, looked up on PATH
    std::array<std::string_view, 3> arguments;  // the sign-in arguments, in order; empty ones unused
    std::size_t index = 0;     // the row's place, which also names its login guard
};

// The providers that can sign in, in this order.
inline constexpr std::array<ProviderLoginSpec, 3> provider_login_specs{{
    {"claude", "claude", {"auth", "login", "--claudeai"}, 0},
    {"codex", "codex", {"login"}, 1},
    {"grok", "grok", {"login", "--oauth"}, 2},
}};

// What the sign-in and the credential status take from the user's environment.
struct ProviderEnvironment {
    std::optional<std::filesystem::path> home{};               // the profile folder
    std::optional<std::filesystem::path> claude_config_dir{};  // CLAUDE_CONFIG_DIR
    std::optional<std::filesystem::path> codex_home{};         // CODEX_HOME
    std::optional<std::filesystem::path> appdata{};            // roaming application data (APPDATA)
};

// The environment of the program's settings.
[[nodiscard]] ProviderEnvironment provider_environment(const Settings& settings);

// The row whose id equals `name` without Unicode white space at either end, ASCII case ignored.
[[nodiscard]] const ProviderLoginSpec* provider_login_spec_by_name(std::string_view name);

// Any thread; blocking (file system). The CLI's executable: the first one on PATH, else the first
// of the row's usual install places that is an existing regular file (grok: ~/.grok/bin, claude:
// ~/.local/bin, codex: npm's folder under APPDATA, its .cmd shim first); none when there is none.
[[nodiscard]] std::optional<std::string> find_provider_cli(const ProviderLoginSpec& row,
                                                           const ProviderEnvironment& environment);

}  // namespace norvel
