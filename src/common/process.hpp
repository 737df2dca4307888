#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

// A child process to run: argument vector and environment edits, never a shell string.
struct ProcessCommand {
    // An absolute path, as found by `find_executable`. A bare name (no '/') is looked up on PATH
    // with `find_executable` at start; it is never resolved against the working directory.
    std::string program;
    // The arguments after the program itself.
    std::vector<std::string> args;
    // Variables removed from the child's copy of our environment.
    std::vector<std::string> env_remove;
    // Variables set (or replaced) in the child's environment, applied after `env_remove`.
    std::vector<std::pair<std::string, std::string>> env_set;
};

// How a waited child ended, with everything it wrote.
struct ProcessOutput {
    // The exit code; none when a signal ended the child.
    std::optional<int> exit_code;
    // The signal that ended the child; 0 when it exited.
    int signal = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;

    [[nodiscard]] bool success() const { return exit_code == 0; }
};

enum class ProcessErrorKind {
    start,    // the child could not be started (missing program, no access, no resources)
    timeout,  // the child ran past its time limit and was killed with its process group
    wait,     // reading its output or waiting for it failed
};

struct ProcessError {
    ProcessErrorKind kind;
    // For `start` and `wait`: the OS reason alone, as "<message> (os error N)". For `timeout`:
    // "<program> timed out after <seconds> s".
    std::string message;
};

// Time limits of the waited children. A CLI's `--version` can take several seconds of CPU on a
// loaded machine (node start-up plus the CLI's own), so probes get plenty.
inline constexpr std::chrono::milliseconds k_probe_timeout{30'000};
inline constexpr std::chrono::milliseconds k_nvidia_smi_timeout{5'000};

// The most bytes kept of each captured stream; the rest is read and dropped.
inline constexpr std::size_t k_max_captured_output = std::size_t{1} << 20;

// At start, before other threads read the environment: sets `name` to `value` for this process
// and the processes its libraries start (WebKit's web processes), but not for the children
// started here, which get the value it had before, or none. With `replace` false a value already
// set holds, for this process and its children alike.
void set_own_environment(const std::string& name, const std::string& value, bool replace);

// Any thread; blocking. Runs `command` to its end with stdin on /dev/null and stdout/stderr
// captured, each up to `k_max_captured_output` bytes (a child that prints more is still read to
// its end, so it never blocks on a full pipe, and still ends by its time limit). The child leads its own process group; past `timeout` the whole group is killed
// and the call fails with a `timeout` error. A child that exits while a descendant still holds
// its output pipes is done: what it wrote is kept and the descendants are left alone.
[[nodiscard]] std::expected<ProcessOutput, ProcessError> run_process(
    const ProcessCommand& command, std::chrono::milliseconds timeout);

// Any thread; returns at once. Starts `command` detached (new session, stdio on /dev/null) and
// leaves it running; the intermediate child is reaped, so no zombie stays behind. Fails with a
// `start` error when the program cannot be executed.
[[nodiscard]] std::expected<void, ProcessError> spawn_detached(const ProcessCommand& command);

// A child started to run on its own, whose end is watched without waiting for it.
class StartedChild {
public:
    StartedChild(StartedChild&& other) noexcept;
    StartedChild& operator=(StartedChild&&) = delete;
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;
    // A child still running is left running; it is reaped when it ends, so no zombie stays.
    ~StartedChild();

    // Any thread. Whether the child has ended, without waiting: none while it runs; once it has
    // ended, its exit code, or 128 plus the signal's number when a signal ended it. Fails with
    // the OS reason when the state cannot be read.
    [[nodiscard]] std::expected<std::optional<int>, std::string> try_wait();

    [[nodiscard]] int pid() const { return m_pid; }

private:
    friend std::expected<StartedChild, ProcessError> start_child(const ProcessCommand& command);
    explicit StartedChild(int pid) : m_pid(pid) {}

    int m_pid = -1;
    std::optional<int> m_exit;  // once reaped
};

// Any thread; returns at once. Starts `command` with our standard streams and in a session of
// its own, and hands back the running child. Fails with a `start` error when the program cannot
// be executed.
[[nodiscard]] std::expected<StartedChild, ProcessError> start_child(const ProcessCommand& command);

// The console-less command for `program`. Children never get a console window here, so that
// part needs nothing; when the program's file name is "powershell.exe" (ASCII case-insensitive)
// the child's environment also lacks PSModulePath.
[[nodiscard]] ProcessCommand strip_ps_module_path(std::string program);

// "<message> (os error N)" for an errno value.
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace norvel
