#pragma once

#include <signal.h>

namespace norvel {

// SIGINT and SIGTERM kept for one thread to wait on. Construct it before starting any thread:
// the signals are blocked in the constructing thread, and threads started afterwards inherit the
// mask, so no other thread takes them.
class StopSignals {
public:
    StopSignals();

    // Blocks until SIGINT or SIGTERM arrives; returns its number.
    int wait() const;

private:
    sigset_t m_signals{};
};

}  // namespace norvel
