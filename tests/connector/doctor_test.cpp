/*
 * Exercises the connector doctor, the support bundle files and their reveal in Explorer against
 * fake Windows tools: shell scripts placed under names such as cmd.exe, whose arguments the
 * fixture records. A test builds a fixture, adds the tools it needs, calls the function under
 * test, then checks the returned value and, where it matters, the recorded calls. doctor_body
 * produces the script that answers in place of the real doctor, so a test chooses the output, the
 * exit code and whether a bundle appears. Folders, links and modes are real ones on disk, because
 * paths are judged by what they resolve to.
 */
#include "connector/doctor.hpp"

#include "windows_tools_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Strings;
using test::WindowsToolsFixture;
using test::wait_until;

// The fake doctor: writes `report` to standard output and `errors` to standard error, exits with
// `code`, and writes a bundle file where --bundle asks when `writes_bundle`.
std::string doctor_body(std::string_view report, std::string_view errors = "", int code = 0,
                        bool writes_bundle = true) {
    // The loop remembers the previous argument, so the word right after --bundle becomes the
    // bundle path: `doctor --json --bundle /t/b.json` leaves bundle=/t/b.json. Without the flag it
    // stays empty.
    std::string body =
        "bundle=''; previous=''\n"
        "for argument in \"$@\"; do [ \"$previous\" = --bundle ] && bundle=\"$argument\"; previous=\"$argument\"; done\n";
    // The -n test matters for runs without --bundle: redirecting to an empty name would make the
    // shell complain on standard error, which these tests also inspect.
    if (writes_bundle) body += "[ -n \"$bundle\" ] && printf '{\"bundle\":1}' > \"$bundle\"\n";
    // Both texts are pasted between single quotes, so neither may contain a single quote. Printing
    // through %s keeps percent signs and backslashes in them as they are. The exit comes last, so
    // the script ends with `code` whatever the earlier commands returned.
    body += "printf '%s' '" + std::string(report) + "'\nprintf '%s' '" + std::string(errors) + "' >&2\nexit " +
            std::to_string(code);
    return body;
}

// Returns the permission bits of the entry itself: lstat does not follow a link, and the mask
// drops the file type, so a folder stored as 040700 comes back as 0700.
mode_t mode_of(const std::filesystem::path& path) {
    // Zeroed first, so a path that cannot be read gives mode 0 and fails a comparison with 0700.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(connector_doctor, runs_the_shim_through_cmd_with_the_flags) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    // This one script plays both cmd.exe and the doctor behind it; the shim file is named in the
    // arguments but not run.
    fixture.tools.add("cmd.exe", doctor_body("{\"checks\":[]}"));
    const std::string shim = fixture.shim().string();

    EXPECT_EQ(run_connector_doctor_cli(fixture.settings, true, std::nullopt), json::parse("{\"checks\":[]}"));
    EXPECT_EQ(run_connector_doctor_cli(fixture.settings, false, std::nullopt), json::parse("{\"checks\":[]}"));
    const auto bundle = fixture.dir.path() / "b.json";
    EXPECT_TRUE(run_connector_doctor_cli(fixture.settings, true, bundle).has_value());
    // calls_of leaves out the program name, so each list starts at the first argument. The
    // comparison is exact and ordered: --network follows the boolean, and --bundle with its path
    // comes last.
    EXPECT_EQ(fixture.tools.calls_of("cmd.exe"),
              (std::vector<Strings>{{"/D", "/S", "/C", shim, "doctor", "--json", "--network"},
                                    {"/D", "/S", "/C", shim, "doctor", "--json"},
                                    {"/D", "/S", "/C", shim, "doctor", "--json", "--network", "--bundle", bundle.string()}}));
}

TEST(connector_doctor, answers_by_what_standard_output_holds) {
    struct Row {
        std::string out;
        std::string err;
        int code;
        // Holds either the report or the error text, so one comparison covers both kinds of row
        // and also fails when a report arrives where an error was due.
        std::expected<json, std::string> expected;
        const char* why;
    };
    // Standard output decides before the exit code does: the first row exits with 1 and still
    // yields its report, while the fourth exits with 0 and fails because text follows the JSON.
    // Its error is then taken from standard error with the white space trimmed, so "  broke\n"
    // becomes "broke". Blank standard error falls back to the general message.
    const Row rows[] = {
        {"{\"ok\":false}", "", 1, json::parse("{\"ok\":false}"), "a report with a non-zero exit is still the report"},
        {" \n[1,2]\n ", "", 0, json::parse("[1,2]"), "an array passes through, white space around it allowed"},
        {"\"fine\"", "", 0, json("fine"), "a plain string passes through"},
        {"{\"ok\":true} trailing", "  broke\n", 0, std::unexpected(std::string("Connector doctor failed: broke")),
         "the parse covers the whole output"},
        {"{\"ok\":true} trailing", "", 0, std::unexpected(std::string("Connector doctor did not return a valid report.")),
         "no report, nothing on standard error"},
        {"", " \n", 3, std::unexpected(std::string("Connector doctor did not return a valid report.")),
         "blank standard error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        WindowsToolsFixture fixture;
        fixture.create_shim();
        fixture.tools.add("cmd.exe", doctor_body(row.out, row.err, row.code));
        EXPECT_EQ(run_connector_doctor_cli(fixture.settings, true, std::nullopt), row.expected);
    }
}

TEST(connector_doctor, fails_without_shim_or_cmd) {
    WindowsToolsFixture fixture;
    // cmd.exe is present here, so the failure can only come from the absent shim.
    fixture.tools.add("cmd.exe", doctor_body("{}"));
    EXPECT_EQ(test::error_of(run_connector_doctor_cli(fixture.settings, true, std::nullopt)), "Nor Vel connector CLI is not installed.");
    fixture.settings.profile_folder.reset();
    EXPECT_EQ(test::error_of(run_connector_doctor_cli(fixture.settings, true, std::nullopt)), "Nor Vel connector CLI is not installed.")
        << "no profile folder: the shim is never looked for elsewhere";
    // No recorded call means the shim is looked for before anything is started.
    EXPECT_TRUE(fixture.tools.calls().empty());

    // The reverse case: the shim exists and cmd.exe does not, so the answer is the system's own
    // error from the failed start.
    WindowsToolsFixture no_cmd;
    no_cmd.create_shim();
    EXPECT_EQ(test::error_of(run_connector_doctor_cli(no_cmd.settings, true, std::nullopt)), "No such file or directory (os error 2)");
}

TEST(support_bundle, file_names) {
    using std::chrono::system_clock;
    EXPECT_EQ(support_bundle_file_name(system_clock::time_point{} + 1'700'000'000s), "norvel-support-1700000000.json");
    // The fraction is cut off, not rounded: 1700000000.999 s still names second 1700000000.
    EXPECT_EQ(support_bundle_file_name(system_clock::time_point{} + 1'700'000'000s + 999ms),
              "norvel-support-1700000000.json");
    // Times before the epoch are clamped to 0, which keeps a minus sign out of the name.
    EXPECT_EQ(support_bundle_file_name(system_clock::time_point{} - 5s), "norvel-support-0.json") << "before 1970";
    // The optional second argument is the attempt number, added as a suffix; the calls above
    // without it get none.
    EXPECT_EQ(support_bundle_file_name(system_clock::time_point{} + 7s, 2), "norvel-support-7-2.json");
}

TEST(support_bundle, has_the_doctor_write_a_fresh_file) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    fixture.tools.add("cmd.exe", doctor_body("{\"report\":1}"));
    // Shared by both calls below, as the same reservations must see every name handed out during
    // the test.
    BundleReservations reservations;
    const auto now = std::chrono::system_clock::time_point{} + 1'700'000'000s;

    auto first = create_support_bundle_file(fixture.settings, reservations, now);
    ASSERT_TRUE(first.has_value()) << first.error();
    // The effective user id is part of the folder name, so users who share one temporary folder
    // get separate bundle folders.
    const auto folder = fixture.settings.temp_folder / ("Norvel-" + std::to_string(::geteuid()));
    EXPECT_EQ(first->path, (folder / "norvel-support-1700000000.json").string());
    EXPECT_EQ(first->report, json::parse("{\"report\":1}"));
    // The path is passed through json dump for the expected text, so any character that needs
    // escaping is escaped here just as in the real output.
    EXPECT_EQ(write_support_bundle(*first),
              "{\"path\":" + json(first->path).dump() + ",\"report\":{\"report\":1}}");
    EXPECT_EQ(mode_of(folder), 0700u);

    auto second = create_support_bundle_file(fixture.settings, reservations, now);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->path, (folder / "norvel-support-1700000000-2.json").string()) << "same second, own file";
    // The caller gives no network choice for a bundle, yet --network is there: a bundle run asks
    // for it by itself. The path handed to the doctor must equal the one returned.
    EXPECT_EQ(fixture.tools.calls_of("cmd.exe").back(),
              (Strings{"/D", "/S", "/C", fixture.shim().string(), "doctor", "--json", "--network", "--bundle",
                       second->path}));
}

TEST(support_bundle, a_doctor_that_writes_nothing_fails_even_beside_a_stale_file) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    fixture.tools.add("cmd.exe", doctor_body("{}", "", 0, false));
    const auto now = std::chrono::system_clock::time_point{} + 1'700'000'000s;
    const auto folder = support_bundle_folder(fixture.settings);
    ASSERT_TRUE(ensure_private_folder(folder).has_value());
    // The old file occupies the first name this clock value gives. Were that name reused, the
    // silent doctor would seem to have succeeded and the stale content would pass for a new
    // bundle.
    std::ofstream(folder / "norvel-support-1700000000.json") << "{\"stale\":true}";

    BundleReservations reservations;
    EXPECT_EQ(test::error_of(create_support_bundle_file(fixture.settings, reservations, now)), "Connector support bundle was not created.");
    // The last argument of the last call is the bundle path; its -2 shows that the occupied name
    // was skipped.
    EXPECT_EQ(fixture.tools.calls_of("cmd.exe").back().back(), (folder / "norvel-support-1700000000-2.json").string());

    // This script does write the bundle file, since writes_bundle keeps its default, but its
    // report does not parse. The doctor's failure is reported even though a file exists.
    fixture.tools.add("cmd.exe", doctor_body("not json", "doctor crashed"));
    EXPECT_EQ(test::error_of(create_support_bundle_file(fixture.settings, reservations, now)), "Connector doctor failed: doctor crashed");
}

TEST(support_bundle, folder_is_private_to_the_user) {
    test::TempDir dir;
    const auto folder = dir.path() / "deeper" / "Norvel-x";
    ASSERT_TRUE(ensure_private_folder(folder).has_value()) << "created with missing parents";
    EXPECT_EQ(mode_of(folder), 0700u);

    ::chmod(folder.c_str(), 0777);
    // The folder now exists with mode 0777. Accepting it as found would leave the bundles open to
    // other users, so the call has to tighten an existing folder as well as create a missing one.
    ASSERT_TRUE(ensure_private_folder(folder).has_value());
    EXPECT_EQ(mode_of(folder), 0700u) << "a wider mode is narrowed";

    // The link points to a real folder of the same user, which leaves the link itself as the only
    // ground for refusal.
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const auto link = dir.path() / "Norvel-link";
    std::filesystem::create_directory_symlink(elsewhere, link);
    EXPECT_EQ(test::error_of(ensure_private_folder(link)), link.string() + " is not a folder")
        << "a link is never followed";

    const auto file = dir.write_file("Norvel-file", "x");
    EXPECT_EQ(test::error_of(ensure_private_folder(file)), file.string() + " is not a folder");

    // Giving a folder to another user needs root, so this part is skipped for ordinary users.
    if (::geteuid() == 0) {
        const auto foreign = dir.path() / "Norvel-foreign";
        std::filesystem::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 1, 1), 0);
        EXPECT_EQ(test::error_of(ensure_private_folder(foreign)), foreign.string() + " belongs to another user");
    }
}

TEST(reveal_support_bundle, accepts_only_json_files_inside_the_folder) {
    WindowsToolsFixture fixture;
    fixture.tools.add("explorer.exe");
    const auto folder = support_bundle_folder(fixture.settings);
    ASSERT_TRUE(ensure_private_folder(folder).has_value());
    const auto inside = folder / "norvel-support-1.json";
    std::ofstream(inside) << "{}";
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "deep.json") << "{}";
    std::ofstream(folder / "upper.JSON") << "{}";
    std::ofstream(folder / "notes.txt") << "x";
    const auto outside = fixture.settings.temp_folder / "outside.json";
    std::ofstream(outside) << "{}";
    const auto link_in = fixture.dir.path() / "link-in.json";
    std::filesystem::create_symlink(inside, link_in);
    // Names the folder in its text, resolves outside it.
    const auto folder_named = folder / "escape.json";
    std::filesystem::create_symlink(outside, folder_named);
    // The text starts with the bundle folder and the file it reaches exists, so neither a plain
    // prefix comparison nor a missing file can account for the refusal.
    const auto dotted = (folder / ".." / "outside.json").string();

    struct Row {
        std::string path;
        // Exactly one of `revealed` and `error` is set in each row; the loop picks its branch by
        // `error`.
        std::optional<std::string> revealed;  // the canonical path explorer.exe is given
        std::optional<std::string> error;
        const char* why;
    };
    // What counts is the resolved path: link-in.json is accepted and Explorer is given
    // norvel-support-1.json, while escape.json is refused because it leads to outside.json. The
    // extension check is case-sensitive, and missing.json, though well placed, gets the system's
    // own error.
    const Row rows[] = {
        {inside.string(), inside.string(), std::nullopt, "a bundle"},
        {(folder / "sub" / "deep.json").string(), (folder / "sub" / "deep.json").string(), std::nullopt,
         "a subfolder of the bundle folder"},
        {link_in.string(), inside.string(), std::nullopt, "a link that resolves into the folder"},
        {(folder / "upper.JSON").string(), std::nullopt, "unsupported support bundle path", "extension in upper case"},
        {(folder / "notes.txt").string(), std::nullopt, "unsupported support bundle path", "not .json"},
        {outside.string(), std::nullopt, "unsupported support bundle path", "outside the folder"},
        {folder_named.string(), std::nullopt, "unsupported support bundle path", "named inside, resolves outside"},
        {dotted, std::nullopt, "unsupported support bundle path", "a parent step out of the folder"},
        {folder.string(), std::nullopt, "unsupported support bundle path", "the folder itself"},
        {(folder / "missing.json").string(), std::nullopt, "No such file or directory (os error 2)", "no such file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Drops the calls of the previous row but keeps explorer.exe usable, as the following rows
        // still expect it to run.
        fixture.tools.clear();
        const auto result = reveal_connector_support_bundle(fixture.settings, row.path);
        if (row.error) {
            EXPECT_EQ(test::error_of(result), *row.error);
            // There is no event to wait for when nothing should happen, so a short pause gives a
            // wrongly started explorer.exe time to record its call.
            std::this_thread::sleep_for(20ms);
            EXPECT_TRUE(fixture.tools.calls_of("explorer.exe").empty());
        } else {
            EXPECT_TRUE(result.has_value());
            // The function may return before explorer.exe has recorded its call, hence the
            // polling.
            ASSERT_TRUE(wait_until([&] { return !fixture.tools.calls_of("explorer.exe").empty(); }));
            // "/select," and the path form a single argument, without a space between them.
            EXPECT_EQ(fixture.tools.calls_of("explorer.exe"), (std::vector<Strings>{{"/select," + *row.revealed}}));
        }
    }
}

TEST(reveal_support_bundle, reports_a_missing_folder_or_explorer) {
    WindowsToolsFixture fixture;
    // The file exists and has the right extension, so the error comes from the bundle folder,
    // which has not been created.
    const auto outside = fixture.dir.write_file("x.json", "{}");
    EXPECT_EQ(test::error_of(reveal_connector_support_bundle(fixture.settings, outside.string())), "No such file or directory (os error 2)")
        << "the bundle folder does not exist yet";

    const auto folder = support_bundle_folder(fixture.settings);
    ASSERT_TRUE(ensure_private_folder(folder).has_value());
    std::ofstream(folder / "b.json") << "{}";
    // The text is the same as above but the cause differs: folder and file now exist, and it is
    // the start of explorer.exe that fails.
    EXPECT_EQ(test::error_of(reveal_connector_support_bundle(fixture.settings, (folder / "b.json").string())), "No such file or directory (os error 2)")
        << "no explorer.exe";
}

}  // namespace
}  // namespace norvel
