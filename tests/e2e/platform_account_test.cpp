// The account session's token in the real Secret Service: a private, unlocked test keyring
// (linux_services.*), the same keyring once locked with no way to unlock it
// (linux_locked_keyring.*), and no reachable session bus (linux_no_bus.*).

#include "account/google_exchange.hpp"
#include "account/session_refresh.hpp"
#include "account/session_store.hpp"
#include "platform/linux/linux_services.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>

namespace norvel {
namespace {

// Sets only the local data folder, and does not create it, so a test can tell from its existence
// whether anything was written.
UserFolders folders_in(const test::TempDir& dir) {
    UserFolders folders;
    folders.local_app_data = dir.path() / "local";
    return folders;
}

TEST(linux_services, account_session_token_in_the_keyring) {
    test::TempDir dir;
    LinuxCredentialStore credentials;
    AccountStore store(credentials, folders_in(dir), std::nullopt);
    // The keyring lives outside the temporary folder, so a token from an earlier run could still
    // be there. This also requires that deleting succeeds when there is no token.
    ASSERT_TRUE(store.delete_session_token());

    auto session = pro_sign_in_exchange(store, "https://api.norvel.app/",
                                        {" keyring-token ", AccountProfile{"u1", "ada@example.com", {}, {}, {}}, {}});
    ASSERT_TRUE(session) << session.error();
    // The token went in with a blank on each side and must come back without them.
    EXPECT_EQ(store.read_session_token().value(), "keyring-token");
    EXPECT_EQ(get_account_session(store).value().status, "signedIn");

    ASSERT_TRUE(store.delete_session_token());
    // A token that is known to be missing has its own error, and the session then reads as
    // anonymous instead of failing. Compare the locked keyring below, where the lookup gives no
    // answer and the session file has to stay.
    EXPECT_EQ(store.read_session_token().error(), session_token_missing_error);
    EXPECT_EQ(get_account_session(store).value().status, "anonymous");
    EXPECT_FALSE(std::filesystem::exists(*store.account_session_path())) << "a file without its token goes";
}

// Locks every collection of the session's Secret Service; false when that fails.
bool lock_the_keyring() {
    GError* error = nullptr;
    // Without the load flag the service may not have its collections at hand, and there would be
    // nothing to pass to the lock call.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return false;
    }
    GList* collections = secret_service_get_collections(service);
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    if (error) g_error_free(error);
    // The call returns how many objects it locked, so zero counts as a failure too, even when no
    // error was set.
    return locked > 0;
}

// A locked keyring whose unlock prompt cannot show (no display) answers lookups with nothing at
// all; that must not read as "no session".
TEST(linux_locked_keyring, a_locked_keyring_is_no_answer) {
    test::TempDir dir;
    LinuxCredentialStore credentials;
    AccountStore store(credentials, folders_in(dir), std::nullopt);
    // Signing in has to come before locking, because it stores the token in the keyring.
    ASSERT_TRUE(pro_sign_in_exchange(store, "https://api.norvel.app",
                                     {"locked-token", AccountProfile{"u1", "ada@example.com", {}, {}, {}}, {}}));
    ASSERT_TRUE(lock_the_keyring());

    const std::string locked = "secret service: the keyring is locked";
    auto token = store.read_session_token();
    // Both outcomes become a string, so error() is not called on a success and a failed check
    // prints what happened instead.
    EXPECT_EQ(token ? "read a token" : token.error(), locked);
    auto session = get_account_session(store);
    EXPECT_EQ(session ? "replied " + session->status : session.error(), locked);
    EXPECT_TRUE(std::filesystem::exists(*store.account_session_path())) << "the session stays for the next try";
    auto deleted = store.delete_session_token();
    EXPECT_EQ(deleted ? "deleted" : deleted.error(), locked) << "a token that stays is no success";

    // Signing out cannot take the token from a locked keyring: the session stays whole.
    auto signed_out = sign_out_account(store, std::nullopt, std::nullopt, RemoteServices{}, PeerOverrides{});
    EXPECT_EQ(signed_out ? "signed out" : signed_out.error(), "sign out: the session token could not be deleted: " + locked);
    EXPECT_TRUE(std::filesystem::exists(*store.account_session_path())) << "the session ends only with its token";
}

TEST(linux_no_bus, a_missing_secret_service_keeps_the_session_file) {
    test::TempDir dir;
    LinuxCredentialStore credentials;
    AccountStore store(credentials, folders_in(dir), std::nullopt);
    // Writes the session file directly, since signing in needs the keyring and fails here, as the
    // next test shows. The result is a signed-in record whose token cannot be looked up:
    // get_account_session must report the error, not "anonymous", and leave the file in place.
    ASSERT_TRUE(store.write_stored_account_session({"signedIn", "ada@example.com", {}, {}, "1", "https://api.norvel.app"}));
    auto session = get_account_session(store);
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().starts_with("secret service: ")) << session.error();
    EXPECT_TRUE(std::filesystem::exists(*store.account_session_path()));
}

TEST(linux_no_bus, sign_in_fails_without_a_secret_service) {
    test::TempDir dir;
    LinuxCredentialStore credentials;
    AccountStore store(credentials, folders_in(dir), std::nullopt);
    auto session = pro_sign_in_exchange(store, "https://api.norvel.app",
                                        {"very-secret-token", AccountProfile{"u1", "ada@example.com", {}, {}, {}}, {}});
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().starts_with("secret service: ")) << session.error();
    // The error text may end up in front of a user or in a log, so it must not carry the token.
    EXPECT_EQ(session.error().find("very-secret-token"), std::string::npos);
    // Checks the folder itself, which covers the session file as well as any fallback copy of the
    // token under it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "local")) << "nothing is written in the clear";
}

}  // namespace
}  // namespace norvel
