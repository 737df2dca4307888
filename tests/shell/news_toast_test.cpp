#include "shell/news_toast.hpp"

#include "shell/windows_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::WindowsFixture;

// Default fake monitor: work area 1920 x 1040 at scale 1; a 380 x 460 toast 12 pixels inside its
// bottom-right corner.
constexpr Point toast_corner{1920 - 380 - 12, 1040 - 460 - 12};

// The page asks with its look (theme and pack): the toast window cannot see the main window's.
const json toast_args{{"title", "New"}, {"body", "Something happened"}, {"source", "blog"}, {"theme", "dark"},
                      {"pack", "cli"}};

TEST(news_toast_record, absent_source_theme_and_pack_are_null) {
    EXPECT_EQ(news_toast_record("t", "b", std::nullopt, std::nullopt, std::nullopt),
              (json{{"title", "t"}, {"body", "b"}, {"source", nullptr}, {"theme", nullptr}, {"pack", nullptr}}));
    EXPECT_EQ(news_toast_record("t", "b", "s", "light", "cli"),
              (json{{"title", "t"}, {"body", "b"}, {"source", "s"}, {"theme", "light"}, {"pack", "cli"}}));
}

TEST(show_news_toast, first_toast_creates_the_window_and_waits_for_its_page) {
    WindowsFixture f;
    auto reply = f.call("show_news_toast", toast_args);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");

    auto window = f.shell.window("newstoast");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->options.page, "newstoast.html");
    EXPECT_EQ(window->options.title, "Nor Vel News");
    EXPECT_EQ(window->options.min_size, (LogicalSize{200, 200}));
    EXPECT_FALSE(window->options.decorations);
    EXPECT_TRUE(window->options.transparent);
    EXPECT_FALSE(window->options.focused);
    EXPECT_FALSE(window->options.shadow);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->size, (LogicalSize{380, 460}));
    EXPECT_EQ(window->position, toast_corner);
    EXPECT_TRUE(window->ignore_cursor_events);
    EXPECT_TRUE(window->always_on_top);
    EXPECT_EQ(window->floating_interactive, false);
    EXPECT_TRUE(f.events_named("news-toast").empty());

    // The page takes it once.
    auto taken = f.call("take_pending_news_toast", json::object(), "newstoast");
    EXPECT_EQ(json::parse(taken.value_json), toast_args);
    EXPECT_EQ(f.call("take_pending_news_toast").value_json, "null");
}

TEST(show_news_toast, a_page_that_asks_as_soon_as_it_exists_finds_its_toast) {
    WindowsFixture f;
    auto show = f.dispatch(f.table, "show_news_toast", toast_args);
    // The page's first call, made on the main thread the moment its window exists (the window's
    // sizing, placing and showing are still under way on the task's thread).
    ASSERT_TRUE(f.shell.pump_until([&] { return f.shell.window("newstoast").has_value(); }));
    auto taken = f.call("take_pending_news_toast", json::object(), "newstoast");
    EXPECT_TRUE(taken.ok);
    EXPECT_EQ(json::parse(taken.value_json), toast_args);
    ASSERT_TRUE(f.shell.pump_until([&] { return !show->replies().empty(); }));
    EXPECT_TRUE(test::only_reply(*show).ok);
}

TEST(show_news_toast, a_page_that_took_its_toasts_gets_the_next_as_an_event) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("show_news_toast", toast_args).ok);
    ASSERT_TRUE(f.call("take_pending_news_toast", json::object(), "newstoast").ok);
    const json second{{"title", "Second"}, {"body", "More"}};
    ASSERT_TRUE(f.call("show_news_toast", second).ok);

    auto events = f.events_named("news-toast");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::parse(events[0].payload_json),
              (json{{"title", "Second"}, {"body", "More"}, {"source", nullptr}, {"theme", nullptr}, {"pack", nullptr}}));
    EXPECT_EQ(events[0].target, "");
    EXPECT_TRUE(f.state.pending_news_toast->get().empty());
    EXPECT_EQ(f.count_calls("create_window", "newstoast"), 1u);
}

// A burst into a closed window: every toast after the first came while the new page was still
// loading, before it could hear an event, and each of them went missing.
TEST(show_news_toast, a_burst_into_a_new_window_waits_for_its_page_in_order) {
    WindowsFixture f;
    for (int i = 1; i <= 5; ++i) {
        json toast = toast_args;
        toast["body"] = "item " + std::to_string(i);
        ASSERT_TRUE(f.call("show_news_toast", toast).ok);
    }
    EXPECT_TRUE(f.events_named("news-toast").empty());
    EXPECT_EQ(f.count_calls("create_window", "newstoast"), 1u);
    for (int i = 1; i <= 5; ++i) {
        auto taken = f.call("take_pending_news_toast", json::object(), "newstoast");
        ASSERT_TRUE(taken.ok);
        EXPECT_EQ(json::parse(taken.value_json).value("body", ""), "item " + std::to_string(i));
    }
    EXPECT_EQ(f.call("take_pending_news_toast", json::object(), "newstoast").value_json, "null");
}

TEST(show_news_toast, overlapping_toasts_build_one_window) {
    WindowsFixture f;
    auto first = f.dispatch(f.table, "show_news_toast", toast_args);
    auto second = f.dispatch(f.table, "show_news_toast", json{{"title", "b"}, {"body", "b"}});
    ASSERT_TRUE(f.shell.pump_until([&] { return !first->replies().empty() && !second->replies().empty(); }));
    EXPECT_TRUE(test::only_reply(*first).ok);
    EXPECT_TRUE(test::only_reply(*second).ok);
    EXPECT_EQ(f.count_calls("create_window", "newstoast"), 1u);
    // Both wait for the new page.
    EXPECT_EQ(f.state.pending_news_toast->get().size(), 2u);
    EXPECT_TRUE(f.events_named("news-toast").empty());
}

TEST(show_news_toast, failures_leave_no_window_and_no_pending_toast) {
    WindowsFixture f;
    f.shell.failures().fail_next("create_window", "no display");
    auto reply = f.call("show_news_toast", toast_args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("no display"));
    EXPECT_TRUE(f.state.pending_news_toast->get().empty());

    // A missing title or body is an argument error before any window work.
    EXPECT_FALSE(f.call("show_news_toast", {{"body", "b"}}).ok);
    EXPECT_FALSE(f.call("show_news_toast", {{"title", "t"}}).ok);
    EXPECT_EQ(f.count_calls("create_window", "newstoast"), 1u);
    EXPECT_FALSE(f.shell.window_exists("newstoast"));
}

TEST(hide_news_toast, destroys_the_window_and_drops_the_pending_toast) {
    WindowsFixture f;
    auto reply = f.call("hide_news_toast");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");

    ASSERT_TRUE(f.call("show_news_toast", toast_args).ok);
    ASSERT_TRUE(f.call("hide_news_toast", json::object(), "newstoast").ok);
    EXPECT_FALSE(f.shell.window_exists("newstoast"));
    EXPECT_TRUE(f.state.pending_news_toast->get().empty());

    // The next toast builds a new window and waits for its page again.
    ASSERT_TRUE(f.call("show_news_toast", toast_args).ok);
    EXPECT_EQ(f.count_calls("create_window", "newstoast"), 2u);
    EXPECT_EQ(f.state.pending_news_toast->get(), std::deque<json>{toast_args});
    EXPECT_TRUE(f.events_named("news-toast").empty());
}

}  // namespace
}  // namespace norvel
