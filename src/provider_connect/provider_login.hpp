#pragma once

// Signing in to a provider through its CLI: the CLI opens in a console window of its own, and a
// watcher on the blocking pool waits until the sign-in has written fresh credentials, the CLI has
// ended, or three minutes have passed. One sign-in per provider runs at a time.

#include "common/process.hpp"
#include "common/runtime.hpp"
#include "platform/programs.hpp"
#include "provider_connect/credential_status.hpp"
#include "provider_connect/provider_cli.hpp"

#include <asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The watcher's pace and patience.
inline constexpr std::chrono::milliseconds login_poll_interval{400};
inline constexpr std::chrono::seconds login_time_limit{180};

// One flag per sign-in row, true while that provider's sign-in runs. The program keeps one set
// for its whole run.
class ProviderLoginGuards {
public:
    // Any thread. Turns the row's flag on; false when it was already on.
    [[nodiscard]] bool try_acquire(std::size_t index) { return !m_running[index].exchange(true); }
    // Any thread. Turns the row's flag off.
    void release(std::size_t index) { m_running[index].store(false); }
    [[nodiscard]] bool running(std::size_t index) const { return m_running[index].load(); }

private:
    std::array<std::atomic<bool>, provider_login_specs.size()> m_running{};
};

// A row's flag, held from the moment it was turned on and turned off when the holder goes, on
// every road out: failure, the watcher's end, or an exception.
class LoginGuardHold {
public:
    LoginGuardHold(std::shared_ptr<ProviderLoginGuards> guards, std::size_t index)
        : m_guards(std::move(guards)), m_index(index) {}
    LoginGuardHold(LoginGuardHold&& other) noexcept
        : m_guards(std::move(other.m_guards)), m_index(other.m_index) {}
    LoginGuardHold& operator=(LoginGuardHold&&) = delete;
    ~LoginGuardHold() { release(); }

    // Turns the flag off now; later calls do nothing.
    void release() {
        if (m_guards) m_guards->release(m_index);
        m_guards.reset();
    }

private:
    std::shared_ptr<ProviderLoginGuards> m_guards;
    std::size_t m_index;
};

// The watcher's clock: the monotonic time and the pause between passes. Tests drive both.
struct LoginClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The steady clock and a real sleep.
[[nodiscard]] LoginClock system_login_clock();

// What a sign-in needs besides the provider's name.
struct ProviderSignIn {
    ProviderEnvironment environment;
    LoginClock clock = system_login_clock();
};

// The last-write time of a credentials file; none when there is no path or no file.
using CredentialsBaseline = std::optional<std::filesystem::file_time_type>;

[[nodiscard]] CredentialsBaseline credentials_write_time(const std::optional<std::filesystem::path>& path);

// The sign-in command of `row` for the CLI at `cli_path`, not started: the CLI with the row's
// arguments, or, for a .bat or .cmd script, "cmd.exe" with "/C", the path in double quotes and
// the row's arguments (refused when the path holds a character the command interpreter would read
// itself). Fails with "could not start <id> login: <reason>".
[[nodiscard]] std::expected<ProcessCommand, std::string> sign_in_command(const std::string& cli_path,
                                                                        const ProviderLoginSpec& row);

// Any thread; returns at once. sign_in_command, started in a console window of its own, where the
// user completes the sign-in. Fails with "could not start <id> login: <reason>".
[[nodiscard]] std::expected<ConsoleProgram, std::string> build_cli_command(const std::string& cli_path,
                                                                        const ProviderLoginSpec& row);

// Blocking, up to about three minutes: the watcher. Polls every 400 ms until the credentials say
// connected and were written after `baseline` (success), the CLI ends (its exit code decides), or
// 180 s have passed ("timed_out"). The status of that moment, with lastError set by the outcome.
// A CLI still running is left running.
[[nodiscard]] ProviderConnectStatus wait_for_provider_login(ConsoleProgram& child, const ProviderLoginSpec& row,
                                                            const CredentialsBaseline& baseline,
                                                            const ProviderSignIn& context);

// From a task. The whole sign-in of `provider`: "unsupported provider", "login_already_running",
// "<id> CLI is not installed", "could not start <id> login: ...", or the watcher's final status
// (the runtime's text when the watcher's task failed). The row's guard is released when the
// watcher ends, even when nobody awaits the reply any more.
[[nodiscard]] asio::awaitable<std::expected<ProviderConnectStatus, std::string>> start_provider_connect(
    Runtime& runtime, std::shared_ptr<ProviderLoginGuards> guards, ProviderSignIn context, std::string provider);

}  // namespace norvel
