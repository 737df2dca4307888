// The program's entry: reads the settings, opens the log, builds the Linux backend and the
// application context, then hands over to the assembled program.

#include "app/settings.hpp"
#include "assembly/assembly.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/memory.hpp"
#include "platform/linux/linux_services.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/linux_single_instance.hpp"
#include "platform/linux/status_notifier_tray.hpp"
#include "platform/process_url_opener.hpp"
#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace norvel {
namespace {

// The exit code of a command line the program does not take.
constexpr int usage_exit_code = 2;

constexpr std::string_view usage_text = R"(Usage: norvel [--autostart]

Nor Vel shows how your AI coding agents are used: tokens per provider and model, rate-limit
windows and quotas, agent processes and the machine's load. It lives in the notification area and
reads the local connector's snapshot from http://127.0.0.1:8765.

The program runs in the foreground until you quit it: from the tray menu ("Quit"), or with Ctrl+C
in its terminal when no tray host is running. A second start brings the running one forward.

Options:
  --autostart   start in the tray only, without opening a window
  --help        print this text and exit

Environment:
  NORVEL_CONNECTOR_URL   the connector's address (default http://127.0.0.1:8765)
  NORVEL_START_VIEW      the view the window opens on: setup, popover, settings or dashboard
  NORVEL_DEVTOOLS=1      turns the web inspector on in every window, for development
)";

void write_fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

// The one place that reads the program's settings from its environment.
Settings settings_from_environment() {
    return read_settings([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

// What the command line asks for: a run, or the usage only.
enum class Request { run, help };

// Reads the arguments after the program path. Anything but "--autostart" and "--help" is refused,
// so that a mistyped option, or a command meant for another program of that name, never starts
// this one unseen in the tray.
std::expected<Request, std::string> read_command_line(std::span<const std::string> args) {
    auto request = Request::run;
    for (const auto& arg : args.subspan(args.empty() ? 0 : 1)) {
        if (arg == autostart_argument) continue;
        if (arg == "--help") {
            request = Request::help;
        } else if (arg.starts_with('-')) {
            return std::unexpected("unknown option '" + arg + "'");
        } else {
            return std::unexpected("unexpected argument '" + arg + "'");
        }
    }
    return request;
}

int app_main(int argc, char** argv) {
    StartupOptions options;
    options.args.assign(argv, argv + argc);
    // Answered before anything starts: no display, instance or connector is needed for it.
    const auto request = read_command_line(options.args);
    if (!request) {
        std::fprintf(stderr, "norvel: %s\n\n", request.error().c_str());
        std::fwrite(usage_text.data(), 1, usage_text.size(), stderr);
        return usage_exit_code;
    }
    if (*request == Request::help) {
        std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        return 0;
    }
    limit_heap_arenas();
    map_large_blocks();
    std::error_code cwd_error;
    options.cwd = std::filesystem::current_path(cwd_error).string();
    options.settings = settings_from_environment();
    // Without a log file the program runs as before; the reason goes to standard error once.
    if (!options.settings.log_folder.empty()) {
        if (auto opened = open_log_file(options.settings.log_folder); !opened) write_fatal(opened.error());
    }
    // Work still running on the blocking pool (a slow request, a probe) must not hold up the exit
    // that the user asked for; nothing of the program's own is written at exit.
    options.end_process = [](int code) {
        close_log();
        std::fflush(nullptr);
        std::_Exit(code);
    };

    // A second start hands over before it sets up the display, WebKit and the pages: on a busy
    // machine those take seconds that the user would wait for nothing. The program asks the guard
    // again and gets the role it holds.
    LinuxSingleInstance single_instance({options.settings.instance_folder.string()});
    const auto role = single_instance.acquire(SecondStart{options.args, options.cwd});
    if (!role) {
        write_fatal("failed to run Nor Vel: " + role.error());
        options.end_process(fatal_exit_code);
        return fatal_exit_code;
    }
    if (*role == SingleInstance::Role::secondary) {
        options.end_process(0);
        return 0;
    }

    // The one way out to the browser: page commands and links followed in the pages.
    ProcessUrlOpener url_opener;
    LinuxShellOptions shell_options;
    shell_options.url_opener = &url_opener;
    shell_options.developer_tools = options.settings.developer_tools;
    // Ended by the session or from a terminal, the program leaves as through "Quit".
    shell_options.exit_on_stop_signals = true;
    if (!options.settings.page_probe.empty()) {
        constexpr std::size_t probe_limit = 1 << 20;
        if (auto probe = read_regular_file(options.settings.page_probe, probe_limit)) {
            shell_options.page_probe_script = std::move(*probe);
        } else {
            write_fatal("the page probe is not loaded: " + probe.error());
        }
    }
    auto shell = LinuxShell::create(std::move(shell_options));
    if (!shell) {
        write_fatal("failed to run Nor Vel: " + shell.error());
        return fatal_exit_code;
    }
    LinuxNotifier notifier;
    LinuxAppearanceSource appearance(**shell);
    StatusNotifierTray tray;
    LinuxCredentialStore credentials;
    LinuxFileDialog file_dialog(**shell);

    auto context = build_context_on_large_stack([] { return build_app_context(embedded_asset_table()); });
    if (!context) {
        write_fatal(context.error().message);
        return fatal_exit_code;
    }

    Runtime runtime;
    return run_program({**shell, tray, notifier, appearance, url_opener, single_instance, credentials, file_dialog},
                       runtime, *context, std::move(options));
}

}  // namespace
}  // namespace norvel

int main(int argc, char** argv) {
    try {
        return norvel::app_main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed to run Nor Vel: %s\n", error.what());
        return norvel::fatal_exit_code;
    }
}
