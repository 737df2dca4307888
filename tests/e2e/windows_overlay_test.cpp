// The overlay and news-toast windows on the real Linux backend under Xvfb: the page commands
// create and place them, the X server reports them where the placement maths put them, and a
// screenshot of the screen shows the overlay bar docked at the bottom, and the cat the shell draws
// over it, still, running and gone. The screenshots are kept as windows_overlay.png and
// windows_overlay_cat.png in the build tree.

#include "e2e_support.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/state.hpp"
#include "common/process.hpp"
#include "common/runtime.hpp"
#include "shell/news_toast.hpp"
#include "shell/overlay_window.hpp"
#include "shell/placement_math.hpp"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <atomic>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The Xvfb screen the test command asks for; no window manager or panel, so the work area is
// the whole screen.
constexpr Rect screen{0, 0, 1280, 800};

constexpr const char* overlay_colour = "#e0402a";
constexpr const char* toast_colour = "#2a60e0";
// The cat's sheet: one row of two 10 x 10 cells, the first green, the second blue in its left half
// and clear in its right, where the bar's page shows through.
constexpr const char* first_cell_colour = "#20c040";
constexpr const char* second_cell_colour = "#2040c0";

std::string two_cell_sheet() {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool first = x < 10;
            const bool clear = x >= 15;
            rgba.insert(rgba.end(), {0x20, static_cast<unsigned char>(first ? 0xc0 : 0x40),
                                     static_cast<unsigned char>(first ? 0x40 : 0xc0),
                                     static_cast<unsigned char>(clear ? 0x00 : 0xff)});
        }
    }
    std::string png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
        &png, 20, 10, 4, rgba.data(), 20 * 4);
    return png;
}

std::string page(const char* colour, const char* script) {
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;"
                       "background:") +
           colour + "}</style></head><body><script>" + script + "</script></body></html>";
}

// The toast page asks for its toast as soon as it runs, as the real page does.
constexpr const char* toast_script = R"(
window.__NORVEL__.core.invoke('take_pending_news_toast')
  .then((toast) => window.__NORVEL__.core.invoke('report', { toast }));
)";

// The X events of one type that reach GDK, counted by a filter on the main thread.
struct XEventCount {
    int type = -1;
    std::atomic<int> seen = 0;
};

GdkFilterReturn count_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* count = static_cast<XEventCount*>(data);
    if (static_cast<XEvent*>(xevent)->type == count->type) ++count->seen;
    return GDK_FILTER_CONTINUE;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The X server's own view of the top-level window titled `title`.
std::optional<Geometry> x_geometry(const std::string& title) {
    std::string ids = test::output_of("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    std::smatch match;
    if (!std::regex_search(ids, match, std::regex("^([0-9]+)"))) return std::nullopt;
    std::string info = test::output_of("xwininfo", {"-id", match[1]});
    Geometry g;
    const std::pair<const char*, int*> fields[] = {{"Absolute upper-left X: *(-?[0-9]+)", &g.x},
                                                   {"Absolute upper-left Y: *(-?[0-9]+)", &g.y},
                                                   {"Width: *([0-9]+)", &g.width},
                                                   {"Height: *([0-9]+)", &g.height}};
    for (auto [pattern, out] : fields) {
        if (!std::regex_search(info, match, std::regex(pattern))) return std::nullopt;
        *out = std::stoi(match[1]);
    }
    return g;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    [[nodiscard]] std::string colour_at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return "outside";
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        return text;
    }
};

std::optional<Screenshot> take_screenshot(const std::filesystem::path& png) {
    std::filesystem::create_directories(png.parent_path());
    (void)test::output_of("import", {"-window", "root", png.string()});
    int channels = 0;
    Screenshot shot;
    unsigned char* data = stbi_load(png.c_str(), &shot.width, &shot.height, &channels, 3);
    if (data == nullptr) return std::nullopt;
    shot.rgb.assign(data, data + static_cast<std::size_t>(shot.width) * shot.height * 3);
    stbi_image_free(data);
    return shot;
}

TEST(windows_e2e, overlay_and_news_toast_appear_where_placed) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;

    FakeTray tray;
    FakeNotifier notifier;
    FakeAppearanceSource appearance;
    FakeUrlOpener url_opener;
    FakeCredentialStore credentials;
    FakeFileDialog file_dialog;
    Runtime runtime{2, 2};
    App app{{shell, tray, notifier, appearance, url_opener, credentials, file_dialog}, runtime};
    SharedState state = build_initial_shared_state();
    app.register_state(state);

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, PageReply> replies;  // by a name the test gives each call
    std::optional<json> page_toast;

    CommandTable table;
    add_overlay_commands(table);
    add_news_toast_commands(table);
    table.add_sync(
        "report",
        [&](json toast) {
            std::lock_guard lock(mutex);
            page_toast = std::move(toast);
            changed.notify_all();
        },
        "toast");

    std::atomic<int> sheet_reads = 0;
    shell.set_asset_handler([sheet = two_cell_sheet(), &sheet_reads](const AssetRequest& request) {
        if (request.path == "/overlay-cat.png") {
            ++sheet_reads;
            return AssetResponse{200, "image/png", {}, sheet};
        }
        if (request.path == "/overlay.html") return AssetResponse{200, "text/html", {}, page(overlay_colour, "")};
        if (request.path == "/newstoast.html") return AssetResponse{200, "text/html", {}, page(toast_colour, toast_script)};
        return AssetResponse{404, "text/plain", {}, "not found"};
    });
    std::vector<std::string> page_calls;  // what the pages asked, for failure messages
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        {
            std::lock_guard lock(mutex);
            page_calls.push_back(request.window_label + ":" + request.cmd);
        }
        if (!dispatch_ipc_command(app, table, Invocation{request.cmd, request.args, request.window_label, reply}))
            reply.error("Command " + request.cmd + " not found");
    });

    // A page call made as a page would make it: on the main thread, answered later.
    auto call = [&](std::string name, std::string command, json args) {
        Reply reply([&, name](bool ok, std::string value) {
            std::lock_guard lock(mutex);
            replies[name] = PageReply{ok, std::move(value)};
            changed.notify_all();
        });
        ASSERT_TRUE(shell.post([&app, &table, command = std::move(command), args = std::move(args), reply] {
            dispatch_ipc_command(app, table, Invocation{command, args, "main", reply});
        }));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_until(lock, test::test_deadline(), [&] { return replies.contains(name); }))
            << name << ": no reply";
        EXPECT_TRUE(replies[name].ok) << name << ": " << replies[name].value_json;
    };

    auto monitor = shell.primary_monitor();
    ASSERT_TRUE(monitor && monitor->has_value());
    ASSERT_EQ((*monitor)->work_area, screen) << "the test expects a bare 1280 x 800 X screen";

    std::optional<Geometry> overlay_docked, overlay_resized, toast;
    std::optional<Screenshot> shot;
    bool still_cat = false, running_cat = false, moved_cat = false, hidden_cat = false;
    int reads_after_move = -1;
    // An image drawn into a window goes to the X server through shared memory, and the server's
    // completion event wakes the main thread: MIT-SHM's first event, ShmCompletion.
    XEventCount uploads;
    ASSERT_TRUE(shell.run_on_main_and_wait([&] {
        int opcode = 0, error = 0;
        if (XQueryExtension(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), "MIT-SHM", &opcode, &uploads.type, &error))
            gdk_window_add_filter(nullptr, count_x_event, &uploads);
    }));
    int uploads_while_running = -1;
    const auto png = test::artefact_dir() / "windows_overlay.png";
    std::thread worker([&] {
        call("enable", "set_overlay", {{"enabled", true}, {"position", "bottom"}});
        // Each geometry is kept as it was seen: a second query can meet the X server mid-change.
        test::wait_until([&] { return (overlay_docked = x_geometry("Nor Vel Overlay")) == Geometry{460, 756, 360, 36}; });

        call("toast", "show_news_toast", {{"title", "Hello"}, {"body", "From the e2e test"}});
        test::wait_until([&] { return (toast = x_geometry("Nor Vel News")) == Geometry{888, 328, 380, 460}; });
        {
            std::unique_lock lock(mutex);
            changed.wait_until(lock, test::test_deadline(), [&] { return page_toast.has_value(); });
        }
        // Let both pages paint before the picture is taken.
        test::wait_until([&] {
            auto s = take_screenshot(png);
            return s && s->colour_at(460 + 180, 756 + 18) == overlay_colour && s->colour_at(888 + 190, 328 + 230) == toast_colour;
        });
        shot = take_screenshot(png);

        // The shell draws the cat over the bar's page: a still first cell, then the two in turn,
        // then nothing once the mascot is hidden. The second cell's clear half shows the page, not
        // what the first cell left there.
        json cat = {{"shown", true}, {"x", 20}, {"y", 8}, {"width", 20}, {"height", 20}, {"row", 0},
                    {"columns", 2},  {"rows", 1}, {"frameMs", 0}};
        // The colours at the box's left half and at its right half.
        const auto cat_colours = [&] {
            auto s = take_screenshot(test::artefact_dir() / "windows_overlay_cat.png");
            return s ? std::pair{s->colour_at(460 + 24, 756 + 18), s->colour_at(460 + 37, 756 + 18)}
                     : std::pair<std::string, std::string>{"no screenshot", "no screenshot"};
        };
        const std::pair<std::string, std::string> first_cell{first_cell_colour, first_cell_colour};
        const std::pair<std::string, std::string> second_cell{second_cell_colour, overlay_colour};
        call("still cat", "place_overlay_cat", cat);
        still_cat = test::wait_until([&] { return cat_colours() == first_cell; });
        cat["frameMs"] = 150;
        call("running cat", "place_overlay_cat", cat);
        // Each cell is made over the page once; the turns after it send the X server no pixels.
        int uploads_before = 0;
        for (int turn = 0; turn < 4; ++turn) {
            running_cat = test::wait_until([&] { return cat_colours() == second_cell; }) &&
                          test::wait_until([&] { return cat_colours() == first_cell; });
            if (!running_cat) break;
            if (turn == 0) uploads_before = uploads.seen;
        }
        uploads_while_running = uploads.seen - uploads_before;
        // The page moves the box for a moment when the bar changes width: the cells move with it,
        // and the sheet is not read again for that.
        const int reads_before_move = sheet_reads;
        for (const int x : {24, 20}) {
            cat["x"] = x;
            call("moved cat " + std::to_string(x), "place_overlay_cat", cat);
        }
        moved_cat = test::wait_until([&] { return cat_colours() == second_cell; }) &&
                    test::wait_until([&] { return cat_colours() == first_cell; });
        reads_after_move = sheet_reads - reads_before_move;
        cat["shown"] = false;
        call("hidden cat", "place_overlay_cat", cat);
        hidden_cat = test::wait_until([&] { return cat_colours() == std::pair<std::string, std::string>{overlay_colour, overlay_colour}; });

        call("resize", "resize_overlay", {{"width", 600}, {"height", 50}});
        test::wait_until([&] { return (overlay_resized = x_geometry("Nor Vel Overlay")) == Geometry{340, 742, 600, 50}; });

        call("hide", "hide_news_toast", json::object());
        call("disable", "set_overlay", {{"enabled", false}});
        shell.exit(0);
    });
    std::thread watchdog([&, deadline = test::test_deadline()] {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline, [&] { return replies.contains("disable"); })) shell.exit(99);
    });
    const int code = shell.run();
    worker.join();
    watchdog.join();
    runtime.stop();
    gdk_window_remove_filter(nullptr, count_x_event, &uploads);
    ASSERT_EQ(code, 0) << "the test ran out of time";
    ASSERT_GE(uploads.type, 0) << "the X server has no MIT-SHM";

    // (1280 - 360) / 2 = 460; 800 - 36 - 8 = 756.
    EXPECT_EQ(overlay_docked, (Geometry{460, 756, 360, 36}));
    EXPECT_EQ(overlay_docked, (Geometry{overlay_docked_position(screen, true, 360, 36, 8).x,
                                        overlay_docked_position(screen, true, 360, 36, 8).y, 360, 36}));
    // 1280 - 380 - 12 = 888; 800 - 460 - 12 = 328.
    EXPECT_EQ(toast, (Geometry{888, 328, 380, 460}));
    // (1280 - 600) / 2 = 340; 800 - 50 - 8 = 742.
    EXPECT_EQ(overlay_resized, (Geometry{340, 742, 600, 50}));
    EXPECT_EQ(page_toast, (json{{"title", "Hello"}, {"body", "From the e2e test"}, {"source", nullptr}, {"theme", nullptr}, {"pack", nullptr}}))
        << "the toast page, asking at once, finds its toast; page calls: " << ::testing::PrintToString(page_calls);

    ASSERT_TRUE(shot.has_value()) << "no screenshot at " << png;
    // The bar: its colour across its whole width, inside its rows; the desktop just above and below.
    for (int x : {461, 640, 818}) {
        EXPECT_EQ(shot->colour_at(x, 757), overlay_colour) << "x " << x;
        EXPECT_EQ(shot->colour_at(x, 790), overlay_colour) << "x " << x;
    }
    EXPECT_NE(shot->colour_at(640, 754), overlay_colour) << "above the bar";
    EXPECT_NE(shot->colour_at(640, 793), overlay_colour) << "below the bar";
    EXPECT_NE(shot->colour_at(458, 770), overlay_colour) << "left of the bar";
    EXPECT_EQ(shot->colour_at(888 + 190, 328 + 230), toast_colour);

    EXPECT_TRUE(still_cat) << "the still cat's first cell over the bar";
    EXPECT_TRUE(running_cat) << "the running cat's cells in turn";
    EXPECT_TRUE(moved_cat) << "the cat's cells in turn after its box moved there and back";
    EXPECT_EQ(uploads_while_running, 0) << "images sent to the X server while the cat ran three turns over a still page";
    EXPECT_EQ(reads_after_move, 0) << "the sheet's reads while only the box moved";
    EXPECT_TRUE(hidden_cat) << "the bar again once the mascot is hidden";
}

}  // namespace
}  // namespace norvel
