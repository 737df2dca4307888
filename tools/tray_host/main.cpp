// norvel-tray-host: plays the desktop's tray on the session bus for the measuring script. It owns
// org.kde.StatusNotifierWatcher and reads each item's icon and tool tip whenever they change. On
// SIGUSR1, and on SIGINT or SIGTERM before it ends, it prints what it has read so far:
//   items N icons N icon_bytes N tooltips N titles N failures N

#include "tray_host.hpp"

#include <csignal>
#include <cstdio>

namespace {

void print_counts(const norvel::tools::TrayHostCounts& counts) {
    std::printf("items %llu icons %llu icon_bytes %llu tooltips %llu titles %llu failures %llu\n",
                static_cast<unsigned long long>(counts.items), static_cast<unsigned long long>(counts.icons),
                static_cast<unsigned long long>(counts.icon_bytes), static_cast<unsigned long long>(counts.tooltips),
                static_cast<unsigned long long>(counts.titles), static_cast<unsigned long long>(counts.failures));
    std::fflush(stdout);
}

}  // namespace

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Blocked before any thread starts, so only sigwait() below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    norvel::tools::TrayHost host;
    if (!host.ready()) {
        std::fprintf(stderr, "norvel-tray-host: %s\n", host.error().c_str());
        return 1;
    }
    std::printf("tray host ready\n");
    std::fflush(stdout);
    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        print_counts(host.counts());
        if (received != SIGUSR1) return 0;
    }
}
