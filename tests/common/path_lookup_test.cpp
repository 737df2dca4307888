/*
 * Pins down how a bare program name is resolved against a PATH string: entries are tried left to
 * right, files without the execute bit and folders are passed over, and relative or empty entries
 * are skipped. The tests build small trees of fake executables and compare the returned path text
 * exactly. Two of them pass the PATH value in directly, the last lets the lookup read it from the
 * environment.
 */
#include "common/path_lookup.hpp"

#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace norvel {
namespace {

using test::PathOverride;
using test::ScopedEnv;
using test::TempDir;
using test::write_fake_executable;

// Makes `directory` the working directory until it goes away.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& directory)
        : m_previous(std::filesystem::current_path()) {
        // The old directory is already saved by the initializer above, so the destructor has
        // somewhere to return to.
        std::filesystem::current_path(directory);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

TEST(path_lookup, searches_path_entries_in_order) {
    TempDir dir;
    const auto first = dir.path() / "first";
    const auto second = dir.path() / "second";
    const auto plain = dir.path() / "plain";
    write_fake_executable(second, "tool", "exit 0");
    write_fake_executable(first, "tool", "exit 0");
    write_fake_executable(second, "only-second", "exit 0");
    dir.write_file("plain/tool", "not executable");
    std::filesystem::create_directories(dir.path() / "dirs" / "tool");

    // Both decoys come ahead of the real match. The slash after the third entry must not appear
    // doubled in the result, which is expected as first/tool.
    const std::string path_variable =
        plain.string() + ":" + (dir.path() / "dirs").string() + ":" + first.string() + "/:" + second.string();
    struct Case {
        std::string name;
        std::optional<std::string> expected;
        const char* why;
    } cases[] = {
        {"tool", (first / "tool").string(), "a file without the execute bit and a folder are passed over"},
        {"only-second", (second / "only-second").string(), "later entries are searched"},
        {"missing", std::nullopt, "nothing found"},
        {"", std::nullopt, "an empty name finds nothing"},
        {"first/tool", std::nullopt, "a name with a slash is no bare name"},
        {"..", std::nullopt, "dot names are folders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(find_executable(c.name, path_variable), c.expected);
    }
}

TEST(path_lookup, never_searches_the_working_directory) {
    TempDir dir;
    // Both folders hold a runnable tool, so a lookup that used the working directory, or bin below
    // it, would find one and fail the row.
    write_fake_executable(dir.path(), "tool", "exit 0");
    write_fake_executable(dir.path() / "bin", "tool", "exit 0");
    // Declared after dir and so destroyed before it: the process has left the folder by then.
    ScopedWorkingDirectory cwd(dir.path());
    struct Case {
        const char* path_variable;
        const char* why;
    } cases[] = {
        {"", "an empty PATH"},
        {":", "empty entries mean the working directory to a shell"},
        {".", "a dot entry"},
        {"bin", "a relative entry"},
        {"::bin:.", "all of them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(find_executable("tool", c.path_variable), std::nullopt);
    }
}

TEST(path_lookup, reads_the_path_variable) {
    TempDir dir;
    const auto tool = write_fake_executable(dir.path(), "norvel-lookup-tool", "exit 0");
    {
        PathOverride path(dir.path());
        EXPECT_EQ(find_executable("norvel-lookup-tool"), tool.string());
    }
    // The tool is still on disk; it is the variable that is gone, not merely empty.
    ScopedEnv no_path("PATH", std::nullopt);
    EXPECT_EQ(find_executable("norvel-lookup-tool"), std::nullopt);
}

}  // namespace
}  // namespace norvel
