#pragma once

// The desktop's programs started at log-on: desktop entries in the user's autostart folder
// (~/.config/autostart), by the XDG autostart and desktop-entry specifications.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace norvel {

enum class AutostartEntryState {
    absent,      // no entry of that name
    enabled,     // the desktop starts it at log-on
    turned_off,  // the entry is there, but the user switched it off (Hidden=true, or
                 // X-GNOME-Autostart-enabled=false)
};

// Entries larger than this are not read.
inline constexpr std::size_t max_desktop_entry_bytes = 64 * 1024;

// The Exec value that runs `argv` (program first): each argument that holds a reserved character,
// or is empty, in double quotes with '"', '`', '$' and '\' escaped; '%' doubled; then escaped as a
// desktop-entry string. Fails with "cannot write <argument> in a desktop entry" for an argument
// that is not UTF-8 or holds a control character other than tab, line feed and carriage return.
[[nodiscard]] std::expected<std::string, std::string> desktop_entry_exec(std::span<const std::string> argv);

// The state an entry's text gives: turned off when its [Desktop Entry] group says Hidden=true or
// X-GNOME-Autostart-enabled=false, enabled otherwise.
[[nodiscard]] AutostartEntryState autostart_entry_state(std::string_view content);

// The text of an entry for an application called `name` that runs `argv` (see desktop_entry_exec).
[[nodiscard]] std::expected<std::string, std::string> autostart_entry_text(std::string_view name,
                                                                         std::span<const std::string> argv);

// Any thread; blocking. The state of the entry at `file`. Fails with the reason when it is there
// but cannot be read.
[[nodiscard]] std::expected<AutostartEntryState, std::string> read_autostart_entry(const std::filesystem::path& file);

// Any thread; blocking. Writes the entry `file` (an application called `name` that runs `argv`),
// creating its folder, replacing an earlier entry in one step. Fails with the reason.
[[nodiscard]] std::expected<void, std::string> write_autostart_entry(const std::filesystem::path& file,
                                                                    std::string_view name,
                                                                    std::span<const std::string> argv);

// Any thread; blocking. Removes the entry; an entry already gone is no failure.
[[nodiscard]] std::expected<void, std::string> remove_autostart_entry(const std::filesystem::path& file);

}  // namespace norvel
