/*
 * Registers the usage page commands as coroutines that wait without holding up the caller. The two
 * connector commands each build a client from the settings' URL and pass its result or error text
 * on, while the version command returns its text as JsonText.
 */
#include "app/usage_commands.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/settings.hpp"
#include "usage/cli_probes.hpp"
#include "usage/connector_client.hpp"

namespace norvel {

void add_usage_commands(CommandTable& table) {
    table.add_async(
        "get_live_usage",
        [](App& app) -> asio::awaitable<std::expected<nlohmann::json, std::string>> {
            // The client is a local of the coroutine, so it stays alive in the coroutine frame
            // while the request is awaited.
            const ConnectorClient client(app.settings().connector_url);
            auto usage = co_await client.get_live_usage(app.runtime());
            co_return usage;
        },
        "app");
    table.add_async(
        "get_connector_health",
        [](App& app) -> asio::awaitable<std::expected<nlohmann::json, std::string>> {
            const ConnectorClient client(app.settings().connector_url);
            auto health = co_await client.get_connector_health(app.runtime());
            co_return health;
        },
        "app");
    table.add_async(
        "get_cli_versions",
        [](App& app) -> asio::awaitable<JsonText> {
            std::string rows = co_await get_cli_versions(app.runtime());
            co_return JsonText{std::move(rows)};
        },
        "app");
}

}  // namespace norvel
