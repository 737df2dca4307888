/*
 * Checks how a suggested download name becomes a safe file name and how a file of that name is
 * claimed in a folder. The name tests compare strings only, while the reservation tests work in a
 * temporary directory and look at what ends up on disk. A reservation returns either the path it
 * took or an error text, so each test asserts success or failure before it reads either one.
 */
#include "platform/downloads.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace norvel {
namespace {

TEST(download_file_name, keeps_a_plain_name_and_nothing_that_leaves_the_folder) {
    struct Case {
        std::string suggested;
        std::string expected;
        const char* why;
    } cases[] = {
        {"norvel-history-2026-12-01-2026-12-30.csv", "norvel-history-2026-12-01-2026-12-30.csv", "plain"},
        {"../../.bashrc", "bashrc", "a path and a hidden name"},
        {"C:\\Users\\x\\report.png", "report.png", "a Windows path"},
        {"a\nb\tc\x7f.csv", "abc.csv", "control characters"},
        {"  spaced name.csv  ", "spaced name.csv", "surrounding blanks"},
        {"..", "download", "nothing left"},
        {"", "download", "empty"},
        {"dir/", "download", "a folder"},
        {"리포트 카드.png", "리포트 카드.png", "UTF-8 stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(download_file_name(c.suggested), c.expected);
    }
}

TEST(download_file_name, a_long_name_is_cut_before_its_extension_and_between_characters) {
    std::string stem;
    for (int i = 0; i < 120; ++i) stem += "가";  // 3 bytes each
    std::string name = download_file_name(stem + ".png");
    // The input is 120 * 3 + 4 = 364 bytes. Within 200 bytes at most 65 whole characters fit
    // beside ".png", as 65 * 3 + 4 = 199.
    EXPECT_LE(name.size(), 200u);
    EXPECT_TRUE(name.ends_with("가.png")) << name;
    // The 4 bytes of ".png" are taken off first; what remains must be a multiple of 3, or a
    // character was split.
    EXPECT_EQ((name.size() - 4) % 3, 0u) << "cut inside a character";
}

TEST(reserve_download_file, numbers_the_name_and_never_replaces_a_file) {
    test::TempDir dir;
    auto folder = dir.path() / "Downloads";  // created on the first save
    std::vector<std::string> names;
    // Nothing here writes to the returned paths, so the repeated names get numbers only because
    // each reservation already creates its file. The number goes before the extension, or at the
    // end when there is none.
    for (const char* name : {"card.png", "card.png", "card.png", "README", "README"}) {
        auto reserved = reserve_download_file(folder, name);
        ASSERT_TRUE(reserved) << reserved.error();
        names.push_back(reserved->filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"card.png", "card (1).png", "card (2).png", "README", "README (1)"}));

    std::ofstream(folder / "kept.csv") << "earlier";
    // The target does not exist, so a check that follows links would call the name free, and
    // opening it would create a file outside the folder.
    std::filesystem::create_symlink(dir.path() / "elsewhere.csv", folder / "link.csv");
    auto next = reserve_download_file(folder, "kept.csv");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filename(), "kept (1).csv");
    std::ifstream kept(folder / "kept.csv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
    auto beside_link = reserve_download_file(folder, "link.csv");
    ASSERT_TRUE(beside_link);
    EXPECT_EQ(beside_link->filename(), "link (1).csv") << "a dangling link counts as taken";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.csv"));
}

TEST(reserve_download_file, reports_a_folder_it_cannot_use) {
    test::TempDir dir;
    auto folder = dir.write_file("Downloads", "a file where the folder should be");
    auto reserved = reserve_download_file(folder, "a.csv");
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error(), "cannot save a download in " + folder.string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace norvel
