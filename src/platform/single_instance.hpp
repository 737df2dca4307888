#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// What a second start of the program hands to the running one.
struct SecondStart {
    std::vector<std::string> args;  // the second process's arguments, program path first
    std::string cwd;                // its working directory
};

// The hand-over message: {"args": [...], "cwd": "..."}, compact; bytes that are not UTF-8 become
// U+FFFD, so any command line can be handed over.
[[nodiscard]] std::string encode_second_start(const SecondStart& start);

// The start in a hand-over message: a JSON object (within the nesting limit) whose "args" is an
// array of strings and "cwd" a string; other members are ignored. None for anything else.
[[nodiscard]] std::optional<SecondStart> decode_second_start(std::string_view text);

// One running instance per user.
class SingleInstance {
public:
    enum class Role {
        primary,    // we are the running instance and now receive later starts
        secondary,  // another instance runs and has received our arguments: exit with code 0
    };
    using Handler = std::function<void(const SecondStart& start)>;

    virtual ~SingleInstance() = default;

    // Main thread, before any window exists. Becomes the running instance, or hands `start` over
    // to the one that runs. Fails when neither can be done (e.g. the runtime folder is unsafe, or
    // the running instance does not answer). Once primary, a later call answers primary again and
    // hands nothing over, so the guard can be taken early and passed on to the program.
    virtual std::expected<Role, std::string> acquire(const SecondStart& start) = 0;

    // Main thread. Receives each later start, on the main thread. Set it before the event loop runs.
    virtual void set_handler(Handler handler) = 0;
};

}  // namespace norvel
