#pragma once

// Moving the connector to the "pro" release channel: the page hands over a release manifest, the
// program checks that it describes a well-formed Windows release and asks the connector to switch
// with it. The program downloads nothing itself.

#include "common/runtime.hpp"
#include "common/http.hpp"

#include <nlohmann/json.hpp>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::string_view connector_channel_path = "/v1/update/channel";
inline constexpr std::chrono::milliseconds connector_channel_timeout{8'000};
inline constexpr std::size_t max_channel_answer_bytes = std::size_t{1} << 20;

// Digits "." digits "." digits, then any number of "-" or "." followed by letters or digits.
[[nodiscard]] bool is_release_version(std::string_view text);

// Whether a platform text names Windows ("win64", "windows-x64", "x86_64-pc-windows-msvc", ...);
// any mention of macOS, Darwin, OS X or Linux says no.
[[nodiscard]] bool is_windows_platform_name(std::string_view text);

// The trimmed text of the first of `platform`, `os`, `targetPlatform`, `target` that holds text;
// none when that text is blank or no key holds text.
[[nodiscard]] std::optional<std::string> manifest_platform_value(const nlohmann::json& manifest);

// Whether the download URL points at a macOS build, by its path and query (never its host).
[[nodiscard]] bool manifest_targets_macos(const ParsedUrl& url);

// The manifest's check, rule by rule, ending at the first broken one with its message, e.g.
// "pro connector manifest sha256 is invalid".
[[nodiscard]] std::expected<void, std::string> validate_connector_manifest(const nlohmann::json& manifest);

// Blocking. POST {"channel": "pro", "manifest": manifest} to the connector at `base_url` (8 s): the
// connector's JSON answer, {"channel": "pro", "ok": true} for an empty one, or the error text.
[[nodiscard]] std::expected<nlohmann::json, std::string> request_pro_connector_channel(
    const std::string& base_url, const nlohmann::json& manifest);

// From a task: the command prepare_pro_connector_channel. Nothing is sent for a manifest that
// fails its check.
[[nodiscard]] asio::awaitable<std::expected<nlohmann::json, std::string>> prepare_pro_connector_channel(
    Runtime& runtime, std::string base_url, nlohmann::json manifest);

}  // namespace norvel
