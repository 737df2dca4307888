/*
 * Cuts a connector's JSON to the limits, moves providers and activity out of it, reads the
 * envelope that is left and then attaches the parts that read well. Only a non-object root or an
 * envelope failure makes the result an error. Completing an activity is a separate step: it fills
 * the memory total if absent, then derives the stage from a runnable count, or from process states
 * when only a score is present, or else falls back on the stage name received.
 */
#include "usage/snapshot_decode.hpp"

#include "usage/motion_stage.hpp"

namespace norvel {
namespace {

// The connector's own stage name when it gives no figures to derive one from.
std::string map_connector_stage(const std::string& stage, std::uint32_t process_count) {
    if (stage == "walking" || stage == "running" || stage == "sprinting") return stage;
    if (stage == "jogging") return "running";
    if (stage == "hyperSprinting") return "sprinting";
    // Reached by names not matched above: "sleeping" with 3 processes becomes "walking", and with
    // 0 stays "sleeping". A moving name wins even when the count is 0.
    return process_count != 0 ? "walking" : "sleeping";
}

}  // namespace

std::expected<ConnectorSnapshot, std::string> parse_connector_snapshot(nlohmann::json value,
                                                                       const SnapshotLimits& limits,
                                                                       SnapshotOverflow* overflow) {
    if (overflow) *overflow = 0;
    if (!value.is_object()) return std::unexpected(std::string("snapshot is not a JSON object"));
    // Must run before the two parts are moved out below, since it looks them up by name in the
    // whole object.
    const SnapshotOverflow trimmed = trim_snapshot_value(value, limits);
    auto& object = *value.get_ptr<nlohmann::json::object_t*>();

    // Activity and providers are read apart so that a bad one only loses itself.
    std::optional<nlohmann::json> providers;
    if (auto found = object.find("providers"); found != object.end()) {
        providers = std::move(found->second);
        // Erased because a moved-from JSON value stays behind as null, which the envelope reader
        // would otherwise meet under this key.
        object.erase(found);
    }
    std::optional<nlohmann::json> activity;
    if (auto found = object.find("activity"); found != object.end()) {
        activity = std::move(found->second);
        object.erase(found);
    }

    auto snapshot = read_connector_snapshot(std::move(value));
    if (!snapshot) return std::unexpected("snapshot decode: " + snapshot.error());

    if (activity) {
        if (auto read = read_connector_activity(std::move(*activity))) snapshot->activity = std::move(*read);
    }
    if (providers && providers->is_object()) {
        for (auto& [id, entry] : *providers->get_ptr<nlohmann::json::object_t*>()) {
            // Ids arrive in ascending order from the JSON object, so inserting at the end is the
            // right hint.
            if (auto read = read_connector_provider(std::move(entry)))
                snapshot->providers.emplace_hint(snapshot->providers.end(), id, std::move(*read));
        }
    }
    // Set only on success; after a failed decode the caller sees the 0 stored at the start.
    if (overflow) *overflow = trimmed;
    return snapshot;
}

void normalize_connector_activity(ConnectorActivity& activity) {
    if (!activity.total_memory_bytes) {
        std::uint64_t total = 0;  // unsigned: wraps on overflow
        for (const auto& process : activity.processes) total += process.memory_bytes.value_or(0);
        if (total != 0) activity.total_memory_bytes = total;
    }

    if (activity.runnable_process_count) {
        // Each runnable process adds 4 to the CPU figure: 10 percent with 2 runnable gives a score
        // of 18.
        const std::uint32_t runnable = *activity.runnable_process_count;
        activity.motion_stage = derive_motion_stage(activity.process_count, runnable,
                                                    activity.total_cpu_percent + 4.0 * runnable);
    } else if (!activity.activity_score) {
        activity.motion_stage = map_connector_stage(activity.motion_stage, activity.process_count);
    } else {
        std::uint32_t running = 0;
        for (const auto& process : activity.processes) {
            if (process.state && *process.state == "running") ++running;
        }
        // Without a process list one runnable process is assumed, but the score below still uses
        // the counted 0: 10 percent CPU then passes 1 and 10.0.
        const std::uint32_t runnable = activity.processes.empty() ? 1 : running;
        activity.motion_stage = derive_motion_stage(activity.process_count, runnable,
                                                    activity.total_cpu_percent + 4.0 * running);
    }
}

}  // namespace norvel
