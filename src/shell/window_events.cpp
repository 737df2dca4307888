#include "shell/window_events.hpp"

#include "app/app.hpp"
#include "shell/main_window.hpp"
#include "shell/news_toast.hpp"
#include "shell/overlay_window.hpp"
#include "shell/placement.hpp"

namespace norvel {

void on_window_event(App& app, const WindowEvent& event) {
    const bool is_main = event.label == main_window_label;
    switch (event.kind) {
        case WindowEventKind::resized:
            if (!is_main) return;
            check_main_window_size(app, event.size, event.scale_factor);
            emit_main_window_visibility(app);
            return;
        case WindowEventKind::focused:
        case WindowEventKind::unfocused:
            if (!is_main) return;
            emit_main_window_visibility(app);
            app.shell().emit_to(main_window_label,
                                event.kind == WindowEventKind::focused ? window_focus_event : window_blur_event, "null");
            return;
        case WindowEventKind::close_requested:
            // The shell never closes a window on its own. Main only hides; the overlay goes as its
            // own "Hide overlay" takes it, so that the pages switch its setting off with it (hidden
            // alone, it stayed away until the next start while its setting said it was on).
            if (is_main) {
                hide_window(app);
            } else if (event.label == overlay_window_label) {
                (void)hide_overlay(app);
            } else {
                (void)app.shell().hide(event.label);
            }
            return;
        case WindowEventKind::scale_changed:
            if (event.label == overlay_window_label) {
                if (auto state = app.state()) replace_overlay_window(app, *state);
            } else if (event.label == news_toast_window_label) {
                replace_news_toast_window(app);
            }
            return;
        case WindowEventKind::moved:
        case WindowEventKind::destroyed:
            return;
    }
}

void window_placement_pass(App& app, const SharedState& state) {
    // One wake of the main thread for the whole pass, however many windows it looks at.
    (void)app.shell().run_on_main_and_wait([&] {
        replace_overlay_window(app, state);
        replace_news_toast_window(app);
    });
}

asio::awaitable<void> window_placement_loop(App& app, SharedState state) {
    auto pass = [&]() -> asio::awaitable<void> {
        window_placement_pass(app, state);
        co_return;
    };
    const std::chrono::milliseconds period = window_placement_period;
    co_await sleep_for(period);
    co_await run_forever("window placement", period, std::move(pass));
}

}  // namespace norvel
