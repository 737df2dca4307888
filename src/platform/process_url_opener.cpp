#include "platform/process_url_opener.hpp"

#include "common/path_lookup.hpp"
#include "common/process.hpp"

#include <algorithm>
#include <cerrno>

namespace norvel {

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

ProcessUrlOpener::ProcessUrlOpener() : ProcessUrlOpener({{"xdg-open"}, {"gio", "open"}}) {}

ProcessUrlOpener::ProcessUrlOpener(std::vector<Command> candidates) : m_candidates(std::move(candidates)) {}

std::expected<void, std::string> ProcessUrlOpener::open(std::string_view url) {
    if (has_control_character(url)) return std::unexpected(std::string(control_character_error));
    for (const Command& candidate : m_candidates) {
        if (candidate.empty()) continue;
        // A path is taken as it is; a bare name is looked up on PATH.
        const std::string& name = candidate.front();
        auto program = name.find('/') != std::string::npos ? std::optional<std::string>(name) : find_executable(name);
        if (!program) continue;
        ProcessCommand command;
        command.program = std::move(*program);
        command.args.assign(candidate.begin() + 1, candidate.end());
        command.args.emplace_back(url);
        if (auto started = spawn_detached(command); !started) return std::unexpected(std::move(started.error().message));
        return {};
    }
    return std::unexpected(os_error_text(ENOENT));
}

}  // namespace norvel
