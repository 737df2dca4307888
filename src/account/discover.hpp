#pragma once

// The discover view's feeds (news and the tool store) from the maker's discover service.

#include "app/settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::chrono::seconds discover_timeout{15};

// The feed's URL on `origin`: "/api/<feed>?limit=<1..100>&period=<all|month|week>&lang=<up to 16
// of [A-Za-z0-9-]>", each value percent-encoded. Fails with "unsupported discover path" for a
// feed other than "news" or "store".
[[nodiscard]] std::expected<std::string, std::string> discover_url(std::string_view origin, std::string_view path,
                                                                   std::string_view period, std::string_view lang,
                                                                   std::uint32_t limit);

// The user agent the discover service sees: "Norvel-" and the system's name.
[[nodiscard]] std::string discover_user_agent();

// Blocking. The feed's JSON as the service sent it; fails with "unsupported discover path", the
// transport error, "discover http <code> <reason>" or the decoding error of a body that is not
// JSON.
[[nodiscard]] std::expected<nlohmann::json, std::string> fetch_discover(std::string_view path, std::string_view period,
                                                                        std::string_view lang, std::uint32_t limit,
                                                                        const RemoteServices& services,
                                                                        const PeerOverrides& peers);

}  // namespace norvel
