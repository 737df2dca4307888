#pragma once

#include "platform/single_instance.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace norvel {

struct LinuxSingleInstanceOptions {
    // The private folder that holds the socket (created with mode 0700 when missing). Required:
    // acquire() fails without one.
    std::string runtime_dir;
    // How long a later start waits for the running instance's acknowledgement, how long the
    // running instance waits for a connected start to finish sending, and how long a start waits
    // for the start lock (`instance.lock`) before it gives up with an error.
    std::chrono::milliseconds timeout{5000};
};

// One instance per user through a Unix socket in the user's private runtime folder. The first
// start listens; a later start connects, checks that the listener runs as the same user
// (SO_PEERCRED), sends {"args": [...], "cwd": "..."} and waits for "ok". A socket nobody listens on
// is stale and replaced. The running instance accepts only peers of the same user and delivers
// each start on the main thread, from the GLib main loop that the Shell runs.
//
// Build, use and destroy it on the main thread.
class LinuxSingleInstance final : public SingleInstance {
public:
    explicit LinuxSingleInstance(LinuxSingleInstanceOptions options = {});
    ~LinuxSingleInstance() override;
    LinuxSingleInstance(const LinuxSingleInstance&) = delete;
    LinuxSingleInstance& operator=(const LinuxSingleInstance&) = delete;

    std::expected<Role, std::string> acquire(const SecondStart& start) override;
    void set_handler(Handler handler) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace norvel
