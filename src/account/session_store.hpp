#pragma once

// Where the account session lives: the session token in the system's credential store, the rest
// of the session in `account-session.json` in the user's local application-data folder. Nothing is
// cached; every call goes to the file and the credential store afresh. The token never reaches a
// log line or an error text.

#include "account/account_records.hpp"
#include "app/settings.hpp"
#include "platform/credential_store.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The credential store's name of the session token entry.
inline constexpr std::string_view session_token_target = "Nor Vel Pro Session Token";
inline constexpr std::string_view account_folder_name = "Nor Vel";
inline constexpr std::string_view account_session_file_name = "account-session.json";
// Larger session files are refused unread.
inline constexpr std::size_t max_account_session_bytes = 1 << 20;
// What read_session_token answers when no token is stored, and when the stored one is no text.
inline constexpr std::string_view session_token_missing_error =
    "Element not found: no session token in the credential store";
inline constexpr std::string_view session_token_not_utf8_error = "invalid utf-8 in the stored session token";

// The session's two stores. All calls block (file and credential service): run them off the
// main thread.
class AccountStore {
public:
    AccountStore(CredentialStore& credentials, UserFolders folders, std::optional<std::filesystem::path> profile)
        : m_credentials(credentials), m_folders(std::move(folders)), m_profile(std::move(profile)) {}

    // "<first of local app data, roaming app data, profile>/Nor Vel/account-session.json", or
    // "no app data directory".
    [[nodiscard]] std::expected<std::filesystem::path, std::string> account_session_path() const;

    // None when there is no file; the I/O or JSON reader's error text otherwise.
    [[nodiscard]] std::expected<std::optional<StoredAccountSession>, std::string> read_stored_account_session() const;
    // Replaces the file whole (temporary file, flush, rename; mode 0600).
    [[nodiscard]] std::expected<void, std::string> write_stored_account_session(const StoredAccountSession& stored) const;
    // Succeeds also when there was no file.
    [[nodiscard]] std::expected<void, std::string> remove_stored_account_session() const;

    // The stored token exactly as stored (possibly empty); session_token_missing_error when there
    // is none; the store's error, or "invalid utf-8 in the stored session token", otherwise.
    [[nodiscard]] std::expected<std::string, std::string> read_session_token() const;
    // Stores `token` under the target, `user_name` (the account's e-mail address) beside it.
    [[nodiscard]] std::expected<void, std::string> write_session_token(const std::string& user_name,
                                                                       const std::string& token) const;
    // Succeeds also when there was no entry.
    [[nodiscard]] std::expected<void, std::string> delete_session_token() const;

private:
    CredentialStore& m_credentials;
    UserFolders m_folders;
    std::optional<std::filesystem::path> m_profile;
};

// The page command: anonymous without a file (the credential store is not asked), signed in when
// the token can be read, and anonymous after removing a file whose token the store says is gone
// (no entry, or one that is no text). Fails when the file cannot be read or parsed, and with the
// store's error when the store could not answer (unavailable, locked): the file then stays, for
// the session is not known to be gone. The reply never carries the token.
[[nodiscard]] std::expected<AccountSession, std::string> get_account_session(const AccountStore& store);

// The base URL as the session file keeps it: trimmed, every trailing '/' removed.
[[nodiscard]] std::string stored_base_url(std::string_view base_url);

// Whole seconds since 1970 in decimal; "0" for a clock before 1970.
[[nodiscard]] std::string unix_seconds_text();

}  // namespace norvel
