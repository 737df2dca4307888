#pragma once

// The news toast: a transparent, click-through window on page "newstoast.html" in the
// bottom-right corner of the primary monitor, above the other windows. `show_news_toast` hands
// the toast to the page: as a pending toast that a newly created page takes with
// `take_pending_news_toast`, or as the event "news-toast" to a page that is already there.

#include "app/state.hpp"
#include "common/runtime.hpp"
#include "platform/program_events.hpp"
#include "platform/shell.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

class App;
class CommandTable;

inline constexpr std::string_view news_toast_window_label = "newstoast";
inline constexpr LogicalSize news_toast_size{380.0, 460.0};

// How the news-toast window is built: a floating window (floating_window_options) of 380 x 460, at
// least 200 x 200.
[[nodiscard]] WindowOptions news_toast_window_options();

// The toast record {"title","body","source","theme","pack"}; an absent source, theme or pack is
// null.
[[nodiscard]] nlohmann::json news_toast_record(std::string title, std::string body,
                                               std::optional<std::string> source,
                                               std::optional<std::string> theme,
                                               std::optional<std::string> pack);

// Any thread. Hands `toast` to the page, in one step on the main thread with the window's sizing,
// placing and showing: a missing window is created with `toast` as the one pending toast, before
// its page can ask; while toasts still wait for a new page, `toast` waits behind them (an event
// would reach a page that has not subscribed yet, and be lost); otherwise the page there gets it
// as "news-toast". The window is then sized, placed and shown click-through above the others. A
// failed creation leaves the pending toasts as they were and fails with the shell's error.
[[nodiscard]] std::expected<void, std::string> hand_over_news_toast(App& app, const SharedState& state,
                                                                    const nlohmann::json& toast);

// From a task. hand_over_news_toast, for the page's `show_news_toast`.
asio::awaitable<std::expected<void, std::string>> show_news_toast(App& app, SharedState state,
                                                                  nlohmann::json toast);

// Any thread. Takes the oldest pending toast out (null when none): the page asks until it gets
// null, so a single toast answers once and then null.
[[nodiscard]] std::optional<nlohmann::json> take_pending_news_toast(const SharedState& state);

// Main thread. Drops the pending toasts and destroys the news-toast window when there is one.
void hide_news_toast(App& app, const SharedState& state);

// Any thread. When the news-toast window exists and is shown: puts it back in its corner, keeps
// it above and re-applies its click-through floating style; the look and the placement are one
// run of the main thread.
void replace_news_toast_window(App& app);

// Registers `show_news_toast`, `take_pending_news_toast` and `hide_news_toast`.
void add_news_toast_commands(CommandTable& table);

}  // namespace norvel
