/*
 * Validates provider ids and decides how provider rows are ordered and their percentages worded.
 * One fixed list gives the known providers their rank; validation does not consult it, so an
 * unknown id can be valid and simply sorts after the known ones. Sorting applies the row
 * comparison, which asks first for usage data, then activity, then rank and id. The functions keep
 * no state between calls.
 */
#include "usage/provider_id.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <limits>

namespace norvel {
namespace {

// The position in this list is the sort rank, so moving an entry changes the display order.
constexpr std::array<std::string_view, 8> known_providers = {
    "codex", "claude", "gemini", "antigravity", "opencode", "copilot", "grok", "kimi",
};

constexpr std::size_t max_provider_id_length = 80;

// Plain ASCII ranges keep the result independent of the locale, and bytes of multi-byte UTF-8
// characters match none of them.
bool is_provider_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool has_usage_data(const ProviderRow& row) {
    return row.remaining.has_value() ||
           std::any_of(row.instances.begin(), row.instances.end(),
                       [](const InstanceEntry& entry) { return entry.percent.has_value(); });
}

}  // namespace

// Trimming comes first, so surrounding white space does not count towards the 80 bytes. The empty
// check is needed because all_of is true for an empty range.
std::expected<ProviderId, std::string> parse_provider_id(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty() || trimmed.size() > max_provider_id_length ||
        !std::all_of(trimmed.begin(), trimmed.end(), is_provider_id_char))
        return std::unexpected(std::string("invalid provider"));
    return ProviderId(trimmed);
}

// All or nothing: one bad id discards those already checked. Order and duplicates are kept.
std::expected<std::vector<std::pair<ProviderId, bool>>, std::string> check_provider_id_list(
    std::span<const std::pair<std::string, bool>> changes) {
    std::vector<std::pair<ProviderId, bool>> checked;
    checked.reserve(changes.size());
    for (const auto& [text, flag] : changes) {
        auto id = parse_provider_id(text);
        if (!id) return std::unexpected(std::move(id.error()));
        checked.emplace_back(std::move(*id), flag);
    }
    return checked;
}

std::uint64_t provider_order_index(std::string_view provider) {
    const auto found = std::find(known_providers.begin(), known_providers.end(), provider);
    if (found == known_providers.end()) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(found - known_providers.begin());
}

// Each criterion decides only when the two rows differ in it. A kimi row with usage data thus
// precedes an active codex row without any.
bool compare_provider_rows(const ProviderRow& a, const ProviderRow& b) {
    const bool a_usage = has_usage_data(a);
    const bool b_usage = has_usage_data(b);
    if (a_usage != b_usage) return a_usage;
    if (a.active != b.active) return a.active;
    const std::uint64_t a_index = provider_order_index(a.provider);
    const std::uint64_t b_index = provider_order_index(b.provider);
    // Two unknown ids share the largest index, so they fall through to the byte comparison.
    if (a_index != b_index) return a_index < b_index;
    // std::string compares bytes as unsigned char, a proper prefix first.
    return a.provider < b.provider;
}

void sort_provider_rows(std::vector<ProviderRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), compare_provider_rows);
}

std::optional<double> instance_quota_remaining_percent(const InstanceQuota& quota) {
    // The type is checked before get, which throws for a value that is not a boolean; a string
    // "true" does not count as stale.
    if (auto stale = quota.extra.find("stale"); stale != quota.extra.end() && stale->second.is_boolean() && stale->second.get<bool>()) return std::nullopt;
    // Usage wins over the remaining figure when both are present: 37.5 used gives 62.5, and 130
    // used is cut to 100 and gives 0.
    if (quota.used_percent && std::isfinite(*quota.used_percent))
        return std::clamp(100.0 - std::clamp(*quota.used_percent, 0.0, 100.0), 0.0, 100.0);
    if (quota.remaining_percent) return std::clamp(*quota.remaining_percent, 0.0, 100.0);
    return std::nullopt;
}

std::vector<std::string> format_instance_entries(std::span<const InstanceEntry> entries) {
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    for (const auto& entry : entries) {
        std::string percent = "\u2014";
        // NaN and infinity keep the dash. Clamping before the cast keeps the number within int, so
        // 62.5 becomes 63% and 140 becomes 100%.
        if (entry.percent && std::isfinite(*entry.percent))
            percent = std::to_string(static_cast<int>(std::round(std::clamp(*entry.percent, 0.0, 100.0)))) + "%";
        texts.push_back(entry.label + " " + percent);
    }
    return texts;
}

}  // namespace norvel
