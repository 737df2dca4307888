/*
 * Registers the two commands that run a provider's sign-in and report the connection statuses.
 * Each call takes the environment anew from the settings, so changed settings apply to the next
 * call.
 */
#include "provider_connect/provider_connect_commands.hpp"

#include "provider_connect/credential_status.hpp"
#include "provider_connect/provider_login.hpp"

#include <memory>

namespace norvel {

void add_provider_connect_commands(CommandTable& table) {
    // One set of sign-in guards for the run of the program that answers from this table.
    auto guards = std::make_shared<ProviderLoginGuards>();
    table.add_async(
        "start_provider_connect",
        [guards](App& app, std::string provider) -> asio::awaitable<std::expected<ProviderConnectStatus, std::string>> {
            ProviderSignIn context{provider_environment(app.settings())};
            // Each call holds its own reference, so the guards last as long as the sign-in that
            // uses them.
            std::shared_ptr<ProviderLoginGuards> shared = guards;
            auto status =
                co_await start_provider_connect(app.runtime(), std::move(shared), std::move(context), std::move(provider));
            co_return status;
        },
        "app", "provider");
    table.add_async(
        "get_provider_connect_status",
        [](App& app) -> asio::awaitable<std::expected<std::vector<ProviderConnectStatus>, std::string>> {
            // The environment is built before the task starts, so the worker never touches `app`.
            auto read = [environment = provider_environment(app.settings())] {
                return provider_connect_statuses_task(environment);
            };
            auto statuses = co_await app.runtime().run_blocking(std::move(read));
            // The runner's own failure is replaced by a fixed code.
            if (!statuses) co_return std::unexpected(std::string("status_unavailable"));
            co_return std::move(*statuses);
        },
        "app");
}

}  // namespace norvel
