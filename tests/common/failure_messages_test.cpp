#include "common/failure_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

TEST(http_error_message, names_label_status_and_trimmed_body) {
    const std::string long_body(300, 'x');
    // 239 ASCII letters and then "é" (two bytes) are exactly 240 code points.
    const std::string accented = std::string(239, 'a') + "\xC3\xA9" + "tail";
    struct Row {
        std::string body;
        long status;
        std::string expected;
        const char* why;
    };
    const Row rows[] = {
        {"", 500, "connector channel: http 500", "an empty body adds nothing"},
        {" \n\t ", 502, "connector channel: http 502", "a blank body adds nothing"},
        {"  nope \r\n", 400, "connector channel: http 400: nope", "the body is trimmed"},
        {long_body, 500, "connector channel: http 500: " + std::string(240, 'x'), "cut at 240, unmarked"},
        {accented, 500, "connector channel: http 500: " + std::string(239, 'a') + "\xC3\xA9",
         "counted in code points, not bytes"},
        {"bad \xFF byte", 418, "connector channel: http 418: bad \xEF\xBF\xBD byte", "invalid UTF-8 replaced"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(http_error_message("connector channel", row.status, row.body), row.expected);
    }
}

TEST(child_failure_message, prefers_standard_error_then_output) {
    struct Row {
        const char* out;
        const char* err;
        const char* expected;
        const char* why;
    };
    const Row rows[] = {
        {"out", "  err text \n", "reg add: err text", "standard error first, trimmed"},
        {" out text\r\n", " \n", "reg add: out text", "blank standard error falls back to output"},
        {"", "", "reg add failed", "both empty"},
        {"\t", "\n", "reg add failed", "both blank"},
        {"", "bad \xC3", "reg add: bad \xEF\xBF\xBD", "invalid UTF-8 replaced"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ProcessOutput output;
        output.exit_code = 1;
        output.stdout_bytes = row.out;
        output.stderr_bytes = row.err;
        EXPECT_EQ(child_failure_message("reg add", output), row.expected);
    }
}

}  // namespace
}  // namespace norvel
