/*
 * Checks how registry values are read from reg.exe output and which arguments reg.exe is started
 * with. The parser is tested on literal text; the query, add and delete calls run against a shell
 * script named reg.exe that a PATH override makes reachable. RecordingTools keeps the argument
 * lists, so the tests compare what the tool received as well as what came back.
 */
#include "common/reg_exe.hpp"

#include "support/fake_exe.hpp"
#include "support/recording_tools.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace norvel {

// GoogleTest finds this by argument-dependent lookup, so it must stay in namespace norvel, outside
// the unnamed one.
void PrintTo(const RegValue& value, std::ostream* out) { *out << "{" << value.type << ", " << value.data << "}"; }

namespace {

using Strings = std::vector<std::string>;

TEST(find_reg_value, reads_the_first_qualifying_line) {
    const std::string query =
        "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\r\n"
        "    NorvelD    REG_EXPAND_SZ    wscript.exe //B //NoLogo \"%USERPROFILE%\\.norvel\\NorvelD.vbs\"  \r\n\r\n";
    struct Row {
        std::string output;
        std::string name;
        std::optional<RegValue> expected;
        const char* why;
    };
    // In the first row the two blanks and the CR after the data are dropped, while the quotes and
    // the single blanks inside it stay.
    const Row rows[] = {
        {query, "NorvelD",
         RegValue{"REG_EXPAND_SZ", "wscript.exe //B //NoLogo \"%USERPROFILE%\\.norvel\\NorvelD.vbs\""},
         "reg.exe query output with CR LF"},
        {"    Enabled    REG_DWORD    0x0\n", "Enabled", RegValue{"REG_DWORD", "0x0"}, "LF only"},
        {"Enabled\tREG_SZ\t1", "Enabled", RegValue{"REG_SZ", "1"}, "tabs, no line end"},
        {"    Enabled    REG_SZ\n", "Enabled", RegValue{"REG_SZ", ""}, "empty data"},
        {"    enabled    REG_SZ    1\n", "Enabled", std::nullopt, "the name is compared exactly"},
        {"    Enabled    REG    1\n    Enabled    REG_    2\n", "Enabled", RegValue{"REG_", "2"},
         "REG does not qualify; a later line with the bare prefix does"},
        {"    Enabled    DWORD    1\n", "Enabled", std::nullopt, "the type must begin REG_"},
        {"    EnabledX    REG_SZ    1\n", "Enabled", std::nullopt, "a longer name's type is not REG_"},
        {"    Enabled    REG_SZ    a\n    Enabled    REG_SZ    b\n", "Enabled", RegValue{"REG_SZ", "a"},
         "the first line wins"},
        {"", "Enabled", std::nullopt, "no output"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(find_reg_value(row.output, row.name), row.expected);
    }
}

TEST(reg_exe, runs_reg_exe_with_the_argument_lists) {
    test::TempDir dir;
    test::RecordingTools tools(dir.path() / "bin");
    tools.add("reg.exe", "printf '    NorvelD    REG_SZ    x\\r\\n'");
    test::PathOverride path(tools.folder());

    // The script prints a line in the query format, so its output can go straight through
    // find_reg_value.
    auto queried = reg_query_output(hkcu_run_key, "NorvelD");
    ASSERT_TRUE(queried.has_value());
    EXPECT_EQ(find_reg_value(*queried, "NorvelD"), (RegValue{"REG_SZ", "x"}));
    ASSERT_TRUE(reg_add(hkcu_run_key, "Norvel", "REG_SZ", "\"/opt/norvel\" --autostart").has_value());
    ASSERT_TRUE(reg_delete(hkcu_run_key, "Norvel").has_value());

    const std::string key(hkcu_run_key);
    // Comparing the whole list also proves the order and that nothing else was called. The /f
    // keeps reg.exe from asking for confirmation, and data with quotes and blanks must arrive as
    // one argument.
    EXPECT_EQ(tools.calls_of("reg.exe"),
              (std::vector<Strings>{{"query", key, "/v", "NorvelD"},
                                    {"add", key, "/v", "Norvel", "/t", "REG_SZ", "/d", "\"/opt/norvel\" --autostart", "/f"},
                                    {"delete", key, "/v", "Norvel", "/f"}}));
}

TEST(reg_exe, a_missing_or_failing_tool_reads_as_not_there) {
    test::TempDir dir;
    test::RecordingTools tools(dir.path() / "bin");
    {
        // The block ends this override before the second half sets up its own.
        test::PathOverride only(tools.folder(), true);
        EXPECT_EQ(reg_query_output(hkcu_run_key, "NorvelD"), std::nullopt) << "no reg.exe at all";
        auto added = reg_add(hkcu_run_key, "Norvel", "REG_SZ", "x");
        ASSERT_FALSE(added.has_value());
        // A query reduces a missing tool to nullopt, but an add must tell the caller that the
        // process did not start.
        EXPECT_EQ(added.error().kind, ProcessErrorKind::start);
        EXPECT_EQ(added.error().message, "No such file or directory (os error 2)");
    }
    // Here the tool starts and fails, which a query reports just like a missing one.
    tools.add("reg.exe", "echo 'ERROR: The system was unable to find the specified registry key or value.' >&2; exit 1");
    test::PathOverride path(tools.folder());
    EXPECT_EQ(reg_query_output(hkcu_run_key, "NorvelD"), std::nullopt) << "exit code 1";
}

}  // namespace
}  // namespace norvel
