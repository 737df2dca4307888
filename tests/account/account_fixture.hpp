#pragma once

// The account feature on fakes: a private home folder, an in-memory credential store, and one
// HTTPS peer that answers for the account service and Google under made-up names.

#include "account/session_store.hpp"
#include "app/settings.hpp"
#include "platform/fake/fake_services.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_peer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel::test {

inline constexpr const char* account_host = "api.norvel.test";
inline constexpr const char* account_sub_host = "eu.api.norvel.test";
inline constexpr const char* foreign_host = "api.elsewhere.test";
inline constexpr const char* google_token_host = "oauth2.google.test";
// A client id of the form Google gives out, made up.
inline constexpr const char* google_client_id = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

struct AccountFixture {
    TempDir home;
    FakeCredentialStore credentials;
    TestCertificateAuthority authority;
    TlsPeer peer{authority, {account_host, account_sub_host, foreign_host, google_token_host}};
    RemoteServices services = make_services();
    PeerOverrides peers = peer_overrides(authority, {&peer});
    UserFolders folders = make_folders();
    std::filesystem::path profile = home.path() / "profile";
    AccountStore store{credentials, folders, profile};

    // The account service's base URL as the pages pass it.
    [[nodiscard]] std::string base() const { return peer.origin(account_host); }
    [[nodiscard]] std::filesystem::path session_file() const {
        return home.path() / "local" / "Nor Vel" / "account-session.json";
    }
    [[nodiscard]] std::optional<std::string> stored_token() const {
        auto entry = credentials.entry(std::string(session_token_target));
        if (!entry) return std::nullopt;
        return entry->secret;
    }

    // A signed-in state: the token in the store and a session file.
    void sign_in(const std::string& token = "session-token-1", const std::string& email = "ada@example.com") {
        ASSERT_TRUE(credentials.write(std::string(session_token_target), email, token));
        StoredAccountSession stored{"signedIn", email, AccountProfile{"u1", email, "Ada", std::nullopt, "pro"},
                                    ProSessionInfo{"s1", "2030-01-01T00:00:00Z", std::nullopt}, "1700000000",
                                    base()};
        ASSERT_TRUE(store.write_stored_account_session(stored));
    }

private:
    RemoteServices make_services() const {
        RemoteServices s;
        s.account_api_host = account_host;
        s.account_domain = "norvel.test";
        s.google_token_origin = peer.origin(google_token_host);
        s.google_accounts_origin = "https://accounts.google.test";
        return s;
    }
    UserFolders make_folders() const {
        UserFolders f;
        f.local_app_data = home.path() / "local";
        f.roaming_app_data = home.path() / "roaming";
        f.private_downloads = home.path() / "downloads";
        return f;
    }
};

}  // namespace norvel::test
