#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// Any thread. The SHA-256 digest of `bytes` (FIPS 180-4), 32 raw bytes.
[[nodiscard]] std::string sha256_digest(std::string_view bytes);

// Any thread. Appends two lower-case hexadecimal digits per byte of `bytes`, high nibble first.
void push_hex(std::string& out, std::string_view bytes);

// Any thread. The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// Any thread; blocking. The SHA-256 digest of a file's content as 64 lower-case hexadecimal
// digits, read in pieces; the OS error text ("<message> (os error N)") when it cannot be read.
[[nodiscard]] std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file);

// Any thread. HMAC-SHA256 (RFC 2104) of `message` under `key`, 32 raw bytes.
[[nodiscard]] std::string hmac_sha256(std::string_view key, std::string_view message);

// Any thread. Standard Base64 with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// Any thread. The bytes of standard Base64 with padding (no white space); none for any other text.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// Any thread. Base64 with the URL-safe alphabet of RFC 4648 section 5 and no padding: n bytes give
// ceil(4n/3) characters.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);

// Any thread. `count` bytes from the system's secure random generator, or an error text when it
// cannot supply them.
[[nodiscard]] std::expected<std::string, std::string> random_bytes(std::size_t count);

// Any thread. A secure random unsigned 64-bit number.
[[nodiscard]] std::expected<std::uint64_t, std::string> random_u64();

}  // namespace norvel
