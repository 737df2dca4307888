#pragma once

#include <expected>
#include <string>

namespace norvel {

// Desktop notifications.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Any thread but the main one: waits for the notification service's answer, a few seconds at
    // most. Shows a notification; both texts are plain text (no markup is interpreted). A
    // non-empty `tag` names what the notification is about: a later one with the same tag takes
    // the place of the earlier one on the desktop instead of adding another. Fails with the
    // notification service's error, e.g. when there is none on the session or it refuses.
    virtual std::expected<void, std::string> show(const std::string& title, const std::string& body,
                                                  const std::string& tag) = 0;
};

}  // namespace norvel
