/*
 * Blocks the two stop signals on construction, so that they stay pending until sigwait in wait
 * takes one.
 */
#include "common/stop_signals.hpp"

#include <pthread.h>

namespace norvel {

StopSignals::StopSignals() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
}

int StopSignals::wait() const {
    int received = 0;
    sigwait(&m_signals, &received);
    return received;
}

}  // namespace norvel
