// The Linux shell's windows behave as the desktop's own, not as a browser: what a right click
// offers (nothing on a page, the editing items in a text field, the page's own menu where it has
// one), the web inspector behind the developer switch, files dragged in from another program, the
// page's alert, confirm and prompt dialogs, tooltips near a window's edge, and the focus changes
// of a window. Real clicks and drags come from xdotool under Xvfb.

#include "e2e_support.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "common/process.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace norvel {
namespace {

using namespace std::chrono_literals;

constexpr const char* page_csp = "default-src 'self'; style-src 'self' 'unsafe-inline'";

// A page with a plain area, a text field and an area that opens a menu of its own, reporting
// every context-menu request and drag event it sees.
constexpr const char* index_page = R"(<!doctype html><html><head><meta charset="utf-8">
<style>
html,body{margin:0;width:100%;height:100%;background:#fff}
#plain{position:absolute;left:0;top:0;width:400px;height:100px;background:#eee}
#field{position:absolute;left:10px;top:120px;width:300px;height:30px}
#own{position:absolute;left:0;top:170px;width:400px;height:60px;background:#fc0}
#tip{position:absolute;right:0;bottom:0;width:40px;height:40px;background:#0c8}
</style>
<script type="module" src="/app.js"></script>
</head><body><div id="plain">plain</div><input id="field" value="some text"><div id="own">own</div>
<div id="tip" title="Wider than the space left to the edge"></div></body></html>)";

constexpr const char* app_script = R"(
const bridge = window.__NORVEL__;
const report = (what, data) => bridge.core.invoke('report', { what, data: data === undefined ? null : data });
document.getElementById('own').addEventListener('contextmenu', (e) => {
  e.preventDefault();
  report('own-menu');
});
// Reported once the request has gone all the way through the page; the native menu request for it
// reaches the shell before this report does.
document.addEventListener('contextmenu', (e) => {
  const target = e.target.id;
  setTimeout(() => report('contextmenu', target), 300);
});
for (const kind of ['dragenter', 'dragover', 'drop']) {
  document.addEventListener(kind, () => report('drag-event', kind));
}
// The page's own height once it has laid itself out at a new window size.
addEventListener('resize', () => requestAnimationFrame(() => report('height', innerHeight)));
await bridge.event.listen('where', () => report('here', location.href));
await bridge.event.listen('retitle', (e) => {
  document.getElementById('tip').title = e.payload;
});
await bridge.event.listen('ask', (e) => {
  const { kind, text, value } = e.payload;
  let answer;
  if (kind === 'confirm') answer = window.confirm(text);
  if (kind === 'alert') answer = window.alert(text) === undefined ? 'closed' : 'answered';
  if (kind === 'prompt') answer = window.prompt(text, value);
  report('answer', answer);
});
await report('ready');
)";

// The labels of every menu GTK shows right now, mnemonic marks removed, separators left out.
// Main thread.
std::vector<std::vector<std::string>> shown_menus() {
    std::vector<std::vector<std::string>> menus;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry; entry = entry->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry->data));
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_visible(GTK_WIDGET(entry->data))) continue;
        std::vector<std::string> labels;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* item = items; item; item = item->next) {
            if (!GTK_IS_MENU_ITEM(item->data) || GTK_IS_SEPARATOR_MENU_ITEM(item->data)) continue;
            if (!gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
            const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
            std::string text = label ? label : "";
            std::erase(text, '_');
            labels.push_back(text);
        }
        g_list_free(items);
        menus.push_back(std::move(labels));
    }
    g_list_free(toplevels);
    return menus;
}

// Whether the web view of the window titled `title` has the web inspector on. Main thread.
std::optional<bool> inspector_on(const std::string& title) {
    std::optional<bool> on;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry; entry = entry->next) {
        const gchar* window_title = gtk_window_get_title(GTK_WINDOW(entry->data));
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry->data));
        if (!window_title || title != window_title || !child || !WEBKIT_IS_WEB_VIEW(child)) continue;
        on = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(child))) != FALSE;
    }
    g_list_free(toplevels);
    return on;
}

// A dialog GTK shows right now: its title, its parent's title, its message, and its buttons with
// their labels (mnemonic marks removed) and middle points on the screen. Main thread.
struct ShownDialog {
    std::string title;
    std::string parent_title;
    std::string message;
    std::vector<std::pair<std::string, std::pair<int, int>>> buttons;
};

// Calls `visit` on `widget` and everything inside it, in the order they are laid out.
template <typename Visit>
void visit_widgets(GtkWidget* widget, const Visit& visit) {
    visit(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) visit_widgets(GTK_WIDGET(child->data), visit);
    g_list_free(children);
}

std::optional<ShownDialog> shown_dialog() {
    std::optional<ShownDialog> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry && !found; entry = entry->next) {
        GtkWidget* window = GTK_WIDGET(entry->data);
        if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_mapped(window)) continue;
        ShownDialog dialog;
        const gchar* title = gtk_window_get_title(GTK_WINDOW(window));
        dialog.title = title ? title : "";
        GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(window));
        const gchar* parent_title = parent ? gtk_window_get_title(parent) : nullptr;
        dialog.parent_title = parent_title ? parent_title : "";
        gchar* text = nullptr;
        g_object_get(window, "text", &text, nullptr);
        dialog.message = text ? text : "";
        g_free(text);
        int origin_x = 0;
        int origin_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &origin_x, &origin_y);
        std::vector<GtkWidget*> buttons;
        visit_widgets(window, [&](GtkWidget* widget) {
            if (GTK_IS_BUTTON(widget)) buttons.push_back(widget);
        });
        for (GtkWidget* button : buttons) {
            std::string label = gtk_button_get_label(GTK_BUTTON(button)) ?: "";
            std::erase(label, '_');
            GtkAllocation box;
            gtk_widget_get_allocation(button, &box);
            int x = 0;
            int y = 0;
            gtk_widget_translate_coordinates(button, window, box.width / 2, box.height / 2, &x, &y);
            dialog.buttons.push_back({label, {origin_x + x, origin_y + y}});
        }
        found = std::move(dialog);
    }
    g_list_free(toplevels);
    return found;
}

// Whether GTK holds a tooltip window, shown or not. Main thread.
bool tooltip_window_exists() {
    bool found = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry; entry = entry->next)
        found = found || gtk_window_get_type_hint(GTK_WINDOW(entry->data)) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
    g_list_free(toplevels);
    return found;
}

// The tooltip window GTK shows right now, if any. Main thread.
GtkWidget* shown_tooltip_window() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry; entry = entry->next) {
        GtkWidget* window = GTK_WIDGET(entry->data);
        if (gtk_window_get_type_hint(GTK_WINDOW(window)) == GDK_WINDOW_TYPE_HINT_TOOLTIP &&
            gtk_widget_get_mapped(window))
            found = window;
    }
    g_list_free(toplevels);
    return found;
}

// Where the tooltip GTK shows right now lies on the screen. Main thread.
std::optional<GdkRectangle> shown_tooltip() {
    GtkWidget* window = shown_tooltip_window();
    if (!window) return std::nullopt;
    GdkRectangle placed;
    gdk_window_get_frame_extents(gtk_widget_get_window(window), &placed);
    return placed;
}

// What the tooltip GTK shows right now says: its labels' text, one after the other. Main thread.
std::optional<std::string> shown_tooltip_text() {
    GtkWidget* window = shown_tooltip_window();
    if (!window) return std::nullopt;
    std::string text;
    visit_widgets(window, [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget)) text += gtk_label_get_text(GTK_LABEL(widget));
    });
    return text;
}

bool xdotool(std::vector<std::string> arguments) {
    auto ran = run_process(ProcessCommand{"xdotool", std::move(arguments), {}, {}}, 60s);
    return ran && ran->success();
}

// Every thread's stack of this program, on the error output, where gdb is there: what a run that
// did not end in time was doing.
void print_stacks() {
    auto ran = run_process(ProcessCommand{"gdb", {"-p", std::to_string(getpid()), "-batch", "-ex", "thread apply all bt"}, {}, {}},
                           60s);
    if (ran) std::fprintf(stderr, "--- the stacks of the run that did not end:\n%s\n", ran->stdout_bytes.c_str());
}

// A helper program of the test started in the background with its output in a file; stopped when
// this goes away.
class Helper {
public:
    Helper(const std::filesystem::path& output, std::vector<std::string> arguments) : m_output(output) {
        std::string command = "exec";
        for (const auto& argument : arguments) command += " '" + argument + "'";
        command += " >'" + output.string() + "' 2>&1";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Helper() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    [[nodiscard]] bool said(const std::string& line) const {
        std::istringstream lines(test::file_text(m_output));
        for (std::string text; std::getline(lines, text);)
            if (text == line) return true;
        return false;
    }
    [[nodiscard]] std::string output() const { return test::file_text(m_output); }

private:
    std::filesystem::path m_output;
    pid_t m_pid = -1;
};

// One shell with the test page in window "main" at the screen's top-left corner (400 x 300), run
// until `drive` (on a thread of its own) returns. `drive` reads the page's reports through
// `next_report` and asks the main thread with `shell.call_on_main`.
class PageRun {
public:
    explicit PageRun(bool developer_tools) {
        auto created = LinuxShell::create(
            {(m_dir.path() / "data").string(), (m_dir.path() / "cache").string(), nullptr, developer_tools});
        if (!created) throw std::runtime_error(created.error());
        m_shell = std::move(*created);
        m_shell->set_asset_handler([](const AssetRequest& request) {
            if (request.path == "/app.js") return AssetResponse{200, "text/javascript", {}, app_script};
            return AssetResponse{200, "text/html", {{"Content-Security-Policy", page_csp}}, index_page};
        });
        m_shell->set_invoke_handler([this](InvokeRequest request, Reply reply) {
            reply.ok("null");
            if (request.cmd != "report") return;
            std::lock_guard lock(m_mutex);
            m_reports.push_back({request.args.value("what", ""), request.args["data"]});
            m_changed.notify_all();
        });
    }

    LinuxShell& shell() { return *m_shell; }
    const std::filesystem::path& dir() const { return m_dir.path(); }

    void run(const std::function<void()>& drive) {
        WindowOptions options;
        options.label = "main";
        options.page = "index.html";
        options.title = "Nor Vel pages";
        options.size = {400, 300};
        options.decorations = false;
        ASSERT_TRUE(m_shell->create_window(options));
        ASSERT_TRUE(m_shell->set_position("main", {0, 0}));
        ASSERT_TRUE(m_shell->show("main"));
        std::thread driver([&] {
            drive();
            m_shell->exit(0);
        });
        std::thread watchdog([this, deadline = test::test_deadline()] {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_until(lock, deadline, [&] { return m_done; })) return;
            print_stacks();
            m_shell->exit(99);
        });
        const int code = m_shell->run();
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        }
        driver.join();
        watchdog.join();
        EXPECT_EQ(code, 0) << "the run timed out";
    }

    // The next report named `what` after those already taken, or none by the test's deadline.
    std::optional<test::PageReport> next_report(const std::string& what) {
        std::unique_lock lock(m_mutex);
        std::optional<test::PageReport> found;
        m_changed.wait_until(lock, test::test_deadline(), [&] {
            for (std::size_t i = m_taken; i < m_reports.size(); ++i) {
                if (m_reports[i].what != what) continue;
                found = m_reports[i];
                m_taken = i + 1;
                return true;
            }
            return m_done;
        });
        return found;
    }

    // Every report named `what` so far.
    std::vector<test::PageReport> reports(const std::string& what) {
        std::lock_guard lock(m_mutex);
        std::vector<test::PageReport> found;
        for (const auto& report : m_reports)
            if (report.what == what) found.push_back(report);
        return found;
    }

    // Right-clicks the page at (x, y), waits until the page has seen the request, and returns the
    // menus shown then; closes them again.
    std::vector<std::vector<std::string>> right_click(int x, int y, const std::string& target) {
        EXPECT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"}));
        auto seen = next_report("contextmenu");
        EXPECT_TRUE(seen.has_value()) << "the page saw no context-menu request";
        if (seen) {
            EXPECT_EQ(seen->data, target);
        }
        std::vector<std::vector<std::string>> menus;
        // A menu that opens comes up while the page's report travels; give it a moment to show.
        test::holds_within(
            [&] {
                menus = *m_shell->call_on_main([] { return shown_menus(); });
                return !menus.empty();
            },
            1500ms);
        if (!menus.empty()) {
            (void)xdotool({"key", "Escape"});
            EXPECT_TRUE(test::wait_until([&] { return m_shell->call_on_main([] { return shown_menus(); })->empty(); }))
                << "the menu did not close on Escape";
        }
        return menus;
    }

private:
    test::TempDir m_dir;
    std::unique_ptr<LinuxShell> m_shell;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<test::PageReport> m_reports;
    std::size_t m_taken = 0;
    bool m_done = false;
};

using Menus = std::vector<std::vector<std::string>>;

// What a right click offers on the page's plain area, in its text field and on the area with a
// menu of its own, with the developer switch off (as users have it) and on.
TEST(linux_pages, a_right_click_offers_no_browser_menu) {
    struct Row {
        bool developer_tools;
        Menus plain;
        Menus field;
        const char* why;
    };
    const Row rows[] = {
        {false, {}, {{"Cut", "Copy", "Paste", "Select All"}},
         "no Back, Forward, Stop or Reload on a page; only the editing items in a text field"},
        {true, {{"Inspect Element"}}, {{"Cut", "Copy", "Paste", "Select All", "Inspect Element"}},
         "the developer switch adds the inspector and nothing else"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        PageRun run(row.developer_tools);
        Menus plain;
        Menus field;
        Menus own;
        std::optional<bool> inspector;
        run.run([&] {
            ASSERT_TRUE(run.next_report("ready").has_value()) << "the page did not load";
            inspector = *run.shell().call_on_main([] { return inspector_on("Nor Vel pages"); });
            plain = run.right_click(200, 50, "plain");
            field = run.right_click(100, 135, "field");
            own = run.right_click(200, 200, "own");
        });
        EXPECT_EQ(inspector, row.developer_tools) << "the inspector follows the developer switch";
        EXPECT_EQ(plain, row.plain);
        EXPECT_EQ(field, row.field);
        EXPECT_EQ(own, Menus{}) << "the page's own menu replaces any other";
        EXPECT_EQ(run.reports("own-menu").size(), 1u) << "the page's own context-menu handler still runs";
    }
}

// A file dragged in from another program is refused: the program never asks for the file, the
// page sees no drag, and it stays where it is. The same drag onto a window of another program that
// takes files shows that the drag itself works here.
TEST(linux_pages, a_file_dragged_in_is_neither_opened_nor_navigated_to) {
    const char* helper = std::getenv("NORVEL_DRAG_SOURCE");
    ASSERT_TRUE(helper && *helper) << "NORVEL_DRAG_SOURCE names the drag helper";
    PageRun run(false);
    const std::string file_uri = "file://" + (run.dir() / "dropped.html").string();
    {
        std::ofstream(run.dir() / "dropped.html") << "<p>dropped</p>";
    }
    std::string source_output;
    std::string target_output;
    std::optional<test::PageReport> where;
    run.run([&] {
        ASSERT_TRUE(run.next_report("ready").has_value()) << "the page did not load";
        Helper target(run.dir() / "target.out", {helper, "--target", "700", "400"});
        Helper source(run.dir() / "source.out", {helper, "--source", file_uri, "700", "100"});
        ASSERT_TRUE(test::wait_until([&] { return source.said("ready") && target.said("ready"); }))
            << "the drag helpers did not come up:\n" << source.output() << target.output();

        // Presses on the source, moves past GTK's drag threshold, then on to (x, y) and lets go.
        const auto drag_to = [&](int x, int y) {
            EXPECT_TRUE(xdotool({"mousemove", "--sync", "760", "160", "mousedown", "1"}));
            for (int step = 1; step <= 10; ++step) {
                const int at_x = 760 + (x - 760) * step / 10;
                const int at_y = 160 + (y - 160) * step / 10;
                EXPECT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at_x), std::to_string(at_y)}));
                std::this_thread::sleep_for(50ms);  // paces the drag as a hand would; not a wait for a result
            }
            EXPECT_TRUE(xdotool({"mouseup", "1"}));
        };
        drag_to(760, 460);
        EXPECT_TRUE(test::wait_until([&] { return target.said("received " + file_uri); }))
            << "the drag did not work at all here:\n" << source.output() << target.output();
        const auto ends = [&] {
            std::istringstream lines(source.output());
            int count = 0;
            for (std::string line; std::getline(lines, line);) count += line == "drag ended" ? 1 : 0;
            return count;
        };
        EXPECT_TRUE(test::wait_until([&] { return ends() == 1; })) << "the first drag did not end:\n" << source.output();

        drag_to(200, 50);
        EXPECT_TRUE(test::wait_until([&] { return ends() == 2; })) << "the drag onto the page did not end:\n"
                                                                    << source.output();
        run.shell().emit_to("main", "where", "null");
        where = run.next_report("here");
        source_output = source.output();
        target_output = target.output();
    });
    // Asked once, by the other program's window; never by ours.
    std::istringstream lines(source_output);
    int requests = 0;
    for (std::string line; std::getline(lines, line);) requests += line == "data requested" ? 1 : 0;
    EXPECT_EQ(requests, 1) << source_output;
    EXPECT_TRUE(run.reports("drag-event").empty()) << "the page saw the drag";
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->data, "norvel-app://localhost/index.html") << "the window went elsewhere";
}

// A page's confirm, alert and prompt are the program's own dialogs: titled with its name, over the
// page's window, with the buttons and the answers the page expects.
TEST(linux_pages, page_dialogs_are_the_programs_own) {
    struct Row {
        std::string ask;
        std::string message;
        std::vector<std::string> buttons;
        std::string press;
        nlohmann::json answer;
        const char* why;
    } rows[] = {
        {R"({"kind":"confirm","text":"Quit Nor Vel?"})", "Quit Nor Vel?", {"Cancel", "OK"}, "OK", true,
         "the quit question, answered yes"},
        {R"({"kind":"confirm","text":"Quit Nor Vel?"})", "Quit Nor Vel?", {"Cancel", "OK"}, "Cancel", false,
         "the quit question, answered no"},
        {R"({"kind":"alert","text":"Saved."})", "Saved.", {"Close"}, "Close", "closed", "an alert"},
        {R"({"kind":"prompt","text":"Your name?","value":"Ada"})", "Your name?", {"Cancel", "OK"}, "OK", "Ada",
         "a prompt answered with its default text"},
        {R"({"kind":"prompt","text":"Your name?","value":"Ada"})", "Your name?", {"Cancel", "OK"}, "Cancel", nullptr,
         "a prompt cancelled"},
    };
    PageRun run(false);
    std::vector<std::optional<ShownDialog>> shown;
    std::vector<std::optional<test::PageReport>> answers;
    run.run([&] {
        ASSERT_TRUE(run.next_report("ready").has_value()) << "the page did not load";
        for (const auto& row : rows) {
            run.shell().emit_to("main", "ask", row.ask);
            std::optional<ShownDialog> dialog;
            test::wait_until(
                [&] { return (dialog = *run.shell().call_on_main([] { return shown_dialog(); })).has_value(); });
            shown.push_back(dialog);
            if (!dialog) return;  // the page waits on a dialog that is not ours
            for (const auto& [label, middle] : dialog->buttons) {
                if (label != row.press) continue;
                EXPECT_TRUE(xdotool({"mousemove", "--sync", std::to_string(middle.first),
                                     std::to_string(middle.second), "click", "1"}));
            }
            answers.push_back(run.next_report("answer"));
            EXPECT_TRUE(test::wait_until([&] { return !run.shell().call_on_main([] { return shown_dialog(); })->has_value(); }))
                << "the dialog did not go away";
        }
    });
    ASSERT_EQ(shown.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].why);
        ASSERT_TRUE(shown[i].has_value()) << "no dialog of the program's own showed";
        EXPECT_EQ(shown[i]->title, "Nor Vel");
        EXPECT_EQ(shown[i]->parent_title, "Nor Vel pages") << "the dialog belongs to the page's window";
        EXPECT_EQ(shown[i]->message, rows[i].message);
        std::vector<std::string> labels;
        for (const auto& button : shown[i]->buttons) labels.push_back(button.first);
        EXPECT_EQ(labels, rows[i].buttons);
        ASSERT_TRUE(answers.at(i).has_value());
        EXPECT_EQ(answers[i]->data, rows[i].answer);
    }
}

// A tooltip near the window's edge stays inside the window (GTK alone keeps it only on the screen).
TEST(linux_pages, tooltips_stay_inside_their_window) {
    PageRun run(false);
    std::vector<std::optional<GdkRectangle>> tooltips;
    const auto tooltip_now = [&] { return *run.shell().call_on_main([] { return shown_tooltip(); }); };
    run.run([&] {
        ASSERT_TRUE(run.next_report("ready").has_value()) << "the page did not load";
        // Twice over the element in the window's bottom-right corner, away from it in between.
        for (int time = 0; time < 2; ++time) {
            EXPECT_TRUE(xdotool({"mousemove", "--sync", "380", "270"}));
            EXPECT_TRUE(xdotool({"mousemove", "--sync", "385", "280"}));
            std::optional<GdkRectangle> tooltip;
            test::wait_until([&] { return (tooltip = tooltip_now()).has_value(); });
            tooltips.push_back(tooltip);
            EXPECT_TRUE(xdotool({"mousemove", "--sync", "200", "50"}));
            EXPECT_TRUE(test::wait_until([&] { return !tooltip_now().has_value(); })) << "the tooltip did not go away";
            // GTK lets the hidden tooltip's window go a moment later and makes a new one next time.
            EXPECT_TRUE(test::wait_until([&] { return !*run.shell().call_on_main([] { return tooltip_window_exists(); }); }))
                << "GTK kept the hidden tooltip's window";
        }
    });
    ASSERT_EQ(tooltips.size(), 2u);
    for (const auto& tooltip : tooltips) {
        ASSERT_TRUE(tooltip.has_value()) << "no tooltip showed";
        SCOPED_TRACE("tooltip at " + std::to_string(tooltip->x) + "," + std::to_string(tooltip->y) + ", " +
                     std::to_string(tooltip->width) + " x " + std::to_string(tooltip->height));
        EXPECT_GT(tooltip->width, 120) << "the page's tooltip, wider than the space to the right edge";
        EXPECT_GE(tooltip->x, 0);
        EXPECT_GE(tooltip->y, 0);
        EXPECT_LE(tooltip->x + tooltip->width, 400) << "past the window's right edge";
        EXPECT_LE(tooltip->y + tooltip->height, 300) << "past the window's bottom edge";
    }
}

// In a window hardly taller than its tooltip (as the overlay bar is) the tooltip is never put
// over the pointer: a click there would land on the tooltip instead of the page.
TEST(linux_pages, a_tooltip_is_never_put_under_the_pointer) {
    PageRun run(false);
    std::optional<GdkRectangle> tooltip;
    const auto tooltip_now = [&] { return *run.shell().call_on_main([] { return shown_tooltip(); }); };
    run.run([&] {
        ASSERT_TRUE(run.next_report("ready").has_value()) << "the page did not load";
        // A little taller than the tooltip (45 pixels), as the overlay bar is.
        ASSERT_TRUE(run.shell().set_size("main", {400, 60}));
        ASSERT_TRUE(test::wait_until([&] {
            auto size = run.shell().outer_size("main");
            return size && size->height == 60;
        })) << "the window did not take its new height";
        // The page too: an element that moves under a resting pointer gets no tooltip, and on a
        // busy machine the page lays itself out at the new size well after the window took it.
        std::optional<test::PageReport> height;
        while ((height = run.next_report("height")) && height->data != 60) {
        }
        ASSERT_TRUE(height.has_value()) << "the page did not take the window's new height";
        // The titled element sits in the window's bottom-right corner, now 360..400 x 20..60.
        EXPECT_TRUE(xdotool({"mousemove", "--sync", "380", "36"}));
        EXPECT_TRUE(xdotool({"mousemove", "--sync", "385", "40"}));
        EXPECT_TRUE(test::wait_until([&] { return (tooltip = tooltip_now()).has_value(); })) << "no tooltip showed";
        // GTK may place a shown tooltip again; look once more after a moment.
        std::this_thread::sleep_for(300ms);
        if (auto again = tooltip_now()) tooltip = again;
    });
    ASSERT_TRUE(tooltip.has_value());
    SCOPED_TRACE("tooltip at " + std::to_string(tooltip->x) + "," + std::to_string(tooltip->y) + ", " +
                 std::to_string(tooltip->width) + " x " + std::to_string(tooltip->height));
    const bool under_pointer = 385 >= tooltip->x && 385 < tooltip->x + tooltip->width && 40 >= tooltip->y &&
                               40 < tooltip->y + tooltip->height;
    EXPECT_FALSE(under_pointer) << "the tooltip lies under the pointer";
}

// A title the page changes under a resting pointer shows in the tooltip already up, and a title
// the page takes away takes the tooltip with it, without the pointer moving.
TEST(linux_pages, a_shown_tooltip_follows_the_title_under_the_pointer) {
    PageRun run(false);
    const auto text_now = [&] { return *run.shell().call_on_main([] { return shown_tooltip_text(); }); };
    std::optional<std::string> first;
    run.run([&] {
        ASSERT_TRUE(run.next_report("ready").has_value()) << "the page did not load";
        // From outside the titled element: a window that came up under the pointer shows no
        // tooltip before the pointer has been somewhere else in it.
        EXPECT_TRUE(xdotool({"mousemove", "--sync", "200", "50"}));
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(xdotool({"mousemove", "--sync", "380", "270"}));
        EXPECT_TRUE(xdotool({"mousemove", "--sync", "385", "280"}));
        ASSERT_TRUE(test::wait_until([&] { return (first = text_now()).has_value(); })) << "no tooltip showed";
        std::optional<std::string> seen;
        run.shell().emit_to("main", "retitle", R"("Changed while shown")");
        EXPECT_TRUE(test::wait_until([&] { return (seen = text_now()) == "Changed while shown"; }))
            << "the tooltip still says '" << seen.value_or("(none)") << "'";
        run.shell().emit_to("main", "retitle", R"("")");
        EXPECT_TRUE(test::wait_until([&] { return !(seen = text_now()).has_value(); }))
            << "the tooltip stayed up, saying '" << seen.value_or("") << "'";
    });
    EXPECT_EQ(first, "Wider than the space left to the edge");
}

// Focus changes of a window are reported once each, as the window gains and loses the focus.
TEST(linux_pages, focus_changes_are_reported) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string()});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    shell.set_asset_handler([](const AssetRequest&) { return AssetResponse{200, "text/html", {}, "<p>"}; });
    std::mutex mutex;
    std::vector<std::pair<std::string, WindowEventKind>> changes;
    shell.set_window_event_handler([&](const WindowEvent& event) {
        if (event.kind != WindowEventKind::focused && event.kind != WindowEventKind::unfocused) return;
        std::lock_guard lock(mutex);
        changes.emplace_back(event.label, event.kind);
    });
    for (const char* label : {"main", "other"}) {
        WindowOptions options;
        options.label = label;
        options.page = "index.html";
        options.title = label;
        options.size = {200, 100};
        ASSERT_TRUE(shell.create_window(options));
        ASSERT_TRUE(shell.show(label));
    }
    const auto has = [&](std::string label, WindowEventKind kind) {
        std::lock_guard lock(mutex);
        return std::find(changes.begin(), changes.end(), std::pair{label, kind}) != changes.end();
    };
    std::thread worker([&] {
        EXPECT_TRUE(shell.focus("main"));
        EXPECT_TRUE(test::wait_until([&] { return has("main", WindowEventKind::focused); })) << "main never gained the focus";
        EXPECT_TRUE(shell.focus("other"));
        EXPECT_TRUE(test::wait_until([&] { return has("main", WindowEventKind::unfocused); })) << "main never lost the focus";
        EXPECT_TRUE(test::wait_until([&] { return has("other", WindowEventKind::focused); })) << "other never gained the focus";
        shell.exit(0);
    });
    EXPECT_EQ(shell.run(), 0);
    worker.join();
    std::lock_guard lock(mutex);
    std::vector<std::pair<std::string, WindowEventKind>> of_main;
    for (const auto& change : changes)
        if (change.first == "main") of_main.push_back(change);
    ASSERT_GE(of_main.size(), 2u);
    EXPECT_EQ(of_main[0].second, WindowEventKind::focused);
    EXPECT_EQ(of_main[1].second, WindowEventKind::unfocused);
    for (std::size_t i = 1; i < of_main.size(); ++i)
        EXPECT_NE(of_main[i].second, of_main[i - 1].second) << "a change is reported once";
}

}  // namespace
}  // namespace norvel
