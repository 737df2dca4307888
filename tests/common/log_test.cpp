#include "common/log.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace norvel {
namespace {

TEST(redact_secrets, masks_credentials_and_addresses) {
    struct Row {
        std::string_view text;
        std::string_view expected;
        const char* why;
    };
    const Row rows[] = {
        {"plain text stays", "plain text stays", "nothing to mask"},
        {"Authorization: Bearer eyJhbGciOi.JIUzI1-NiJ9_x+/=", "Authorization: Bearer [redacted]",
         "a header's credential"},
        {"sent Bearer abc.def-123 to the api", "sent Bearer [redacted] to the api", "a bearer credential"},
        {"bearer   abc", "bearer   [redacted]", "any letter case, several blanks"},
        {"Bearer", "Bearer", "the word alone"},
        {"unbearer abc", "unbearer abc", "only the whole word"},
        {R"({"access_token":"ya29.a0","expires_in":3599})", R"({"access_token":"[redacted]","expires_in":3599})",
         "a JSON token member"},
        {R"({"client_secret" : "GOCSPX-1", "id":"x"})", R"({"client_secret" : "[redacted]", "id":"x"})",
         "blanks around the colon"},
        {R"({"apiKey":"k\"1","ingestKey":"k2","key":"k3"})", R"({"apiKey":"[redacted]","ingestKey":"[redacted]","key":"[redacted]"})",
         "key-like names, escaped quotes inside"},
        {R"({"password":"hunter2","code_verifier":"v"})", R"({"password":"[redacted]","code_verifier":"[redacted]"})",
         "passwords and verifiers"},
        {R"({"inputTokens":1200,"tokens":{"total":5}})", R"({"inputTokens":1200,"tokens":{"total":5}})",
         "token counts are numbers, not secrets"},
        {R"({"hiddenProviders":["codex"],"keyboard":"us"})", R"({"hiddenProviders":["codex"],"keyboard":"us"})",
         "names that merely start with key"},
        {"GET /api/event?key=abc123&lang=en", "GET /api/event?key=[redacted]&lang=en", "a query key"},
        {"code=4%2F0&access_token=tok#frag", "code=4%2F0&access_token=[redacted]#frag", "a form token"},
        {"url https://x.test/?id=1&client_secret=s p", "url https://x.test/?id=1&client_secret=[redacted] p",
         "inside a URL"},
        {"signed in as ada.lovelace+news@example.co.uk today", "signed in as [email] today", "an e-mail address"},
        {"a@b and x@y.z", "a@b and x@y.z", "no domain with a top-level name"},
        {R"({"email":"ada@example.com"})", R"({"email":"[email]"})", "an address inside JSON"},
        {"@home user@", "@home user@", "lone at signs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(redact_secrets(row.text), row.expected);
    }
}

TEST(log, lines_are_redacted_and_go_nowhere_without_a_destination) {
    log_error("lost before a capture: token=abc");
    LogCapture capture;
    log_warning("refresh failed for ada@example.com with token=abc");
    log_info("second");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"warning: refresh failed for [email] with token=[redacted]",
                                                          "info: second"}));
    EXPECT_FALSE(capture.contains("lost before"));
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(log, file_in_a_private_folder_rotates) {
    test::TempDir dir;
    const auto folder = dir.path() / "state" / "norvel";
    ASSERT_TRUE(open_log_file(folder).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    log_error("one line with Bearer secret-value");
    // Enough lines to pass the size limit once.
    const std::string filler(1000, 'x');
    for (std::size_t i = 0; i < log_file_bytes / filler.size() + 10; ++i) log_info(filler);
    close_log();
    log_error("after close: nowhere");

    EXPECT_TRUE(std::filesystem::exists(folder / "norvel.log"));
    for (const char* name : {"norvel.log", "norvel.1.log"}) {
        ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name << ": for the user's eyes only, also after rotating";
    }
    const std::string rotated = read_text(folder / "norvel.1.log");
    EXPECT_NE(rotated.find("error one line with Bearer [redacted]"), std::string::npos);
    EXPECT_EQ(rotated.find("secret-value"), std::string::npos);
    EXPECT_EQ(read_text(folder / "norvel.log").find("after close"), std::string::npos);

    // A folder that exists with wider rights is narrowed.
    const auto open_folder = dir.path() / "wide";
    std::filesystem::create_directories(open_folder);
    ::chmod(open_folder.c_str(), 0755);
    ASSERT_TRUE(open_log_file(open_folder).has_value());
    close_log();
    ASSERT_EQ(::stat(open_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Each line is in the file as soon as it is written, whatever its level: a program ended by a
// signal, or one still running, leaves nothing unwritten behind.
TEST(log, every_line_reaches_the_file_at_once) {
    test::TempDir dir;
    const auto folder = dir.path() / "norvel";
    ASSERT_TRUE(open_log_file(folder).has_value());
    log_info("saved a download");
    const std::string after_info = read_text(folder / "norvel.log");
    log_warning("a warning");
    log_info("last words");
    const std::string after_last = read_text(folder / "norvel.log");
    close_log();
    EXPECT_NE(after_info.find("info saved a download"), std::string::npos) << after_info;
    EXPECT_NE(after_last.find("info last words"), std::string::npos) << after_last;
}

TEST(log, a_planted_link_is_never_written_through) {
    test::TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);

    // The folder a link: refused, and nothing lands in (or changes on) its target.
    const auto linked = dir.path() / "linked";
    std::filesystem::create_directory_symlink(elsewhere, linked);
    EXPECT_EQ(open_log_file(linked), std::unexpected("cannot open the log in " + linked.string() + ": " +
                                                     linked.string() + " is not a directory"));
    log_error("nowhere");
    close_log();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    struct stat info {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    // The log file a link: the link goes, a file of our own takes its place.
    const auto folder = dir.path() / "norvel";
    const auto target = dir.write_file("elsewhere/target.txt", "theirs");
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(target, folder / "norvel.log");
    ASSERT_TRUE(open_log_file(folder).has_value());
    log_error("ours");
    close_log();
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "norvel.log"));
    EXPECT_NE(read_text(folder / "norvel.log").find("ours"), std::string::npos);
    EXPECT_EQ(read_text(target), "theirs");
}

TEST(log, a_folder_that_cannot_be_made_is_reported) {
    test::TempDir dir;
    const auto blocker = dir.write_file("plain-file", "x");
    const auto opened = open_log_file(blocker / "norvel");
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().starts_with("cannot open the log in " + (blocker / "norvel").string() + ": "))
        << opened.error();
}

}  // namespace
}  // namespace norvel
