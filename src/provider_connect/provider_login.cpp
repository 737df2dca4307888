/*
 * Starts a provider's sign-in CLI in its own console and watches the credentials file until the
 * new sign-in shows there. `start_provider_connect` takes the provider's guard, finds the CLI,
 * notes the file's write time and only then starts the child, so that what the child writes can be
 * told from what was there. The watcher then polls until it sees new credentials, the child's
 * exit, a failed wait or the time limit. The guard travels with the watcher and is released when
 * it is done.
 */
#include "provider_connect/provider_login.hpp"

#include "common/text.hpp"

#include <system_error>
#include <thread>

namespace norvel {
namespace {

std::string start_failure(const ProviderLoginSpec& row, std::string_view reason) {
    return "could not start " + std::string(row.id) + " login: " + std::string(reason);
}

// The file name's extension when it is exactly three characters long.
bool has_script_extension(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    // Only the file name is searched, so the dot of a folder such as `x.cmd/codex` doesn't count.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // For `codex.cmd` this is 9 - 5 - 1 = 3.
    if (dot == std::string_view::npos || name.size() - dot - 1 != 3) return false;
    const std::string_view extension = name.substr(dot + 1);
    return equals_ignore_ascii_case(extension, "bat") || equals_ignore_ascii_case(extension, "cmd");
}

// Characters the command interpreter acts on even inside a quoted argument, or that end the
// quoting: such a path could run more than the script.
bool holds_interpreter_characters(std::string_view path) {
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
        if (std::string_view("\"%!^&|<>()").find(c) != std::string_view::npos) return true;
    }
    return false;
}

bool is_success(const ProviderConnectStatus& status, const std::optional<std::filesystem::path>& path,
                const CredentialsBaseline& baseline) {
    if (!status.connected) return false;
    // No earlier write time was found, so a token is enough.
    if (!baseline) return true;
    const CredentialsBaseline written = credentials_write_time(path);
    // A user who was already signed in has a token from the start; without this test the first
    // poll would report success before the CLI had done anything.
    return written && *written > *baseline;
}

}  // namespace

LoginClock system_login_clock() {
    // A steady clock, so a change of the system time can't stretch or cut the time limit.
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }};
}

CredentialsBaseline credentials_write_time(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    std::error_code error;
    auto written = std::filesystem::last_write_time(*path, error);
    if (error) return std::nullopt;
    return written;
}

std::expected<ProcessCommand, std::string> sign_in_command(const std::string& cli_path, const ProviderLoginSpec& row) {
    ProcessCommand command;
    if (has_script_extension(cli_path)) {
        if (holds_interpreter_characters(cli_path))
            return std::unexpected(start_failure(row, "the CLI path holds characters the command interpreter would read"));
        command.program = "cmd.exe";
        // For codex at `C:\npm\codex.cmd` the arguments become `/C`, the path in quotes, then
        // `login`.
        command.args = {"/C", "\"" + cli_path + "\""};
    } else {
        command.program = cli_path;
    }
    for (const std::string_view argument : row.arguments) {
        // Rows with fewer than three arguments leave empty slots, which must not reach the CLI as
        // empty arguments.
        if (!argument.empty()) command.args.emplace_back(argument);
    }
    return command;
}

std::expected<ConsoleProgram, std::string> build_cli_command(const std::string& cli_path, const ProviderLoginSpec& row) {
    auto command = sign_in_command(cli_path, row);
    if (!command) return std::unexpected(std::move(command.error()));
    auto console = start_in_own_console(*command);
    if (!console) return std::unexpected(start_failure(row, console.error()));
    return std::move(*console);
}

ProviderConnectStatus wait_for_provider_login(ConsoleProgram& child, const ProviderLoginSpec& row,
                                              const CredentialsBaseline& baseline, const ProviderSignIn& context) {
    const auto path = provider_credentials_path(row.id, context.environment);
    const auto started = context.clock.now();
    for (;;) {
        ProviderConnectStatus status = read_provider_status(row, context.environment);
        if (is_success(status, path, baseline)) {
            [[maybe_unused]] auto ignored = child.try_wait();
            return status;
        }

        auto exit = child.try_wait();
        if (!exit) {
            ProviderConnectStatus fresh = read_provider_status(row, context.environment);
            fresh.last_error = std::move(exit.error());
            return fresh;
        }
        // Two layers: the outer one tells whether the check worked, the inner one is empty while
        // the child still runs.
        if (*exit) {
            // Read again, because the CLI may have written its credentials between the read at the
            // top of the loop and its exit.
            ProviderConnectStatus fresh = read_provider_status(row, context.environment);
            const int code = **exit;
            if (code != 0) {
                fresh.last_error = "login_exit_" + std::to_string(code);
            } else if (!fresh.connected) {
                // After exit code 0 the token alone decides, without the write time: a CLI that
                // found the user signed in and wrote nothing still ends as connected.
                fresh.last_error = "login_incomplete";
            }
            return fresh;
        }

        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(context.clock.now() - started);
        if (elapsed >= login_time_limit) {
            ProviderConnectStatus fresh = read_provider_status(row, context.environment);
            // Set even if this last read finds a token, so a caller must look at `connected` as
            // well.
            fresh.last_error = "timed_out";
            return fresh;
        }
        // Blocks its thread between polls, so this function belongs on a blocking worker, not in a
        // coroutine.
        context.clock.sleep(login_poll_interval);
    }
}

asio::awaitable<std::expected<ProviderConnectStatus, std::string>> start_provider_connect(
    Runtime& runtime, std::shared_ptr<ProviderLoginGuards> guards, ProviderSignIn context, std::string provider) {
    const ProviderLoginSpec* row = provider_login_spec_by_name(provider);
    if (row == nullptr) co_return std::unexpected(std::string("unsupported provider"));
    // Turns a second request away at once instead of queueing it. Guards go by row, so different
    // providers can sign in side by side.
    if (!guards->try_acquire(row->index)) co_return std::unexpected(std::string("login_already_running"));
    LoginGuardHold hold(guards, row->index);

    auto cli = find_provider_cli(*row, context.environment);
    if (!cli) co_return std::unexpected(std::string(row->id) + " CLI is not installed");
    const CredentialsBaseline baseline =
        credentials_write_time(provider_credentials_path(row->id, context.environment));
    auto child = build_cli_command(*cli, *row);
    if (!child) co_return std::unexpected(std::move(child.error()));

    // The watcher owns the child and the guard: when the page that asked goes away, it still runs
    // to its end and frees the provider for the next sign-in.
    auto watch = [row, hold = std::move(hold), child = std::make_shared<ConsoleProgram>(std::move(*child)), baseline,
                  context = std::move(context)]() mutable {
        ProviderConnectStatus status = wait_for_provider_login(*child, *row, baseline, context);
        // Released before the status is handed back, so whoever receives it can start the next
        // sign-in at once.
        hold.release();
        return status;
    };
    auto status = co_await runtime.run_blocking(std::move(watch));
    co_return status;
}

}  // namespace norvel
