#include "common/files.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norvel {
namespace {

TEST(read_regular_file, reads_only_regular_files_within_the_limit) {
    test::TempDir dir;
    const auto file = dir.write_file("a.json", "{\"a\":1}");
    EXPECT_EQ(read_regular_file(file, 7), "{\"a\":1}");
    EXPECT_EQ(read_regular_file(file, 6), std::unexpected(file.string() + ": larger than 6 bytes"));

    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_regular_file(fifo, 100), std::unexpected(fifo.string() + ": not a regular file"))
        << "a pipe nobody writes does not hold the caller";
    EXPECT_EQ(read_regular_file(dir.path(), 100), std::unexpected(dir.path().string() + ": not a regular file"));
    EXPECT_EQ(read_regular_file(dir.path() / "absent", 100),
              std::unexpected((dir.path() / "absent").string() + ": No such file or directory (os error 2)"));

    const auto link = dir.path() / "link";
    std::filesystem::create_symlink(file, link);
    EXPECT_EQ(read_regular_file(link, 100), "{\"a\":1}") << "a link counts by its target";
}

}  // namespace
}  // namespace norvel
