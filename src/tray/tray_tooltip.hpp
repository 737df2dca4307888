#pragma once

// The tray icon's tooltip: one short text summing up the latest snapshot. Cached or unavailable
// usage shows as the title and the preferences' text for that state; otherwise one item per
// provider with its remaining quota ("co 63%"), in the tooltip order of usage/provider_id.hpp,
// cut to what the notification area shows; with no provider rows, the running-agent count or
// the idle text. Everything here is pure and never fails: malformed parts of the snapshot only
// leave parts of the text out.

#include "app/tray_preferences.hpp"
#include "usage/instance.hpp"
#include "usage/provider.hpp"
#include "usage/provider_id.hpp"
#include "usage/snapshot.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// One provider line and one instance entry of it.
using TrayTooltipRow = ProviderRow;
using TrayTooltipInstance = InstanceEntry;

inline constexpr std::string_view tray_title = "Nor Vel";

// The longest tooltip with provider rows, in UTF-16 code units (what the notification area holds).
inline constexpr std::size_t tray_tooltip_limit = 127;

// The tooltip for a snapshot; called on every tick of the tray animation while a snapshot exists.
[[nodiscard]] std::string build_tray_tooltip(const ConnectorSnapshot& snapshot, const TrayPreferences& preferences);

// ---- The steps, each pure ------------------------------------------------------------------------------

// The remaining percentage of an instance's limits: none when in an error state; else the tightest
// weekly value (weekly quotas and 100 - weeklyUsedPercent), else the tightest session value, else
// the smallest fresh quota value.
[[nodiscard]] std::optional<double> instance_remaining_percent(const std::optional<InstanceLimits>& limits);

// The remaining percentage of a provider's own limits: none when stale, in an error status or
// "not_applicable"; else the smallest quota value, else 100 - weeklyUsedPercent.
[[nodiscard]] std::optional<double> connector_limits_remaining_percent(const ConnectorProvider& provider);

// True when stale, or the status or reason names an error (exact, case-sensitive).
[[nodiscard]] bool is_error_status(std::optional<std::string_view> status, std::optional<std::string_view> reason,
                                   std::optional<bool> stale);

// The quota's window, id and label joined by blanks, ASCII letters lowered.
[[nodiscard]] std::string quota_descriptor_text(const InstanceQuota& quota);
[[nodiscard]] bool is_weekly_window(const InstanceQuota& quota);
// Not weekly, and names an hour-based window.
[[nodiscard]] bool is_session_window(const InstanceQuota& quota);

// The short account label of an instance: its e-mail's identity key, else that of the label's
// text after the last middle dot, else that text, else the last four characters of the id's
// part after its last colon, lowered.
[[nodiscard]] std::string instance_account_label(const ProviderInstance& instance);

// "user" for an address at a public webmail service, "user@domain" (lowered) for any other;
// none without a user or domain part.
[[nodiscard]] std::optional<std::string> email_identity_key(std::string_view address);

// The rows without the hidden providers; hiding gemini also hides antigravity.
[[nodiscard]] std::vector<TrayTooltipRow> drop_hidden_provider_rows(std::vector<TrayTooltipRow> rows,
                                                                    const std::vector<std::string>& hidden);

// "co 63%", "cl me@corp.com 80% / me —" or "ge —".
[[nodiscard]] std::string tooltip_row_text(const TrayTooltipRow& row);

// The length of UTF-8 text in UTF-16 code units.
[[nodiscard]] std::size_t utf16_length(std::string_view text);

}  // namespace norvel
