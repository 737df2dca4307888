/*
 * Keeps the daemon's log-on launch in a usable form and starts the daemon on demand. The repair
 * path first asks whether a task or Run value exists; if so, each is read, classified as console,
 * hidden or other, and rewritten only when its form no longer suits Windows Script Host's state.
 * If not, a task is created, with the Run value as the second choice. Hidden forms depend on a
 * launcher file, so it is written before the command that names it is registered. Text builders
 * and classifiers touch no system state, and the functions that run tools or write files are built
 * on them.
 */
#include "connector/daemon_launch.hpp"

#include "common/path_lookup.hpp"
#include "common/private_file.hpp"
#include "common/process.hpp"
#include "common/reg_exe.hpp"
#include "common/tcp_probe.hpp"
#include "common/text.hpp"
#include "connector/connector_paths.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

namespace norvel {
namespace {

using namespace std::chrono_literals;

// Time limits of the children here (the restart settings load the ScheduledTasks module, which
// takes a while on a cold start).
constexpr std::chrono::milliseconds schtasks_timeout = k_probe_timeout;
constexpr std::chrono::milliseconds task_settings_timeout = 60s;
// Limits the TCP connection attempt made before the daemon is started, not a child process.
constexpr std::chrono::milliseconds daemon_probe_timeout = 300ms;

constexpr std::string_view script_host_settings_key = "Software\\Microsoft\\Windows Script Host\\Settings";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text must already be lowercased: the patterns are lowercase, so "NorvelD.vbs" as written on
// disk would not match.
bool names_launcher(std::string_view lower) {
    return contains(lower, ".norvel\\norveld.vbs") || contains(lower, ".norvel/norveld.vbs");
}

std::expected<ProcessOutput, ProcessError> run_schtasks(std::vector<std::string> args) {
    ProcessCommand command = strip_ps_module_path("schtasks.exe");
    command.args = std::move(args);
    return run_process(command, schtasks_timeout);
}

// Folds a tool that could not be run and one that exited with a failure into the same "no".
bool ran_successfully(const std::expected<ProcessOutput, ProcessError>& outcome) {
    return outcome.has_value() && outcome->success();
}

// None covers a missing task as well as a failed query. Invalid bytes are replaced, so the
// classifiers receive valid UTF-8.
std::optional<std::string> query_daemon_task_xml() {
    auto outcome = run_schtasks({"/Query", "/TN", std::string(daemon_task_name), "/XML"});
    if (!ran_successfully(outcome)) return std::nullopt;
    return decode_utf8_lossy(outcome->stdout_bytes);
}

// Appends the low byte of each unit first. Code points from 0x10000 up need a surrogate pair:
// U+1F600 leaves the offset 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200
// give 0xDE00.
void append_utf16le(std::string& out, char32_t code_point) {
    const auto unit = [&](char32_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    };
    if (code_point < 0x10000) {
        unit(code_point);
    } else {
        const char32_t offset = code_point - 0x10000;
        unit(0xD800 + (offset >> 10));
        unit(0xDC00 + (offset & 0x3FF));
    }
}

// UTF-16LE of valid UTF-8 text.
std::string utf16le(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length, which is why the input must be valid UTF-8: a
        // stray continuation byte would be taken for a two-byte lead.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. For C3 A9 the lead gives 3, and the next byte makes it 0xE9.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        append_utf16le(out, code_point);
        i += length;
    }
    return out;
}

// The shim a console task should run after the move: the one its definition names when that
// names norvel, is an absolute path safe to write into a launcher, and exists; else the default
// shim when it exists. The definition is outside input: a path that could break out of the
// launcher's quoting or be read against the working directory is not taken.
std::optional<std::filesystem::path> console_task_shim(std::string_view task_xml, const Settings& settings) {
    // Taking the path from the old definition keeps a shim outside the default place in use when
    // the task changes form.
    if (auto candidate = task_shim_candidate(task_xml)) {
        if (contains(ascii_lower(*candidate), "norvel") && is_safe_launch_path(*candidate) &&
            std::filesystem::path(*candidate).is_absolute() && path_exists(*candidate))
            return std::filesystem::path(*candidate);
    }
    auto fallback = connector_cli_shim_path(settings);
    if (fallback && path_exists(*fallback)) return fallback;
    return std::nullopt;
}

// Changes the task only when its form disagrees with `hidden_ok`. Every early return leaves the
// existing task as it was, including when no shim can be found or no command can be built.
void ensure_task_form(const Settings& settings, bool hidden_ok) {
    const auto xml = query_daemon_task_xml();
    if (!xml || !settings.profile_folder) return;
    const auto& profile = *settings.profile_folder;
    switch (classify_daemon_task(*xml)) {
        case LaunchFound::console: {
            if (!hidden_ok) return;
            const auto shim = console_task_shim(*xml, settings);
            if (!shim) return;
            if (auto command = daemon_task_command(profile, *shim, LaunchForm::hidden))
                static_cast<void>(create_daemon_task(*command));
            return;
        }
        // A hidden task that may stay hidden needs only its launcher file, so the task itself is
        // not created again.
        case LaunchFound::hidden: {
            if (hidden_ok) {
                ensure_daemon_launcher_file(profile);
                return;
            }
            // A hidden definition names the launcher and not the shim, so the default shim is the
            // one to go back to.
            const auto shim = connector_cli_shim_path(settings);
            if (!shim || !path_exists(*shim)) return;
            if (auto command = daemon_task_command(profile, *shim, LaunchForm::console))
                static_cast<void>(create_daemon_task(*command));
            return;
        }
        case LaunchFound::other:
            return;
    }
}

// The dereference of the profile folder relies on the check above it: without a profile folder
// there is no shim path, and the function has already returned.
void rewrite_run_value(const Settings& settings, LaunchForm form) {
    const auto shim = connector_cli_shim_path(settings);
    if (!shim || !path_exists(*shim)) return;
    if (auto value = daemon_run_value(*settings.profile_folder, *shim, form)) set_daemon_run_value(*value);
}

// Handles the Run value as ensure_task_form handles the task, except that it always uses the
// default shim, since the value's text has that place built in.
void ensure_run_value_form(const Settings& settings, bool hidden_ok) {
    const auto output = reg_query_output(hkcu_run_key, daemon_run_value_name);
    if (!output || !settings.profile_folder) return;
    const auto value = find_reg_value(*output, daemon_run_value_name);
    // Output without a matching value is classified as empty text, which gives `other` and so
    // changes nothing.
    switch (classify_daemon_run_value(value ? value->data : std::string())) {
        case LaunchFound::console:
            if (hidden_ok) rewrite_run_value(settings, LaunchForm::hidden);
            return;
        case LaunchFound::hidden:
            if (hidden_ok)
                ensure_daemon_launcher_file(*settings.profile_folder);
            else
                rewrite_run_value(settings, LaunchForm::console);
            return;
        case LaunchFound::other:
            return;
    }
}

}  // namespace

// The cast to unsigned matters: with a signed char, UTF-8 bytes from 0x80 up would be negative,
// compare below 0x20 and be refused as control characters. An empty path is refused too.
bool is_safe_launch_path(std::string_view path) {
    return !path.empty() && std::none_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || std::string_view("\"&|<>^%!").find(c) != std::string_view::npos;
    });
}

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.string()); }

// Inserts the path without any escaping, so callers check it with is_safe_launch_path first. A
// double quote in the path would end the script's string early.
std::string daemon_launcher_bytes(std::string_view shim_path) {
    const std::string text = "Set shell = CreateObject(\"WScript.Shell\")\r\nWScript.Quit shell.Run(\"\"\"" +
                             decode_utf8_lossy(shim_path) + "\"\" daemon\", 0, True)\r\n";
    return "\xFF\xFE" + utf16le(text);
}

// The outer pair of quotes is for cmd.exe, which strips the first and last quote after /c and
// leaves the path still quoted, so a path with spaces works. The path is not checked here.
std::string console_launch_text(std::string_view shim_path) {
    return "cmd.exe /d /c \"\"" + std::string(shim_path) + "\" daemon\"";
}

std::string hidden_launch_text(std::string_view launcher_path) {
    return "wscript.exe //B //NoLogo \"" + std::string(launcher_path) + "\"";
}

// The console test comes first, so a definition that meets both descriptions counts as console.
// Anything unrecognised is `other`, which the callers leave alone.
LaunchFound classify_daemon_task(std::string_view task_xml) {
    const std::string lower = ascii_lower(task_xml);
    if (contains(lower, "norvel") && contains(lower, "daemon") &&
        (contains(lower, "<command>cmd.exe</command>") || contains(lower, "<command>cmd</command>")))
        return LaunchFound::console;
    if (names_launcher(lower)) return LaunchFound::hidden;
    return LaunchFound::other;
}

LaunchFound classify_daemon_run_value(std::string_view data) {
    const std::string lower = ascii_lower(data);
    if (contains(lower, "norvel") && contains(lower, "daemon")) {
        // Skipping leading quotes lets a quoted program match: `"cmd.exe" /d` is compared from
        // `cmd.exe" /d` on. A full path to the interpreter is caught by the search for "\cmd.exe"
        // instead.
        std::string_view rest = lower;
        while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
        if (rest.starts_with("cmd ") || rest.starts_with("cmd.exe") || contains(rest, "\\cmd.exe"))
            return LaunchFound::console;
    }
    if (names_launcher(lower)) return LaunchFound::hidden;
    return LaunchFound::other;
}

// Reads back the form console_launch_text writes: from `/d /c ""C:\x\norvel.cmd" daemon"` it takes
// `C:\x\norvel.cmd`. The tag search is case-sensitive. The result is unchecked text, so the caller
// must test it before use.
std::optional<std::string> task_shim_candidate(std::string_view task_xml) {
    constexpr std::string_view open = "<Arguments>";
    constexpr std::string_view close = "</Arguments>";
    const auto start = task_xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view arguments = task_xml.substr(start + open.size());
    // Without a closing tag the search yields npos, and the rest of the text is taken.
    arguments = arguments.substr(0, arguments.find(close));
    const auto quotes = arguments.find("\"\"");
    if (quotes == std::string_view::npos) return std::nullopt;
    std::string_view candidate = arguments.substr(quotes + 2);
    candidate = candidate.substr(0, candidate.find('"'));
    candidate = trim_white_space(candidate);
    if (candidate.empty()) return std::nullopt;
    return std::string(candidate);
}

// Works on the digits as text, so the number's length cannot overflow anything: "0x0" and
// "0x00000000" both switch it off, "0x1" does not, and a bare "0x" does not count as zero.
bool script_host_switched_off(std::string_view type, std::string_view data) {
    if (type == "REG_DWORD" || type == "REG_QWORD") {
        if (!data.starts_with("0x")) return false;
        std::string_view digits = data.substr(2);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const auto is_hex = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        };
        return !digits.empty() && std::all_of(digits.begin(), digits.end(), is_hex) &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
    }
    return data == "0";
}

bool script_host_enabled(std::string_view windows_folder) {
    // A relative folder would be looked for in the working directory; only an absolute one counts.
    const std::filesystem::path system_folder(windows_folder);
    std::error_code error;
    const bool in_system_folder =
        system_folder.is_absolute() &&
        std::filesystem::is_regular_file(system_folder / "System32" / "wscript.exe", error);
    if (!in_system_folder && !find_executable("wscript.exe")) return false;

    // A zero in either hive is enough to switch it off; an enabled value in one does not outweigh
    // a zero in the other. A key or value that cannot be read counts as not set.
    for (std::string_view hive : {"HKLM", "HKCU"}) {
        const auto output = reg_query_output(std::string(hive) + "\\" + std::string(script_host_settings_key), "Enabled");
        if (!output) continue;
        const auto value = find_reg_value(*output, "Enabled");
        if (value && script_host_switched_off(value->type, value->data)) return false;
    }
    return true;
}

// Checks the path before writing, so a refused shim leaves an existing launcher untouched.
std::optional<std::filesystem::path> write_daemon_launcher(const std::filesystem::path& profile_folder,
                                                           const std::filesystem::path& shim) {
    const std::string shim_text = path_text(shim);
    if (!is_safe_launch_path(shim_text)) return std::nullopt;
    // The folder is made private (and refused when a link stands in its place) by the writer.
    const auto launcher = profile_folder / ".norvel" / std::string(daemon_launcher_name);
    if (!write_private_file(launcher, daemon_launcher_bytes(shim_text))) return std::nullopt;
    return launcher;
}

void ensure_daemon_launcher_file(const std::filesystem::path& profile_folder) {
    // Only the file's presence is tested. An existing launcher is kept even when it names another
    // shim, such as one carried over from an earlier console task.
    if (path_exists(profile_folder / ".norvel" / std::string(daemon_launcher_name))) return;
    const auto shim = connector_cli_shim_path(profile_folder);
    if (!shim || !path_exists(*shim)) return;
    [[maybe_unused]] auto written = write_daemon_launcher(profile_folder, *shim);
}

// Asking for the hidden form has a side effect: the launcher is on disk before the command is
// returned, so a task created from it never points to a file not yet written.
std::optional<std::string> daemon_task_command(const std::filesystem::path& profile_folder,
                                               const std::filesystem::path& shim, LaunchForm form) {
    if (form == LaunchForm::hidden) {
        const auto launcher = write_daemon_launcher(profile_folder, shim);
        if (!launcher) return std::nullopt;
        // The task does not start in this process's working directory, so the path is made
        // absolute. It is checked again because the profile folder's own text now enters the
        // command, while the earlier check covered only the shim.
        const std::string launcher_text = path_text(std::filesystem::absolute(*launcher));
        if (!is_safe_launch_path(launcher_text)) return std::nullopt;
        return hidden_launch_text(launcher_text);
    }
    const std::string shim_text = path_text(std::filesystem::absolute(shim));
    if (!is_safe_launch_path(shim_text)) return std::nullopt;
    return console_launch_text(shim_text);
}

// The text returned is a constant; `shim` matters only for the launcher's content in the hidden
// form. REG_EXPAND_SZ, used when the value is stored, is what lets %USERPROFILE% be expanded.
std::optional<std::string> daemon_run_value(const std::filesystem::path& profile_folder,
                                            const std::filesystem::path& shim, LaunchForm form) {
    if (form == LaunchForm::hidden) {
        if (!write_daemon_launcher(profile_folder, shim)) return std::nullopt;
        return std::string(hidden_run_value);
    }
    return std::string(console_run_value);
}

// /F replaces a task of the same name without asking, which is how a form change takes effect. The
// restart settings are applied after each creation, and their failure is only logged because the
// task can already launch the daemon.
bool create_daemon_task(std::string_view command) {
    auto created = run_schtasks(
        {"/Create", "/TN", std::string(daemon_task_name), "/SC", "ONLOGON", "/TR", std::string(command), "/F"});
    if (!ran_successfully(created)) return false;

    ProcessCommand settings = strip_ps_module_path("powershell.exe");
    settings.args = {"-NoProfile", "-NonInteractive", "-Command", std::string(daemon_task_settings_script)};
    if (!ran_successfully(run_process(settings, task_settings_timeout))) {
        std::fputs("[norvel] Logon task registered; restart policy configuration unavailable.\n", stderr);
        std::fflush(stderr);
    }
    return true;
}

void set_daemon_run_value(std::string_view value) {
    [[maybe_unused]] auto outcome = reg_add(hkcu_run_key, daemon_run_value_name, "REG_EXPAND_SZ", value);
}

// Windows Script Host is checked once, so the task and the Run value are judged by the same answer
// within a run.
void ensure_daemon_logon_launch(const Settings& settings) {
    const bool hidden_ok = script_host_enabled(settings.windows_folder);
    ensure_task_form(settings, hidden_ok);
    ensure_run_value_form(settings, hidden_ok);
}

void repair_daemon_logon_launch(const Settings& settings) {
    const auto shim = connector_cli_shim_path(settings);
    if (!settings.profile_folder || !shim || !path_exists(*shim)) return;
    const bool task_exists = ran_successfully(run_schtasks({"/Query", "/TN", std::string(daemon_task_name)}));
    // An existing task settles the matter, so the registry is queried only when there is none.
    const bool value_exists = task_exists || ran_successfully(reg_query(hkcu_run_key, daemon_run_value_name));
    if (task_exists || value_exists) {
        ensure_daemon_logon_launch(settings);
        return;
    }
    const auto& profile = *settings.profile_folder;
    const LaunchForm form = script_host_enabled(settings.windows_folder) ? LaunchForm::hidden : LaunchForm::console;
    const auto command = daemon_task_command(profile, *shim, form);
    // No command means the path was refused or the launcher could not be written; then nothing is
    // registered, not even the Run value.
    if (!command) return;
    if (create_daemon_task(*command)) return;
    if (auto value = daemon_run_value(profile, *shim, form)) set_daemon_run_value(*value);
}

ConnectorEndpoint connector_endpoint(std::string_view base_url) {
    ConnectorEndpoint endpoint{"127.0.0.1", 80};
    std::string_view rest = base_url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    // The path is cut off before looking for '@' and ':', since either may also occur in a path or
    // query.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);

    std::string_view host = rest;
    std::string_view port;
    // Brackets are handled first because an IPv6 address contains colons itself, and the last of
    // them would be mistaken for the port separator.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        host = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && rest.substr(close + 1).starts_with(':')) port = rest.substr(close + 2);
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // Sixteen bytes hold the larger of the two address kinds. The parsed bytes are thrown away;
    // only success counts, and names such as "localhost" fail both tests and keep the default. No
    // name lookup takes place.
    std::array<unsigned char, 16> buffer{};
    const std::string host_text(host);
    if (::inet_pton(AF_INET, host_text.c_str(), buffer.data()) == 1 ||
        ::inet_pton(AF_INET6, host_text.c_str(), buffer.data()) == 1)
        endpoint.address = host_text;
    // The limit of five digits keeps std::stoi from overflowing and throwing. "0" and "70000" pass
    // this test but fail the range check below, so the port stays 80.
    if (!port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = std::stoi(std::string(port));
        if (number > 0 && number <= 65535) endpoint.port = static_cast<std::uint16_t>(number);
    }
    return endpoint;
}

// False means there was nothing to start, which is not an error; only a failed spawn gives one.
// True says that the child was started, not that it is accepting connections yet.
std::expected<bool, std::string> start_connector_daemon(const Settings& settings) {
    const auto shim = connector_cli_shim_path(settings);
    if (!shim || !path_exists(*shim)) return false;
    const ConnectorEndpoint endpoint = connector_endpoint(settings.connector_url);
    if (tcp_port_accepts(endpoint.address, endpoint.port, daemon_probe_timeout)) return false;

    ProcessCommand command = strip_ps_module_path("cmd.exe");
    command.args = {"/D", "/S", "/C", path_text(*shim), "daemon"};
    if (auto started = spawn_detached(command); !started)
        return std::unexpected("could not start the connector daemon: " + started.error().message);
    return true;
}

}  // namespace norvel
