/*
 * Carries a toast from a page command to the toast window's page by one of two routes. Both the
 * choice of route and the window work happen inside one call on the main thread. The queue in the
 * shared state doubles as the sign of which route applies: while it holds something, new toasts
 * join it, and once it has been drained they go out as events. Hiding clears that queue along with
 * the window, and the placement refresh touches neither queue nor content.
 */
#include "shell/news_toast.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "common/json.hpp"
#include "shell/floating_window.hpp"
#include "shell/placement.hpp"

#include <utility>

namespace norvel {

WindowOptions news_toast_window_options() {
    WindowOptions options = floating_window_options(news_toast_window_label, "newstoast.html", "Nor Vel News",
                                                    news_toast_size, {200.0, 200.0});
    // A toast slides 420 px across the transparent window, in and out.
    options.composited = true;
    return options;
}

nlohmann::json news_toast_record(std::string title, std::string body, std::optional<std::string> source,
                                 std::optional<std::string> theme, std::optional<std::string> pack) {
    // Moves the text out through the reference, so each optional can be read only once. A present
    // but empty string stays "" and does not become null.
    const auto text_or_null = [](std::optional<std::string>& value) {
        return value ? nlohmann::json(std::move(*value)) : nlohmann::json(nullptr);
    };
    nlohmann::json toast = nlohmann::json::object();
    toast["title"] = std::move(title);
    toast["body"] = std::move(body);
    toast["source"] = text_or_null(source);
    toast["theme"] = text_or_null(theme);
    // The page cannot see the main window's look: the pack travels with the theme.
    toast["pack"] = text_or_null(pack);
    return toast;
}

std::expected<void, std::string> hand_over_news_toast(App& app, const SharedState& state, const nlohmann::json& toast) {
    Shell& shell = app.shell();
    auto outcome = shell.call_on_main([&]() -> std::expected<void, std::string> {
        if (!shell.window_exists(news_toast_window_label)) {
            // Stored before the page exists: a page that loads fast finds its toast waiting.
            auto previous = state.pending_news_toast->with(
                [&](std::deque<nlohmann::json>& pending) { return std::exchange(pending, {toast}); });
            // The queue was already swapped for this one toast, so a failed creation has to put
            // `previous` back.
            if (auto created = shell.create_window(news_toast_window_options()); !created) {
                state.pending_news_toast->set(std::move(previous));
                return std::unexpected(std::move(created.error()));
            }
        } else {
            // The emptiness test and the push share one `with` call, so the page cannot take the
            // last toast between them and leave this one stranded.
            const bool waits = state.pending_news_toast->with([&](std::deque<nlohmann::json>& pending) {
                if (pending.empty()) return false;
                pending.push_back(toast);
                return true;
            });
            if (!waits) {
                std::string payload;
                write_json_value(payload, toast);
                app.emit(news_toast_event, std::move(payload));
            }
        }
        (void)shell.set_size(news_toast_window_label, news_toast_size);
        // Placed after the resize and for the same size, since the corner position depends on it.
        // Refusals from here on are not reported: the toast has already been handed over.
        place_news_toast_window(app, news_toast_window_label, news_toast_size);
        (void)shell.set_ignore_cursor_events(news_toast_window_label, true);
        (void)shell.show(news_toast_window_label);
        apply_floating_window_style(app, news_toast_window_label, false);
        return {};
    });
    // Two layers of failure: the outer one means the call did not run on the main thread, the
    // inner one is the window creation's own result.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return *outcome;
}

asio::awaitable<std::expected<void, std::string>> show_news_toast(App& app, SharedState state,
                                                                  nlohmann::json toast) {
    // Nothing is awaited here, so the task is held until the main thread has answered.
    co_return hand_over_news_toast(app, state, toast);
}

std::optional<nlohmann::json> take_pending_news_toast(const SharedState& state) {
    return state.pending_news_toast->with([](std::deque<nlohmann::json>& pending) -> std::optional<nlohmann::json> {
        if (pending.empty()) return std::nullopt;
        // Moved out before the pop destroys it. With A and B queued, three calls give A, B and
        // then nothing.
        nlohmann::json oldest = std::move(pending.front());
        pending.pop_front();
        return oldest;
    });
}

void hide_news_toast(App& app, const SharedState& state) {
    state.pending_news_toast->set({});
    [[maybe_unused]] auto destroyed = destroy_window_if_exists(app, news_toast_window_label);
}

void replace_news_toast_window(App& app) {
    // In one run of the main thread, as the overlay's: a toast hidden meanwhile stays hidden.
    (void)app.shell().run_on_main_and_wait([&] {
        // Leaves before the styling, which would bring a hidden window back into view.
        if (!is_window_shown(app, news_toast_window_label)) return;
        place_news_toast_window(app, news_toast_window_label, news_toast_size);
        apply_floating_window_style(app, news_toast_window_label, false);
    });
}

void add_news_toast_commands(CommandTable& table) {
    // The names at the end pair with the lambda's parameters by position, so both lists must
    // change together.
    table.add_async(
        "show_news_toast",
        [](App& app, SharedState state, std::string title, std::string body, std::optional<std::string> source,
           std::optional<std::string> theme,
           std::optional<std::string> pack) -> asio::awaitable<std::expected<void, std::string>> {
            co_return co_await show_news_toast(app, std::move(state),
                                               news_toast_record(std::move(title), std::move(body), std::move(source),
                                                                 std::move(theme), std::move(pack)));
        },
        "app", "state", "title", "body", "source", "theme", "pack");
    table.add_sync(
        "take_pending_news_toast",
        [](SharedState state) -> nlohmann::json {
            auto toast = take_pending_news_toast(state);
            return toast ? std::move(*toast) : nlohmann::json(nullptr);
        },
        "state");
    table.add_sync(
        "hide_news_toast", [](App& app, SharedState state) { hide_news_toast(app, state); }, "app", "state");
}

}  // namespace norvel
