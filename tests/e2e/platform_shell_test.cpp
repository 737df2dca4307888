// The Linux shell under a real X server (Xvfb): the asset scheme with its CSP header, the page
// bridge and who may use it, events, navigation refusal and window geometry.

#include "e2e_support.hpp"
#include "platform/bridge_message.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/process_url_opener.hpp"
#include "support/fake_exe.hpp"
#include "support/shell_failure_cases.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "common/log.hpp"
#include "common/process.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// Ends the loop with exit code 99 at the test's deadline unless stop() comes first, so that a
// test whose page never finishes reports what it saw.
class Watchdog {
public:
    // The thread is the last member, so the mutex, the condition variable and both flags exist
    // before it starts. It keeps a reference to the shell, which therefore has to outlive the
    // watchdog: declare the watchdog after the shell.
    explicit Watchdog(Shell& shell)
        : m_thread([this, &shell, deadline = test::test_deadline()] {
              std::unique_lock lock(m_mutex);
              // Waiting with a predicate returns the predicate's value at the deadline, so the
              // branch runs only if nobody has stopped the watchdog by then. A stop() that comes
              // before the wait begins, or a spurious wake-up, is handled the same way.
              if (!m_changed.wait_until(lock, deadline, [&] { return m_stopped; })) {
                  // Set before the loop is told to end, and under the lock, so that a test calling
                  // fired() after run() has returned sees the flag.
                  m_fired = true;
                  shell.exit(99);
              }
          }) {}
    // Stopping first wakes the thread; a bare join would wait for the deadline. This also covers a
    // test that leaves early through a failed ASSERT.
    ~Watchdog() {
        stop();
        m_thread.join();
    }
    // May be called more than once: the tests call it when run() returns, so that slow checks
    // afterwards do not count as a timeout, and the destructor calls it again. It leaves m_fired
    // alone, so a timeout that has already happened is still reported.
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    [[nodiscard]] bool fired() {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    bool m_fired = false;
    std::thread m_thread;
};

// A loopback HTTP server that only counts what reaches it.
struct ForeignServer {
    httplib::Server server;
    // Atomic because the server's threads count while the test's thread reads.
    std::atomic<int> requests{0};
    int port = 0;
    std::thread thread;

    ForeignServer() {
        // The pattern takes every path, so the framed page, the link's target and the navigation
        // target all count. The body tries to post to the native side, should it ever be loaded in
        // the webview.
        server.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("<p>foreign</p><script>window.webkit.messageHandlers.norvel.postMessage('x')</script>",
                            "text/html");
        });
        // Binding happens here and not in the thread, so the port is known when the constructor
        // returns and can be written into the test's pages.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    // stop() makes listen_after_bind() return; without it the join would never end.
    ~ForeignServer() {
        server.stop();
        thread.join();
    }
};

// Like the program's own policy: no inline script, inline style allowed.
const char* const test_csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-src 'self' http://127.0.0.1:*";

// Serves `pages` by path under the test policy: scripts by their ".js" ending, the rest as HTML.
void serve_pages(LinuxShell& shell, std::map<std::string, std::string> pages) {
    // The map is moved into the handler, which goes on using it after this function has returned.
    // The keys hold no query, so a page opened as "/reload.html?again" is found under
    // "/reload.html".
    shell.set_asset_handler([pages = std::move(pages)](const AssetRequest& request) {
        auto page = pages.find(request.path);
        if (page == pages.end()) return AssetResponse{404, "text/plain", {}, "not found"};
        const char* type = request.path.ends_with(".js") ? "text/javascript" : "text/html";
        return AssetResponse{200, type, {{"Content-Security-Policy", test_csp}}, page->second};
    });
}

// Builds the bridge test's site as path to (content type, body). The foreign port is written into
// the link, the second frame and the navigation that app.js attempts, so the foreign server must
// be bound before this is called.
std::map<std::string, std::pair<std::string, std::string>> test_pages(int foreign_port) {
    std::string foreign = "http://127.0.0.1:" + std::to_string(foreign_port);
    std::map<std::string, std::pair<std::string, std::string>> pages;
    // The layout is part of the test: the link fills the 100 x 100 pixels at the top left, where
    // the click at (40, 40) lands, and the frames sit in the bottom left corner. The body fills
    // the window, so that a press at (300, 200) reaches its mousedown listener.
    pages["/index.html"] = {"text/html", R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/early.js"></script>
<script>window.inlineRan = true;</script>
<script type="module" src="/app.js"></script>
<style>html,body{margin:0;width:100%;height:100%} #link{display:block;width:100px;height:100px;background:#08f} iframe{position:absolute;left:0;bottom:0;width:40px;height:40px}</style>
</head><body><a id="link" href=")" + foreign + R"(/clicked">out</a>
<iframe src="/frame.html"></iframe>
<iframe src=")" + foreign + R"(/framed.html"></iframe>
</body></html>)"};
    // A classic script in the head, which runs before the parser goes on: its listeners are in
    // place when the inline script after it is refused and when the frames post their reports. It
    // has to be a file of its own because the policy refuses inline script.
    pages["/early.js"] = {"text/javascript", R"(
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.violatedDirective));
window.frameReports = [];
window.addEventListener('message', (e) => window.frameReports.push(e.data));
)"};
    // As a module it runs after the document is parsed, and its top-level awaits send the reports
    // one at a time in source order. settle() turns success and refusal alike into a value that
    // can be reported. The echo text holds a closing script tag, quotes and a line separator,
    // which would break out of a reply pasted into script. The lone surrogate travels as a JSON
    // escape that the native parser refuses, and 200 nested arrays exceed the limit of 128 levels.
    pages["/app.js"] = {"text/javascript", R"(
const bridge = window.__NORVEL__;
const report = (what, data) => bridge.core.invoke('report', { what, data: data === undefined ? null : data });
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, value: error }));

await report('inline', { ran: window.inlineRan === true, violations: window.violations });
await report('echo', await settle(bridge.core.invoke('echo', { text: '</script>"); window.pwned = 1; ("\u2028', n: [1, 2.5, null] })));
await report('twice', await settle(bridge.core.invoke('twice')));
await report('fail', await settle(bridge.core.invoke('fail')));
await report('dropped', await settle(bridge.core.invoke('dropped')));
// Messages the native side cannot read still get their answer; one over the cap never leaves the
// page (its refusal settles before any reply could arrive).
await report('surrogate', await settle(bridge.core.invoke('echo', { text: 'a\ud800' })));
await report('deep', await settle(bridge.core.invoke('echo', { deep: JSON.parse('['.repeat(200) + ']'.repeat(200)) })));
{
  let settledAt = null;
  const huge = settle(bridge.core.invoke('echo', { text: 'x'.repeat(5 * 1024 * 1024) }));
  huge.then(() => { settledAt = 'at once'; });
  for (let i = 0; i < 5; ++i) await null;
  const early = settledAt;
  await report('huge', { ...(await huge), settled: early });
}
{
  // Straight to the relay, past the page's own check: refused there, and the call still answered.
  let heldId = null;
  const spy = (e) => { heldId = JSON.parse(e.detail).id; };
  document.addEventListener('norvel:ipc', spy);
  const held = settle(bridge.core.invoke('hold'));
  document.removeEventListener('norvel:ipc', spy);
  const text = JSON.stringify({ id: heldId, cmd: 'echo', args: { text: 'x'.repeat(8 * 1024 * 1024) } });
  document.dispatchEvent(new CustomEvent('norvel:ipc', { detail: text }));
  await report('relay', { ...(await held), length: text.length });
}
await report('pwned', { pwned: window.pwned === 1 });

// An event the page never subscribed to is not sent to it: the bridge would parse its payload
// only to drop it.
let unheardParses = 0;
const parse = JSON.parse;
JSON.parse = function (text, ...rest) {
  if (typeof text === 'string' && text.includes('"unheard"')) ++unheardParses;
  return parse.call(this, text, ...rest);
};
let pings = 0;
await bridge.event.listen('ping', async (e) => {
  await report('ping', e.payload);
  if (++pings === 2) {
    await report('unheard', { parses: unheardParses });
    location.href = ')" + foreign + R"(/away';
    await fetch('/after-nav.txt');
    await report('after-nav', { href: location.href, frames: window.frameReports });
  }
});
await report('listening');
document.body.addEventListener('mousedown', (e) => {
  if (e.target.id !== 'link') report('pressed');
});
)"};
    pages["/frame.html"] = {"text/html", R"(<!doctype html><script src="/frame.js"></script>)"};
    // Tries both ways to the native side, the message handler and the document event that the
    // relay listens for, under a command name the test can search for. The catch covers the
    // expected case, in which there is no handler object to call. What the frame saw goes to the
    // parent page, which can report it.
    pages["/frame.js"] = {"text/javascript", R"(
const handlers = window.webkit && window.webkit.messageHandlers;
const seen = { bridge: typeof window.__NORVEL__, handler: !!(handlers && handlers.norvel) };
try { handlers.norvel.postMessage(JSON.stringify({ id: 999, cmd: 'from_iframe' })); } catch (e) {}
document.dispatchEvent(new CustomEvent('norvel:ipc', { detail: JSON.stringify({ id: 998, cmd: 'from_iframe' }) }));
parent.postMessage(seen, '*');
)"};
    // Fetched right after the navigation attempt: the round trip gives a navigation time to
    // happen, and the report after it shows that the old page is still running.
    pages["/after-nav.txt"] = {"text/plain", "ok"};
    return pages;
}

// The page drives this test through its reports. "listening" makes the native side emit events,
// the second ping makes the page try to navigate and report "after-nav", that report starts the
// real click and press, and "pressed" starts the drag and ends the loop with 0. A break anywhere
// in this chain leaves the loop running until the watchdog ends it with 99, so the trace of
// reports shows which step was the last.
TEST(linux_shell, bridge_is_answered_once_and_only_our_top_frame_reaches_it) {
    test::TempDir dir;
    ForeignServer foreign;
    auto opened = dir.path() / "opened.txt";
    // Written aside and moved into place, so that the file is whole once it is there.
    const std::string part = opened.string() + ".part";
    // printf with '%s' writes the address without a line end, so the file can be compared with the
    // expected address as it is.
    auto opener = test::write_fake_executable(
        dir.path(), "opener", "printf '%s' \"$1\" > '" + part + "' && mv '" + part + "' '" + opened.string() + "'\n");

    // The shell is handed a plain pointer to the opener, so the opener is declared first and
    // destroyed after the shell.
    ProcessUrlOpener url_opener({{opener.string()}});
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), &url_opener});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);

    auto pages = test_pages(foreign.port);
    std::vector<std::string> served;
    // The list of served paths is used in the failure trace only; no expectation depends on which
    // files were asked for or in what order.
    shell.set_asset_handler([&](const AssetRequest& request) {
        served.push_back(request.path);
        auto it = pages.find(request.path);
        if (it == pages.end()) return AssetResponse{404, "text/plain", {}, "asset not found: " + request.path};
        return AssetResponse{200, it->second.first, {{"Content-Security-Policy", test_csp}}, it->second.second};
    });

    std::mutex mutex;
    std::vector<test::PageReport> reports;
    std::vector<std::string> commands;
    std::atomic<int> late_answers_taken{0};
    std::atomic<bool> link_opened{false};
    std::thread clicker;
    std::optional<std::expected<void, std::string>> drag_result;
    // Holding a copy keeps the "hold" call open. Were the last copy to go away, the call would be
    // answered with "command ended without a reply", and the relay's refusal could not be told
    // from that.
    std::optional<Reply> held;
    LogCapture log;

    // Stands in for the program's commands, each branch showing one way a call can end: answered
    // from another thread, answered twice, refused, left open, or dropped. The page waits for most
    // of these calls before it goes on, so a call that got no answer at all would stop the chain.
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(request.cmd);
        }
        EXPECT_EQ(request.window_label, "main");
        if (request.cmd == "echo") {
            // Answered from another thread, as asynchronous commands are.
            std::thread([reply, args = request.args] { reply.ok(args.dump()); }).detach();
        } else if (request.cmd == "twice") {
            reply.ok("1");
            // ok() tells whether the answer was taken. The first call has settled the request, so
            // this one has to say no and the page has to see 1.
            if (reply.ok("2")) ++late_answers_taken;
        } else if (request.cmd == "fail") {
            reply.error("nope");
        } else if (request.cmd == "hold") {
            held = reply;  // answered only by the refusal of the message sent in its name
        } else if (request.cmd == "dropped") {
            // no answer: the last copy of the reply goes away
        } else if (request.cmd == "plugin:event|listen") {
            // The page awaits its subscription, so without this answer it would never report
            // "listening".
            reply.ok("null");
        } else if (request.cmd == "report") {
            std::string what = request.args.value("what", "");
            {
                std::lock_guard lock(mutex);
                reports.push_back({what, request.args["data"]});
            }
            reply.ok("null");
            if (what == "listening") {
                // Two events the page has no listener for, one sent to every window and one to
                // this window by name, so that both ways of sending are checked for leaving them
                // out.
                shell.emit("unheard", R"({"unheard":1})");
                shell.emit_to("main", "unheard", R"({"unheard":2})");
                shell.emit_to("other", "ping", R"({"n":0})");  // no such window: missed
                // Sent before the thread below is even started, so the page receives n = 2 first
                // and n = 1 second; the order of the two pings checked at the end rests on this.
                shell.emit_to("main", "ping", R"({"n":2})");
                std::thread([&shell] { shell.emit("ping", R"({"n":1})"); }).detach();
            } else if (what == "after-nav") {
                // A real click on the link (a user gesture) opens it through the opener.
                clicker = std::thread([&] {
                    // The window is undecorated and placed at (0, 0), so screen coordinates equal
                    // page coordinates and (40, 40) is inside the link.
                    ProcessCommand click{"xdotool", {"mousemove", "--sync", "40", "40", "click", "1"}, {}, {}};
                    (void)run_process(click, 10s);
                    // Waits for the opener's file before going on: the press that follows leads to
                    // the end of the loop, which should not overtake the opening of the link. A
                    // timeout gives false and is reported after the loop.
                    link_opened = test::wait_until([&] { return std::filesystem::exists(opened); });
                    // (300, 200) is clear of the link and the frames, so the page reports
                    // "pressed". The button is pressed and not released, because a move drag can
                    // start only while one is held.
                    ProcessCommand press{"xdotool", {"mousemove", "--sync", "300", "200", "mousedown", "1"}, {}, {}};
                    (void)run_process(press, 10s);
                });
            } else if (what == "pressed") {
                // Called from the handler of the press report, while xdotool still holds the
                // button down. The result is kept and checked after the loop.
                drag_result = shell.start_move_drag("main");
                // The release runs on a thread of its own because run_process waits for xdotool,
                // and the loop has to go on meanwhile. exit(0) comes after the release, so no
                // button stays pressed for later tests on the same display.
                std::thread([&shell] {
                    ProcessCommand release{"xdotool", {"mouseup", "1"}, {}, {}};
                    (void)run_process(release, 10s);
                    shell.exit(0);
                }).detach();
            }
        } else {
            // A command that slipped through from a frame would end here, already recorded in the
            // list that is searched for "from_iframe" below.
            reply.error("unknown command " + request.cmd);
        }
    });

    WindowOptions options;
    options.label = "main";
    // Given without a leading slash; the asset handler still sees "/index.html", and the page's
    // address is checked in that form at the end.
    options.page = "index.html";
    options.title = "Nor Vel test";
    options.size = {400, 300};
    options.decorations = false;
    ASSERT_TRUE(shell.create_window(options));
    ASSERT_TRUE(shell.set_position("main", {0, 0}));
    // No button has been pressed yet, so the drag must be refused with a reason. The later drag,
    // with the button held, is the counterpart.
    auto early_drag = shell.start_move_drag("main");
    ASSERT_FALSE(early_drag);
    EXPECT_EQ(early_drag.error(), "no mouse button is held on window main");
    ASSERT_TRUE(shell.show("main"));

    EXPECT_EQ(shell.run(), 0);
    watchdog.stop();
    // The clicker exists only if the page got as far as "after-nav". It uses this function's
    // variables by reference, so it has to end before any return, including the one in the ASSERT
    // on the watchdog.
    if (clicker.joinable()) clicker.join();
    // Put together before the watchdog is checked, so that a timeout prints how far the page came
    // and not just that it was late.
    std::string trace = "served:";
    for (const auto& path : served) trace += " " + path;
    trace += "\nreports:";
    for (const auto& r : reports) trace += " " + r.what + "=" + r.data.dump();
    trace += "\ncommands:";
    for (const auto& c : commands) trace += " " + c;
    ASSERT_FALSE(watchdog.fired()) << "the page did not finish\n" << trace;

    // Grouped by name, in order of arrival within a name, which keeps the two pings apart. Looking
    // up a name that never came gives an empty list, hence the size checks.
    std::map<std::string, std::vector<nlohmann::json>> by_what;
    for (const auto& r : reports) by_what[r.what].push_back(r.data);

    ASSERT_EQ(by_what["inline"].size(), 1u);
    EXPECT_EQ(by_what["inline"][0]["ran"], false) << "the CSP header must refuse inline script";
    EXPECT_FALSE(by_what["inline"][0]["violations"].empty());

    ASSERT_EQ(by_what["echo"].size(), 1u);
    EXPECT_EQ(by_what["echo"][0]["ok"], true);
    EXPECT_EQ(by_what["echo"][0]["value"]["text"], "</script>\"); window.pwned = 1; (\"\u2028");
    EXPECT_EQ(by_what["echo"][0]["value"]["n"], nlohmann::json::parse("[1, 2.5, null]"));
    EXPECT_EQ(by_what["pwned"][0]["pwned"], false) << "a reply is data, never script";

    EXPECT_EQ(by_what["twice"][0], (nlohmann::json{{"ok", true}, {"value", 1}}));
    EXPECT_EQ(late_answers_taken, 0) << "a second answer must be ignored";
    EXPECT_EQ(by_what["fail"][0], (nlohmann::json{{"ok", false}, {"value", "nope"}}));
    EXPECT_EQ(by_what["dropped"][0], (nlohmann::json{{"ok", false}, {"value", "command ended without a reply"}}));
    ASSERT_EQ(by_what["surrogate"].size(), 1u);
    EXPECT_EQ(by_what["surrogate"][0]["ok"], false);
    // Only the beginning is compared, since the rest of the text is the JSON parser's own wording.
    EXPECT_TRUE(by_what["surrogate"][0]["value"].get<std::string>().starts_with("invalid message: parse error"))
        << by_what["surrogate"][0];
    EXPECT_EQ(by_what["deep"][0],
              (nlohmann::json{{"ok", false}, {"value", "invalid message: JSON nesting deeper than 128 levels"}}));
    EXPECT_EQ(by_what["huge"][0], (nlohmann::json{{"ok", false},
                                                  {"value", "invalid message: larger than " +
                                                                std::to_string(max_bridge_message_bytes) + " bytes"},
                                                  {"settled", "at once"}}));
    ASSERT_EQ(by_what["relay"].size(), 1u);
    // The length the page measured must appear in the log line, which ties that line to this very
    // message and not to some other refusal. The limit is written out in digits in that line,
    // while the expected answer takes it from max_bridge_message_bytes, so a change of the
    // constant has to be followed here.
    const auto relayed = by_what["relay"][0];
    EXPECT_EQ(relayed["ok"], false);
    EXPECT_EQ(relayed["value"], "invalid message: larger than " + std::to_string(max_bridge_message_bytes) + " bytes");
    EXPECT_TRUE(log.contains("refused a message of " + relayed["length"].dump() +
                             " characters from the page of window main unread: larger than 4194304 bytes"))
        << "the relay let the message through to the main thread";

    ASSERT_EQ(by_what["ping"].size(), 2u) << "emit_to another window must not reach this page";
    EXPECT_EQ(by_what["ping"][0], (nlohmann::json{{"n", 2}}));
    EXPECT_EQ(by_what["ping"][1], (nlohmann::json{{"n", 1}}));
    ASSERT_EQ(by_what["unheard"].size(), 1u);
    EXPECT_EQ(by_what["unheard"][0]["parses"], 0) << "an event the page does not hear must not be sent to it";

    ASSERT_EQ(by_what["after-nav"].size(), 1u);
    EXPECT_EQ(by_what["after-nav"][0]["href"], "norvel-app://localhost/index.html") << "navigation must be refused";
    auto frames = by_what["after-nav"][0]["frames"];
    ASSERT_EQ(frames.size(), 1u) << "only our own frame loads";
    // Even our own frame, with the same origin as the page, sees neither the bridge object nor the
    // message handler; both are for the top frame.
    EXPECT_EQ(frames[0], (nlohmann::json{{"bridge", "undefined"}, {"handler", false}}));
    for (const auto& cmd : commands) EXPECT_NE(cmd, "from_iframe") << "a frame reached the native side";

    EXPECT_TRUE(link_opened) << "a clicked link opens in the browser";
    std::ifstream opened_file(opened);
    std::string opened_url((std::istreambuf_iterator<char>(opened_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(opened_url, "http://127.0.0.1:" + std::to_string(foreign.port) + "/clicked");
    // Covers the second frame, the attempted navigation and the clicked link in one count. The
    // link's address went to the fake opener, which writes it down and fetches nothing.
    EXPECT_EQ(foreign.requests, 0) << "nothing foreign may load in the webview";

    // An empty optional means the press never reached the page; an optional holding an error means
    // the drag was tried and refused.
    ASSERT_TRUE(drag_result.has_value()) << "the press on the page did not arrive";
    EXPECT_TRUE(*drag_result) << drag_result->error();
}

// Checks the window calls in two stages: creation and its refusals on the main thread before the
// loop runs, then changes and queries from a worker while the main thread runs the loop. The
// worker ends the loop, and what it found is compared after the join.
TEST(linux_shell, window_geometry_and_queries) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    shell.set_asset_handler([](const AssetRequest&) {
        return AssetResponse{200, "text/html", {}, "<!doctype html><body style='background:#fff'></body>"};
    });

    auto monitors = shell.monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    auto primary = shell.primary_monitor();
    // Two layers again: the call can fail, and it can succeed without there being a primary
    // monitor. Both have to be ruled out before the work area is read.
    ASSERT_TRUE(primary && primary->has_value()) << "a bare X server still has a primary monitor";
    EXPECT_GT((*primary)->work_area.width(), 0);

    // The worker searches the events while the window event handler adds to them.
    std::mutex mutex;
    std::vector<WindowEvent> events;
    shell.set_window_event_handler([&](const WindowEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    });

    WindowOptions options;
    options.label = "overlay";
    options.page = "/overlay.html";
    // Differs from the 300 x 40 set later, so that the resized event and the final size can only
    // come from set_size and not from creation.
    options.size = {360, 36};
    options.decorations = false;
    options.resizable = false;
    options.transparent = true;
    options.focused = false;
    ASSERT_TRUE(shell.create_window(options));
    // The label is the window's identity, so a second window with the same one is refused. The
    // visibility query after it shows that the first window is still there.
    auto twice = shell.create_window(options);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "a window labelled overlay already exists");
    // Comparing the expected with false passes only if it holds a value: an error, such as an
    // unknown label, would not be equal. The window exists but is hidden until something shows it.
    EXPECT_EQ(shell.is_visible("overlay"), false);

    std::optional<Size> size;
    std::optional<Point> position;
    std::expected<bool, std::string> visible = false;
    std::thread worker([&] {
        // From another thread, as the placement loop calls them.
        (void)shell.set_size("overlay", {300, 40});
        (void)shell.set_position("overlay", {25, 35});
        (void)shell.set_floating_style("overlay", false);  // shows it, click-through
        // The window system applies a new size on its own time and reports it with an event. The
        // queries below wait for that event; asked earlier, they could still return the old size.
        bool placed = test::wait_until([&] {
            std::lock_guard lock(mutex);
            for (const auto& e : events) {
                if (e.kind == WindowEventKind::resized && e.size == Size{300, 40}) return true;
            }
            return false;
        });
        EXPECT_TRUE(placed) << "the window system never reported the overlay at 300 x 40";
        visible = shell.is_visible("overlay");
        if (auto s = shell.outer_size("overlay")) size = *s;
        if (auto p = shell.outer_position("overlay")) position = *p;
        EXPECT_EQ(shell.hide("missing").error(), "no window labelled missing");
        EXPECT_TRUE(shell.destroy("overlay"));
        // Asked right after destroy() returned: the window must be gone by then and not at some
        // later turn of the loop.
        EXPECT_FALSE(shell.window_exists("overlay"));
        shell.exit(0);
    });
    // The main thread has to be inside run() for the worker's calls to be carried out, and the
    // join comes next because size, position and visible are written by the worker without a lock.
    EXPECT_EQ(shell.run(), 0);
    worker.join();
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired());

    EXPECT_EQ(visible, true);
    EXPECT_EQ(size, (Size{300, 40})) << "a window the user may not resize still takes the size it is given";
    EXPECT_EQ(position, (Point{25, 35}));
    EXPECT_FALSE(shell.post([] {})) << "posting after the loop ended fails";
}

// Runs a table of requests that must be refused against the real shell, with one window labelled
// "taken" present and before the loop has run. The whole expected is compared, so a row fails on a
// different wording as well as on a request that succeeds.
TEST(linux_shell, refusals_read_as_the_fakes) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    shell.set_asset_handler([](const AssetRequest&) { return AssetResponse{200, "text/html", {}, "<p>"}; });
    WindowOptions taken;
    taken.label = "taken";
    taken.page = "index.html";
    ASSERT_TRUE(shell.create_window(taken));
    for (const auto& row : test::shell_failure_cases()) {
        // Names the row in any failure, since all rows share the one expectation below.
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.request(shell), std::unexpected(row.error));
    }
}

// The hop to the main thread: waiting from another thread while the loop runs, and after it ended.
TEST(linux_shell, main_thread_hop) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    const auto main_id = std::this_thread::get_id();

    std::vector<int> order;  // written on the main thread only
    std::thread::id waited_on;
    // Starts as an error, so the 42 checked later can only have come from call_on_main.
    std::expected<int, std::string> value = std::unexpected(std::string("not run"));
    std::expected<void, std::string> thrown;
    std::thread worker([&] {
        EXPECT_FALSE(shell.on_main_thread());
        // post() returns without waiting, so both tasks may still be queued when the next call is
        // made. The waited task joins the same queue behind them, which gives the order 1, 2, 3.
        EXPECT_TRUE(shell.post([&] { order.push_back(1); }));
        EXPECT_TRUE(shell.post([&] { order.push_back(2); }));
        // When this returns the task has run, so its writes are done.
        EXPECT_TRUE(shell.run_on_main_and_wait([&] {
            waited_on = std::this_thread::get_id();
            order.push_back(3);
        }));
        value = shell.call_on_main([] { return 42; });
        // The exception is thrown on the main thread but comes back to the waiting thread as an
        // error with the exception's text. The exit(7) that follows shows that the loop survived
        // it.
        thrown = shell.run_on_main_and_wait([] { throw std::runtime_error("the task broke"); });
        shell.exit(7);
    });
    EXPECT_EQ(shell.run(), 7);
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "posted work runs in order, before the waited task";
    EXPECT_EQ(waited_on, main_id);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(thrown, std::unexpected(std::string("the task broke")));

    // After the loop: nothing runs, nobody hangs, every hop says why.
    bool ran_late = false;
    std::expected<void, std::string> late_post;
    std::expected<void, std::string> late_wait;
    // Both calls are made from another thread, where waiting for a loop that no longer runs could
    // hang; each must return with the reason. emit() gives no result to check: it only has to come
    // back.
    std::thread late([&] {
        late_post = shell.post([&] { ran_late = true; });
        late_wait = shell.run_on_main_and_wait([&] { ran_late = true; });
        shell.emit("snapshot-updated", "null");
    });
    late.join();
    watchdog.stop();
    EXPECT_EQ(late_post, std::unexpected(std::string(event_loop_ended_error)));
    EXPECT_EQ(late_wait, std::unexpected(std::string(event_loop_ended_error)));
    EXPECT_FALSE(ran_late);
    // On the main thread a post could simply be run in place; it is refused like the others, so
    // nothing runs once the loop has ended.
    EXPECT_EQ(shell.post([&] { ran_late = true; }), std::unexpected(std::string(event_loop_ended_error)))
        << "also on the main thread";
    EXPECT_FALSE(ran_late);
}

// A waited task queued just as the loop ends is dropped and its caller released.
TEST(linux_shell, a_waiting_caller_is_released_when_the_loop_ends_first) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    bool ran = false;
    std::expected<void, std::string> waited;
    // The worker blocks until its task has run or been dropped. If the shell forgot it, the join
    // below would never return.
    std::thread worker([&] { waited = shell.run_on_main_and_wait([&] { ran = true; }); });
    // Once the task is queued an idle source is pending; the loop then ends without running it.
    EXPECT_TRUE(test::wait_until([] { return g_main_context_pending(nullptr) != FALSE; })) << "the task was queued";
    // Called before run(): the request to end is kept, and run() returns at once with 0, leaving
    // the queued task undone. The order matters, since a task handed over after the loop's end is
    // refused at the door and would not test the release of a waiting caller.
    shell.exit(0);
    EXPECT_EQ(shell.run(), 0);
    worker.join();
    EXPECT_EQ(waited, std::unexpected(std::string(event_loop_ended_error)));
    EXPECT_FALSE(ran);
}

// A reply that comes after its page was replaced must not settle a call of the new page, even one
// with the same id.
TEST(linux_shell, a_reply_to_a_reloaded_page_is_dropped) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    const std::map<std::string, std::string> pages{
        {"/reload.html", R"(<!doctype html><script type="module" src="/reload.js"></script>)"},
        {"/reload.js", R"(
const bridge = window.__NORVEL__;
if (location.search !== '?again') {
  bridge.core.invoke('hold').then((value) => bridge.core.invoke('report', { what: 'stale', data: value }));
  await bridge.core.invoke('ready');
  location.replace('/reload.html?again');
} else {
  const value = await bridge.core.invoke('second');
  await bridge.core.invoke('report', { what: 'second', data: value });
}
)"},
    };
    serve_pages(shell, pages);

    // Keeps the first page's reply alive across the reload. Letting it go earlier would answer the
    // call on its own and leave no late answer to test.
    std::optional<Reply> held;
    std::vector<test::PageReport> reports;
    // In order of arrival: "hold" and "ready" from the first page, then "second" from the new one.
    std::vector<std::int64_t> ids;
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        ids.push_back(request.id);
        if (request.cmd == "hold") {
            held = reply;
        } else if (request.cmd == "ready") {
            // This answer is what lets the first page reload itself, so "hold" has already arrived
            // and been kept when the page is replaced.
            reply.ok("null");
        } else if (request.cmd == "second") {
            // The old page's answer goes out first, then the new page's own.
            if (held) {
                // Taking the answer still succeeds, because the reply was open until now. It must
                // be dropped on the way to the page: sent first, under the same id, it would
                // otherwise settle the new page's call with "first".
                EXPECT_TRUE(held->ok("\"first\""));
            }
            reply.ok("\"second\"");
        } else if (request.cmd == "report") {
            reports.push_back({request.args.value("what", ""), request.args["data"]});
            reply.ok("null");
            // Ends the loop once the new page has reported its answer.
            if (reports.back().what == "second") shell.exit(0);
        }
    });
    WindowOptions options;
    options.label = "main";
    options.page = "reload.html";
    options.size = {200, 100};
    ASSERT_TRUE(shell.create_window(options));
    EXPECT_EQ(shell.run(), 0);
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired());
    ASSERT_TRUE(held.has_value()) << "the first page's call arrived";
    // A second report would be "stale": the first page's call settled after all.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].what, "second");
    EXPECT_EQ(reports[0].data, "second") << "the new page got its own answer";
    ASSERT_GE(ids.size(), 3u);
    // Each page counts its calls from the beginning, so "hold" and "second" carry the same number.
    // The id alone therefore cannot tell whose answer a reply is, which is the case this test is
    // about.
    EXPECT_EQ(ids[0], ids[2]) << "the new page's first call reuses the old page's id";
}

// An event's payload is handed to the page and then let go: forty events of a mebibyte each leave
// the heap about as big as it was (WebKit keeps no reference to what it is given).
TEST(linux_shell, events_leave_no_payload_behind) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    constexpr int events = 40;
    const std::map<std::string, std::string> pages{
        {"/big.html", R"(<!doctype html><script type="module" src="/big.js"></script>)"},
        {"/big.js", R"(
const bridge = window.__NORVEL__;
let seen = 0;
let bytes = 0;
await bridge.event.listen('big', (e) => {
  bytes += e.payload.text.length;
  if (++seen === )" + std::to_string(events) + R"() bridge.core.invoke('done', { bytes });
});
await bridge.core.invoke('listening');
)"},
    };
    serve_pages(shell, pages);
    // 1u << 20 is 1048576 characters of text, wrapped as a JSON object with one field.
    const std::string payload = R"({"text":")" + std::string(1u << 20, 'x') + R"("})";
    const auto heap_in_use = [] {
        // uordblks counts what is in use in the ordinary heap and hblkhd what malloc has mapped
        // separately. glibc maps large blocks such as these payloads by default, so the first
        // figure alone could miss them.
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    std::size_t before = 0;
    std::size_t after = 0;
    double received = 0;
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        reply.ok("null");
        if (request.cmd == "listening") {
            // Measured when the page is loaded and subscribed, so that the cost of starting the
            // webview is not counted as growth.
            before = heap_in_use();
            for (int i = 0; i < events; ++i) shell.emit("big", payload);
        } else if (request.cmd == "done") {
            // The page's own sum of the lengths it received. It is sent with the fortieth event,
            // so a lost event means no "done" and a timeout.
            received = request.args.value("bytes", 0.0);
            // The calls' completions come back through the loop; let them finish first.
            g_timeout_add(500, +[](gpointer data) {
                // The lambda captures nothing, which lets it become a plain function pointer for
                // GLib; the shell comes in through the data pointer instead.
                static_cast<LinuxShell*>(data)->exit(0);
                // Removes the timer after its first run, so exit() is called once.
                return G_SOURCE_REMOVE;
            }, &shell);
        }
    });
    WindowOptions options;
    options.label = "main";
    options.page = "big.html";
    options.size = {200, 100};
    ASSERT_TRUE(shell.create_window(options));
    EXPECT_EQ(shell.run(), 0);
    // Taken right after the loop, before the checks below allocate strings of their own.
    after = heap_in_use();
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(received, static_cast<double>(events) * (1u << 20)) << "every event reached the page whole";
    // Forty payloads of a mebibyte would add about 40 MiB if they were kept. The allowance of 10
    // MiB leaves room for ordinary growth and still fails when a quarter of them stays behind.
    EXPECT_LT(after, before + 10u * (1u << 20)) << "heap grew from " << before << " to " << after << " bytes";
}

// The processes below this one whose name starts with `prefix`.
std::vector<int> descendants_named(std::string_view prefix) {
    // Parents and names are collected for all processes first, because a process may be listed
    // before its ancestors and the chain can be followed only when the table is complete.
    std::map<int, int> parent_of;
    std::map<int, std::string> name_of;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Directories in /proc with a purely numeric name are processes; everything else there is
        // skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and the reading of its file. It then counts as not
        // there.
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        // The name stands in parentheses and may itself contain spaces and parentheses, so the
        // last closing one is what ends it. In "12 (a) b) S 3" the name is "a) b".
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // Two characters further on, past the parenthesis and the space, come the state and then
        // the parent's id.
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (state == "Z") continue;  // ended, not yet reaped
        parent_of[std::stoi(pid)] = parent;
        name_of[std::stoi(pid)] = line.substr(open + 1, close - open - 1);
    }
    std::vector<int> found;
    for (const auto& [pid, name] : name_of) {
        if (!name.starts_with(prefix)) continue;
        // Follows the parents upwards until this process is met, so a process started through a
        // helper counts too. A parent missing from the table reads as 0, which ends the walk just
        // as reaching process 1 does.
        for (int up = parent_of[pid]; up > 1; up = parent_of[up]) {
            if (up == getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// 15 characters, the most Linux keeps of a process name. Searching for the full name would find
// nothing.
constexpr std::string_view web_process_name = "WebKitWebProces";  // as the kernel shortens it

// The program's three windows, made as the program makes them: the overlay and the news toast
// transparent and unfocused.
WindowOptions program_window(const char* label, std::string page) {
    WindowOptions options;
    options.label = label;
    options.page = std::move(page);
    options.title = std::string("Nor Vel test ") + label;
    options.size = {200, 100};
    options.decorations = false;
    // Compares the text and not the pointer. Every label but "main" gives a transparent window,
    // and the next line derives the focus from that.
    options.transparent = std::string_view(label) != "main";
    options.focused = !options.transparent;
    return options;
}

// The labels of `all` that are not in `seen`, for a failure message.
std::string missing_from(const std::set<std::string>& seen, std::initializer_list<const char*> all) {
    std::string missing;
    for (const char* label : all) {
        if (!seen.contains(label)) missing += (missing.empty() ? "" : ", ") + std::string(label);
    }
    return missing.empty() ? "none" : missing;
}

// The pages of all windows share one web process. Nothing is shown: a hidden window's page loads
// all the same.
TEST(linux_shell, windows_share_one_web_process) {
    test::TempDir dir;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    shell.set_asset_handler([&](const AssetRequest& request) {
        if (request.path == "/ready.js")
            return AssetResponse{200, "text/javascript", {{"Content-Security-Policy", test_csp}},
                                 "window.__NORVEL__.core.invoke('ready');"};
        return AssetResponse{200, "text/html", {{"Content-Security-Policy", test_csp}},
                             R"(<!doctype html><script type="module" src="/ready.js"></script>)"};
    });
    // A set, so a page that calls twice counts once and the loop ends when three different windows
    // have called.
    std::set<std::string> ready;
    std::vector<int> web_processes;
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        reply.ok("null");
        ready.insert(request.window_label);
        if (ready.size() == 3) {
            // Counted when all three pages are known to be running, and before the loop ends,
            // after which the processes might go away.
            web_processes = descendants_named(web_process_name);
            shell.exit(0);
        }
    });
    for (const char* label : {"main", "overlay", "newstoast"}) {
        ASSERT_TRUE(shell.create_window(program_window(label, "index.html")));
    }
    EXPECT_EQ(shell.run(), 0);
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired()) << "windows whose page never called: "
                                   << missing_from(ready, {"main", "overlay", "newstoast"});
    // One process for three windows. Separate ones would give three, and 0 would mean that the
    // search by name no longer matches.
    EXPECT_EQ(web_processes.size(), 1u);
}

// The colour of the screen's pixel at (x, y). Main thread.
std::string pixel_at(int x, int y) {
    // Reads from the root window, which is what is on the screen, so this proves that a page was
    // painted and not merely loaded.
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pixels) return "none";
    const guchar* rgb = gdk_pixbuf_read_pixels(pixels);
    // A hash sign, six digits and the terminating zero make eight characters.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    g_object_unref(pixels);
    return text;
}

// When the pages' web process dies, every window's page loads again, keeps what it stored (the
// storage is on disk) and paints; a second end soon after brings them back too, after a delay.
TEST(linux_shell, pages_come_back_when_their_web_process_dies) {
    test::TempDir dir;
    LogCapture log;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    // Each page counts its loads in its local storage and shows the count as its colour.
    serve_pages(shell, {{"/count.html", R"(<!doctype html><html><head><script type="module" src="/count.js"></script>
</head><body style="margin:0"></body></html>)"},
                        {"/count.js", R"(
const key = 'loads-' + location.search.slice(1);
const loads = Number(localStorage.getItem(key) || 0) + 1;
localStorage.setItem(key, String(loads));
document.documentElement.style.background = ['#ff0000', '#00ff00', '#0000ff'][loads - 1] || '#000000';
window.__NORVEL__.core.invoke('loaded', { loads });
)"}});
    std::mutex mutex;
    std::map<std::string, int> loads;  // by window, the last count its page reported
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        reply.ok("null");
        std::lock_guard lock(mutex);
        loads[request.window_label] = static_cast<int>(request.args.value("loads", 0.0));
    });
    const std::initializer_list<const char*> labels = {"main", "overlay", "newstoast"};
    // The windows are 200 x 100 and stand 300 apart, so none covers another, and the point read at
    // (+100, +50) is the middle of each.
    const std::map<std::string, Point> places{{"main", {0, 0}}, {"overlay", {300, 0}}, {"newstoast", {600, 0}}};
    // The same colours in the same order as in count.js: load 1 is red, 2 green, 3 blue. A change
    // there has to be made here too.
    const std::string colours[] = {"#ff0000", "#00ff00", "#0000ff"};

    // What every window shows and reports now, e.g. "main 2 #00ff00, overlay 2 #00ff00, ...".
    const auto state = [&] {
        std::string text;
        for (const char* label : labels) {
            const Point at = places.at(label);
            // The hop to the main thread comes before the lock is taken. The invoke handler uses
            // the same mutex, and waiting for the main thread while holding it could leave the two
            // waiting for each other.
            const auto pixel = shell.call_on_main([&] { return pixel_at(at.x + 100, at.y + 50); });
            std::lock_guard lock(mutex);
            text += (text.empty() ? "" : ", ") + std::string(label) + " " + std::to_string(loads[label]) + " " +
                    pixel.value_or("unknown");
        }
        return text;
    };
    // Writes the wanted state in the form state() uses, so the two can be compared as text;
    // expected(2) begins "main 2 #00ff00". The count starts at 1, hence colours[count - 1].
    const auto expected = [&](int count) {
        std::string text;
        for (const char* label : labels)
            text += (text.empty() ? "" : ", ") + std::string(label) + " " + std::to_string(count) + " " + colours[count - 1];
        return text;
    };

    std::vector<std::string> seen;
    std::vector<int> ended;
    std::thread driver([&] {
        // Three loads and two ends between them: the processes are killed after loads 1 and 2, and
        // the third load is the last thing to wait for.
        for (int load = 1; load <= 3; ++load) {
            std::string now;
            const bool shown = test::wait_until([&] {
                // Taken once per try and compared as a whole: every window must show and report
                // the same load at the same moment.
                const std::string seen_now = state();
                if (seen_now.find("unknown") == std::string::npos) now = seen_now;  // not after the loop ended
                return seen_now == expected(load);
            });
            // Also stored when the wait failed, so the last entry is the state the test got stuck
            // in, which the messages below print.
            seen.push_back(now);
            if (!shown || load == 3) break;
            // Besides the pages' process WebKit may have started a spare one: both end.
            const auto processes = descendants_named(web_process_name);
            if (processes.empty()) break;
            ended.push_back(processes.front());
            // SIGKILL cannot be caught, so the process gets no chance to tidy up or save anything,
            // as in a real crash.
            for (int pid : processes) ::kill(pid, SIGKILL);
        }
        shell.exit(0);
    });
    // The driver is already running and watching; until all three windows are shown its comparison
    // simply fails and is tried again.
    for (const char* label : labels) {
        ASSERT_TRUE(shell.create_window(program_window(label, std::string("count.html?") + label)));
        ASSERT_TRUE(shell.set_position(label, places.at(label)));
        ASSERT_TRUE(shell.show(label));
    }
    EXPECT_EQ(shell.run(), 0);
    watchdog.stop();
    driver.join();
    std::string logged;
    for (const auto& line : log.lines()) logged += "\n  " + line;
    ASSERT_FALSE(watchdog.fired()) << "seen: " << (seen.empty() ? "nothing" : seen.back()) << " after "
                                   << ended.size() << " ends of the web process; the log:" << logged;

    ASSERT_EQ(seen.size(), 3u) << "after " << ended.size() << " ends of the web process, waited for '"
                               << expected(static_cast<int>(seen.size())) << "', saw '" << seen.back() << "'";
    EXPECT_EQ(seen, (std::vector<std::string>{expected(1), expected(2), expected(3)}));
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_TRUE(log.contains("the pages' web process crashed; every page loads again"));
    EXPECT_TRUE(log.contains("the pages' web process crashed; every page loads again in 1 s"))
        << "a second end soon after the first waits before reloading";
}

// A window made while the pages wait to load again (their web process ended twice in a row) waits
// with them: it starts no web process before the delay is over, and its page loads with theirs.
// WebKit ends this program when a web process it starts dies before it has told its id, so no
// page starts one while the last ones keep ending.
TEST(linux_shell, a_window_made_while_the_pages_wait_to_load_again_waits_with_them) {
    test::TempDir dir;
    LogCapture log;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    serve_pages(shell, {{"/page.html", R"(<!doctype html><html><head><script type="module" src="/page.js"></script>
</head><body></body></html>)"},
                        {"/page.js", "window.__NORVEL__.core.invoke('loaded', {});"}});
    std::mutex mutex;
    std::map<std::string, int> loads;  // by window
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        reply.ok("null");
        std::lock_guard lock(mutex);
        ++loads[request.window_label];
    });
    const auto loads_of = [&](const char* label) {
        std::lock_guard lock(mutex);
        return loads[label];
    };
    const auto reloads = [&] {
        const auto lines = log.lines();
        // Compares whole lines, level included. The announcements "every page loads again" and
        // "... in 1 s" are thus not counted, just the reloads that really started.
        return std::count(lines.begin(), lines.end(), "info: the pages load again");
    };
    const auto end_web_process = [&] {
        const auto processes = descendants_named(web_process_name);
        for (int pid : processes) ::kill(pid, SIGKILL);  // the pages' one, and a spare WebKit may keep
        // False when there was nothing to kill, which lets the step that called it fail by name
        // instead of waiting for a reload that will not come.
        return !processes.empty();
    };

    std::string failure;
    std::size_t processes_at_start = 0;
    std::vector<int> processes_before;
    bool reloaded_before = false;
    std::thread driver([&] {
        // Keeps the first failure and hands the result on, so that the chain of && below stops at
        // the first step that fails and the message names that step.
        const auto step = [&](bool ok, const char* what) {
            if (!ok && failure.empty()) failure = what;
            return ok;
        };
        // After the first end the pages load again at once; the second end so soon after is what
        // brings the delay of one second. The rest of the test takes place within that second.
        if (step(test::wait_until([&] { return loads_of("main") == 1; }), "main's first load") &&
            step(end_web_process(), "a web process to end") &&
            step(test::wait_until([&] { return loads_of("main") == 2; }), "main's load after the first end") &&
            step(end_web_process(), "a web process to end again") &&
            step(test::wait_until([&] { return log.contains("every page loads again in 1 s"); }), "the delayed reload")) {
            // One run of the main thread: the delayed reload cannot start within it.
            (void)shell.call_on_main([&] {
                // The first end has already logged one reload. A second one at this point means
                // the delay is over and the case can no longer be observed, so the test is
                // skipped.
                reloaded_before = reloads() > 1;
                processes_before = descendants_named(web_process_name);
                (void)shell.create_window(program_window("overlay", "page.html"));
                // Counted directly after creation, in the same task: a web process here can only
                // have been started by the new window.
                processes_at_start = descendants_named(web_process_name).size();
            });
            // The overlay's page must load together with main's third load.
            step(test::wait_until([&] { return loads_of("main") == 3 && loads_of("overlay") == 1; }),
                 "both pages loaded after the delay");
        }
        shell.exit(0);
    });
    ASSERT_TRUE(shell.create_window(program_window("main", "page.html")));
    EXPECT_EQ(shell.run(), 0);
    watchdog.stop();
    driver.join();
    std::string logged;
    for (const auto& line : log.lines()) logged += "\n  " + line;
    ASSERT_FALSE(watchdog.fired()) << "main loaded " << loads_of("main") << " times, the overlay "
                                   << loads_of("overlay") << "; the log:" << logged;
    ASSERT_EQ(failure, "") << "waited for " << failure << "; the log:" << logged;
    // Timing on a loaded machine is no fault of the shell. The check for a failed step comes
    // first, so a step that never happened is still an error.
    if (reloaded_before) GTEST_SKIP() << "the machine was too slow: the delayed reload ran before the window was made";
    // The base for the next check: with none left before the window was made, the count after it
    // says what the window did.
    EXPECT_EQ(processes_before.size(), 0u) << "the ended process is still there";
    EXPECT_EQ(processes_at_start, 0u) << "the new window started a web process while the pages waited";
    // One reload after the first end and one after the delay; the new window must not cause
    // another.
    EXPECT_EQ(reloads(), 2);
    EXPECT_EQ(loads_of("overlay"), 1);
}

// The screen's pixels in a box as "#rrggbb" texts, row by row. Main thread.
std::vector<std::string> pixels_in(int x, int y, int width, int height) {
    std::vector<std::string> colours;
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    // An empty list, which dark_count turns into 0 dark pixels.
    if (!pixels) return colours;
    const guchar* data = gdk_pixbuf_read_pixels(pixels);
    // Rows may be padded, and there may be a fourth channel for transparency, so the position of a
    // pixel is worked out from the stride and the channel count and not from width times three.
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const guchar* p = data + row * stride + column * channels;
            char text[8];
            std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
            colours.emplace_back(text);
        }
    }
    g_object_unref(pixels);
    return colours;
}

// How many of the colours are dark (every channel under 0x40): the ground of the notice a
// waiting window shows; the test's pages are bright.
std::size_t dark_count(const std::vector<std::string>& colours) {
    return std::ranges::count_if(colours, [](const std::string& colour) {
        // The two digits of channel 0, 1 and 2 start at 1, 3 and 5. "#1a2b3c" is dark, as all
        // three values are below 0x40; the pages' "#ff0000" is not, because of its red.
        for (int channel = 0; channel < 3; ++channel)
            if (std::stoi(colour.substr(1 + 2 * channel, 2), nullptr, 16) >= 0x40) return false;
        return true;
    });
}

// While the pages wait to load again after their web process kept ending, every shown window says
// so in place of its page (drawn by the shell: the page is not running), its seconds left ticking;
// a click on a waiting window, or a window the user asks for (reload_waiting_pages, which a tray
// click calls), loads them at once, and the next end waits longer still.
TEST(linux_shell, waiting_pages_say_so_and_the_users_action_loads_them_at_once) {
    test::TempDir dir;
    LogCapture log;
    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;
    Watchdog watchdog(shell);
    serve_pages(shell, {{"/page.html", R"(<!doctype html><html><head><script type="module" src="/page.js"></script>
</head><body style="margin:0;background:#ff0000"></body></html>)"},
                        {"/page.js", "window.__NORVEL__.core.invoke('loaded', {});"}});
    std::mutex mutex;
    std::map<std::string, int> loads;  // by window
    shell.set_invoke_handler([&](InvokeRequest request, Reply reply) {
        reply.ok("null");
        std::lock_guard lock(mutex);
        ++loads[request.window_label];
    });
    const auto loads_of = [&](const char* label) {
        std::lock_guard lock(mutex);
        return loads[label];
    };
    const auto end_web_process = [&] {
        const auto processes = descendants_named(web_process_name);
        for (int pid : processes) ::kill(pid, SIGKILL);
        return !processes.empty();
    };
    const auto logged = [&](std::string_view text) {
        return std::ranges::any_of(log.lines(), [&](const std::string& line) { return line.contains(text); });
    };
    // The two windows' boxes on the screen: main is opaque, the overlay transparent and small.
    struct Box {
        const char* label;
        int x, y, width, height;
    };
    // Side by side with a gap, main up to x = 360 and the overlay from 420 to 680, so neither box
    // contains pixels of the other, and both fit in the 700 x 240 picture taken below.
    const Box boxes[] = {{"main", 0, 0, 360, 220}, {"overlay", 420, 0, 260, 46}};
    const auto window_pixels = [&](const Box& box) {
        // When the loop has ended the hop fails and the box reads as empty, so the driver needs no
        // separate handling of that case.
        return shell.call_on_main([&] { return pixels_in(box.x, box.y, box.width, box.height); }).value_or(
            std::vector<std::string>{});
    };
    // Saves a picture for people to look at. Nothing is checked here, and a failure to save it
    // does not change the test's result.
    const auto shot = [&](const char* name) {
        (void)shell.call_on_main([&] {
            if (GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 700, 240)) {
                std::filesystem::create_directories(test::artefact_dir());
                gdk_pixbuf_save(pixels, (test::artefact_dir() / name).c_str(), "png", nullptr, nullptr);
                g_object_unref(pixels);
            }
        });
    };

    std::string failure;
    bool too_slow = false;
    std::map<std::string, std::size_t> dark_while_waiting;
    std::map<std::string, std::string> after_reload;
    std::thread driver([&] {
        const auto step = [&](bool ok, const std::string& what) {
            if (!ok && failure.empty()) failure = what;
            return ok;
        };
        // Ended again and again soon after each reload: the waits double, 0, 1, 2, 4, 8 s.
        int ended = 0;
        // Each round waits for both pages, ends their process and waits for the announcement of
        // the next delay. After the round of 8 s the driver does not wait for the reload, so the
        // checks that follow run within those eight seconds.
        for (const int wait : {0, 1, 2, 4, 8}) {
            // Before end n + 1 each page must have loaded at least n + 1 times, so a process is
            // killed only after both pages have recovered from the previous end.
            if (!step(test::wait_until([&] { return loads_of("main") > ended && loads_of("overlay") > ended; }),
                      "both pages loaded before end " + std::to_string(ended + 1)) ||
                !step(end_web_process(), "a web process to end"))
                break;
            ++ended;
            // A reload without delay is announced without a time. The " s" after the number
            // matters in the others: "in 1 s" is not found in "in 16 s".
            const std::string line = wait == 0 ? "crashed; every page loads again" : "every page loads again in " + std::to_string(wait) + " s";
            if (!step(test::wait_until([&] { return logged(line); }), "the log line '" + line + "'")) break;
        }
        if (failure.empty()) {
            for (const Box& box : boxes) {
                // The pages are plain red and have no dark pixels of their own. More than 100 of
                // them, out of 79200 in main's box, means the notice has been painted.
                step(test::wait_until([&] { return dark_count(window_pixels(box)) > 100; }),
                     std::string("the notice over ") + box.label);
                dark_while_waiting[box.label] = dark_count(window_pixels(box));
            }
            shot("page_wait_notice.png");
            // The seconds left change in main's notice while the pages wait.
            const auto first = window_pixels(boxes[0]);
            // Also ends when the pages load again, so on a slow machine the wait stops here
            // without a failure; whether the user's action or the timer did it is decided from the
            // log further down.
            step(test::wait_until([&] { return window_pixels(boxes[0]) != first || logged("the pages load again"); }),
                 "main's notice to change");
            // A click on main loads the pages now.
            const int before = loads_of("main");
            (void)test::output_of("xdotool", {"mousemove", "--sync", "180", "110", "click", "1"});
            if (step(test::wait_until([&] { return loads_of("main") > before && loads_of("overlay") > before; }),
                     "the pages loaded after the click")) {
                // The log names what started the reload. Without this line the delay ran out
                // before the click arrived, which says nothing about the click, so the test is
                // skipped later.
                too_slow = !logged("the pages load again at once after a click on window 'main'");
                for (const Box& box : boxes) {
                    // A page reports its load from a script, which can come before the screen is
                    // repainted, so the notice is given time to disappear.
                    step(test::wait_until([&] { return dark_count(window_pixels(box)) == 0; }),
                         std::string("the notice over ") + box.label + " to go");
                }
                // The pixels are stored row by row, 360 to a row in main's box, so this is the one
                // at row 10, column 10.
                after_reload["main"] = window_pixels(boxes[0]).at(10 * 360 + 10);
            }
        }
        // The next end waits longer (the user's reload reset nothing); the user's call loads at once.
        if (failure.empty() && !too_slow && step(end_web_process(), "a web process to end after the click") &&
            step(test::wait_until([&] { return logged("every page loads again in 16 s"); }), "the 16 s wait")) {
            const int before = loads_of("main");
            // Called from the driver, off the main thread. With 16 s to go, a load soon afterwards
            // comes from this call, which the log line below confirms.
            shell.reload_waiting_pages();
            step(test::wait_until([&] { return loads_of("main") > before; }), "the pages loaded after the call");
            too_slow = !logged("the pages load again at once after the user asked for a window");
        }
        shell.exit(0);
    });
    for (const Box& box : boxes) {
        WindowOptions options = program_window(box.label, "page.html");
        // Replaces the 200 x 100 of program_window, so that each window fills exactly the box
        // whose pixels are read.
        options.size = {static_cast<double>(box.width), static_cast<double>(box.height)};
        ASSERT_TRUE(shell.create_window(options));
        ASSERT_TRUE(shell.set_position(box.label, {box.x, box.y}));
        ASSERT_TRUE(shell.show(box.label));
    }
    EXPECT_EQ(shell.run(), 0);
    watchdog.stop();
    driver.join();
    std::string lines;
    for (const auto& line : log.lines()) lines += "\n  " + line;
    ASSERT_FALSE(watchdog.fired()) << "main loaded " << loads_of("main") << " times; the log:" << lines;
    // Checked before the skip: a step that never happened is an error even when the machine was
    // slow.
    ASSERT_EQ(failure, "") << "waited for " << failure << "; the log:" << lines;
    if (too_slow) GTEST_SKIP() << "the machine was too slow: the wait was over before the user's action";
    EXPECT_GT(dark_while_waiting["main"], 100u);
    EXPECT_GT(dark_while_waiting["overlay"], 100u);
    EXPECT_EQ(after_reload["main"], "#ff0000") << "the page shows again";
}

// The table shows what counts as our own address. Scheme and host are compared without regard to
// case and the path may be missing, but another host, a port, a user name or another scheme each
// make it foreign, as does an empty text.
TEST(linux_shell, asset_origin_is_exact) {
    struct Row {
        const char* uri;
        bool ours;
    };
    const Row rows[] = {
        {"norvel-app://localhost/index.html", true},
        {"NORVEL-APP://LOCALHOST/", true},
        {"norvel-app://localhost", true},
        {"norvel-app://evil/index.html", false},
        {"norvel-app://localhost:8080/index.html", false},
        {"norvel-app://user@localhost/index.html", false},
        {"norvel://localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& row : rows) {
        // Shows the address in a failure, since the expectation itself would only print true or
        // false.
        SCOPED_TRACE(row.uri);
        EXPECT_EQ(is_asset_origin(row.uri), row.ours);
    }
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// Run without an X display (see CMakeLists.txt): start-up must end with a clear error.
TEST(linux_no_display, create_fails_with_a_clear_message) {
    // Returning an error matters here: gtk_init would end the whole process when it finds no
    // display, and the caller could report nothing.
    auto created = LinuxShell::create();
    ASSERT_FALSE(created);
    // Only the beginning is compared, which leaves the rest of the message free to vary.
    EXPECT_EQ(created.error().rfind("cannot open display", 0), 0u) << created.error();
}

}  // namespace
}  // namespace norvel
