#include "provider_connect/provider_login.hpp"

#include "provider_connect/provider_connect_commands.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::PathOverride;
using test::TempDir;
using test::wait_until;
using test::write_fake_executable;

const ProviderLoginSpec& row(std::string_view id) { return *provider_login_spec_by_name(id); }

// A clock whose 400 ms pauses take 5 ms of real time; `on_pause` runs at every pause with its
// number, so a test can act "while the user signs in".
struct FakeClock {
    std::atomic<std::int64_t> elapsed_ms{0};
    std::atomic<int> pauses{0};
    std::function<void(int)> on_pause;

    LoginClock clock() {
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        return {[this, start] { return start + std::chrono::milliseconds(elapsed_ms.load()); },
                [this](std::chrono::milliseconds pause) {
                    elapsed_ms += pause.count();
                    const int number = ++pauses;
                    if (on_pause) on_pause(number);
                    std::this_thread::sleep_for(5ms);
                }};
    }
};

// A machine with a terminal emulator and nothing else on PATH, a home folder, and fake CLIs that
// record their arguments and wait for their "stop" file (or the test's end) before they exit with
// their "code".
struct SignInFixture : ::testing::Test {
    TempDir home;
    TempDir bin;
    TempDir work;
    PathOverride path{bin.path(), true};
    FakeClock fake_clock;

    SignInFixture() { write_fake_executable(bin.path(), "x-terminal-emulator", R"(shift; exec "$@")"); }

    ProviderSignIn context() { return {ProviderEnvironment{home.path()}, fake_clock.clock()}; }

    std::filesystem::path stop_file(std::string_view name) const { return work.path() / (std::string(name) + ".stop"); }

    // A CLI that writes its arguments to <work>/<name>.args, waits for <name>.stop, then exits
    // with `code`. The file appears whole (written aside, then renamed): a test that waits for it
    // never reads it half written.
    std::filesystem::path install_cli(std::string_view name, int code, const std::filesystem::path& folder = {}) {
        const auto dir = work.path().string();
        const std::string n(name);
        return write_fake_executable(folder.empty() ? bin.path() : folder, name,
                                     "echo \"$@\" > " + dir + "/" + n + ".args.part && /bin/mv " + dir + "/" + n +
                                         ".args.part " + dir + "/" + n + ".args\n" + "while [ ! -e " + dir + "/" + n +
                                         ".stop ] && [ -d " + dir + " ]; do /bin/sleep 0.01; done\nexit " +
                                         std::to_string(code));
    }

    void stop(std::string_view name) const { std::ofstream(stop_file(name)) << "stop"; }

    // The CLI running in its console.
    ConsoleProgram start(std::string_view id) {
        auto cli = find_provider_cli(row(id), ProviderEnvironment{home.path()});
        EXPECT_TRUE(cli.has_value());
        auto child = build_cli_command(cli.value_or(""), row(id));
        EXPECT_TRUE(child.has_value()) << child.error();
        return std::move(*child);
    }

    void write_credentials(std::string_view id, std::string_view content, bool old = false) {
        const auto file = *provider_credentials_path(id, ProviderEnvironment{home.path()});
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << content;
        if (old) std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 1h);
    }
};

constexpr std::string_view codex_signed_in = R"({"auth_mode":"chatgpt","tokens":{"access_token":"t0k"}})";

TEST(provider_login, rows_by_name) {
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {{" Claude ", "claude"}, {"CLAUDE", "claude"}, {"codex", "codex"}, {"\tGrok\n", "grok"},
                 {"gemini", nullptr},    {"", nullptr},        {"claude code", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProviderLoginSpec* found = provider_login_spec_by_name(c.name);
        if (c.id == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->id, c.id);
        }
    }
}

TEST_F(SignInFixture, finds_the_cli_on_path_then_in_its_install_places) {
    const ProviderEnvironment environment{home.path(), std::nullopt, std::nullopt, work.path() / "AppData"};
    EXPECT_EQ(find_provider_cli(row("codex"), environment), std::nullopt);

    // npm's folder under APPDATA: the .cmd shim before the program.
    const auto npm = work.path() / "AppData" / "npm";
    write_fake_executable(npm, "codex", "exit 0");
    EXPECT_EQ(find_provider_cli(row("codex"), environment), (npm / "codex").string());
    write_fake_executable(npm, "codex.cmd", "exit 0");
    EXPECT_EQ(find_provider_cli(row("codex"), environment), (npm / "codex.cmd").string());
    const auto on_path = install_cli("codex", 0);
    EXPECT_EQ(find_provider_cli(row("codex"), environment), on_path.string()) << "PATH comes first";

    const auto claude = home.write_file(".local/bin/claude", "");
    EXPECT_EQ(find_provider_cli(row("claude"), environment), claude.string()) << "no executable test for these";
    std::filesystem::create_directories(home.path() / ".grok" / "bin" / "grok");
    EXPECT_EQ(find_provider_cli(row("grok"), environment), std::nullopt) << "a directory is no CLI";
    EXPECT_EQ(find_provider_cli(row("claude"), ProviderEnvironment{}), std::nullopt) << "no home: no fallback";
}

TEST_F(SignInFixture, sign_in_commands) {
    const auto claude = install_cli("claude", 0);
    auto direct = sign_in_command(claude.string(), row("claude"));
    ASSERT_TRUE(direct.has_value()) << direct.error();
    EXPECT_EQ(direct->program, claude.string());
    EXPECT_EQ(direct->args, (std::vector<std::string>{"auth", "login", "--claudeai"}));

    const auto script = write_fake_executable(work.path() / "npm", "codex.CMD", "exit 0");
    auto shim = sign_in_command(script.string(), row("codex"));
    ASSERT_TRUE(shim.has_value()) << shim.error();
    EXPECT_EQ(shim->program, "cmd.exe");
    EXPECT_EQ(shim->args, (std::vector<std::string>{"/C", "\"" + script.string() + "\"", "login"}));

    for (const char* folder : {"a&b", "%PATH%", "quote\"", "(x86)", "a|b", "a^b", "a!b"}) {
        SCOPED_TRACE(folder);
        auto command = sign_in_command((work.path() / folder / "codex.cmd").string(), row("codex"));
        EXPECT_EQ(command, std::unexpected(std::string(
                               "could not start codex login: the CLI path holds characters the command interpreter would read")));
    }
    EXPECT_TRUE(sign_in_command((work.path() / "a&b" / "codex").string(), row("codex")).has_value())
        << "a program is run by its path, not by an interpreter";
}

TEST_F(SignInFixture, start_failures_name_the_provider) {
    struct Case {
        std::string cli;
        std::string error;
    } cases[] = {
        {(work.path() / "not-there").string(), "could not start codex login: No such file or directory (os error 2)"},
        {(work.path() / "npm" / "codex.cmd").string(), "could not start codex login: No such file or directory (os error 2)"},
        {home.write_file("codex", "not executable").string(), "could not start codex login: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cli);
        auto child = build_cli_command(c.cli, row("codex"));
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), c.error);
    }

    const auto claude = install_cli("claude", 0);
    std::filesystem::remove(bin.path() / "x-terminal-emulator");
    auto no_console = build_cli_command(claude.string(), row("claude"));
    ASSERT_FALSE(no_console.has_value());
    EXPECT_EQ(no_console.error(),
              "could not start claude login: no terminal emulator is installed (x-terminal-emulator)");
}

TEST_F(SignInFixture, the_cli_runs_with_its_arguments_in_its_console) {
    install_cli("grok", 0);
    auto child = start("grok");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(work.path() / "grok.args"); }));
    EXPECT_EQ(test::read_text_file(work.path() / "grok.args"), "login --oauth\n");
    stop("grok");
    ASSERT_TRUE(wait_until([&] { return child.try_wait().value_or(std::nullopt).has_value(); }));
}

TEST_F(SignInFixture, the_cli_exit_decides_when_no_fresh_credentials_came) {
    struct Case {
        int code;
        bool signed_in_before;
        std::optional<std::string> last_error;
        bool connected;
        const char* why;
    } cases[] = {
        {1, false, "login_exit_1", false, "a failed sign-in"},
        {0, false, "login_incomplete", false, "closed without signing in"},
        {0, true, std::nullopt, true, "closed while the old credentials still hold: no error"},
        {1, true, "login_exit_1", true, "a failure keeps the connected status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(home.path() / ".codex");
        std::filesystem::remove(stop_file("codex"));
        if (c.signed_in_before) write_credentials("codex", codex_signed_in, true);
        fake_clock.pauses = 0;
        install_cli("codex", c.code);
        auto child = start("codex");
        const auto baseline = credentials_write_time(provider_credentials_path("codex", context().environment));
        fake_clock.on_pause = [&](int number) {
            if (number == 2) stop("codex");
        };
        const auto status = wait_for_provider_login(child, row("codex"), baseline, context());
        EXPECT_EQ(status.last_error, c.last_error);
        EXPECT_EQ(status.connected, c.connected);
        EXPECT_EQ(status.id, "codex");
    }
}

TEST_F(SignInFixture, a_signal_ending_the_cli_reads_as_its_exit_code) {
    write_fake_executable(bin.path(), "claude", "kill -INT $$; /bin/sleep 5");
    auto child = start("claude");
    const auto status = wait_for_provider_login(child, row("claude"), std::nullopt, context());
    EXPECT_EQ(status.last_error, "login_exit_130") << "128 + SIGINT";
}

TEST_F(SignInFixture, succeeds_only_once_the_credentials_are_written_again) {
    write_credentials("codex", codex_signed_in, true);
    install_cli("codex", 0);
    auto child = start("codex");
    const auto baseline = credentials_write_time(provider_credentials_path("codex", context().environment));
    ASSERT_TRUE(baseline.has_value());
    fake_clock.on_pause = [&](int number) {
        if (number == 5) write_credentials("codex", R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"new"}})");
    };
    const auto status = wait_for_provider_login(child, row("codex"), baseline, context());
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.last_error, std::nullopt);
    EXPECT_EQ(status.account_label, "ChatGPT");
    EXPECT_EQ(fake_clock.pauses.load(), 5) << "connected before the rewrite did not count";
    EXPECT_EQ(child.try_wait().value_or(std::nullopt), std::nullopt) << "the CLI keeps its console open";
    stop("codex");
    EXPECT_TRUE(wait_until([&] { return child.try_wait().value_or(std::nullopt).has_value(); }));
}

TEST_F(SignInFixture, gives_up_after_three_minutes_and_leaves_the_cli_open) {
    install_cli("grok", 0);
    auto child = start("grok");
    const auto status = wait_for_provider_login(child, row("grok"), std::nullopt, context());
    EXPECT_EQ(status.last_error, "timed_out");
    EXPECT_FALSE(status.connected);
    EXPECT_EQ(fake_clock.elapsed_ms.load(), 180'000) << "the pass at 180 s gives up";
    EXPECT_EQ(child.try_wait().value_or(std::nullopt), std::nullopt) << "never terminated";
    stop("grok");
    EXPECT_TRUE(wait_until([&] { return child.try_wait().value_or(std::nullopt).has_value(); }));
}

// The whole command through the runtime: guards, failures and side-by-side sign-ins.
struct ConnectFixture : SignInFixture {
    Runtime runtime{2, 4};
    std::shared_ptr<ProviderLoginGuards> guards = std::make_shared<ProviderLoginGuards>();

    ~ConnectFixture() override { runtime.stop(); }

    std::future<std::expected<ProviderConnectStatus, std::string>> connect(std::string provider) {
        return asio::co_spawn(runtime.executor(), start_provider_connect(runtime, guards, context(), std::move(provider)),
                              asio::use_future);
    }
};

TEST_F(ConnectFixture, one_sign_in_per_provider_at_a_time) {
    install_cli("codex", 0);
    install_cli("grok", 1);
    auto codex = connect("codex");
    ASSERT_TRUE(wait_until([&] { return guards->running(row("codex").index); }));

    auto again = connect(" CODEX ").get();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "login_already_running");

    auto grok = connect("grok");
    stop("grok");
    auto grok_status = grok.get();
    ASSERT_TRUE(grok_status.has_value()) << grok_status.error();
    EXPECT_EQ(grok_status->last_error, "login_exit_1") << "ran beside the codex sign-in";

    stop("codex");
    auto codex_status = codex.get();
    ASSERT_TRUE(codex_status.has_value()) << codex_status.error();
    EXPECT_EQ(codex_status->last_error, "login_incomplete");
    EXPECT_FALSE(guards->running(row("codex").index)) << "freed when the watcher ended";
}

TEST_F(ConnectFixture, failures_before_the_watcher_free_the_provider) {
    struct Case {
        const char* provider;
        const char* error;
    } cases[] = {
        {"gemini", "unsupported provider"},
        {"codex", "codex CLI is not installed"},
        {"codex", "codex CLI is not installed"},
        {"Grok", "grok CLI is not installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        auto outcome = connect(c.provider).get();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
    }

    install_cli("claude", 0);
    std::filesystem::remove(bin.path() / "x-terminal-emulator");
    auto no_console = connect("claude").get();
    ASSERT_FALSE(no_console.has_value());
    EXPECT_EQ(no_console.error(), "could not start claude login: no terminal emulator is installed (x-terminal-emulator)");
    for (std::size_t i = 0; i < provider_login_specs.size(); ++i) EXPECT_FALSE(guards->running(i));
}

TEST(provider_connect_commands, answer_the_page) {
    TempDir home;
    TempDir bin;
    PathOverride path{bin.path(), true};
    write_fake_executable(bin.path(), "claude", "exit 0");
    Settings settings;
    settings.profile_folder = home.path();
    home.write_file(".grok/auth.json", R"({"refresh_token":"r3f"})");
    test::AppFixture fixture(settings);
    CommandTable table;
    add_provider_connect_commands(table);

    const auto statuses = test::only_reply(*fixture.dispatch(table, "get_provider_connect_status", nlohmann::json::object()));
    ASSERT_TRUE(statuses.ok) << statuses.value_json;
    const auto rows = nlohmann::json::parse(statuses.value_json);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["id"], "claude");
    EXPECT_EQ(rows[0]["cliInstalled"], true);
    EXPECT_EQ(rows[0]["lastError"], "not_connected");
    EXPECT_EQ(rows[1]["id"], "codex");
    EXPECT_EQ(rows[1]["lastError"], "cli_missing");
    EXPECT_EQ(rows[2]["id"], "grok");
    EXPECT_EQ(rows[2]["connected"], true);

    const auto unsupported = test::only_reply(*fixture.dispatch(table, "start_provider_connect", nlohmann::json{{"provider", "kimi"}}));
    EXPECT_FALSE(unsupported.ok);
    EXPECT_EQ(unsupported.value_json, test::error_json("unsupported provider"));
}

}  // namespace
}  // namespace norvel
