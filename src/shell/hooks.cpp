/*
 * Answers the log-on launch hooks with no effect, or false.
 */
#include "shell/hooks.hpp"

namespace norvel {

void ensure_daemon_logon_launch() {}

void repair_daemon_logon_launch() {}

bool launched_by_startup_task() { return false; }

}  // namespace norvel
