#pragma once

// One run of the program's start-up on the recording fakes: the platform services, a small
// runtime, an application context without assets, and start options whose background loops reach
// nothing outside the test (a connector address where nothing listens, no process scan, no GPU).

#include "common/runtime.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_tray.hpp"
#include "shell/app_context.hpp"
#include "shell/startup.hpp"

#include <chrono>

namespace norvel::test {

struct FakePlatform {
    FakeShell shell;
    FakeTray tray;
    FakeNotifier notifier;
    FakeAppearanceSource appearance;
    FakeUrlOpener url_opener;
    FakeSingleInstance instance;
    Runtime runtime{2, 2};
    AssetTable no_assets{};
    AppContext context = build_app_context(no_assets);
    StartupOptions options;

    FakePlatform() {
        options.args = {"/usr/bin/norvel"};
        options.cwd = "/";
        options.navigation_delay = std::chrono::milliseconds(20);
        options.navigation_listen_limit = std::chrono::milliseconds(0);  // no page listens in a fake shell
        options.settings.connector_url = "http://127.0.0.1:1";  // nothing listens: the fallback path
        options.poller.process_scan = []() -> std::expected<ConnectorSnapshot, std::string> {
            return std::unexpected("no process scan in tests");
        };
        options.read_gpu = [] { return std::optional<double>(); };
    }

    [[nodiscard]] StartupPlatform platform() { return {shell, tray, notifier, appearance, url_opener, instance}; }

    [[nodiscard]] bool main_visible() const {
        auto window = shell.window("main");
        return window && window->visible;
    }
};

}  // namespace norvel::test
