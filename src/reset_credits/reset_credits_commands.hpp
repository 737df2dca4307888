#pragma once

// Reset-credit command: consume_codex_reset_credit.

#include "app/commands.hpp"

namespace norvel {

// consume_codex_reset_credit (asynchronous): `creditId`, `confirmation`; replies {"limits": ...}
// or fails with one of the result codes of reset_credits/reset_credits.hpp.
void add_reset_credits_commands(CommandTable& table);

}  // namespace norvel
