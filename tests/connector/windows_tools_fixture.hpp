#pragma once

// A user's profile folder and the Windows tools the connector code runs, as fakes: schtasks.exe,
// reg.exe, powershell.exe, wscript.exe and cmd.exe, alone on PATH, recording their argument lists
// and answering from what the test set (the NorvelD task definition, the Run value, the Windows
// Script Host switches).

#include "app/settings.hpp"
#include "support/fake_exe.hpp"
#include "support/recording_tools.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvel::test {

using Strings = std::vector<std::string>;

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until `condition` holds (true) or `limit` passes (false).
template <typename F>
bool wait_until(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The error text of a result, or "<success>".
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string("<success>") : result.error();
}

struct WindowsToolsFixture {
    TempDir dir;
    RecordingTools tools{dir.path() / "bin"};
    PathOverride path{tools.folder(), true};
    Settings settings;

    // What the fake tools answer.
    std::optional<std::string> task_xml;   // schtasks /Query; none: no such task
    bool task_create_succeeds = true;      // schtasks /Create
    bool task_settings_succeed = true;     // powershell.exe (restart settings)
    std::optional<std::string> run_value;  // the NorvelD value's data; none: no such value
    bool wscript_on_path = true;
    std::optional<std::string> hklm_enabled;  // "REG_DWORD    0x0": the Enabled line's type and data
    std::optional<std::string> hkcu_enabled;

    WindowsToolsFixture() {
        settings.profile_folder = dir.path() / "profile";
        std::filesystem::create_directories(*settings.profile_folder);
        // Not an absolute path here, so wscript.exe is looked for on PATH only.
        settings.windows_folder = "C:\\Windows";
        settings.temp_folder = dir.path() / "tmp";
        std::filesystem::create_directories(settings.temp_folder);
        write_tools();
    }

    [[nodiscard]] const std::filesystem::path& profile() const { return *settings.profile_folder; }
    [[nodiscard]] std::filesystem::path shim() const { return profile() / ".local" / "bin" / "norvel.cmd"; }
    [[nodiscard]] std::filesystem::path launcher() const { return profile() / ".norvel" / "NorvelD.vbs"; }

    void create_shim() const { dir.write_file(std::filesystem::relative(shim(), dir.path()), "@echo off\r\n"); }

    // The console task as schtasks /XML prints it, running `shim_text`.
    static std::string console_task(const std::string& shim_text) {
        return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task><RegistrationInfo><URI>\\NorvelD</URI>"
               "</RegistrationInfo><Actions Context=\"Author\"><Exec>\n"
               "<Command>cmd.exe</Command>\n<Arguments>/d /c \"\"" +
               shim_text + "\" daemon\"</Arguments>\n</Exec></Actions></Task>\n";
    }
    static std::string hidden_task(const std::string& launcher_text) {
        return "<Task><Actions><Exec>\n<Command>wscript.exe</Command>\n<Arguments>//B //NoLogo \"" + launcher_text +
               "\"</Arguments>\n</Exec></Actions></Task>\n";
    }

    // Writes the fake tools for the answers set above.
    void write_tools() const {
        const auto answer_file = [&](const std::string& name, const std::optional<std::string>& content) {
            const auto file = dir.path() / name;
            if (content) dir.write_file(name, *content);
            return content ? "/bin/cat '" + file.string() + "'; exit 0" : std::string("exit 1");
        };
        const auto reg_output = [](std::string_view key, std::string_view value) {
            return "\r\nHKEY_" + std::string(key) + "\r\n    " + std::string(value) + "\r\n\r\n";
        };
        tools.add("schtasks.exe", "case \"$1\" in\n"
                                  "  /Query) if [ \"$4\" = /XML ]; then " +
                                      answer_file("task.xml", task_xml) + "; fi; " +
                                      (task_xml ? "exit 0" : "exit 1") +
                                      ";;\n"
                                      "  /Create) exit " +
                                      (task_create_succeeds ? "0" : "1") + ";;\n  *) exit 0;;\nesac");
        tools.add("reg.exe",
                  "case \"$1:$2\" in\n"
                  "  query:*Run) " +
                      answer_file("run.txt", run_value ? std::optional(reg_output(
                                                              "CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                                              "NorvelD    REG_EXPAND_SZ    " + *run_value))
                                                        : std::nullopt) +
                      ";;\n  query:HKLM*) " +
                      answer_file("hklm.txt", hklm_enabled ? std::optional(reg_output("LOCAL_MACHINE\\Settings",
                                                                                        "Enabled    " + *hklm_enabled))
                                                           : std::nullopt) +
                      ";;\n  query:HKCU*) " +
                      answer_file("hkcu.txt", hkcu_enabled ? std::optional(reg_output("CURRENT_USER\\Settings",
                                                                                       "Enabled    " + *hkcu_enabled))
                                                           : std::nullopt) +
                      ";;\n  *) exit 0;;\nesac");
        tools.add("powershell.exe", task_settings_succeed ? "exit 0" : "echo 'no ScheduledTasks module' >&2; exit 1");
        std::error_code ignored;
        if (wscript_on_path)
            tools.add("wscript.exe");
        else
            std::filesystem::remove(tools.folder() / "wscript.exe", ignored);
    }

    // The calls that change something: schtasks /Create and /Run, reg.exe add and delete, and the
    // restart settings through powershell.exe.
    [[nodiscard]] std::vector<Strings> changes() const {
        std::vector<Strings> found;
        for (auto& call : tools.calls()) {
            const bool changing = (call[0] == "schtasks.exe" && call.size() > 1 && call[1] != "/Query") ||
                                  (call[0] == "reg.exe" && call.size() > 1 && call[1] != "query") ||
                                  call[0] == "powershell.exe";
            if (changing) found.push_back(call);
        }
        return found;
    }
};

}  // namespace norvel::test
