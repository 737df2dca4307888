#pragma once

#include "platform/url_opener.hpp"

#include <string>
#include <vector>

namespace norvel {

// Opens URLs with a desktop opener program started detached, in a session of its own, through
// the process routine of src/common: the first candidate found (a bare name on PATH, a path as it
// is), with the URL appended as one more argument. No candidate found: "No such file or directory
// (os error 2)".
class ProcessUrlOpener final : public UrlOpener {
public:
    using Command = std::vector<std::string>;  // program, then leading arguments

    // The desktop's openers: `xdg-open`, else `gio open`.
    ProcessUrlOpener();
    explicit ProcessUrlOpener(std::vector<Command> candidates);

    std::expected<void, std::string> open(std::string_view url) override;

private:
    std::vector<Command> m_candidates;
};

}  // namespace norvel
