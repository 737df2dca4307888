// The account session's token in the real Secret Service: a private, unlocked test keyring
// (linux_services.*), and no reachable session bus (linux_no_bus.*).

#include "account/google_exchange.hpp"
#include "account/session_store.hpp"
#include "platform/linux/linux_services.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace norvel {
namespace {

UserFolders folders_in(const test::TempDir& dir) {
    UserFolders folders;
    folders.local_app_data = dir.path() / "local";
    return folders;
}

TEST(linux_services, account_session_token_in_the_keyring) {
    test::TempDir dir;
    LinuxCredentialStore credentials;
    AccountStore store(credentials, folders_in(dir), std::nullopt);
    ASSERT_TRUE(store.delete_session_token());

    auto session = pro_sign_in_exchange(store, "https://api.norvel.app/",
                                        {" keyring-token ", AccountProfile{"u1", "ada@example.com", {}, {}, {}}, {}});
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(store.read_session_token().value(), "keyring-token");
    EXPECT_EQ(get_account_session(store).value().status, "signedIn");

    ASSERT_TRUE(store.delete_session_token());
    EXPECT_EQ(store.read_session_token().error(), session_token_missing_error);
    EXPECT_EQ(get_account_session(store).value().status, "anonymous");
    EXPECT_FALSE(std::filesystem::exists(*store.account_session_path())) << "a file without its token goes";
}

TEST(linux_no_bus, sign_in_fails_without_a_secret_service) {
    test::TempDir dir;
    LinuxCredentialStore credentials;
    AccountStore store(credentials, folders_in(dir), std::nullopt);
    auto session = pro_sign_in_exchange(store, "https://api.norvel.app",
                                        {"very-secret-token", AccountProfile{"u1", "ada@example.com", {}, {}, {}}, {}});
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().starts_with("secret service: ")) << session.error();
    EXPECT_EQ(session.error().find("very-secret-token"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "local")) << "nothing is written in the clear";
}

}  // namespace
}  // namespace norvel
