// norvel-notification-server: the desktop's notification daemon as a test plays it. Owns
// org.freedesktop.Notifications on the session bus, prints "ready" once it does, then one line
// "shown<TAB>summary<TAB>body" for each notification (line breaks in the texts become blanks),
// until SIGTERM or SIGINT. Exits 1 when the name cannot be had.

#include "e2e/notification_server.hpp"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex output;

void print_line(const std::string& line) {
    std::lock_guard lock(output);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

}  // namespace

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the service's thread starts, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    norvel::test::NotificationServer server(
        [](const std::string& summary, const std::string& body) { print_line("shown\t" + one_line(summary) + "\t" + one_line(body)); });
    if (!server.ready()) {
        std::fputs("norvel-notification-server: org.freedesktop.Notifications is not available\n", stderr);
        return 1;
    }
    print_line("ready");
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
