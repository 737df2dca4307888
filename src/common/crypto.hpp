#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// Any thread. The SHA-256 digest of `bytes`, 32 raw bytes.
[[nodiscard]] std::string sha256(std::string_view bytes);

// Any thread. The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// Any thread. Standard Base64 with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// Any thread. `count` bytes from the system's secure random generator, or an error text when it
// cannot supply them.
[[nodiscard]] std::expected<std::string, std::string> random_bytes(std::size_t count);

// Any thread. A secure random unsigned 64-bit number.
[[nodiscard]] std::expected<std::uint64_t, std::string> random_u64();

}  // namespace norvel
