/*
 * Cuts a parsed snapshot down in place, from the root inward, and turns the outcome into bits and
 * text. The keep_ helpers each cut one container and return true only if something was removed;
 * their callers turn that into the matching overflow bit, and the bits are combined on the way up.
 * A container is cut before its kept entries are entered, so a dropped provider or model reports
 * no limits of its own. Lists of projects are ranked by project_weight, other lists by position,
 * and objects by key order.
 */
#include "usage/snapshot_limits.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {
namespace {

using Json = nlohmann::json;

// Each spelling present is cut by itself, so a provider using two of them may keep the full hourly
// limit in both.
constexpr std::string_view hourly_token_keys[] = {"hourlyTokens", "hourly_tokens", "tokensByHour", "tokens_by_hour"};

// Keeps the `limit` smallest keys of an object (or the largest, for day-keyed maps).
bool keep_keys(Json& value, std::size_t limit, bool keep_largest) {
    if (!value.is_object()) return false;
    auto& object = *value.get_ptr<Json::object_t*>();
    // A size equal to the limit is not an overflow. The subtraction below relies on this check, as
    // the sizes are unsigned.
    if (object.size() <= limit) return false;
    if (keep_largest) {
        // Object keys are sorted, so the smallest come first: with 5 keys and a limit of 3, the
        // first 2 are erased and the 3 largest stay.
        object.erase(object.begin(), std::next(object.begin(), static_cast<std::ptrdiff_t>(object.size() - limit)));
    } else {
        object.erase(std::next(object.begin(), static_cast<std::ptrdiff_t>(limit)), object.end());
    }
    return true;
}

// Keeps the first `limit` elements of an array.
bool keep_first(Json& value, std::size_t limit) {
    if (!value.is_array()) return false;
    auto& array = *value.get_ptr<Json::array_t*>();
    if (array.size() <= limit) return false;
    array.erase(std::next(array.begin(), static_cast<std::ptrdiff_t>(limit)), array.end());
    return true;
}

// Keeps the `limit` elements of an array with the most tokens, the earlier of equals, in order.
bool keep_heaviest(Json& value, std::size_t limit) {
    if (!value.is_array()) return false;
    auto& array = *value.get_ptr<Json::array_t*>();
    if (array.size() <= limit) return false;
    // Pairs of weight and original index. Weights 5, 9, 5 with a limit of 2 rank as indexes 1, 0,
    // 2; indexes 0 and 1 are marked, and the result is 5, 9 in the original order.
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) ranked.emplace_back(project_weight(array[index]), index);
    // Stability is what makes the earlier of two equal weights win, because the pairs were added
    // in index order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<bool> kept(array.size(), false);
    // Stays in range because the array is known to be longer than the limit here.
    for (std::size_t rank = 0; rank < limit; ++rank) kept[ranked[rank].second] = true;
    Json::array_t result;
    result.reserve(limit);
    // Elements are moved out only now, after every weight has been computed from them.
    for (std::size_t index = 0; index < array.size(); ++index) {
        if (kept[index]) result.push_back(std::move(array[index]));
    }
    array = std::move(result);
    return true;
}

// The value must already be known to be an object, as the pointer is dereferenced unchecked.
// Returns null for an absent key; otherwise the pointer is good only until that entry is erased.
Json* member(Json& object, std::string_view key) {
    auto& members = *object.get_ptr<Json::object_t*>();
    auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

// A `projects` value: a list, an object with an `items` list, or an object mapping a path to a
// project.
bool trim_projects(Json& projects, std::size_t limit) {
    if (projects.is_array()) return keep_heaviest(projects, limit);
    if (!projects.is_object()) return false;
    // Keys are cut before `items` is looked up, so the list is ranked only if its own key was
    // among those kept. Both cuts count as one overflow.
    bool cut = keep_keys(projects, limit, false);
    if (Json* items = member(projects, "items"); items && keep_heaviest(*items, limit)) cut = true;
    return cut;
}

SnapshotOverflow trim_provider(Json& provider, const SnapshotLimits& limits) {
    SnapshotOverflow overflow = 0;
    if (!provider.is_object()) return overflow;
    if (Json* tokens = member(provider, "tokens"); tokens && keep_keys(*tokens, limits.token_entries, false))
        overflow |= overflow_bit(SnapshotLimit::token_entries);
    // Both spellings are cut, each to the full limit, and they share one bit.
    for (const std::string_view key : {"dailyTokens", "daily_tokens"}) {
        if (Json* daily = member(provider, key); daily && keep_keys(*daily, limits.history_entries, true))
            overflow |= overflow_bit(SnapshotLimit::history_entries);
    }
    for (const std::string_view key : hourly_token_keys) {
        if (Json* hourly = member(provider, key); hourly && keep_keys(*hourly, limits.hourly_entries, true))
            overflow |= overflow_bit(SnapshotLimit::hourly_entries);
    }
    if (Json* projects = member(provider, "projects"); projects && trim_projects(*projects, limits.projects))
        overflow |= overflow_bit(SnapshotLimit::projects);
    if (Json* models = member(provider, "models"); models && models->is_object()) {
        // Goes before the loop, so counts are cut only in models that stay.
        if (keep_keys(*models, limits.models, false)) overflow |= overflow_bit(SnapshotLimit::models);
        for (auto& [name, counts] : *models->get_ptr<Json::object_t*>()) {
            // A model whose counts are not an object passes through unchanged, since keep_keys
            // ignores other kinds.
            if (keep_keys(counts, limits.token_entries, false)) overflow |= overflow_bit(SnapshotLimit::token_entries);
        }
    }
    if (Json* provider_limits = member(provider, "limits"); provider_limits && provider_limits->is_object()) {
        if (Json* quotas = member(*provider_limits, "quotas"); quotas && keep_first(*quotas, limits.quotas))
            overflow |= overflow_bit(SnapshotLimit::quotas);
    }
    return overflow;
}

}  // namespace

namespace {

// A number above 0, else 0.
double positive_tokens(const Json& value) {
    if (!value.is_number()) return 0.0;
    const double number = value.get<double>();
    // The comparison is also false for NaN, so a weight can always be ordered by the sort in
    // keep_heaviest.
    return number > 0.0 ? number : 0.0;
}

const Json* first_present_member(const Json& object, std::initializer_list<std::string_view> keys) {
    const auto& members = *object.get_ptr<const Json::object_t*>();
    for (const auto key : keys) {
        auto found = members.find(key);
        // A null counts as absent and the search goes on to the next key, while a value of any
        // other kind ends it.
        if (found != members.end() && !found->second.is_null()) return &found->second;
    }
    return nullptr;
}

}  // namespace

double project_weight(const Json& project) {
    if (!project.is_object()) return 0.0;
    // The first non-null key decides even when it is not a number: a text in `tokens` beside a
    // `totalTokens` of 50 weighs 0.
    if (const Json* tokens = first_present_member(project, {"tokens", "totalTokens", "total_tokens"})) return positive_tokens(*tokens);
    const Json* by_provider = first_present_member(project, {"providers", "byProvider"});
    if (!by_provider || !by_provider->is_object()) return 0.0;
    double sum = 0.0;
    // Entries of 5, an object with `tokens` 7, and -2 add up to 12, as the negative one counts 0.
    for (const auto& [provider, value] : by_provider->items()) {
        if (value.is_object()) {
            if (const Json* tokens = first_present_member(value, {"tokens"})) sum += positive_tokens(*tokens);
        } else {
            sum += positive_tokens(value);
        }
    }
    return sum;
}

std::string describe_snapshot_overflow(SnapshotOverflow overflow, const SnapshotLimits& limits) {
    struct Name {
        SnapshotLimit limit;
        std::size_t value;
        std::string_view what;
    };
    // The order here sets the order of the text, whatever the bit numbers are. `text_chars` has no
    // row because cutting a text sets no bit.
    const Name names[] = {
        {SnapshotLimit::providers, limits.providers, "providers"},
        {SnapshotLimit::provider_instances, limits.provider_instances, "provider instances"},
        {SnapshotLimit::models, limits.models, "models per provider"},
        {SnapshotLimit::processes, limits.processes, "processes"},
        {SnapshotLimit::quotas, limits.quotas, "quotas per provider"},
        {SnapshotLimit::history_entries, limits.history_entries, "daily history entries per provider"},
        {SnapshotLimit::token_entries, limits.token_entries, "token counts per map"},
        {SnapshotLimit::provider_counts, limits.provider_counts, "process counts by provider"},
        {SnapshotLimit::projects, limits.projects, "projects per list"},
        {SnapshotLimit::hourly_entries, limits.hourly_entries, "hourly entries per map"},
    };
    std::string text;
    for (const auto& name : names) {
        if ((overflow & overflow_bit(name.limit)) == 0) continue;
        if (!text.empty()) text += ", ";
        // Prints the limit, not the size that was met, so the caller has to pass the same limits
        // the trimming used.
        text += std::to_string(name.value);
        text += ' ';
        text += name.what;
    }
    return text;
}

namespace {

// Every text value in `value` cut to `max_bytes` (the reader's depth limit bounds the nesting).
void bound_texts(Json& value, std::size_t max_bytes) {
    if (value.is_string()) {
        auto& text = *value.get_ptr<Json::string_t*>();
        text.resize(utf8_byte_prefix(text, max_bytes).size());
    } else if (value.is_structured()) {
        // Iterating an object visits its values only, so long keys keep their length.
        for (auto& item : value) bound_texts(item, max_bytes);
    }
}

}  // namespace

SnapshotOverflow trim_snapshot_value(Json& snapshot, const SnapshotLimits& limits) {
    SnapshotOverflow overflow = 0;
    if (!snapshot.is_object()) return overflow;
    // Covers the whole tree, including entries the cuts below then drop, and leaves the returned
    // bits untouched.
    bound_texts(snapshot, limits.text_chars);
    if (Json* providers = member(snapshot, "providers"); providers && providers->is_object()) {
        // Cut first, so the loop below visits no more providers than the limit allows.
        if (keep_keys(*providers, limits.providers, false)) overflow |= overflow_bit(SnapshotLimit::providers);
        for (auto& [id, provider] : *providers->get_ptr<Json::object_t*>()) overflow |= trim_provider(provider, limits);
    }
    if (Json* activity = member(snapshot, "activity"); activity && activity->is_object()) {
        // A `processes` value that is not an array is left as it is and sets no bit.
        if (Json* processes = member(*activity, "processes"); processes && keep_first(*processes, limits.processes))
            overflow |= overflow_bit(SnapshotLimit::processes);
        if (Json* counts = member(*activity, "countsByProvider");
            counts && keep_keys(*counts, limits.provider_counts, false))
            overflow |= overflow_bit(SnapshotLimit::provider_counts);
    }
    if (Json* instances = member(snapshot, "providerInstances");
        instances && keep_first(*instances, limits.provider_instances))
        overflow |= overflow_bit(SnapshotLimit::provider_instances);
    // Shares its bit with the lists inside providers, so the result does not tell which of them
    // was cut.
    if (Json* projects = member(snapshot, "projects"); projects && trim_projects(*projects, limits.projects))
        overflow |= overflow_bit(SnapshotLimit::projects);
    return overflow;
}

}  // namespace norvel
