/*
 * Registers the command that redeems a reset credit and passes its limits or result code on
 * unchanged.
 */
#include "reset_credits/reset_credits_commands.hpp"

#include "reset_credits/reset_credits.hpp"

namespace norvel {

void add_reset_credits_commands(CommandTable& table) {
    table.add_async(
        "consume_codex_reset_credit",
        [](App& app, std::string credit_id,
           std::string confirmation) -> asio::awaitable<std::expected<nlohmann::json, std::string>> {
            // The connector's address is read from the settings on each call, as an own string the
            // coroutine can take over.
            std::string base_url = app.settings().connector_url;
            auto outcome = co_await consume_codex_reset_credit(app.runtime(), std::move(base_url), std::move(credit_id),
                                                               std::move(confirmation));
            co_return outcome;
        },
        "app", "creditId", "confirmation");
}

}  // namespace norvel
