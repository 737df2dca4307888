#include "common/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace norvel {
namespace {

constexpr char32_t no_code_point = 0xFFFFFFFF;

struct Decoded {
    char32_t code_point;  // no_code_point when the bytes are not valid
    std::size_t length;   // bytes used: the sequence, or the maximal invalid subsequence (>= 1)
};

// Decodes the sequence at the start of `text` (not empty) by the well-formed byte sequences of
// the Unicode standard; an invalid start uses the longest prefix that could still have been valid.
Decoded decode_one(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};

    std::size_t needed = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {no_code_point, 1};
    }

    std::size_t used = 1;
    for (std::size_t i = 0; i < needed; ++i) {
        if (used >= text.size()) return {no_code_point, used};
        const unsigned char next = byte(used);
        const unsigned char min = i == 0 ? low : 0x80;
        const unsigned char max = i == 0 ? high : 0xBF;
        if (next < min || next > max) return {no_code_point, used};
        code_point = (code_point << 6) | (next & 0x3F);
        ++used;
    }
    return {code_point, used};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const Decoded first = decode_one(text);
        if (first.code_point == no_code_point || !is_unicode_white_space(first.code_point)) break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        // The last sequence starts at most three continuation bytes before the end.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Decoded last = decode_one(text.substr(start));
        if (last.code_point == no_code_point || start + last.length != text.size() ||
            !is_unicode_white_space(last.code_point))
            break;
        text.remove_suffix(last.length);
    }
    return text;
}

std::string decode_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded next = decode_one(text);
        if (next.code_point == no_code_point)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.data(), next.length);
        text.remove_prefix(next.length);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Decoded next = decode_one(text);
        if (next.code_point == no_code_point) return false;
        text.remove_prefix(next.length);
    }
    return true;
}

std::u32string utf8_code_points(std::string_view text) {
    std::u32string out;
    while (!text.empty()) {
        const Decoded next = decode_one(text);
        out.push_back(next.code_point == no_code_point ? char32_t{0xFFFD} : next.code_point);
        text.remove_prefix(next.length);
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < count && used < text.size(); ++i) used += decode_one(text.substr(used)).length;
    return text.substr(0, used);
}

std::string_view utf8_byte_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    // Continuation bytes (10xxxxxx) at the cut belong to the sequence that began before it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) --cut;
    return text.substr(0, cut);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    bool in_piece = false;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded next = decode_one(text.substr(at));
        const bool space = next.code_point != no_code_point && is_unicode_white_space(next.code_point);
        if (!space && !in_piece) start = at;
        if (space && in_piece) pieces.push_back(text.substr(start, at - start));
        in_piece = !space;
        at += next.length;
    }
    if (in_piece) pieces.push_back(text.substr(start));
    return pieces;
}

std::string percent_decode(std::string_view text) {
    // libcurl reads a length of 0 as "measure it yourself" and would run past the view.
    if (text.empty()) return {};
    std::string out;
    // libcurl takes an int length: longer text goes in pieces, each cut before an escape that
    // would straddle it.
    constexpr std::size_t max_piece = static_cast<std::size_t>(std::numeric_limits<int>::max());
    while (!text.empty()) {
        std::size_t piece = std::min(text.size(), max_piece);
        if (piece < text.size()) {
            if (text[piece - 1] == '%') {
                piece -= 1;
            } else if (text[piece - 2] == '%') {
                piece -= 2;
            }
        }
        // libcurl ignores the handle argument for unescaping; a null result means it ran out of memory.
        int length = 0;
        char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(piece), &length);
        if (decoded == nullptr) throw std::bad_alloc();
        out.append(decoded, static_cast<std::size_t>(length));
        curl_free(decoded);
        text.remove_prefix(piece);
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace norvel
