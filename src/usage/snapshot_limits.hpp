#pragma once

// How much of one connector snapshot the program takes in. A busy machine's snapshot holds 8
// providers, 60 processes, 200 quotas and 16 provider instances; the limits below are far past
// what a real connector sends, and what lies past one is left out, so an answer of any size (up to
// the body cap) costs bounded memory and time, here and in every page that receives it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvel {

// One limit, by name; `SnapshotOverflow` has one bit per limit.
enum class SnapshotLimit : std::uint8_t {
    providers,
    provider_instances,
    models,
    processes,
    quotas,
    history_entries,
    token_entries,
    provider_counts,
    projects,
    hourly_entries,
};

struct SnapshotLimits {
    // Entries of `providers`: those with the smallest ids (byte order).
    std::size_t providers = 64;
    // Elements of the extra key `providerInstances`: the first ones.
    std::size_t provider_instances = 256;
    // Entries of a provider's `models`: the smallest names.
    std::size_t models = 128;
    // Elements of the activity's `processes`: the first ones.
    std::size_t processes = 1024;
    // Elements of a provider's `limits.quotas`: the first ones.
    std::size_t quotas = 128;
    // Entries of a provider's `dailyTokens` (and of its other spelling `daily_tokens`, which the
    // pages read too): the latest days (the largest keys).
    std::size_t history_entries = 400;
    // Entries of a provider's `tokens` and of each model's counts: the smallest names.
    std::size_t token_entries = 64;
    // Entries of the activity's `countsByProvider`: the smallest ids.
    std::size_t provider_counts = 64;
    // Projects of a provider's `projects` and of the snapshot's own: of a list (or an object's
    // `items` list) those with the most tokens (project_weight), the earlier of equals, kept in
    // their order; of an object mapping a path to a project the smallest paths (a path met again
    // replaces its entry, so the heaviest are not known before the object's end).
    std::size_t projects = 256;
    // Entries of a provider's hourly token maps (`hourlyTokens`, `hourly_tokens`, `tokensByHour`,
    // `tokens_by_hour`): the latest hours (the largest keys). A month is 744 hours.
    std::size_t hourly_entries = 800;
    // Bytes of any one text value: the start of a longer one, cut between characters. The pages
    // keep every text from outside to as many characters.
    std::size_t text_chars = 4096;
};

// The limits one snapshot went past: bit (1 << limit) for each. Which ones, not by how much, so
// that the same answer always reports the same.
using SnapshotOverflow = std::uint32_t;

[[nodiscard]] constexpr SnapshotOverflow overflow_bit(SnapshotLimit limit) {
    return SnapshotOverflow{1} << static_cast<unsigned>(limit);
}

// The limits in `overflow` as a log line names them: "64 providers, 128 models per provider".
[[nodiscard]] std::string describe_snapshot_overflow(SnapshotOverflow overflow, const SnapshotLimits& limits);

// How many tokens a project counts for when a list of projects is cut: its `tokens`, else
// `totalTokens`, else `total_tokens` (the first that is not null), else the sum of its
// `providers` (else `byProvider`) entries, each a number or an object with `tokens`; a number
// that is not above 0 counts 0, and so does anything that is not a number.
[[nodiscard]] double project_weight(const nlohmann::json& project);

// Leaves out of a parsed snapshot object what lies past `limits`, in place, where a reader would
// look: `providers` (and, in each kept provider object, `tokens`, `dailyTokens`, `daily_tokens`,
// the hourly maps, `models` and each model's counts, `limits.quotas`, `projects`), the activity's
// `processes` and `countsByProvider`, `providerInstances` and the snapshot's `projects`; cuts
// every text value anywhere to `text_chars`. Values of another kind than the reader wants are left
// for the reader to refuse. Returns the limits it applied.
SnapshotOverflow trim_snapshot_value(nlohmann::json& snapshot, const SnapshotLimits& limits);

}  // namespace norvel
