#pragma once

#include <expected>
#include <string>

namespace norvel {

// Desktop notifications.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Any thread. Shows a notification; both texts are plain text (no markup is interpreted).
    // Fails with the notification service's error, e.g. when there is none on the session.
    virtual std::expected<void, std::string> show(const std::string& title, const std::string& body) = 0;
};

}  // namespace norvel
