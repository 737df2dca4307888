// norvel-notify-stub: plays the desktop's notification service on the session bus for the
// program's end-to-end tests. Prints "ready" once it owns the name, then two lines per notification
// it is asked to show: "notify<TAB>summary<TAB>body" (line breaks in the body as "\n") and
// "id<TAB>id answered<TAB>replaces_id asked for" (0 for a new notification), until SIGINT or
// SIGTERM.

#include "common/stop_signals.hpp"
#include "e2e/notification_server.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string one_line(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
    return text;
}

}  // namespace

int main() {
    // Before any thread starts, so that only the waiting thread takes the signals.
    const norvel::StopSignals stop_signals;
    norvel::test::NotificationServer server;
    if (!server.ready()) {
        std::cerr << "norvel-notify-stub: cannot own org.freedesktop.Notifications on the session bus\n";
        return 1;
    }
    std::cout << "ready" << std::endl;

    std::atomic<bool> stopping = false;
    std::thread printer([&] {
        std::size_t printed = 0;
        while (!stopping) {
            const auto shown = server.shown();
            for (; printed < shown.size(); ++printed) {
                const auto& one = shown[printed];
                std::cout << "notify\t" << one_line(one.summary) << '\t' << one_line(one.body) << '\n'
                          << "id\t" << one.id << '\t' << one.replaces_id << std::endl;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling interval of the record
        }
    });
    stop_signals.wait();
    stopping = true;
    printer.join();
    return 0;
}
