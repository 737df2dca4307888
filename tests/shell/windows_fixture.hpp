#pragma once

// The shell fixture with the shared state registered, the window commands in a table and the
// window-event handler installed, plus helpers to run page calls to their reply.

#include "app/state.hpp"
#include "shell/appearance.hpp"
#include "shell/links.hpp"
#include "shell/news_toast.hpp"
#include "shell/overlay_window.hpp"
#include "shell/window_events.hpp"
#include "support/app_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace norvel::test {

struct WindowsFixture : AppFixture {
    SharedState state = build_initial_shared_state();
    CommandTable table;

    WindowsFixture() {
        app.register_state(state);
        add_overlay_commands(table);
        add_news_toast_commands(table);
        add_appearance_commands(table);
        add_link_commands(table);
        shell.set_window_event_handler([this](const WindowEvent& event) { on_window_event(app, event); });
    }

    // A page call from `window`, run to its one reply. Asynchronous commands hop to the main
    // thread (this one) for their window work, so it is pumped while waiting.
    PageReply call(std::string command, nlohmann::json args = nlohmann::json::object(), std::string window = "main") {
        auto pending = dispatch(table, std::move(command), std::move(args), nullptr, std::move(window));
        EXPECT_TRUE(shell.pump_until([&] { return !pending->replies().empty(); })) << "no reply";
        return only_reply(*pending);
    }

    [[nodiscard]] std::size_t count_calls(std::string_view op, std::string_view label) const {
        auto calls = shell.calls_for(label);
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [op](const ShellCall& c) { return c.op == op; }));
    }

    [[nodiscard]] std::vector<EmittedEvent> events_named(std::string_view name) const {
        std::vector<EmittedEvent> out;
        for (auto& event : shell.events())
            if (event.event == name) out.push_back(event);
        return out;
    }
};

}  // namespace norvel::test
