/*
 * Exercises reading small files and writing private ones against a real folder tree. A read has
 * three outcomes, text, nothing or an error, which one helper folds into a single string so that a
 * table can compare them. Writes are checked through the permission bits they leave and through
 * links placed where the file or its folder should be.
 */
#include "common/private_file.hpp"

#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace norvel {
namespace {

// Permission bits of the path itself: lstat does not follow a link in the last component. The mask
// drops the file type and the set-id and sticky bits.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The outer check has to come first, since *read is valid only when there is no error. An empty
// inner optional means there was no file to read.
std::string text_of(const std::expected<std::optional<std::string>, std::string>& read) {
    if (!read) return "error: " + read.error();
    return *read ? **read : "(none)";
}

TEST(read_small_file, reads_regular_files_and_refuses_anything_else_at_once) {
    test::TempDir dir;
    const auto file = dir.write_file("own/device-id", "abc\n");
    const auto elsewhere = dir.write_file("elsewhere/device-id", "planted\n");
    std::filesystem::create_directories(dir.path() / "linked");
    std::filesystem::create_symlink(elsewhere, dir.path() / "linked" / "device-id");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "link-folder");
    std::filesystem::create_directories(dir.path() / "fifo");
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang on it.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo" / "device-id").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path() / "folder" / "device-id");
    // One byte over the limit of 64 passed to the reads below.
    dir.write_file("big/device-id", std::string(65, 'x'));

    const auto in = [&](const char* folder) { return dir.path() / folder / "device-id"; };
    struct Row {
        std::filesystem::path file;
        std::string read;
        const char* why;
    } rows[] = {
        {file, "abc\n", "a regular file"},
        {in("absent"), "(none)", "no folder"},
        {dir.path() / "own" / "absent", "(none)", "no file"},
        {in("linked"), "error: " + in("linked").string() + " is not a regular file", "a link is never followed"},
        {in("link-folder"), "error: " + (dir.path() / "link-folder").string() + " is not a directory",
         "nor a linked folder"},
        {in("fifo"), "error: " + in("fifo").string() + " is not a regular file", "a named pipe answers at once"},
        {in("folder"), "error: " + in("folder").string() + " is not a regular file", "a folder"},
        {in("big"), "error: " + in("big").string() + " is larger than 64 bytes", "past the limit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Runs on another thread so that a blocked read can be noticed and ended. Capturing row by
        // reference holds because read.get() finishes before the loop moves on.
        auto read = std::async(std::launch::async, [&] { return read_small_file(row.file, 64); });
        if (read.wait_for(std::chrono::seconds(10) * test::test_time_scale()) != std::future_status::ready) {
            // A reader blocked on the pipe: a writer lets it go, so the test ends.
            const int writer = ::open(row.file.c_str(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails when no reader has the pipe open, so there may
            // be nothing to close. Closing the writer gives a waiting reader end of file.
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the read blocked";
        }
        EXPECT_EQ(text_of(read.get()), row.read);
    }
}

TEST(write_private_file, writes_into_a_private_folder_and_never_through_a_link) {
    test::TempDir dir;
    const auto file = dir.path() / "Nor Vel" / "account-session.json";
    ASSERT_TRUE(write_private_file(file, "{}"));
    EXPECT_EQ(mode_of(file.parent_path()), 0700u) << "the folder is created private";
    EXPECT_EQ(mode_of(file), 0600u);

    ::chmod(file.parent_path().c_str(), 0755);
    // The file exists from the first write, so this also covers a rewrite.
    ASSERT_TRUE(write_private_file(file, "{\"a\":1}"));
    EXPECT_EQ(mode_of(file.parent_path()), 0700u) << "a wider folder is narrowed";

    // A link in the file's place is replaced; what it pointed at stays as it was.
    const auto target = dir.write_file("target.json", "theirs");
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
    ASSERT_TRUE(write_private_file(file, "ours"));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(text_of(read_small_file(file, 64)), "ours");
    EXPECT_EQ(text_of(read_small_file(target, 64)), "theirs");

    // A link in the folder's place: nothing is written, neither here nor there.
    std::filesystem::create_directories(dir.path() / "planted");
    ::chmod((dir.path() / "planted").c_str(), 0755);
    const auto linked = dir.path() / ".norvel";
    std::filesystem::create_directory_symlink(dir.path() / "planted", linked);
    EXPECT_EQ(write_private_file(linked / "device-id", "id"), std::unexpected(linked.string() + " is not a directory"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "planted"));
    // Asked of the real folder, not through the link. The chmod above fixed 0755 whatever the
    // umask is, so a narrowing to 0700 through the link would show.
    EXPECT_EQ(mode_of(dir.path() / "planted"), 0755u) << "the link's target keeps its mode";
}

}  // namespace
}  // namespace norvel
