// Files a page hands over and documents it prints, on the real Linux shell under Xvfb: a download
// from the page's own blob: URL lands in the download folder under its suggested name, numbered
// instead of replacing a file; downloads of anything else are refused; an inline frame showing a
// document the page wrote (about:srcdoc, sandboxed, no scripts) loads with its own style, and its
// print opens GTK's print dialog over the window.

#include "e2e_support.hpp"
#include "platform/linux/linux_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// The program's own policy for its pages, as far as these pages need it.
constexpr const char* downloads_csp = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

constexpr const char* downloads_page = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/app.js"></script></head><body></body></html>)";

// The page saves what the test sends it, offers downloads of other kinds (its own asset, a web
// address on loopback's discard port, a data: URL), and prints its inline frame on request.
constexpr const char* downloads_script = R"(
const bridge = window.__NORVEL__;
const report = (what, data) => bridge.core.invoke('report', { what, data: data === undefined ? null : data });
const click = (href, name) => {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
};
await bridge.event.listen('save', (e) => {
  const url = URL.createObjectURL(new Blob([e.payload.text], { type: 'text/csv;charset=utf-8' }));
  click(url, e.payload.name);
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});
await bridge.event.listen('save-other', () => {
  click('/asset.txt', 'asset.txt');
  click('http://127.0.0.1:9/foreign.txt', 'foreign.txt');
  click('data:text/plain,x', 'data.txt');
  setTimeout(() => report('after-other', location.href), 1000);
});
const frame = document.createElement('iframe');
frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
frame.srcdoc = '<!doctype html><html><head><style>h1{color:rgb(1, 2, 3)}</style></head><body><h1>Report</h1>' +
  '<script>parent.frameScriptRan = true</scr' + 'ipt></body></html>';
frame.addEventListener('load', () => {
  const heading = frame.contentDocument.querySelector('h1');
  report('frame', { color: heading ? getComputedStyle(heading).color : '', scriptRan: window.frameScriptRan === true });
});
document.body.append(frame);
await bridge.event.listen('print', () => {
  frame.contentWindow.focus();
  frame.contentWindow.print();
  report('printed');
});
await report('ready');
)";

std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The print dialog GTK shows right now, or null. Main thread.
GtkWidget* shown_print_dialog() {
    GtkWidget* found = nullptr;
    const GType dialog_type = g_type_from_name("GtkPrintUnixDialog");
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry; entry = entry->next) {
        auto* widget = GTK_WIDGET(entry->data);
        if (dialog_type && G_TYPE_CHECK_INSTANCE_TYPE(widget, dialog_type) && gtk_widget_get_visible(widget)) found = widget;
    }
    g_list_free(toplevels);
    return found;
}

TEST(linux_downloads, own_blobs_are_saved_numbered_others_refused_and_the_frame_prints) {
    test::TempDir dir;
    const auto downloads = dir.path() / "Downloads";
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), nullptr, false,
                                       downloads.string()});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    const std::string script = downloads_script;
    shell.set_asset_handler([&](const AssetRequest& request) {
        if (request.path == "/app.js") return AssetResponse{200, "text/javascript", {}, script};
        if (request.path == "/asset.txt") return AssetResponse{200, "text/plain", {}, "asset"};
        return AssetResponse{200, "text/html", {{"Content-Security-Policy", downloads_csp}}, downloads_page};
    });
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, nlohmann::json> reports;
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        reply.ok("null");
        std::lock_guard lock(mutex);
        reports[request.args.value("what", "")] = request.args["data"];
        changed.notify_all();
    });
    auto reported = [&](const std::string& what) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, test::test_deadline(), [&] { return reports.contains(what); });
    };

    WindowOptions options;
    options.label = "main";
    options.page = "index.html";
    options.title = "Nor Vel downloads";
    options.size = {400, 300};
    ASSERT_TRUE(shell.create_window(options));
    ASSERT_TRUE(shell.show("main"));

    std::optional<bool> dialog_over_window;
    std::string awaited;  // what the driver waited for in vain, for the failure message
    const auto give_up = [&](std::string what) {
        awaited = std::move(what);
        shell.exit(1);
    };
    std::thread driver([&] {
        if (!reported("ready")) return give_up("the page's ready report");
        // One at a time, as a user saves: a new navigation would cancel one still pending.
        const std::pair<const char*, const char*> saves[] = {
            {R"({"name":"report.csv","text":"date,provider\n"})", "report.csv"},
            {R"({"name":"report.csv","text":"second"})", "report (1).csv"},
            {R"({"name":"../../escape.csv","text":"x"})", "escape.csv"},
        };
        for (const auto& [payload, file] : saves) {
            shell.emit("save", payload);
            if (!test::wait_until([&] { return std::filesystem::exists(downloads / file); }))
                return give_up(std::string("the download ") + file);
        }
        shell.emit("save-other", "null");
        if (!reported("after-other")) return give_up("the page's after-other report");

        if (!reported("frame")) return give_up("the page's frame report");
        shell.emit("print", "null");
        GtkWidget* dialog = nullptr;
        test::wait_until([&] { return (dialog = *shell.call_on_main(shown_print_dialog)) != nullptr; });
        if (dialog) {
            (void)shell.call_on_main([&] {
                GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
                dialog_over_window = parent && g_strcmp0(gtk_window_get_title(parent), "Nor Vel downloads") == 0;
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            });
        }
        reported("printed");
        shell.exit(0);
    });
    std::thread watchdog([&, deadline = test::test_deadline()] {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline, [&] { return reports.contains("done"); })) shell.exit(99);
    });
    const int code = shell.run();
    {
        std::lock_guard lock(mutex);
        reports["done"] = true;
        changed.notify_all();
    }
    driver.join();
    watchdog.join();
    ASSERT_EQ(code, 0) << "the page did not finish; waited in vain for "
                       << (code == 99 ? std::string("the test's end") : awaited);

    EXPECT_EQ(files_in(downloads), (std::vector<std::string>{"escape.csv", "report (1).csv", "report.csv"}));
    EXPECT_EQ(test::file_text(downloads / "report.csv"), "date,provider\n");
    EXPECT_EQ(test::file_text(downloads / "report (1).csv"), "second");
    EXPECT_EQ(reports["after-other"], "norvel-app://localhost/index.html") << "a refused download navigated the page";

    EXPECT_EQ(reports["frame"]["color"], "rgb(1, 2, 3)") << "the frame's own style applies";
    EXPECT_EQ(reports["frame"]["scriptRan"], false) << "no script runs in the frame";
    ASSERT_TRUE(dialog_over_window.has_value()) << "no print dialog appeared";
    EXPECT_TRUE(*dialog_over_window) << "the print dialog belongs to the page's window";
    EXPECT_TRUE(reports.contains("printed"));
}

}  // namespace
}  // namespace norvel
