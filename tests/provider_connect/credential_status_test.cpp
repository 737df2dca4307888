#include "provider_connect/credential_status.hpp"

#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace norvel {
namespace {

using nlohmann::json;
using test::PathOverride;
using test::TempDir;
using test::write_fake_executable;

const ProviderLoginSpec& login_spec(std::string_view id) { return *provider_login_spec_by_name(id); }

TEST(credential_facts, follow_each_providers_rules) {
    struct Case {
        const char* provider;
        const char* file;
        CredentialFacts expected;
        const char* why;
    };
    const Case cases[] = {
        {"claude",
         R"({"claudeAiOauth":{"accessToken":"t0k","subscriptionType":"max","expiresAt":1767225600000}})",
         {true, std::nullopt, "max", "1767225600000"},
         "a complete file; an expiry in epoch milliseconds stays a digit string"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"  ","access_token":"t0k"}})", {},
         "a blank accessToken is no token, and access_token is not consulted beside it"},
        {"claude", R"({"claude_ai_oauth":{"access_token":"t0k","subscription_type":"pro"}})",
         {true, std::nullopt, "pro", std::nullopt}, "the snake_case spellings when the camelCase keys are absent"},
        {"claude", R"({"claudeAiOauth":null,"claude_ai_oauth":{"accessToken":"t0k"}})", {},
         "a null claudeAiOauth is present: the other spelling is not read"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"t0k","expiresAt":0}})", {true}, "expiry 0"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"t0k","expiresAt":-5}})", {true}, "a negative expiry"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"t0k","expiresAt":1.5}})", {true}, "a fractional expiry"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"t0k","expiresAt":9223372036854775808}})", {true},
         "an expiry above the largest int64"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"t0k","expiresAt":9223372036854775807}})",
         {true, std::nullopt, std::nullopt, "9223372036854775807"}, "the largest int64 expiry"},
        {"claude", R"({"claudeAiOauth":{"accessToken":"t0k","expiresAt":"  2026-01-01T00:00:00Z "}})",
         {true, std::nullopt, std::nullopt, "2026-01-01T00:00:00Z"}, "a text expiry, trimmed"},
        {"codex", R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r3f"}})", {true, "ChatGPT", "chatgpt"},
         "a refresh token alone connects; chatgpt reads ChatGPT"},
        {"codex", R"({"auth_mode":"apikey"})", {false, "apikey", "apikey"}, "an API-key mode without tokens"},
        {"codex", R"({"auth_mode":"CHATGPT","tokens":{"access_token":"t0k"}})", {true, "CHATGPT", "CHATGPT"},
         "only chatgpt and ChatGPT become ChatGPT"},
        {"codex", R"({"tokens":{"access_token":"t0k"}})", {true, "ChatGPT"}, "no mode but a token"},
        {"codex", R"({"tokens":{"access_token":"","refresh_token":"r3f"}})", {},
         "an empty access_token is present, so refresh_token is not consulted"},
        {"grok", R"({"b":{"refresh_token":"r3f"},"a":{"email":"ada@example.com"}})",
         {false, "ada@example.com"}, "the first member in key order that is an object is the source"},
        {"grok", R"({"refresh_token":"r3f","email":" ada@example.com ","auth_mode":"oauth","expires_at":"soon"})",
         {true, "ada@example.com", "oauth", "soon"}, "no object member: the top level is the source"},
        {"grok", R"({"s":{"refresh_token":"r3f","expires_at":1767225600}})", {true},
         "a numeric expiry of grok is not a text"},
        {"gemini", R"({"tokens":{"access_token":"t0k"}})", {}, "a provider without rules"},
        {"claude", R"([1,2])", {}, "not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(derive_credential_facts(c.provider, json::parse(c.file)), c.expected);
    }
}

TEST(credential_path, follows_home_and_override_folders) {
    const ProviderEnvironment none{};
    const ProviderEnvironment home{"/home/ada"};
    const ProviderEnvironment moved{"/home/ada", "/cfg/claude", "/cfg/codex"};
    const ProviderEnvironment overrides_only{std::nullopt, "/cfg/claude", "/cfg/codex"};
    EXPECT_EQ(provider_credentials_path("claude", home), "/home/ada/.claude/.credentials.json");
    EXPECT_EQ(provider_credentials_path("codex", home), "/home/ada/.codex/auth.json");
    EXPECT_EQ(provider_credentials_path("grok", home), "/home/ada/.grok/auth.json");
    EXPECT_EQ(provider_credentials_path("claude", moved), "/cfg/claude/.credentials.json");
    EXPECT_EQ(provider_credentials_path("codex", moved), "/cfg/codex/auth.json");
    EXPECT_EQ(provider_credentials_path("grok", moved), "/home/ada/.grok/auth.json");
    EXPECT_EQ(provider_credentials_path("gemini", home), std::nullopt);
    for (const char* id : {"claude", "codex", "grok"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(provider_credentials_path(id, none), std::nullopt);
        EXPECT_EQ(provider_credentials_path(id, overrides_only), std::nullopt) << "no home: no path at all";
    }
}

struct StatusFixture : ::testing::Test {
    TempDir home;
    TempDir bin;
    PathOverride path{bin.path(), true};
    ProviderEnvironment environment{home.path()};

    void install_cli(std::string_view name) { write_fake_executable(bin.path(), name, "exit 0"); }
};

TEST_F(StatusFixture, status_of_each_file_state) {
    install_cli("claude");
    install_cli("codex");
    install_cli("grok");
    home.write_file(".claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":"t0k","subscriptionType":"max"}})");
    home.write_file(".codex/auth.json", R"({"auth_mode":"apikey"})");
    home.write_file(".grok/auth.json", "{not json");

    const auto statuses = provider_connect_statuses_task(environment);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], (ProviderConnectStatus{"claude", true, (bin.path() / "claude").string(), true,
                                                  "credentials-file", std::nullopt, "max", std::nullopt, std::nullopt}));
    EXPECT_EQ(statuses[1], (ProviderConnectStatus{"codex", true, (bin.path() / "codex").string(), false,
                                                  "credentials-file", "apikey", "apikey", std::nullopt, "not_connected"}));
    EXPECT_EQ(statuses[2], (ProviderConnectStatus{"grok", true, (bin.path() / "grok").string(), false,
                                                  "credentials-file", std::nullopt, std::nullopt, std::nullopt,
                                                  "not_connected"}))
        << "a file that does not parse still exists";
}

TEST_F(StatusFixture, cli_missing_wins_over_connected_and_no_file_has_no_source) {
    home.write_file(".codex/auth.json", R"({"tokens":{"access_token":"t0k"}})");
    const auto codex = read_provider_status(login_spec("codex"), environment);
    EXPECT_TRUE(codex.connected);
    EXPECT_FALSE(codex.cli_installed);
    EXPECT_EQ(codex.cli_path, std::nullopt);
    EXPECT_EQ(codex.last_error, "cli_missing");

    install_cli("grok");
    const auto grok = read_provider_status(login_spec("grok"), environment);
    EXPECT_EQ(grok.credential_source, std::nullopt);
    EXPECT_EQ(grok.last_error, "not_connected");

    const ProviderEnvironment no_home{std::nullopt, std::nullopt, home.path() / ".codex"};
    const auto unhomed = read_provider_status(login_spec("codex"), no_home);
    EXPECT_FALSE(unhomed.connected) << "CODEX_HOME alone gives no path";
    EXPECT_EQ(unhomed.credential_source, std::nullopt);
}

TEST_F(StatusFixture, only_regular_files_are_read) {
    install_cli("claude");
    // A named pipe nobody writes would block a plain open; a directory cannot be read.
    std::filesystem::create_directories(home.path() / ".claude");
    ASSERT_EQ(::mkfifo((home.path() / ".claude" / ".credentials.json").c_str(), 0600), 0);
    const auto claude = read_provider_status(login_spec("claude"), environment);
    EXPECT_FALSE(claude.connected);
    EXPECT_EQ(claude.credential_source, "credentials-file");

    std::filesystem::create_directories(home.path() / ".codex" / "auth.json");
    EXPECT_FALSE(read_provider_status(login_spec("codex"), environment).connected);

    // A symbolic link counts by its target.
    const auto target = home.write_file("elsewhere.json", R"({"refresh_token":"r3f"})");
    std::filesystem::create_directories(home.path() / ".grok");
    std::filesystem::create_symlink(target, home.path() / ".grok" / "auth.json");
    EXPECT_TRUE(read_provider_status(login_spec("grok"), environment).connected);
}

TEST_F(StatusFixture, tokens_never_reach_the_reply) {
    install_cli("claude");
    home.write_file(".claude/.credentials.json",
                    R"({"claudeAiOauth":{"accessToken":"sk-ant-secret-value","refreshToken":"rt-secret-value"}})");
    std::string reply;
    write_json_value(reply, read_provider_status(login_spec("claude"), environment));
    EXPECT_EQ(reply.find("secret-value"), std::string::npos) << reply;
    EXPECT_EQ(json::parse(reply),
              json::parse(R"({"id":"claude","cliInstalled":true,"cliPath":")" + (bin.path() / "claude").string() +
                          R"(","connected":true,"credentialSource":"credentials-file","accountLabel":null,)"
                          R"("planLabel":null,"expiresAt":null,"lastError":null})"));
    // The nine keys, in their order.
    EXPECT_TRUE(reply.starts_with(R"({"id":"claude","cliInstalled":true,"cliPath":)")) << reply;
    EXPECT_TRUE(reply.ends_with(R"("planLabel":null,"expiresAt":null,"lastError":null})")) << reply;
}

}  // namespace
}  // namespace norvel
