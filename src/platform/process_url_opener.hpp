#pragma once

#include "common/process.hpp"
#include "platform/url_opener.hpp"

#include <chrono>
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
    // `grace`: how long open_and_confirm() watches the opener.
    explicit ProcessUrlOpener(std::vector<Command> candidates,
                              std::chrono::milliseconds grace = std::chrono::milliseconds(4000));

    std::expected<void, std::string> open(std::string_view url) override;
    std::expected<void, std::string> open_and_confirm(std::string_view url) override;
    std::expected<std::unique_ptr<OpenerWatch>, std::string> open_watched(std::string_view url) override;

private:
    // The command line for `url` of the first candidate found, or the error when there is none.
    [[nodiscard]] std::expected<ProcessCommand, std::string> command_for(std::string_view url) const;

    std::vector<Command> m_candidates;
    std::chrono::milliseconds m_grace;
};

}  // namespace norvel
