#pragma once

// The connector's usage snapshot: the envelope, the machine-wide activity and one agent process.
// Field names are the JSON keys in snake_case (`totalCPUPercent` -> `total_cpu_percent`,
// `parentID` -> `parent_id`); std::nullopt is "none". The snapshot and the activity keep keys they
// do not name in `extra` (e.g. `providerInstances`, `snapshotFreshness`, `daemon`, `stale`,
// `error`) and write them back after the named keys.

#include "common/json.hpp"
#include "usage/provider.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

// One agent process. Unknown keys are dropped on reading. Also read from a seven-element array.
struct ConnectorProcess {
    std::uint32_t pid = 0;                      // `pid`, required
    std::optional<std::uint32_t> parent_id;     // `parentID`
    std::string kind;                           // `kind`, required: the provider id
    double cpu_percent = 0.0;                   // `cpuPercent`, required
    std::optional<std::uint64_t> memory_bytes;  // `memoryBytes`; left out when none
    std::optional<std::string> state;           // `state`
    std::optional<std::string> command;         // `command`

    bool operator==(const ConnectorProcess&) const = default;
};

// Machine-wide agent activity.
struct ConnectorActivity {
    std::string status;                                   // `status`, required
    std::optional<std::string> updated_at;                // `updatedAt`
    std::uint32_t process_count = 0;                      // `processCount`, required
    double total_cpu_percent = 0.0;                       // `totalCPUPercent` (also read as `totalCpuPercent`), required
    std::optional<double> activity_score;                 // `activityScore`
    std::optional<std::uint32_t> runnable_process_count;  // `runnableProcessCount`
    std::optional<std::uint64_t> total_memory_bytes;      // `totalMemoryBytes`; left out when none
    std::string motion_stage;                             // `motionStage`, required
    std::map<std::string, std::uint32_t> counts_by_provider;  // `countsByProvider`
    std::vector<ConnectorProcess> processes;              // `processes`
    std::optional<std::string> source;                    // `source`; left out when none
    JsonMap extra;

    bool operator==(const ConnectorActivity&) const = default;
};

// The snapshot envelope.
struct ConnectorSnapshot {
    std::optional<std::uint32_t> schema_version;          // `schemaVersion`
    std::optional<std::uint32_t> contract_version;        // `contractVersion`
    std::optional<std::string> connector_version;         // `connectorVersion`
    std::optional<std::string> generated_at;              // `generatedAt`, never parsed
    nlohmann::json capabilities;                          // `capabilities`, as it came; null when absent
    std::optional<ConnectorActivity> activity;            // `activity`
    std::map<std::string, ConnectorProvider> providers;   // `providers`
    std::optional<std::string> source;                    // `source`; left out when none
    std::optional<bool> requires_connector_update;        // `requiresConnectorUpdate`; left out when none
    JsonMap extra;

    bool operator==(const ConnectorSnapshot&) const = default;
};

// Readers: the value is taken over; the result is the record or the first error text.
[[nodiscard]] std::expected<ConnectorSnapshot, std::string> read_connector_snapshot(nlohmann::json value);
[[nodiscard]] std::expected<ConnectorActivity, std::string> read_connector_activity(nlohmann::json value);
// Accepts the object form and the array form (the seven fields in declared order).
[[nodiscard]] std::expected<ConnectorProcess, std::string> read_connector_process(nlohmann::json value);

// Writers: append the record's compact JSON text to `out`; they cannot fail.
void write_connector_snapshot(const ConnectorSnapshot& snapshot, std::string& out);
void write_connector_activity(const ConnectorActivity& activity, std::string& out);
void write_connector_process(const ConnectorProcess& process, std::string& out);

// Conversions used when these records sit inside other records (see common/json.hpp).
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, ConnectorActivity& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, ConnectorProcess& out);
void write_json_value(std::string& out, const ConnectorSnapshot& snapshot);
void write_json_value(std::string& out, const ConnectorActivity& activity);
void write_json_value(std::string& out, const ConnectorProcess& process);

}  // namespace norvel
