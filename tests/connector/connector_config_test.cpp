/*
 * Tests how the connector's configuration is read, changed and posted back, from the pure helpers
 * up to the page commands. A change fetches the document over HTTP, edits the affected members and
 * posts the whole of it, so the tests look both at the reply and at the recorded requests. A fake
 * connector with fixed answers serves most cases; ConfigStore, which keeps what is posted, serves
 * the test of overlapping changes. The last test covers the file dialog.
 */
#include "connector/connector_config.hpp"

#include "connector/connector_settings_commands.hpp"
#include "platform/fake/fake_services.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <future>
#include <mutex>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeConnector;

TEST(desktop_app_path, normalized_before_anything_is_sent) {
    struct Case {
        std::optional<std::string> path;
        std::expected<std::optional<std::string>, std::string> expected;
        const char* why;
    };
    // One slash and 4095 letters make exactly 4096 bytes, the longest path accepted.
    const std::string longest = "/" + std::string(4095, 'a');
    // An expected value holding nullopt is a success that means no path; only the unexpected rows
    // are errors. Trimming comes first: the longest path with a blank on each side has 4098 bytes
    // and still passes. U+0085 counts as white space at the ends, but inside a path it is a
    // control character and refused, while U+00A0 inside is kept.
    const Case cases[] = {
        {std::nullopt, std::optional<std::string>{}, "no path"},
        {"", std::optional<std::string>{}, "empty"},
        {" \t\u3000", std::optional<std::string>{}, "only white space"},
        {"  C:\\Program Files\\Claude\\Claude.exe ", std::optional<std::string>{"C:\\Program Files\\Claude\\Claude.exe"},
         "trimmed"},
        {longest, std::optional<std::string>{longest}, "4096 bytes"},
        {longest + "a", std::unexpected("invalid path"), "4097 bytes"},
        {" " + longest + " ", std::optional<std::string>{longest}, "the length counts after trimming"},
        {"/opt/a\tb", std::unexpected("invalid path"), "a tab inside"},
        {"/opt/a\nb", std::unexpected("invalid path"), "a line feed inside"},
        {"/opt/a\x7f", std::unexpected("invalid path"), "DEL"},
        {"/opt/a\xC2\x85" "b", std::unexpected("invalid path"), "U+0085 inside"},
        {"/opt/\xC2\xA0x", std::optional<std::string>{"/opt/\xC2\xA0x"}, "U+00A0 inside is no control character"},
        {"/opt/caf\xC3\xA9", std::optional<std::string>{"/opt/caf\xC3\xA9"}, "other characters stay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(normalize_desktop_app_path(c.path), c.expected);
    }
}

TEST(provider_enabled_changes, change_only_the_enabled_members) {
    struct Case {
        const char* document;
        std::vector<std::pair<ProviderId, bool>> changes;
        std::expected<json, std::string> expected;
        const char* why;
    };
    // An empty change list still fails when providers is not an object, so the shape is checked
    // before any change is applied. The two Kimi changes are applied in turn and the last wins:
    // true, then false, leaves false. A provider whose value is the bare true is replaced by an
    // object.
    const Case cases[] = {
        {R"({"providers":{"codex":{"enabled":false,"model":"x"}}})", {{"codex", true}},
         json::parse(R"({"providers":{"codex":{"enabled":true,"model":"x"}}})"), "other members kept"},
        {R"({"providers":{"codex":true}})", {{"codex", false}}, json::parse(R"({"providers":{"codex":{"enabled":false}}})"),
         "a member that is not an object becomes one"},
        {R"({"providers":{},"x":1})", {{"gemini", false}, {"codex", true}},
         json::parse(R"({"providers":{"codex":{"enabled":true},"gemini":{"enabled":false}},"x":1})"), "missing ids"},
        {R"({"providers":{}})", {{"Kimi", true}, {"Kimi", false}}, json::parse(R"({"providers":{"Kimi":{"enabled":false}}})"),
         "in order, case kept"},
        {R"({"providers":[]})", {}, std::unexpected("could_not_reach"), "providers is an array"},
        {R"({"provider":{}})", {{"codex", true}}, std::unexpected("could_not_reach"), "no providers"},
        {R"([])", {}, std::unexpected("could_not_reach"), "not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The helper edits its argument in place, so each row parses a fresh copy.
        json document = json::parse(c.document);
        auto applied = apply_provider_enabled_changes(document, c.changes);
        if (!c.expected) {
            ASSERT_FALSE(applied.has_value());
            EXPECT_EQ(applied.error(), c.expected.error());
            // The error must leave no half-applied edit in the caller's document.
            EXPECT_EQ(document, json::parse(c.document)) << "unchanged";
        } else {
            ASSERT_TRUE(applied.has_value()) << applied.error();
            EXPECT_EQ(document, *c.expected);
        }
    }
}

// The commands against a fake connector that records what it receives.
struct ConfigFixture : ::testing::Test {
    // Must stay above the app fixture: members are initialized in order of declaration, and
    // settings() below asks the connector for its address.
    FakeConnector connector;
    test::AppFixture fixture{settings()};
    // Filled by a lambda called on the spot, so that the table is ready before a test body starts.
    CommandTable table = [] {
        CommandTable t;
        add_connector_settings_commands(t);
        return t;
    }();

    Settings settings() {
        Settings s;
        s.connector_url = connector.base_url();
        s.program_files_folder = "C:\\Program Files";
        return s;
    }

    PageReply call(std::string command, json args = json::object()) {
        return test::only_reply(*fixture.dispatch(table, std::move(command), std::move(args)));
    }

    // The reply belongs to the path and not to the method, so a read and the following post get
    // the same body and status.
    void serve_config(std::string body, int status = 200) { connector.set_reply("/v1/config", {status, std::move(body)}); }

    // Picks out the requests for the config path, so positions such as at(0) and back() do not
    // depend on other requests to the fake.
    std::vector<test::RecordedRequest> config_requests() const {
        std::vector<test::RecordedRequest> found;
        for (auto& request : connector.requests())
            if (request.path == "/v1/config") found.push_back(request);
        return found;
    }
};

// Only 404 is reported as requires_update. A server error, a redirect, broken JSON, an oversized
// body and a refused connection all become could_not_reach.
TEST_F(ConfigFixture, reading_reports_the_two_codes) {
    serve_config("[]");
    auto empty = call("get_provider_config");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value_json, "[]");
    EXPECT_EQ(config_requests().at(0).method, "GET");
    EXPECT_EQ(config_requests().at(0).header("Accept"), "application/json");

    struct Case {
        int status;
        const char* body;
        const char* code;
    } cases[] = {{404, "{}", "requires_update"}, {500, "{}", "could_not_reach"}, {200, "{not json", "could_not_reach"},
                 {302, "{}", "could_not_reach"}};
    // The 302 row carries a body that would parse, so it is the status that makes the read fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        serve_config(c.body, c.status);
        EXPECT_EQ(call("get_provider_config").value_json, test::error_json(c.code));
    }
    // The padding alone has max_config_bytes blanks and the JSON around it pushes the body over
    // the limit. The document is valid, so only its size can cause the error.
    serve_config(R"({"providers":{},"pad":")" + std::string(max_config_bytes, ' ') + R"("})");
    EXPECT_EQ(call("get_provider_config").value_json, test::error_json("could_not_reach")) << "too large";
    // Comes last, since the fake answers no further requests after this.
    connector.stop_listening();
    EXPECT_EQ(call("get_provider_config").value_json, test::error_json("could_not_reach"));
}

TEST_F(ConfigFixture, a_change_posts_the_whole_document_back) {
    // Numbers come back as they were: integers stay integers, floats keep a fraction.
    const std::string document =
        R"({"desktopApps":{"claude":{"path":"C:\\x.exe","pinned":true}},"limits":[1,-2,18446744073709551615,1.0,0.1,2.5e-8],)"
        R"("providers":{"codex":{"enabled":false,"nested":{"deep":[{"keep":"me"}]}},"gemini":{"enabled":true}},"version":3})";
    serve_config(document);
    // nlohmann::json turns a braced list of pairs that begin with strings into an object, so
    // changes is sent as one object with two members.
    auto reply = call("set_providers_enabled", {{"changes", {{"gemini", false}, {"codex", true}}}});
    ASSERT_TRUE(reply.ok) << reply.value_json;
    // The fake returns its fixed document, in which codex is still disabled. Getting that back
    // shows that the reply is the connector's answer and not the locally edited copy.
    EXPECT_EQ(reply.value_json, json::parse(document).dump()) << "the answer to the post";

    const auto requests = config_requests();
    ASSERT_EQ(requests.size(), 2u) << "one read and one write for the batch";
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
    // Only the two enabled flags differ in content. The largest unsigned 64-bit integer would lose
    // digits if it passed through a double, and 1.0 must not shrink to 1. The exponent is written
    // as e-08 for e-8, which is the same number.
    EXPECT_EQ(requests[1].body,
              R"({"desktopApps":{"claude":{"path":"C:\\x.exe","pinned":true}},"limits":[1,-2,18446744073709551615,1.0,0.1,2.5e-08],)"
              R"("providers":{"codex":{"enabled":true,"nested":{"deep":[{"keep":"me"}]}},"gemini":{"enabled":false}},"version":3})");
}

TEST_F(ConfigFixture, ids_are_checked_before_any_request) {
    serve_config(R"({"providers":{}})");
    const std::string longest(80, 'a');
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    // The third row pairs a good id with an empty one: a single bad id refuses the whole batch.
    // The path with a tab shows that paths are checked this early too.
    const Case cases[] = {
        {"set_provider_enabled", {{"provider", std::string(81, 'a')}, {"enabled", true}}, "invalid provider"},
        {"set_provider_enabled", {{"provider", "co/dex"}, {"enabled", true}}, "invalid provider"},
        {"set_providers_enabled", {{"changes", {{"codex", true}, {"", false}}}}, "invalid provider"},
        {"set_desktop_app_path", {{"provider", "a b"}, {"path", "/x"}}, "invalid provider"},
        {"set_desktop_app_path", {{"provider", "claude"}, {"path", "/x\ty"}}, "invalid path"},
        {"choose_desktop_app", {{"provider", "../claude"}}, "invalid provider"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(call(c.command, c.args).value_json, test::error_json(c.error));
    }
    EXPECT_TRUE(config_requests().empty());
    // An invalid provider must be refused before the user is asked to pick a file.
    EXPECT_TRUE(fixture.file_dialog.asked().empty());

    // 83 characters go in and 80 remain after trimming, which is the longest id allowed; the first
    // row above fails with 81.
    auto accepted = call("set_provider_enabled", {{"provider", "  " + longest + " "}, {"enabled", true}});
    ASSERT_TRUE(accepted.ok) << accepted.value_json;
    // Index 0 is the read and index 1 the post, because the refused calls above sent nothing.
    EXPECT_EQ(json::parse(config_requests().at(1).body)["providers"][longest], json::parse(R"({"enabled":true})"))
        << "80 characters, trimmed";
}

TEST_F(ConfigFixture, without_providers_nothing_is_posted) {
    // The documents lack providers, have it as an array, or are no object at all. Both commands
    // must fail on each, even with no change to make.
    for (const char* document : {R"({"desktopApps":{}})", R"({"providers":[]})", "[]"}) {
        SCOPED_TRACE(document);
        serve_config(document);
        EXPECT_EQ(call("set_providers_enabled", {{"changes", json::object()}}).value_json, test::error_json("could_not_reach"));
        EXPECT_EQ(call("set_desktop_app_path", {{"provider", "claude"}}).value_json, test::error_json("could_not_reach"));
    }
    // A post here would overwrite a configuration that the code could not make sense of.
    for (const auto& request : config_requests()) EXPECT_EQ(request.method, "GET");

    serve_config(R"({"providers":{"codex":{"enabled":true}}})");
    // With a usable document an empty batch is no error and still goes through the read and the
    // post.
    EXPECT_TRUE(call("set_providers_enabled", {{"changes", json::object()}}).ok);
    EXPECT_EQ(config_requests().back().body, R"({"providers":{"codex":{"enabled":true}}})")
        << "an empty batch posts the document unchanged";
}

TEST_F(ConfigFixture, the_answer_to_the_post_is_read_like_the_document) {
    // The fake answers GET and POST alike; a status breaks both, so break only the body here.
    serve_config(R"({"providers":{}})");
    connector.set_reply("/v1/config", {200, R"({"providers":{}})"});
    EXPECT_TRUE(call("set_provider_enabled", {{"provider", "codex"}, {"enabled", true}}).ok);
    // A 404 gives a change the same code as a plain read, and so does the lost connection below.
    serve_config(R"({"providers":{}})", 404);
    EXPECT_EQ(call("set_provider_enabled", {{"provider", "codex"}, {"enabled", true}}).value_json,
              test::error_json("requires_update"));
    connector.stop_listening();
    EXPECT_EQ(call("set_provider_enabled", {{"provider", "codex"}, {"enabled", true}}).value_json,
              test::error_json("could_not_reach"));
}

TEST_F(ConfigFixture, desktop_app_entries_are_written_whole) {
    // The old entry has an args member so that the rows can tell replacing from merging: the
    // posted entry must hold nothing but path.
    serve_config(R"({"providers":{"claude":{"enabled":true}},"desktopApps":{"claude":{"path":"/old","args":["-x"]}}})");
    struct Case {
        json args;
        json entry;
    };
    // A null path, a missing one and one of blanks all post an explicit null, so the entry remains
    // but names no program.
    const Case cases[] = {
        {{{"provider", " claude "}, {"path", " /opt/Claude/claude "}}, {{"path", "/opt/Claude/claude"}}},
        {{{"provider", "claude"}, {"path", nullptr}}, {{"path", nullptr}}},
        {{{"provider", "claude"}}, {{"path", nullptr}}},
        {{{"provider", "claude"}, {"path", "   "}}, {{"path", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        ASSERT_TRUE(call("set_desktop_app_path", c.args).ok);
        const json posted = json::parse(config_requests().back().body);
        EXPECT_EQ(posted["desktopApps"]["claude"], c.entry);
        // Editing one part of the document must leave the providers as they were.
        EXPECT_EQ(posted["providers"], json::parse(R"({"claude":{"enabled":true}})"));
    }

    // A desktopApps value that is not an object does not stop the change; an object with the new
    // entry takes its place. Providers gets no such leniency, as the tests above show.
    serve_config(R"({"providers":{},"desktopApps":"none"})");
    ASSERT_TRUE(call("set_desktop_app_path", {{"provider", "codex"}, {"path", "/x"}}).ok);
    EXPECT_EQ(json::parse(config_requests().back().body)["desktopApps"], json::parse(R"({"codex":{"path":"/x"}})"));
}

// A connector that keeps its document: GET answers it after a pause, POST replaces it.
class ConfigStore {
public:
    // Registers the handlers and binds before the thread starts, so the port is known by the time
    // base_url() is called. listen_after_bind blocks, hence the thread, and the loop below holds
    // the constructor until the server is running.
    explicit ConfigStore(std::string document) : m_document(std::move(document)) {
        m_server.Get("/v1/config", [this](const httplib::Request&, httplib::Response& response) {
            std::string document;
            {
                // The lock covers only the copy. Held through the pause, it would keep a post from
                // landing between another change's read and write, which is the very overlap the
                // test wants to allow.
                std::lock_guard lock(m_mutex);
                document = m_document;
            }
            // Long enough for a second change to read the same document when nothing orders them.
            std::this_thread::sleep_for(150ms);
            response.set_content(document, "application/json");
        });
        m_server.Post("/v1/config", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            // Replaces the document without merging, so a post built on a stale read would wipe
            // out a change made in between.
            m_document = request.body;
            response.set_content(request.body, "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~ConfigStore() {
        // stop() makes listen_after_bind return; joining first would wait forever.
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] json document() const {
        std::lock_guard lock(m_mutex);
        return json::parse(m_document);
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::string m_document;
    int m_port = 0;
    std::thread m_thread;
};

// Starts three changes to different providers without waiting between them. If each read the
// original document, the last post would keep only its own change; all three survive only if each
// read follows the previous post.
TEST(connector_config_cycles, overlapping_changes_keep_each_other) {
    ConfigStore store(R"({"providers":{"codex":{"enabled":false},"gemini":{"enabled":true}}})");
    Runtime runtime{2, 4};
    ConnectorConfigCommands commands;
    // Returns a future at once, while the change runs on the runtime. All three go through the
    // same commands object, which has to order them.
    auto change = [&](std::vector<std::pair<std::string, bool>> pairs) {
        return asio::co_spawn(runtime.executor(), commands.write_connector_config(runtime, store.base_url(), std::move(pairs)),
                              asio::use_future);
    };
    auto first = change({{"codex", true}});
    auto second = change({{"gemini", false}});
    auto third = change({{"kimi", true}});
    ASSERT_TRUE(first.get().has_value());
    ASSERT_TRUE(second.get().has_value());
    ASSERT_TRUE(third.get().has_value());
    // The futures are already done here, so stopping cuts off no change.
    runtime.stop();
    EXPECT_EQ(store.document(),
              json::parse(R"({"providers":{"codex":{"enabled":true},"gemini":{"enabled":false},"kimi":{"enabled":true}}})"));
}

TEST(desktop_app_dialog, asks_for_programs_and_shortcuts) {
    Runtime runtime{1, 2};
    FakeFileDialog dialog;
    dialog.push_answer("/opt/Claude/Claude.exe");
    // Blocking on get() finishes each dialog before the next begins, so asked() below lists them
    // in call order. The provider has blanks around it to show that they are accepted.
    auto chosen = asio::co_spawn(runtime.executor(),
                                 choose_desktop_app(runtime, dialog, std::string("C:\\Program Files"), " claude "),
                                 asio::use_future)
                      .get();
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(*chosen, "/opt/Claude/Claude.exe");
    // No answer is queued any more, which the fake treats as a cancelled dialog. Cancelling is a
    // success without a path, unlike the failure that follows.
    auto cancelled =
        asio::co_spawn(runtime.executor(), choose_desktop_app(runtime, dialog, std::nullopt, "codex"), asio::use_future)
            .get();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, std::nullopt);
    dialog.failures().fail_next("pick_file", "the desktop has no file dialog");
    auto failed =
        asio::co_spawn(runtime.executor(), choose_desktop_app(runtime, dialog, std::nullopt, "codex"), asio::use_future)
            .get();
    // The dialog's own message is passed on unchanged as the error.
    EXPECT_EQ(failed, std::unexpected(std::string("the desktop has no file dialog")));
    runtime.stop();

    const auto asked = dialog.asked();
    // The failed dialog counts as asked too.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].title, "Choose desktop app");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "Applications");
    EXPECT_EQ(asked[0].filters[0].extensions, (std::vector<std::string>{"exe", "lnk"}));
    // A given program folder becomes the start folder; without one the dialog gets none, and no
    // default is made up.
    EXPECT_EQ(asked[0].start_folder, "C:\\Program Files");
    EXPECT_EQ(asked[1].start_folder, std::nullopt);
}

}  // namespace
}  // namespace norvel
