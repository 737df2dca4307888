/*
 * Keeps one process-wide atomic thread id that marking overwrites and checks compare with the
 * caller's own; before the first marking it equals no running thread, so nothing is logged.
 */
#include "common/main_thread.hpp"

#include "common/log.hpp"

#include <atomic>
#include <string>
#include <thread>

namespace norvel {
namespace {

std::atomic<std::thread::id>& marked_thread() {
    static std::atomic<std::thread::id> id{};
    return id;
}

}  // namespace

void mark_main_thread() { marked_thread().store(std::this_thread::get_id()); }

bool is_main_thread() { return marked_thread().load() == std::this_thread::get_id(); }

void note_blocking_call(std::string_view what) {
    if (is_main_thread()) log_error("blocking call on the main thread: " + std::string(what));
}

}  // namespace norvel
