#include "common/crypto.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace norvel {
namespace {

// Vectors from FIPS 180-2 (SHA-256) and RFC 4648 section 10 (Base64).
TEST(crypto, sha256_hex_matches_known_vectors) {
    struct Case {
        std::string_view input;
        std::string_view digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sha256_hex(c.input), c.digest);
        EXPECT_EQ(sha256_digest(c.input).size(), 32u);
    }
}

// RFC 4231 section 4.3 (test case 2).
TEST(crypto, hmac_sha256_matches_rfc_4231) {
    std::string hex;
    push_hex(hex, hmac_sha256("Jefe", "what do ya want for nothing?"));
    EXPECT_EQ(hex, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(crypto, sha256_of_a_file_reads_it_in_pieces) {
    const auto file = std::filesystem::temp_directory_path() / ("norvel-sha-" + std::to_string(::getpid()));
    const std::string content(200'000, 'z');
    {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    EXPECT_EQ(sha256_file_hex(file).value(), sha256_hex(content));
    std::filesystem::remove(file);
    EXPECT_EQ(sha256_file_hex(file).error(), "No such file or directory (os error 2)");
}

TEST(crypto, base64url_has_no_padding_and_the_url_alphabet) {
    EXPECT_EQ(base64url_encode(std::string("\xfb\xff", 2)), "-_8");
    EXPECT_EQ(base64url_encode("f"), "Zg");
    EXPECT_EQ(base64url_encode(""), "");
}

TEST(crypto, base64_encode_pads_like_the_standard) {
    struct Case {
        std::string_view input;
        std::string_view encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(base64_encode(c.input), c.encoded);
        EXPECT_EQ(base64_decode(c.encoded), std::string(c.input));
    }
    const std::string binary("\x00\xfb\xff\x10", 4);
    EXPECT_EQ(base64_decode(base64_encode(binary)), binary);
    // Anything but the padded standard alphabet is refused, never read around.
    for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm 9v", "Zm9v\n", "Zm=v", "-_8A", "Zg==Zg=="}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(base64_decode(bad), std::nullopt);
    }
}

TEST(crypto, random_values_have_the_asked_size_and_differ) {
    auto first = random_bytes(32);
    auto second = random_bytes(32);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_NE(*first, *second);
    auto a = random_u64();
    auto b = random_u64();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace norvel
