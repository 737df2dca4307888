#pragma once

#include <string>
#include <string_view>

namespace norvel {

// Native-to-page events. The shell delivers them to every page; tests record them.
class EventSink {
public:
    virtual ~EventSink() = default;

    // Any thread. Emits `event` with a payload that is already JSON text. Delivery failures are
    // swallowed by the sink: callers never wait on or react to a page.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace norvel
