#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace norvel {

// Any thread; blocks for at most `timeout`. True when a TCP connection to `address` (an IPv4 or
// IPv6 literal) and `port` is accepted within `timeout`; the connection is closed at once. False
// for a refusal, a time-out, or an address that is not a literal.
[[nodiscard]] bool tcp_port_accepts(std::string_view address, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace norvel
