#pragma once

#include <expected>
#include <optional>
#include <string>

namespace norvel {

// Secrets of this user kept by the system's credential service, by target name. Secret values
// are never logged and never appear in an error text.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Any thread but the main one (it may block). The stored secret, or none when no entry has
    // this target. Fails when the service is unavailable or refuses.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> read(const std::string& target) = 0;

    // Any thread but the main one. Stores `secret` under `target`, replacing an entry with the same
    // target; `user_name` is kept beside it. Fails when the service is unavailable or refuses.
    virtual std::expected<void, std::string> write(const std::string& target, const std::string& user_name,
                                                   const std::string& secret) = 0;

    // Any thread but the main one. Deletes the entry; succeeds also when there was none. Fails when
    // the service is unavailable or refuses.
    virtual std::expected<void, std::string> remove(const std::string& target) = 0;
};

}  // namespace norvel
