#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvel::test {

// A fresh directory under the system temporary directory, removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // Writes `content` to the file at `relative` inside the directory (creating parent folders)
    // and returns its full path.
    std::filesystem::path write_file(const std::filesystem::path& relative, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

// The contents of a file, empty when it is not there (yet).
[[nodiscard]] std::string file_text(const std::filesystem::path& path);

}  // namespace norvel::test
