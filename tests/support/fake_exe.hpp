#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel::test {

// Writes an executable /bin/sh script called `name` into `directory` and returns its path. The
// body runs under "#!/bin/sh"; keep it to shell built-ins and absolute paths (/bin/sleep) so it
// also works when PATH holds only fake folders.
std::filesystem::path write_fake_executable(const std::filesystem::path& directory, std::string_view name,
                                            std::string_view body);

// Sets (or, with no value, removes) one environment variable and restores the old state when it
// goes away. Tests that use it must not run children from other threads at the same time.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Places `directory` first on PATH, or with `only` makes it the whole PATH, so that no program
// of this machine is found by name.
class PathOverride {
public:
    explicit PathOverride(const std::filesystem::path& directory, bool only = false);

private:
    ScopedEnv m_path;
};

}  // namespace norvel::test
