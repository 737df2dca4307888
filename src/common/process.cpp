/*
 * Runs child processes in three ways. run_process waits for the child, collecting its two output
 * streams until it exits or the time is up; spawn_detached lets go of the program once its exec
 * has succeeded or failed; start_child hands back a StartedChild whose owner asks for the exit
 * later. All three first go through prepare_command, which resolves the program and builds argv
 * and the environment before any process exists. That environment leaves out what
 * set_own_environment set for this process, through a list guarded by one mutex.
 */
#include "common/process.hpp"

#include "common/fd.hpp"
#include "common/main_thread.hpp"
#include "common/path_lookup.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace norvel {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Fd read;
    Fd write;
};

// Both ends close at exec, so a child started by another thread meanwhile keeps no copy; dup2 onto
// a standard stream makes a copy that stays.
std::expected<Pipe, ProcessError> make_pipe(ProcessErrorKind kind) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(ProcessError{kind, os_error_text(errno)});
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The program to execute: a path as given, or a bare name looked up on PATH.
std::expected<std::string, ProcessError> resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    if (auto found = find_executable(program)) return *found;
    return std::unexpected(ProcessError{ProcessErrorKind::start, os_error_text(ENOENT)});
}

std::string_view variable_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// The variables set for this process alone, each with the entry ("NAME=value") it replaced, if
// any.
struct OwnVariable {
    std::string name;
    std::optional<std::string> replaced;
};

// Guards the list and also keeps our own setenv calls away from the walk of environ in
// child_environment, since setenv may move that array.
std::mutex own_variables_mutex;
std::vector<OwnVariable> own_variables;

// Under own_variables_mutex.
bool is_own_variable(std::string_view name) {
    return std::ranges::find(own_variables, name, &OwnVariable::name) != own_variables.end();
}

// Our environment with the command's edits, as "NAME=value" entries.
std::vector<std::string> child_environment(const ProcessCommand& command) {
    const auto edited = [&command](std::string_view name) {
        return std::ranges::find(command.env_remove, name) != command.env_remove.end() ||
               std::ranges::any_of(command.env_set, [name](const auto& set) { return set.first == name; });
    };
    std::vector<std::string> entries;
    std::lock_guard lock(own_variables_mutex);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string_view name = variable_name(text);
        if (!is_own_variable(name) && !edited(name)) entries.emplace_back(text);
    }
    // Our own value was skipped above; the child gets the entry that stood there before, unless
    // the command edits that name.
    for (const OwnVariable& variable : own_variables) {
        if (variable.replaced && !edited(variable.name)) entries.push_back(*variable.replaced);
    }
    for (const auto& [name, value] : command.env_set) entries.push_back(name + "=" + value);
    return entries;
}

// NULL-terminated pointer array over strings that outlive it.
std::vector<char*> pointer_array(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> argument_vector(const std::string& path, const ProcessCommand& command) {
    std::vector<std::string> arguments;
    arguments.reserve(command.args.size() + 1);
    arguments.push_back(path);
    arguments.insert(arguments.end(), command.args.begin(), command.args.end());
    return arguments;
}

// A command ready to execute: the argument vector (the resolved program path first) and the
// environment, with the NULL-terminated pointer arrays over them. Moving keeps the pointers valid
// (the strings stay where they are); copying would not, so it cannot be copied.
struct PreparedCommand {
    PreparedCommand(std::vector<std::string> args, std::vector<std::string> env)
        : arguments(std::move(args)), environment(std::move(env)),
          argv(pointer_array(arguments)), envp(pointer_array(environment)) {}
    PreparedCommand(const PreparedCommand&) = delete;
    PreparedCommand& operator=(const PreparedCommand&) = delete;
    PreparedCommand(PreparedCommand&&) = default;
    PreparedCommand& operator=(PreparedCommand&&) = default;

    // Must stay declared before the pointer arrays: members are initialised in this order, and
    // argv and envp have to point into the strings' final place.
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

std::expected<PreparedCommand, ProcessError> prepare_command(const ProcessCommand& command) {
    auto path = resolve_program(command.program);
    if (!path) return std::unexpected(path.error());
    return PreparedCommand(argument_vector(*path, command), child_environment(command));
}

// Drops trailing zeros: 1500 gives "1.5" and 3000 gives "3". For 2050 the fraction 50 is padded to
// "050" and trimmed to "05", giving "2.05"; without the padding it would read 2.5.
std::string seconds_text(std::chrono::milliseconds duration) {
    auto ms = duration.count();
    std::string text = std::to_string(ms / 1000);
    if (auto fraction = ms % 1000; fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

// Reads what `fd` holds now, up to 1 MiB per call so that a writer cannot keep us here, and
// keeps it while `into` is below the capture cap. Returns false once the pipe reached end of
// file or failed (then `failure` holds errno).
bool drain(int fd, std::string& into, std::optional<int>& failure) {
    std::array<char, 16384> buffer{};
    // 64 reads of 16,384 bytes make the 1 MiB. Returning true afterwards means only that the pipe
    // is still open, so run_process can check its deadline before reading on.
    for (int reads = 0; reads < 64; ++reads) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            // At the cap the room is 0 and bytes are read but dropped: left in the pipe, they
            // would fill it and block the child. The inner min keeps the subtraction from wrapping
            // below zero.
            const std::size_t room = k_max_captured_output - std::min(into.size(), k_max_captured_output);
            into.append(buffer.data(), std::min(static_cast<std::size_t>(count), room));
            continue;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        // The pipe is empty for now. This relies on run_process having made the read end
        // non-blocking; a blocking one would wait inside read, past the deadline.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        failure = errno;
        return false;
    }
    return true;
}

int wait_blocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void record_status(int status, ProcessOutput& output) {
    if (WIFEXITED(status)) {
        output.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        output.signal = WTERMSIG(status);
    }
}

// A descriptor that becomes readable when `pid` exits; invalid where the kernel lacks pidfds.
Fd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return Fd(static_cast<int>(fd));
    }
#endif
    return Fd();
}

// Owns the file actions and attributes of one posix_spawn call and destroys them on every way out.
// Callers add to the members directly; a copy would destroy the same data twice, so there is none.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child starts with no descriptor of ours beyond its standard streams (those opened
    // elsewhere without close-on-exec must not leak), no blocked signal and every signal's default
    // action. The caller sets POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF among its flags.
    void start_clean() {
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        // A blocked signal or an ignored one survives exec, so both are reset: an empty mask
        // unblocks all, and the full set asks for default actions.
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&m_attributes, &signals);
        ::sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&m_attributes, &signals);
    }

    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
};

}  // namespace

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

// Remembers the value found when a name is first recorded, not at later calls. If X was a and is
// set to b, then c, the list still holds X=a, which is what children get. With `replace` false an
// existing value is left alone and not recorded.
void set_own_environment(const std::string& name, const std::string& value, bool replace) {
    const char* current = std::getenv(name.c_str());
    if (current != nullptr && !replace) return;
    std::lock_guard lock(own_variables_mutex);
    if (!is_own_variable(name)) {
        own_variables.push_back({name, current ? std::optional(name + "=" + current) : std::nullopt});
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::expected<ProcessOutput, ProcessError> run_process(const ProcessCommand& command,
                                                       std::chrono::milliseconds timeout) {
    note_blocking_call("child process " + command.program);
    auto prepared = prepare_command(command);
    if (!prepared) return std::unexpected(prepared.error());

    auto out = make_pipe(ProcessErrorKind::start);
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe(ProcessErrorKind::start);
    if (!err) return std::unexpected(err.error());

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.m_actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.m_actions, out->write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.m_actions, err->write.get(), 2);
    // Added after the dup2 actions because they run in order: closing descriptors from 3 up first
    // would close the pipe ends before they are copied to 1 and 2.
    setup.start_clean();
    ::posix_spawnattr_setpgroup(&setup.m_attributes, 0);
    ::posix_spawnattr_setflags(&setup.m_attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int spawn_error = ::posix_spawn(&pid, prepared->argv[0], &setup.m_actions, &setup.m_attributes,
                                    prepared->argv.data(), prepared->envp.data());
    if (spawn_error != 0) return std::unexpected(ProcessError{ProcessErrorKind::start, os_error_text(spawn_error)});
    // Our copies of the write ends must go, or the pipes would never reach end of file while we
    // hold them.
    out->write.reset();
    err->write.reset();
    ::fcntl(out->read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err->read.get(), F_SETFL, O_NONBLOCK);

    Fd pidfd = open_pidfd(pid);
    ProcessOutput output;
    const auto deadline = Clock::now() + timeout;
    bool out_open = true;
    bool err_open = true;
    std::optional<int> read_failure;

    // The child was made leader of a group numbered by its own pid, so -pid also reaches
    // descendants that stayed in that group. The wait afterwards collects the child.
    auto kill_group = [&] {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        wait_blocking(pid);
    };

    for (;;) {
        int status = 0;
        // Asked before each poll and without waiting, so an exit is noticed before the deadline is
        // checked: a child that ended just in time still counts as finished.
        pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            record_status(status, output);
            // It exited: everything it wrote is already in the pipes. Take that and stop, even
            // when a descendant still holds the write ends.
            auto drain_rest = [&](int fd, bool& open, std::string& into) {
                // One drain call may stop with data left, so it repeats while the output grows. It
                // ends when the pipe is empty or closed, when the cap is reached and nothing more
                // is kept, or at the deadline, so a descendant that keeps writing cannot hold us.
                for (bool more = true; open && more;) {
                    auto before = into.size();
                    open = drain(fd, into, read_failure);
                    more = into.size() > before && Clock::now() < deadline;
                }
            };
            drain_rest(out->read.get(), out_open, output.stdout_bytes);
            drain_rest(err->read.get(), err_open, output.stderr_bytes);
            break;
        }
        if (waited < 0 && errno != EINTR) {
            int error = errno;
            kill_group();
            return std::unexpected(ProcessError{ProcessErrorKind::wait, os_error_text(error)});
        }

        auto now = Clock::now();
        if (now >= deadline) {
            kill_group();
            return std::unexpected(ProcessError{ProcessErrorKind::timeout,
                                                command.program + " timed out after " + seconds_text(timeout) + " s"});
        }
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down to 0 would make poll return at
        // once, over and over, until the deadline.
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // Without a pidfd the exit is only seen by polling waitpid, so wake up regularly.
        if (!pidfd.valid()) remaining = std::min(remaining, std::chrono::milliseconds(10));

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        // A stream at end of file is no longer polled, as it would report a hang-up immediately
        // each time and turn the loop into a busy one. With both closed, the pidfd or the timeout
        // still ends the wait.
        if (out_open) fds[count++] = pollfd{out->read.get(), POLLIN, 0};
        if (err_open) fds[count++] = pollfd{err->read.get(), POLLIN, 0};
        if (pidfd.valid()) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
        int ready = ::poll(fds.data(), count, static_cast<int>(remaining.count()));
        if (ready < 0 && errno != EINTR) {
            int error = errno;
            kill_group();
            return std::unexpected(ProcessError{ProcessErrorKind::wait, os_error_text(error)});
        }
        if (out_open) out_open = drain(out->read.get(), output.stdout_bytes, read_failure);
        if (err_open) err_open = drain(err->read.get(), output.stderr_bytes, read_failure);
        if (read_failure) {
            kill_group();
            return std::unexpected(ProcessError{ProcessErrorKind::wait, os_error_text(*read_failure)});
        }
    }
    if (read_failure) return std::unexpected(ProcessError{ProcessErrorKind::wait, os_error_text(*read_failure)});
    return output;
}

// Forks twice: the intermediate process starts a new session, forks the program and exits, so the
// program is no child of ours to collect, nor a session leader that could gain a controlling
// terminal. The outcome of exec comes back over the report pipe: it closes at a successful exec,
// while a failure writes its errno there first.
std::expected<void, ProcessError> spawn_detached(const ProcessCommand& command) {
    auto prepared = prepare_command(command);
    if (!prepared) return std::unexpected(prepared.error());

    Fd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device.valid()) return std::unexpected(ProcessError{ProcessErrorKind::start, os_error_text(errno)});
    auto report = make_pipe(ProcessErrorKind::start);
    if (!report) return std::unexpected(report.error());

    // Between fork and exec only async-signal-safe calls are made: everything is prepared above.
    pid_t intermediate = ::fork();
    if (intermediate < 0) return std::unexpected(ProcessError{ProcessErrorKind::start, os_error_text(errno)});
    if (intermediate == 0) {
        int write_end = report->write.get();
        // _exit skips the exit handlers and stdio flush that belong to the parent this process was
        // copied from.
        auto fail = [write_end](int error) {
            [[maybe_unused]] auto written = ::write(write_end, &error, sizeof error);
            ::_exit(127);
        };
        if (::setsid() < 0) fail(errno);
        pid_t child = ::fork();
        if (child < 0) fail(errno);
        if (child > 0) ::_exit(0);
        for (int fd = 0; fd < 3; ++fd) {
            if (::dup2(null_device.get(), fd) < 0) fail(errno);
        }
        // Every other inherited descriptor closes at exec; the report pipe stays usable until then.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            ::sigaction(signal_number, &defaults, nullptr);
        }
        ::execve(prepared->argv[0], prepared->argv.data(), prepared->envp.data());
        fail(errno);
    }

    // Must close before the read below, which would otherwise wait forever on a pipe we hold open
    // ourselves.
    report->write.reset();
    wait_blocking(intermediate);
    int child_error = 0;
    ssize_t count = 0;
    do {
        count = ::read(report->read.get(), &child_error, sizeof child_error);
    } while (count < 0 && errno == EINTR);
    // A full int is the errno of the failed step; end of file gives 0 bytes and counts as a
    // started program.
    if (count == static_cast<ssize_t>(sizeof child_error)) {
        return std::unexpected(ProcessError{ProcessErrorKind::start, os_error_text(child_error)});
    }
    return {};
}

// The child gets a session of its own but, unlike in spawn_detached, keeps our standard streams
// and stays our child, so its end must be collected through the StartedChild.
std::expected<StartedChild, ProcessError> start_child(const ProcessCommand& command) {
    auto prepared = prepare_command(command);
    if (!prepared) return std::unexpected(prepared.error());

    SpawnSetup setup;
    setup.start_clean();
    ::posix_spawnattr_setflags(&setup.m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int spawn_error = ::posix_spawn(&pid, prepared->argv[0], &setup.m_actions, &setup.m_attributes,
                                    prepared->argv.data(), prepared->envp.data());
    if (spawn_error != 0) return std::unexpected(ProcessError{ProcessErrorKind::start, os_error_text(spawn_error)});
    return StartedChild(pid);
}

// The source is left with pid -1, on which the destructor returns at once, so one object alone
// collects the child.
StartedChild::StartedChild(StartedChild&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_exit(other.m_exit) {}

StartedChild::~StartedChild() {
    // Once try_wait has collected the child its pid may belong to another process, so it is not
    // waited for again.
    if (m_pid <= 0 || m_exit) return;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(m_pid, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited != 0) return;
    // Still running: someone has to collect its end, and nobody else waits for this child.
    std::thread([pid = m_pid] { wait_blocking(pid); }).detach();
}

std::expected<std::optional<int>, std::string> StartedChild::try_wait() {
    if (m_exit) return m_exit;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(m_pid, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return std::unexpected(os_error_text(errno));
    if (waited == 0) return std::optional<int>{};
    if (WIFEXITED(status)) {
        m_exit = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // As shells report it: a child ended by SIGKILL (9) gives 137.
        m_exit = 128 + WTERMSIG(status);
    } else {
        m_exit = -1;
    }
    return m_exit;
}

// Puts PSModulePath among the variables to remove only when the file name is powershell.exe, in
// whatever letter case. For C:\Tools\PowerShell.EXE the part after the last slash or backslash has
// 14 characters and matches once lowered; pwsh.exe has 8 and is turned down by length alone.
ProcessCommand strip_ps_module_path(std::string program) {
    ProcessCommand command;
    std::string_view file_name(program);
    if (auto slash = file_name.find_last_of("/\\"); slash != std::string_view::npos) {
        file_name.remove_prefix(slash + 1);
    }
    constexpr std::string_view powershell = "powershell.exe";
    bool is_powershell = file_name.size() == powershell.size();
    for (std::size_t i = 0; is_powershell && i < powershell.size(); ++i) {
        char c = file_name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        is_powershell = c == powershell[i];
    }
    if (is_powershell) command.env_remove.emplace_back("PSModulePath");
    // Moved last, because file_name still views the string until here.
    command.program = std::move(program);
    return command;
}

}  // namespace norvel
