#pragma once

// The main-thread rule: the thread that runs the window and tray event loop never waits on HTTP,
// a child process, D-Bus or a file larger than a settings file. The shell marks that thread; the
// routines that wait report themselves through note_blocking_call(), which logs a breach
// ("blocking call on the main thread: <what>") instead of letting it pass unseen.

#include <string_view>

namespace norvel {

// Any thread. Makes the calling thread the main thread (the shell's, when it is built).
void mark_main_thread();

// Any thread. Whether the caller is the thread last marked.
[[nodiscard]] bool is_main_thread();

// Any thread. Called by a routine about to wait on `what`; logs one error line when that happens
// on the main thread.
void note_blocking_call(std::string_view what);

}  // namespace norvel
