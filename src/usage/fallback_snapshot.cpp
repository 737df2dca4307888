/*
 * Builds complete connector snapshots from the program's own process scan, or from the failure of
 * that scan. Both builders take the common header fields from fallback_envelope() and then attach
 * an activity record. They differ in the capabilities: a scan also announces memory and metadata,
 * a failure announces the fallback alone.
 */
#include "usage/fallback_snapshot.hpp"

#include "common/text.hpp"
#include "usage/motion_stage.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace norvel {

namespace {

constexpr std::string_view k_fallback_version = "windows-process-scan";
constexpr std::string_view k_fallback_source = "process-scan";

// The wall clock as whole Unix seconds in decimal; "0" before 1970.
std::string unix_seconds_text() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A clock set before 1970 gives a negative count, which is written as 0.
    return std::to_string(seconds < 0 ? 0 : seconds);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

ConnectorSnapshot fallback_envelope(nlohmann::json capabilities) {
    ConnectorSnapshot snapshot;
    snapshot.schema_version = 2;
    snapshot.connector_version = std::string(k_fallback_version);
    snapshot.generated_at = unix_seconds_text();
    snapshot.capabilities = std::move(capabilities);
    snapshot.source = std::string(k_fallback_source);
    snapshot.requires_connector_update = true;
    return snapshot;
}

}  // namespace

ConnectorSnapshot build_scan_snapshot(std::vector<ConnectorProcess> processes) {
    ConnectorActivity activity;
    std::uint32_t running = 0;
    std::uint64_t memory = 0;
    double cpu = 0.0;
    for (const auto& process : processes) {
        // The first process of a kind creates its entry at zero, so kinds that are not running
        // have no entry.
        ++activity.counts_by_provider[process.kind];
        cpu += process.cpu_percent;
        if (process.state == "running") ++running;
        // A process without a memory reading adds 0, so the total covers just the known ones.
        memory += process.memory_bytes.value_or(0);
    }
    // Each running process weighs as much as 4 points of CPU: 2 running at 12.5 percent in total
    // give 2 * 4.0 + 12.5 = 20.5.
    const double score = running * 4.0 + cpu;
    // Taken before `processes` is moved into the activity below, after which its size can no
    // longer be relied on.
    const auto count = static_cast<std::uint32_t>(processes.size());

    ConnectorSnapshot snapshot = fallback_envelope(nlohmann::json{
        {"activity.memory", true}, {"snapshot.metadata", true}, {"windows.processFallback", true}});
    activity.status = "ok";
    // This is a second clock reading, so it can be later than the envelope's `generated_at`.
    activity.updated_at = unix_seconds_text();
    activity.process_count = count;
    activity.total_cpu_percent = cpu;
    activity.activity_score = score;
    activity.runnable_process_count = running;
    // A total of 0 leaves the field unset, whether the list was empty or no process had a reading.
    if (memory != 0) activity.total_memory_bytes = memory;
    activity.motion_stage = derive_motion_stage(count, running, score);
    activity.processes = std::move(processes);
    activity.source = std::string(k_fallback_source);
    snapshot.activity = std::move(activity);
    return snapshot;
}

ConnectorSnapshot process_scan_snapshot(std::optional<std::string> failure) {
    ConnectorSnapshot snapshot = fallback_envelope(nlohmann::json{{"windows.processFallback", true}});
    ConnectorActivity activity;
    if (failure && !is_blank(*failure)) activity.extra["error"] = std::move(*failure);
    activity.status = "error";
    activity.updated_at = unix_seconds_text();
    // The zeros are written out, while the memory total, the process list and the counts per
    // provider keep their defaults.
    activity.process_count = 0;
    activity.total_cpu_percent = 0.0;
    activity.activity_score = 0.0;
    activity.runnable_process_count = 0;
    activity.motion_stage = "sleeping";
    activity.source = std::string(k_fallback_source);
    snapshot.activity = std::move(activity);
    return snapshot;
}

}  // namespace norvel
