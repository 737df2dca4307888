/*
 * Wraps OpenSSL's digest, HMAC, Base64 and random calls behind standard strings, which carry raw
 * bytes as well as text. The hex forms pass raw digests through push_hex, base64url_encode
 * rewrites the output of base64_encode, and random_u64 draws on random_bytes. File hashing and
 * random generation report failures as error text and decoding gives none, whereas the in-memory
 * digest and HMAC return an empty string.
 */
#include "common/crypto.hpp"

#include "common/fd.hpp"
#include "common/process.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace norvel {
namespace {

// ERR_get_error removes the oldest entry from the calling thread's error queue, so call this once
// per failure, on the thread where it happened.
std::string openssl_error_text(std::string_view what) {
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return std::string(what) + ": " + text.data();
}

}  // namespace

std::string sha256_digest(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure inside OpenSSL; an empty digest is never used
    // as a valid one by callers since its length differs.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

void push_hex(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15; a negative
    // char would index before the table. Byte 0xa7 appends "a", then "7".
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
}

std::string sha256_hex(std::string_view bytes) {
    std::string text;
    push_hex(text, sha256_digest(bytes));
    return text;
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(os_error_text(errno));
    // The unique_ptr frees the context on every return path, including the early error returns
    // below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(openssl_error_text("sha-256"));
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            // A signal interrupted the read before any data arrived, so the same read is tried
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        // Zero means end of file; an empty file gets here at once and yields the digest of no
        // bytes.
        if (count == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count)) != 1)
            return std::unexpected(openssl_error_text("sha-256"));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::unexpected(openssl_error_text("sha-256"));
    std::string text;
    push_hex(text, std::string_view(reinterpret_cast<const char*>(digest.data()), length));
    return text;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Like EVP_Digest above, HMAC only fails when OpenSSL cannot allocate.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), digest.data(), &length) == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string base64_encode(std::string_view bytes) {
    // Every started group of three bytes takes four characters, and EVP_EncodeBlock also writes a
    // terminating NUL, hence the extra one. Five bytes need 4 * 2 + 1 = 9; the call returns 8 and
    // the resize drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two trailing '=' count as padding. In "A===" the third one falls into the part
    // checked below and the text is refused.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    const auto is_digit = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // OpenSSL's decoder passes over white space and reads padding anywhere: the text is checked here.
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), is_digit)) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    if (text.empty()) return bytes;
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "TQ==" gives
    // length 3, less 2, leaving the single byte "M".
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

// Works on the finished Base64 text: the bytes 0xfb 0xff encode as "+/8=" and come out as "-_8".
std::string base64url_encode(std::string_view bytes) {
    std::string text = base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::expected<std::string, std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // A count of zero skips the generator and succeeds with an empty string.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return std::unexpected(openssl_error_text("secure random generator failed"));
    }
    return bytes;
}

std::expected<std::uint64_t, std::string> random_u64() {
    auto bytes = random_bytes(sizeof(std::uint64_t));
    if (!bytes) return std::unexpected(bytes.error());
    std::uint64_t value = 0;
    // Copying the bytes avoids any alignment demand on the string's buffer. Byte order does not
    // matter for random data, and zero is a possible result.
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

}  // namespace norvel
