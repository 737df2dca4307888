#include "platform/process_url_opener.hpp"

#include "common/main_thread.hpp"
#include "common/path_lookup.hpp"
#include "common/process.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

namespace norvel {

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

ProcessUrlOpener::ProcessUrlOpener() : ProcessUrlOpener({{"xdg-open"}, {"gio", "open"}}) {}

ProcessUrlOpener::ProcessUrlOpener(std::vector<Command> candidates, std::chrono::milliseconds grace)
    : m_candidates(std::move(candidates)), m_grace(grace) {}

std::expected<ProcessCommand, std::string> ProcessUrlOpener::command_for(std::string_view url) const {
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
        return command;
    }
    return std::unexpected(os_error_text(ENOENT));
}

std::expected<void, std::string> ProcessUrlOpener::open(std::string_view url) {
    auto command = command_for(url);
    if (!command) return std::unexpected(std::move(command.error()));
    if (auto started = spawn_detached(*command); !started) return std::unexpected(std::move(started.error().message));
    return {};
}

namespace {

// The opener program, watched through its child process.
class ChildWatch final : public OpenerWatch {
public:
    ChildWatch(StartedChild child, std::string opener) : m_child(std::move(child)), m_opener(std::move(opener)) {}

    std::optional<std::expected<void, std::string>> outcome() override {
        auto ended = m_child.try_wait();
        if (!ended) return std::expected<void, std::string>{};
        if (!*ended) return std::nullopt;
        if (**ended == 0) return std::expected<void, std::string>{};
        return std::unexpected(std::string(no_browser_error) + ": " + m_opener + " exited with status " +
                               std::to_string(**ended));
    }

private:
    StartedChild m_child;  // left running (and reaped) when the watch ends first
    std::string m_opener;
};

}  // namespace

std::expected<std::unique_ptr<OpenerWatch>, std::string> ProcessUrlOpener::open_watched(std::string_view url) {
    auto command = command_for(url);
    if (!command) return std::unexpected(std::move(command.error()));
    auto child = start_child(*command);
    if (!child) return std::unexpected(std::move(child.error().message));
    return std::make_unique<ChildWatch>(std::move(*child), std::filesystem::path(command->program).filename().string());
}

std::expected<void, std::string> ProcessUrlOpener::open_and_confirm(std::string_view url) {
    note_blocking_call("a link opener");
    auto watch = open_watched(url);
    if (!watch) return std::unexpected(std::move(watch.error()));
    // An opener that finds no browser gives up within moments; one that found a browser either
    // hands over and ends well, or keeps running with it, which is left alone (and reaped).
    const auto deadline = std::chrono::steady_clock::now() + m_grace;
    while (true) {
        if (auto outcome = (*watch)->outcome()) return *outcome;
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the opener's state is polled
    }
}

}  // namespace norvel
