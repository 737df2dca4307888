#pragma once

// Provider ids: validation of ids that come from the pages, the fixed display order of the known
// providers, and the order and instance texts of the tray tooltip's provider rows.

#include "usage/instance.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

// A validated provider id: 1 to 80 bytes of ASCII letters, digits, '-', '.' or '_'; letter case
// kept. Not limited to the known providers.
using ProviderId = std::string;

// One instance of a tooltip row: its remaining percentage and its account label.
struct InstanceEntry {
    std::optional<double> percent;
    std::string label;

    bool operator==(const InstanceEntry&) const = default;
};

// One provider line of the tray tooltip, as far as ordering needs it.
struct ProviderRow {
    std::optional<double> remaining;      // the provider's own remaining percentage
    std::string provider;                 // the provider id
    std::vector<InstanceEntry> instances; // one per provider instance of this provider
    bool active = false;                  // running agents or an active instance

    bool operator==(const ProviderRow&) const = default;
};

// Trims Unicode white space from both ends and validates; fails with "invalid provider".
[[nodiscard]] std::expected<ProviderId, std::string> parse_provider_id(std::string_view text);

// `parse_provider_id` over each text in order; the first failure is the result.
[[nodiscard]] std::expected<std::vector<std::pair<ProviderId, bool>>, std::string> check_provider_id_list(
    std::span<const std::pair<std::string, bool>> changes);

// 0 to 7 for codex, claude, gemini, antigravity, opencode, copilot, grok, kimi (exact match);
// the largest uint64 for any other text.
[[nodiscard]] std::uint64_t provider_order_index(std::string_view provider);

// True when row `a` comes before row `b`: usage data first, then active rows, then the fixed
// provider order, then the id's bytes. Rows that tie compare false both ways.
[[nodiscard]] bool compare_provider_rows(const ProviderRow& a, const ProviderRow& b);

// Stable sort by `compare_provider_rows`.
void sort_provider_rows(std::vector<ProviderRow>& rows);

// The quota's remaining percentage, 0 to 100: none when `extra` has `stale` true; else
// 100 - usedPercent (clamped) when that is finite; else remainingPercent clamped; else none.
[[nodiscard]] std::optional<double> instance_quota_remaining_percent(const InstanceQuota& quota);

// "{label} {percent}%" (rounded, half away from zero, clamped to 0..100) or "{label} —".
[[nodiscard]] std::vector<std::string> format_instance_entries(std::span<const InstanceEntry> entries);

}  // namespace norvel
