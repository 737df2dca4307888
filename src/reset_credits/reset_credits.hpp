#pragma once

// Redeeming a Codex reset credit through the local connector. Every outcome is either the
// provider's new limits or one short result code.

#include "common/runtime.hpp"

#include <nlohmann/json.hpp>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::string_view reset_credit_consume_path = "/providers/codex/reset-credits/consume";
inline constexpr std::chrono::milliseconds reset_credit_timeout{30'000};
// The largest answer accepted from the connector.
inline constexpr std::size_t max_reset_credit_answer_bytes = std::size_t{1} << 20;

// Bounds of the arguments, in UTF-8 bytes of the untrimmed texts.
inline constexpr std::size_t max_credit_id_bytes = 256;
inline constexpr std::size_t min_confirmation_bytes = 16;
inline constexpr std::size_t max_confirmation_bytes = 128;

// The command's result codes.
inline constexpr std::string_view invalid_credit_confirmation = "invalid_credit_confirmation";
inline constexpr std::string_view credit_connection_error = "connection_error";
inline constexpr std::string_view credit_unavailable = "credit_unavailable";
inline constexpr std::string_view credit_rejected = "credit_rejected";
inline constexpr std::string_view credit_invalid_response = "invalid_response";

// Whether the arguments may be sent: a credit id that is not blank and at most 256 bytes, and a
// confirmation of 16 to 128 bytes.
[[nodiscard]] bool reset_credit_arguments_valid(std::string_view credit_id, std::string_view confirmation);

// The connector's answer to a redemption: {"limits": <its limits object>}, "credit_rejected"
// unless "ok" is true, "invalid_response" unless "limits" is an object.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_reset_credit_reply(const nlohmann::json& reply);

// Blocking. Asks the connector at `base_url` to consume the credit; the new limits or a code.
[[nodiscard]] std::expected<nlohmann::json, std::string> consume_reset_credit(const std::string& base_url,
                                                                             const std::string& credit_id,
                                                                             const std::string& confirmation);

// From a task: the command consume_codex_reset_credit. The arguments are checked before anything
// is sent; the request runs on the blocking pool.
[[nodiscard]] asio::awaitable<std::expected<nlohmann::json, std::string>> consume_codex_reset_credit(
    Runtime& runtime, std::string base_url, std::string credit_id, std::string confirmation);

}  // namespace norvel
