#pragma once

// Fake command-line tools that record how they were called: each one, placed in a folder that a
// test puts first on PATH, appends its name and arguments to one shared log and then runs a body
// of the test's choosing (its output and exit code).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::test {

// One recorded call: the tool's name, then its arguments.
using ToolCall = std::vector<std::string>;

class RecordingTools {
public:
    // The tools live in `folder` (created when missing); the log beside them.
    explicit RecordingTools(std::filesystem::path folder);

    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }

    // Writes the tool `name`: it records its call, then runs `body` under /bin/sh (use shell
    // built-ins and absolute paths, e.g. /bin/sleep). Replaces a tool of that name.
    std::filesystem::path add(std::string_view name, std::string_view body = "exit 0") const;

    // Every call so far, oldest first.
    [[nodiscard]] std::vector<ToolCall> calls() const;
    // The calls of one tool, without its name, oldest first.
    [[nodiscard]] std::vector<std::vector<std::string>> calls_of(std::string_view name) const;

    void clear() const;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_log;
};

}  // namespace norvel::test
