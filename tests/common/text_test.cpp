/*
 * Pins the text helpers at byte level: trimming Unicode white space, replacing invalid UTF-8, and
 * decoding percent escapes. Most tests walk a table of input, expected output and a reason, which
 * SCOPED_TRACE adds to a failure message. Inputs are written as raw bytes so that truncated,
 * overlong and stray sequences can be expressed exactly.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

// UTF-8 of the 25 code points with the White_Space property (Unicode PropList.txt).
const char* const white_space[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

TEST(trim_white_space, trims_each_white_space_code_point_at_both_ends) {
    // Guards the table itself: a lost entry would otherwise just mean one code point less tested.
    ASSERT_EQ(std::size(white_space), 25u);
    for (const char* space : white_space) {
        SCOPED_TRACE(testing::PrintToString(std::string(space)));
        // Two at the front show that trimming repeats; the one between a and b must survive.
        const std::string text = std::string(space) + space + "a" + space + "b" + space;
        EXPECT_EQ(trim_white_space(text), std::string("a") + space + "b");
    }
}

TEST(trim_white_space, keeps_what_is_not_white_space) {
    struct Case {
        std::string input;
        std::string expected;
        const char* why;
    };
    // Literals are split before letters such as a, because a hex escape takes in all hex digits
    // that follow. In the row of three 0x80 bytes, trimming from the end must find the lead byte
    // 0xE3 and remove just those three bytes, although the bytes before them are continuation
    // bytes too.
    const Case cases[] = {
        {"", "", "empty text"},
        {" \t\r\n", "", "only white space"},
        {"\xE2\x80\x8B" "a\xE2\x80\x8B", "\xE2\x80\x8B" "a\xE2\x80\x8B", "U+200B zero width space is not White_Space"},
        {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a", "U+FEFF byte order mark is not White_Space"},
        {"\xC2\xA0\xFF a \xFF", "\xFF a \xFF", "invalid bytes stop trimming and stay"},
        {" \x80", "\x80", "a lone continuation byte at the end stays"},
        {"\xE3\x80", "\xE3\x80", "a truncated U+3000 is not trimmed"},
        {"\x80\x80\x80\xE3\x80\x80", "\x80\x80\x80", "white space after continuation bytes"},
        {"x\xE2\x80\xA8", "x", "U+2028 at the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(trim_white_space(c.input), c.expected);
    }
}

TEST(decode_utf8_lossy, replaces_each_maximal_invalid_subsequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string expected;
        const char* why;
    };
    // One replacement stands for the longest prefix that could still have become valid. F0 9F 98
    // is such a prefix and gives one; in E0 80 80 the second byte is already impossible after E0,
    // so each of the three bytes gives its own.
    const Case cases[] = {
        {"plain", "plain", "ASCII unchanged"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "valid 2, 3 and 4 byte forms"},
        {"a\xFF" "b", "a" + fffd + "b", "invalid byte"},
        {"\xC0\x80", fffd + fffd, "overlong NUL: two replacements"},
        {"\xE0\x80\x80", fffd + fffd + fffd, "overlong three-byte form"},
        {"\xED\xA0\x80", fffd + fffd + fffd, "UTF-16 surrogate"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "above U+10FFFF"},
        {"\xF0\x9F\x98", fffd, "truncated four-byte form at the end"},
        {"\xF0\x9F\x98" "a", fffd + "a", "truncated four-byte form before ASCII"},
        {"\xE2\x82" "\xE2\x82\xAC", fffd + "\xE2\x82\xAC", "truncated form before a valid one"},
        {std::string("a\0b", 3), std::string("a\0b", 3), "NUL is valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
    }
}

TEST(text, percent_decode_replaces_only_complete_escapes) {
    struct Case {
        std::string_view input;
        std::string_view decoded;
        const char* why;
    } cases[] = {
        {"/odd%20name.txt", "/odd name.txt", "blank"},
        {"%41%62", "Ab", "upper and lower case hex digits"},
        {"100%", "100%", "lone percent at the end"},
        {"%4", "%4", "one digit only"},
        {"%zz%2", "%zz%2", "not hexadecimal"},
        {"%00x", std::string_view("\0x", 2), "a NUL byte is decoded, not dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(percent_decode(c.input), c.decoded);
    }
}

TEST(text, percent_decode_reads_only_its_view) {
    // Each view stops short of text that would decode differently if it were read.
    const std::string buffer = "ab%41%4142";
    struct Case {
        std::string_view input;
        std::string_view decoded;
        const char* why;
    } cases[] = {
        {std::string_view(), "", "null view"},
        {std::string_view(buffer.data() + 2, 0), "", "empty view in the middle of text"},
        {std::string_view(buffer.data(), 3), "ab%", "ends at a percent sign"},
        {std::string_view(buffer.data(), 4), "ab%4", "ends inside an escape"},
        {std::string_view(buffer.data() + 5, 2), "%4", "unterminated escape in the middle"},
        {std::string_view(buffer.data(), 5), "abA", "a whole escape at the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(percent_decode(c.input), c.decoded);
    }
}

}  // namespace
}  // namespace norvel
