/*
 * Keeps a session in two places, a JSON file and one credential store entry, and joins them into
 * the answer the page sees. The AccountStore methods each touch one of the two and turn failures
 * into text; get_account_session combines them, asking for the file first and for the token only
 * if there is a file. Since the two are written and deleted separately, one can exist without the
 * other, and get_account_session is where that mismatch is settled.
 */
#include "account/session_store.hpp"

#include "common/private_file.hpp"
#include "common/process.hpp"
#include "common/text.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace norvel {

std::expected<std::filesystem::path, std::string> AccountStore::account_session_path() const {
    // The first folder that is set wins, whether or not it exists or holds a session file. With
    // local app data unset and roaming set, the path lies under roaming, and the profile is not
    // looked at.
    for (const auto* folder : {&m_folders.local_app_data, &m_folders.roaming_app_data, &m_profile}) {
        if (*folder) return **folder / account_folder_name / account_session_file_name;
    }
    return std::unexpected(std::string("no app data directory"));
}

// The result has two layers: the outer one fails on an error, the inner one is empty when there is
// no file. Callers must test both before they dereference.
std::expected<std::optional<StoredAccountSession>, std::string> AccountStore::read_stored_account_session() const {
    auto path = account_session_path();
    if (!path) return std::unexpected(std::move(path.error()));
    auto content = read_small_file(*path, max_account_session_bytes);
    if (!content) return std::unexpected(std::move(content.error()));
    if (!*content) return std::optional<StoredAccountSession>();
    // Checked ahead of the parser, so bytes that are no text get this fixed message.
    if (!is_valid_utf8(**content)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    auto stored = parse_stored_account_session(**content);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return std::optional<StoredAccountSession>(std::move(*stored));
}

std::expected<void, std::string> AccountStore::write_stored_account_session(const StoredAccountSession& stored) const {
    auto path = account_session_path();
    if (!path) return std::unexpected(std::move(path.error()));
    return write_private_file(*path, write_stored_account_session_pretty(stored));
}

std::expected<void, std::string> AccountStore::remove_stored_account_session() const {
    auto path = account_session_path();
    if (!path) return std::unexpected(std::move(path.error()));
    std::error_code error;
    // With no file there, remove returns false and leaves the error clear, which the second test
    // accepts. The third covers absence reported as an error code.
    if (std::filesystem::remove(*path, error) || !error || error == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(os_error_text(error.value()));
}

std::expected<std::string, std::string> AccountStore::read_session_token() const {
    auto token = m_credentials.read(std::string(session_token_target));
    if (!token) return std::unexpected(std::move(token.error()));
    // get_account_session compares the error with this very constant to tell a missing token from
    // an outage, so the text must not be altered or extended here.
    if (!*token) return std::unexpected(std::string(session_token_missing_error));
    if (!is_valid_utf8(**token)) return std::unexpected(std::string(session_token_not_utf8_error));
    return std::move(**token);
}

std::expected<void, std::string> AccountStore::write_session_token(const std::string& user_name,
                                                                   const std::string& token) const {
    return m_credentials.write(std::string(session_token_target), user_name, token);
}

std::expected<void, std::string> AccountStore::delete_session_token() const {
    return m_credentials.remove(std::string(session_token_target));
}

std::expected<AccountSession, std::string> get_account_session(const AccountStore& store) {
    auto stored = store.read_stored_account_session();
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return AccountSession{};
    // The token is read only to learn whether it is there; its value is dropped at the end of this
    // statement.
    if (auto token = store.read_session_token(); !token) {
        // Only the store's own answer says the session is gone; an outage says nothing, and
        // removing the file then would lose a session whose token still waits in the store.
        if (token.error() != session_token_missing_error && token.error() != session_token_not_utf8_error)
            return std::unexpected(std::move(token.error()));
        // A failed removal is ignored: the answer is anonymous either way, and the next call meets
        // the same state and tries again.
        static_cast<void>(store.remove_stored_account_session());
        return AccountSession{};
    }
    return signed_in_account_session(**stored);
}

std::string stored_base_url(std::string_view base_url) {
    // The white space goes first, so that slashes before it are at the end: "base// " becomes
    // "base". A text of slashes alone becomes empty.
    std::string_view trimmed = trim_white_space(base_url);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::string unix_seconds_text() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The cast cuts toward zero, so half a second before 1970 is already 0; the test below catches
    // clocks a full second or more before it.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return std::to_string(seconds < 0 ? 0 : seconds);
}

}  // namespace norvel
