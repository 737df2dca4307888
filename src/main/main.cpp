// The program's entry: builds the Linux backend and the application context, then hands over to
// the start-up of the desktop shell.

#include "platform/linux/linux_services.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/linux_single_instance.hpp"
#include "platform/linux/status_notifier_tray.hpp"
#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace norvel {
namespace {

void write_fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

int app_main(int argc, char** argv) {
    StartupOptions options;
    options.args.assign(argv, argv + argc);
    std::error_code cwd_error;
    options.cwd = std::filesystem::current_path(cwd_error).string();
    options.start_view = read_start_view();
    options.traced_replies = read_reply_trace();
    // Work still running on the blocking pool (a slow request, a probe) must not hold up the exit
    // that the user asked for; nothing of the program's own is written at exit.
    options.end_process = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };

    auto shell = LinuxShell::create();
    if (!shell) {
        write_fatal("failed to run Nor Vel: " + shell.error());
        return fatal_exit_code;
    }
    LinuxSingleInstance single_instance;
    LinuxNotifier notifier;
    LinuxAppearanceSource appearance(**shell);
    StatusNotifierTray tray(**shell);

    auto context = build_context_on_large_stack([] { return build_app_context(embedded_asset_table()); });
    if (!context) {
        write_fatal(context.error().message);
        return fatal_exit_code;
    }

    Runtime runtime;
    return run_app({**shell, tray, notifier, appearance, single_instance}, runtime, *context, std::move(options));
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
