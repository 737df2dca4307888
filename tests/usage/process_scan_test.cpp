/*
 * Covers the way from a proc tree on disk to an activity snapshot. ProcessTable reads the numbered
 * folders into samples, agent_process_record turns a sample into a record if it looks like a known
 * agent, and process_scan gathers the records into the snapshot. contains_cli_token finds command
 * words, and resolve_in_root follows symbolic links inside a process's own root, which lets a
 * launcher link reveal its package. CPU use is the difference between two refreshes of the same
 * table, so a first refresh reports 0.
 */
#include "usage/process_scan.hpp"

#include "support/source_paths.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A tree of six processes, three of them agents: 100, 200 and 400. The tests below rely on these
// pids and on the table listing them in rising order.
const std::filesystem::path k_proc_fixture = "tests/usage/fixtures/proc";

// Sets what the classification looks at, path, arguments and name, under a fixed pid. CPU use and
// memory are left for the caller to fill in.
ProcessSample sample_of(std::optional<std::string> path, std::vector<std::string> args, std::string name) {
    ProcessSample sample;
    sample.pid = 42;
    sample.exe_path = std::move(path);
    sample.args = std::move(args);
    sample.name = std::move(name);
    return sample;
}

TEST(classify_agent_process, walks_the_rules_in_order) {
    // A kind of nullopt means that the sample is not an agent. Several rows hold words of two
    // agents or near misses, so moving or loosening one rule tends to show up in another agent's
    // row.
    struct Case {
        std::optional<std::string> path;
        std::vector<std::string> args;
        std::string name;
        std::optional<std::string> kind;
        const char* why;
    } cases[] = {
        {"C:\\Program Files\\nodejs\\node.exe",
         {"node", "c:/users/u/appdata/roaming/npm/node_modules/@openai/codex/bin/codex.js"},
         "node.exe", "codex", "npm package path after '/' became '\\'"},
        {"/usr/bin/node", {"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"}, "node", "codex",
         "the same on Linux"},
        {"C:\\Tools\\CODEX.EXE", {}, "CODEX.EXE", "codex", "lower-cased, then the .exe mark"},
        {std::nullopt, {"claude", "--model", "gemini"}, "node", "claude", "claude's row comes before gemini's"},
        {std::nullopt, {"node", "/home/u/.npm/@anthropic-ai/claude-code/cli.js"}, "node", "claude", "claude package"},
        {std::nullopt, {"claude-code-router"}, "node", "claude", "claude-code anywhere"},
        {"c:\\users\\u\\appdata\\local\\programs\\antigravity\\antigravity.exe", {}, "antigravity.exe", "gemini",
         "Antigravity counts as gemini"},
        {"c:\\bin\\agy.exe", {}, "agy.exe", "gemini", "agy counts as gemini"},
        {"/opt/agy/bin/server", {}, "server", "gemini", "an agy folder"},
        {std::nullopt, {"node", "/usr/lib/node_modules/@google/gemini-cli/dist/index.js"}, "node", "gemini",
         "gemini package"},
        {"c:\\program files\\nodejs\\node.exe", {"c:\\bin\\codex --help"}, "node.exe", std::nullopt,
         "after '\\' the token must end at '\\', a mark or the end"},
        {std::nullopt, {"vim", "notes\\codex.json"}, "vim", "codex", "the .js mark looks at three characters"},
        {std::nullopt, {}, "grok.exe", "grok", "only the name is known"},
        {std::nullopt, {"/home/u/.opencode/bin/opencode", "serve"}, "opencode", "opencode", "opencode token"},
        {"c:\\tools\\opencode\\bin\\node.exe", {}, "node.exe", "opencode", "an opencode folder"},
        {std::nullopt, {"npx", "opencode-ai@latest"}, "npx", "opencode", "opencode-ai package"},
        {std::nullopt, {"node", "/usr/lib/node_modules/@github/copilot/index.js"}, "node", "copilot",
         "copilot package"},
        {std::nullopt, {"gh", "github-copilot-cli"}, "gh", "copilot", "github-copilot"},
        {std::nullopt, {"uv", "tool", "run", "kimi-cli"}, "uv", "kimi", "kimi-cli"},
        {"/home/u/.local/share/uv/tools/kimi/bin/python3", {}, "python3", "kimi", "a kimi folder"},
        {std::nullopt, {"python3", "-m", "kimi_cli"}, "python3", std::nullopt, "kimi followed by '_'"},
        {std::nullopt, {"sh", "-c", "'codex' exec"}, "sh", "codex", "apostrophes delimit"},
        {std::nullopt, {"mycodex", "codex-tools"}, "bash", std::nullopt, "part of a longer word"},
        {std::nullopt, {"", ""}, "kworker/0:1-events", std::nullopt, "a kernel thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto record = agent_process_record(sample_of(c.path, c.args, c.name), 8.0);
        std::optional<std::string> kind;
        // No record at all and a kind of nullopt are treated as the same result, so one comparison
        // serves agents and other programs.
        if (record) kind = record->kind;
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(contains_cli_token, matches_whole_command_tokens) {
    // What may follow the word depends on what stands before it. After the start, a space, a tab
    // or a quote, another such delimiter or the end will do. After '\' it takes another '\', an
    // extension mark such as .exe, or the end. So "node codex" and "x\codex.ps1 y" match, but
    // "c:\bin\codex --help" does not.
    struct Case {
        const char* haystack;
        bool found;
        const char* why;
    } cases[] = {
        {"codex --full-auto", true, "at the start, before a space"},
        {"c:\\bin\\codex.exe", true, "after '\\' with an .exe mark"},
        {"c:\\bin\\codex.cmd", true, ".cmd mark"},
        {"x\\codex.ps1 y", true, ".ps1 mark"},
        {"x\\codex.mjs", true, ".mjs mark"},
        {"x\\codex.cjs", true, ".cjs mark"},
        {"x\\codex.bat", true, ".bat mark"},
        {"c:\\npm\\codex\\dist\\x", true, "a folder of its own"},
        {"node codex", true, "at the very end"},
        {"\"codex\"", true, "double quotes"},
        {"\tcodex\t", true, "tabs"},
        {"mycodex", false, "inside a word"},
        {"codex-tools", false, "followed by '-'"},
        {"c:\\bin\\codex --help", false, "after '\\' a space is not enough"},
        {"x codex.j", false, "too few characters for a mark"},
        {"x\\codex.", false, "a lone dot"},
        {"mycodex codex", true, "a later occurrence counts"},
        {"codexcodex", false, "two joined occurrences"},
        {"", false, "empty haystack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(contains_cli_token(c.haystack, "codex"), c.found) << c.haystack;
    }
    // A plain substring search would find an empty token everywhere; here it must match nothing.
    EXPECT_FALSE(contains_cli_token("anything", ""));
}

TEST(agent_process_record, fills_the_record_from_the_sample) {
    // The sample counts one busy processor as 100, and the record divides by the 8 processors
    // passed in: 800 becomes 100, 8.0 becomes 1.0 and 7.9 becomes 0.9875. The state is "running"
    // from 1.0 upwards and absent below that. A negative reading is raised to 0.
    struct Case {
        double cpu;
        std::uint64_t memory;
        double cpu_percent;
        std::optional<std::string> state;
        std::optional<std::uint64_t> memory_bytes;
        const char* why;
    } cases[] = {
        {7.9, 1024, 0.9875, std::nullopt, 1024, "just below one processor's share of the machine"},
        {8.0, 1024, 1.0, "running", 1024, "a full processor of eight is running"},
        {800.0, 0, 100.0, "running", std::nullopt, "every processor busy; memory 0 is left out"},
        {-3.0, 5, 0.0, std::nullopt, 5, "never below 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The blanks at both ends show that the arguments are joined with one space and not
        // trimmed, although the classification still finds codex between them.
        ProcessSample sample = sample_of("/usr/bin/node", {"  codex", "--x  "}, "node");
        sample.pid = 4242;
        sample.parent_pid = 7;
        sample.cpu_percent = c.cpu;
        sample.memory_bytes = c.memory;
        auto record = agent_process_record(sample, 8.0);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->pid, 4242u);
        EXPECT_EQ(record->parent_id, 7u);
        EXPECT_EQ(record->kind, "codex");
        EXPECT_DOUBLE_EQ(record->cpu_percent, c.cpu_percent);
        EXPECT_EQ(record->state, c.state);
        EXPECT_EQ(record->memory_bytes, c.memory_bytes);
        EXPECT_EQ(record->command, "  codex --x  ") << "kept untrimmed";
    }
}

TEST(agent_process_record, command_falls_back_to_path_then_name) {
    // The command is the first of the joined arguments, the path and the name that is not blank.
    // In the last row the arguments " " and "" join to nothing but blanks and the path is a blank
    // too, which leaves the name "grok".
    struct Case {
        std::optional<std::string> path;
        std::vector<std::string> args;
        std::string name;
        std::optional<std::string> command;
        const char* why;
    } cases[] = {
        {"/usr/bin/Claude", {"   "}, "claude", "/usr/bin/Claude", "blank arguments: the path, not lower-cased"},
        {std::nullopt, {}, "grok.exe", "grok.exe", "only the name"},
        {" ", {" ", ""}, "grok", "grok", "blank path too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto record = agent_process_record(sample_of(c.path, c.args, c.name), 1.0);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->command, c.command);
    }
}

// "<pid> (<name>) S <ppid> ..." with the CPU ticks and start time at their places.
std::string stat_line(std::uint32_t pid, const std::string& name, std::uint64_t utime, std::uint64_t stime,
                      std::uint64_t start) {
    // The position of each value is what counts. With the pid as field 1, the two tick counts are
    // fields 14 and 15 and the start time is field 22, so no filler value may be added or removed.
    // The parent is fixed at 1.
    return std::to_string(pid) + " (" + name + ") S 1 " + std::to_string(pid) + " " + std::to_string(pid) +
           " 0 -1 4194304 0 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) +
           " 0 0 20 0 1 0 " + std::to_string(start) + " 1000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0\n";
}

TEST(process_table, measures_cpu_between_refreshes) {
    TempDir dir;
    test::copy_fixture(k_proc_fixture, dir.path());
    // The link may dangle: creating it does not need the target to exist, and the table reports
    // the path it points at.
    std::filesystem::create_symlink("/usr/bin/node", dir.path() / "100" / "exe");
    // 100 clock ticks a second and pages of 4096 bytes are passed in, so the expected numbers do
    // not depend on the machine that runs the test.
    ProcessTable table(dir.path(), 100, 4096);
    // The time of a refresh is an argument, so the test sets the interval exactly and never has to
    // sleep.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;

    ASSERT_TRUE(table.refresh(start).has_value());
    const auto& first = table.processes();
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0].pid, 1u);
    EXPECT_EQ(first[0].parent_pid, std::nullopt) << "a parent id of 0 is unknown";
    EXPECT_EQ(first[0].args, (std::vector<std::string>{"/sbin/init", "splash"}));
    const auto& node = first[1];
    EXPECT_EQ(node.pid, 100u);
    EXPECT_EQ(node.parent_pid, 1u);
    EXPECT_EQ(node.name, "node");
    EXPECT_EQ(node.exe_path, "/usr/bin/node");
    // Memory is read in pages: 20480 pages of 4096 bytes are 83886080 bytes.
    EXPECT_EQ(node.memory_bytes, 20480u * 4096u);
    EXPECT_EQ(node.cpu_percent, 0.0) << "nothing to compare with yet";
    EXPECT_EQ(first[2].name, "claude (main)") << "parentheses inside the name";
    EXPECT_EQ(first[4].args, std::vector<std::string>{}) << "unreadable command line";
    EXPECT_EQ(first[4].exe_path, std::nullopt);
    EXPECT_EQ(first[4].memory_bytes, 0u);

    // One second later: node used 50 more ticks, claude's pid now belongs to a new process and
    // bash has exited.
    dir.write_file("100/stat", stat_line(100, "node", 1530, 320, 987654));
    // The new start time shows that pid 200 belongs to another process, so its 10000 ticks must
    // not be counted as used within the last second.
    dir.write_file("200/stat", stat_line(200, "claude", 5000, 5000, 2000000));
    std::filesystem::remove_all(dir.path() / "300");
    ASSERT_TRUE(table.refresh(start + 1s).has_value());
    const auto& second = table.processes();
    ASSERT_EQ(second.size(), 5u);
    EXPECT_DOUBLE_EQ(second[1].cpu_percent, 50.0);
    EXPECT_EQ(second[2].cpu_percent, 0.0) << "a reused pid starts afresh";
    // With 300 gone, 400 moves up to index 3.
    EXPECT_EQ(second[3].pid, 400u);

    // 1630 + 320 = 1950 is 100 more ticks, a full second of CPU time within half a second, hence
    // 200 percent. The comparison is with the previous refresh and not with the first.
    dir.write_file("100/stat", stat_line(100, "node", 1630, 320, 987654));
    ASSERT_TRUE(table.refresh(start + 1500ms).has_value());
    EXPECT_DOUBLE_EQ(table.processes()[1].cpu_percent, 200.0) << "two processors' worth over half a second";
}

TEST(process_scan, builds_the_snapshot_from_agent_processes) {
    TempDir dir;
    test::copy_fixture(k_proc_fixture, dir.path());
    std::filesystem::create_symlink("/usr/bin/node", dir.path() / "100" / "exe");
    // The state owns the table, so tick counts would carry over to a later scan made with the same
    // state.
    ProcessScanState state(ProcessTable(dir.path(), 100, 4096), 8.0);

    auto snapshot = process_scan(state);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->source, "process-scan");
    ASSERT_TRUE(snapshot->activity.has_value());
    const auto& activity = *snapshot->activity;
    ASSERT_EQ(activity.processes.size(), 3u);
    // The values are pid, parent, kind, CPU percent, memory, state and command. This is the first
    // scan, so CPU use is 0 and the state stays empty for all three.
    EXPECT_EQ(activity.processes[0],
              (ConnectorProcess{100, 1, "codex", 0.0, 20480u * 4096u, std::nullopt,
                                "node c:/users/u/appdata/roaming/npm/node_modules/@openai/codex/bin/codex.js "
                                "--full-auto"}));
    EXPECT_EQ(activity.processes[1],
              (ConnectorProcess{200, 1, "claude", 0.0, 12800u * 4096u, std::nullopt, "claude --resume"}));
    // Neither its memory nor its command line could be read: memory 0 becomes no value, and the
    // command falls back to the name.
    EXPECT_EQ(activity.processes[2],
              (ConnectorProcess{400, 1, "grok", 0.0, std::nullopt, std::nullopt, "grok.exe"}));
    EXPECT_EQ(activity.counts_by_provider,
              (std::map<std::string, std::uint32_t>{{"claude", 1}, {"codex", 1}, {"grok", 1}}));
    // Three agents are present but none is running, which gives walking and not sleeping.
    EXPECT_EQ(activity.motion_stage, "walking");
}

// A symbolic link at `link` inside `root` (parents created), pointing at `target` as written.
void make_link(const std::filesystem::path& root, const std::string& link, const std::string& target) {
    // relative_path() takes off the leading '/'. Joining an absolute path with operator/ would
    // discard the root, and the link would be created in the real file system.
    const auto at = root / std::filesystem::path(link).relative_path();
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(target, at);
}

void make_folder(const std::filesystem::path& root, const std::string& folder) {
    std::filesystem::create_directories(root / std::filesystem::path(folder).relative_path());
}

TEST(resolve_in_root, follows_links_as_the_process_sees_them) {
    TempDir dir;
    const auto root = dir.path() / "root";
    make_folder(root, "/usr/lib/node_modules/@google/gemini-cli/dist");
    make_link(root, "/usr/bin/gemini", "../lib/node_modules/@google/gemini-cli/dist/index.js");
    make_link(root, "/usr/bin/absolute", "/usr/lib/node_modules/@google/gemini-cli/dist/index.js");
    make_link(root, "/opt/tools", "/srv/npm");  // exists only inside this root
    make_folder(root, "/srv/npm/bin");
    make_link(root, "/usr/bin/chained", "/opt/tools/bin/run");
    // Climbs five levels from a folder two levels deep. The surplus ".." must stay at the top of
    // this root and not reach the folders above it.
    make_link(root, "/usr/bin/escape", "../../../../../etc/passwd");
    make_link(root, "/usr/bin/ghost", "../lib/missing/cli.js");
    make_link(root, "/loop/a", "/loop/b");
    make_link(root, "/loop/b", "/loop/a");
    make_link(root, "/usr/bin/self", "self");
    // Makes the target of the next link, so /home/u/.npm-global leads to an existing folder; the
    // file x asked for inside it does not exist.
    make_folder(root, "/usr/local/bin");
    make_link(root, "/home/u/.npm-global", "/usr/local");

    // nullopt covers two outcomes: no link was met on the way, or the path cannot be resolved, as
    // with a loop. For the chained row, /usr/bin/chained leads to /opt/tools/bin/run, and
    // /opt/tools leads to /srv/npm, which gives /srv/npm/bin/run.
    struct Case {
        std::string path;
        std::optional<std::string> resolved;
        const char* why;
    } cases[] = {
        {"/usr/bin/gemini", "/usr/lib/node_modules/@google/gemini-cli/dist/index.js", "relative link"},
        {"/usr/bin/absolute", "/usr/lib/node_modules/@google/gemini-cli/dist/index.js", "absolute link"},
        {"/usr/bin/chained", "/srv/npm/bin/run", "an absolute folder link resolved inside the root"},
        {"/usr/bin/escape", "/etc/passwd", "\"..\" stops at the root"},
        {"/usr/bin/ghost", "/usr/lib/missing/cli.js", "a missing target is kept as written"},
        {"/home/u/.npm-global/bin/x", "/usr/local/bin/x", "a linked folder on the way"},
        {"//usr/./bin/../bin/gemini", "/usr/lib/node_modules/@google/gemini-cli/dist/index.js", "odd spelling"},
        {"/usr/lib/node_modules", std::nullopt, "no link on the way"},
        {"/nowhere/at/all", std::nullopt, "missing, no link"},
        {"/loop/a", std::nullopt, "links that loop"},
        {"/usr/bin/self", std::nullopt, "a link to itself"},
        {"usr/bin/gemini", std::nullopt, "not absolute"},
        {"", std::nullopt, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(resolve_in_root(root, c.path), c.resolved) << c.path;
    }
    // A process can exit between being listed and being looked at, and then its root folder is
    // gone.
    EXPECT_EQ(resolve_in_root(dir.path() / "exited", "/usr/bin/gemini"), std::nullopt) << "no root folder";
}

TEST(process_table, classifies_linux_launch_forms_through_their_links) {
    // Each case is one process whose command line names a launcher. Where that launcher is a link,
    // its target lies in a package folder, and that target is what gives the kind away. The eslint
    // row follows a link in the same way and must still not count as an agent.
    struct Case {
        std::vector<std::string> args;
        std::string name;                                   // the kernel's short name
        std::vector<std::pair<std::string, std::string>> links;  // inside the process's root
        std::optional<std::string> kind;
        const char* why;
    } cases[] = {
        {{"node", "/usr/local/bin/gemini"}, "node",
         {{"/usr/local/bin/gemini", "../lib/node_modules/@google/gemini-cli/dist/index.js"}}, "gemini",
         "global npm prefix"},
        {{"node", "/usr/bin/codex", "--full-auto"}, "node",
         {{"/usr/bin/codex", "../lib/node_modules/@openai/codex/bin/codex.js"}}, "codex",
         "Debian's npm prefix"},
        {{"node", "/home/u/.npm-global/bin/claude"}, "node",
         {{"/home/u/.npm-global/bin/claude", "../lib/node_modules/@anthropic-ai/claude-code/cli.js"}}, "claude",
         "user prefix"},
        {{"node", "/home/u/.nvm/versions/node/v22.1.0/bin/opencode"}, "node",
         {{"/home/u/.nvm/versions/node/v22.1.0/bin/opencode", "../lib/node_modules/opencode-ai/bin/opencode"}},
         "opencode", "node version manager prefix"},
        {{"node", "/root/.npm/_npx/6a9f1c/node_modules/.bin/copilot"}, "node",
         {{"/root/.npm/_npx/6a9f1c/node_modules/.bin/copilot", "../@github/copilot/index.js"}}, "copilot",
         "npx cache"},
        {{"/usr/lib/node_modules/@openai/codex/vendor/x86_64-unknown-linux-musl/codex/codex", "exec"}, "codex",
         {}, "codex", "native binary in the package's vendor folder"},
        {{"/home/u/.local/bin/agent", "--resume"}, "agent",
         {{"/home/u/.local/bin/agent", "/opt/npm/lib/node_modules/@google/gemini-cli/vendor/linux-x64/agent"}},
         "gemini", "native binary reached through a link"},
        {{"python3", "/home/u/.local/bin/kimi"}, "python3",
         {{"/home/u/.local/bin/kimi", "../share/uv/tools/kimi-cli/bin/kimi"}}, "kimi", "Python tool prefix"},
        {{"node", "/usr/bin/gemini"}, "node",
         {{"/usr/bin/gemini", "/opt/tools/gemini"}, {"/opt/tools", "/srv/npm/lib/node_modules/@google/gemini-cli/bin"}},
         "gemini", "a folder link that exists only inside the process's root"},
        {{"node", "/usr/bin/eslint"}, "node", {{"/usr/bin/eslint", "../lib/node_modules/eslint/bin/eslint.js"}},
         std::nullopt, "another node program"},
        {{"node", "/usr/bin/gemini"}, "node", {}, std::nullopt, "no link to follow: the bin name alone is no token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const auto folder = dir.path() / "4100";
        std::string cmdline;
        // Each argument ends with a NUL byte, as in a real cmdline file. std::string(1, '\0') is
        // needed because appending the literal "\0" would add nothing.
        for (const auto& arg : c.args) cmdline += arg + std::string(1, '\0');
        dir.write_file("4100/cmdline", cmdline);
        dir.write_file("4100/stat", stat_line(4100, c.name, 10, 5, 777));
        // Made for each case, so the process has a root folder even when the case has no links.
        make_folder(folder / "root", "/usr/bin");
        // Link and target are written as the process sees them; an absolute target such as
        // /srv/npm/... exists, if at all, only below this root.
        for (const auto& [link, target] : c.links) make_link(folder / "root", link, target);

        ProcessTable table(dir.path(), 100, 4096);
        ASSERT_TRUE(table.refresh().has_value());
        ASSERT_EQ(table.processes().size(), 1u);
        const auto& sample = table.processes()[0];
        EXPECT_EQ(sample.args, c.args) << "the command line itself is kept as it was";
        auto record = agent_process_record(sample, 1.0);
        std::optional<std::string> kind;
        if (record) kind = record->kind;
        EXPECT_EQ(kind, c.kind);
        if (record) {
            std::string joined;
            // Builds the expected command from the original arguments, so a resolved link target
            // leaking into it would be noticed.
            for (const auto& arg : c.args) joined += (joined.empty() ? "" : " ") + arg;
            EXPECT_EQ(record->command, joined) << "the command stays the command line";
        }
    }
}

TEST(process_scan, a_failed_scan_leaves_later_scans_working) {
    TempDir dir;
    const auto root = dir.path() / "proc";
    // The table can be built before its folder exists; the missing folder shows only when a scan
    // reads it.
    ProcessScanState state(ProcessTable(root, 100, 4096), 2.0);

    auto failed = process_scan(state);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              "could not read " + root.string() + ": No such file or directory (os error 2)");

    // The folder now appears, and the same state is used again, so the failed scan must have left
    // the table fit for another refresh.
    test::copy_fixture(k_proc_fixture, root);
    auto scanned = process_scan(state);
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    EXPECT_EQ(scanned->activity->process_count, 3u);
}

}  // namespace
}  // namespace norvel
