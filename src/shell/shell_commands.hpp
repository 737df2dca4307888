#pragma once

// The desktop shell's page commands: quit, the shared-state reads, window `main`, the popover
// height, the overlay, the news toast, native appearance, links and notifications.

namespace norvel {

class CommandTable;

void add_shell_commands(CommandTable& table);

}  // namespace norvel
