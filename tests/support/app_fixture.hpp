#pragma once

// The desktop shell on the recording fakes: a fake shell with window `main` as the program
// configures it, a fake tray, notifier and appearance source, a small runtime and the App.

#include "app/app.hpp"
#include "app/commands.hpp"
#include "common/runtime.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_tray.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <vector>
#include <string>

namespace norvel {

// Readable failure messages for the fakes' records.
inline void PrintTo(const ShellCall& call, std::ostream* out) {
    *out << "{" << call.op << ", " << call.label << ", " << call.args << "}";
}
inline void PrintTo(const EmittedEvent& event, std::ostream* out) {
    *out << "{" << event.target << ", " << event.event << ", " << event.payload_json << "}";
}

}  // namespace norvel

namespace norvel::test {

inline WindowOptions main_window_options() {
    WindowOptions options;
    options.label = "main";
    options.page = "index.html";
    options.title = "Nor Vel";
    options.size = {1080, 760};
    options.min_size = LogicalSize{920, 620};
    return options;
}

struct AppFixture {
    FakeShell shell;
    FakeTray tray;
    FakeNotifier notifier;
    FakeAppearanceSource appearance;
    FakeUrlOpener url_opener;
    FakeCredentialStore credentials;
    FakeFileDialog file_dialog;
    Runtime runtime{2, 2};
    App app;

    explicit AppFixture(Settings settings = {})
        : app({shell, tray, notifier, appearance, url_opener, credentials, file_dialog}, runtime, std::move(settings)) {}
    // Tasks that use the App end before it goes.
    ~AppFixture() { runtime.stop(); }

    void create_main() { ASSERT_TRUE(shell.create_window(main_window_options()).has_value()); }

    // One page call through dispatch_ipc_command; `dispatched` says whether the name was known.
    std::shared_ptr<FakeCall> dispatch(const CommandTable& table, std::string command, Payload payload,
                                       bool* dispatched = nullptr, std::string window = "main") {
        auto call = std::make_shared<FakeCall>();
        Reply reply([call](bool ok, std::string value) { call->record({ok, std::move(value)}); });
        const bool known = dispatch_ipc_command(app, table,
                                                Invocation{std::move(command), std::move(payload), std::move(window), reply});
        if (dispatched) *dispatched = known;
        return call;
    }
};

// The requests that change a window, in order, without the queries.
inline std::vector<ShellCall> changes(const FakeShell& shell, std::string_view label) {
    static const std::set<std::string, std::less<>> queries{"window_exists",    "is_visible",   "is_minimized",
                                                            "is_moved_by_user", "scale_factor", "window_monitor",
                                                            "outer_position",   "outer_size"};
    std::vector<ShellCall> result;
    for (auto& call : shell.calls_for(label))
        if (!queries.contains(call.op)) result.push_back(call);
    return result;
}

// The one reply of a call, waited for.
inline PageReply only_reply(FakeCall& call) {
    auto reply = call.wait();
    EXPECT_TRUE(reply.has_value()) << "no reply";
    auto all = call.replies();
    EXPECT_EQ(all.size(), 1u) << "exactly one reply";
    return reply.value_or(PageReply{false, "<none>"});
}

// The JSON text of an error message as the page receives it.
inline std::string error_json(const std::string& message) { return nlohmann::json(message).dump(); }

}  // namespace norvel::test
