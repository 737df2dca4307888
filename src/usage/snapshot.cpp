/*
 * Moves the usage snapshot, its activity and the agent processes between JSON and structs. Control
 * runs from the outside in: the snapshot's table leads to the activity, whose table leads to the
 * process list, with the read_field overloads as the steps between; writing descends the same way
 * through write_json_value. The tables serve reading only, and the writers repeat the keys by
 * hand, so both must change together. Entries marked required must be present for their record to
 * be read, whereas the snapshot itself requires no key.
 */
#include "usage/snapshot.hpp"

namespace norvel {
namespace {

// The order of these entries is part of the format, because a process may also arrive as an array
// whose elements are matched by position. For example, [412, 1, "codex", 3.5, 1048576, null, null]
// has pid 412, parent 1 and kind codex. Inserting or moving an entry would shift the meaning of
// the elements after it.
constexpr FieldRule<ConnectorProcess> process_fields[] = {
    field<&ConnectorProcess::pid>("pid", Presence::required),
    field<&ConnectorProcess::parent_id>("parentID"),
    field<&ConnectorProcess::kind>("kind", Presence::required),
    field<&ConnectorProcess::cpu_percent>("cpuPercent", Presence::required),
    field<&ConnectorProcess::memory_bytes>("memoryBytes"),
    field<&ConnectorProcess::state>("state"),
    field<&ConnectorProcess::command>("command"),
};
// The null pointer means there is no member to hold unknown keys, so they are dropped. This is the
// one table here that asks for the array form.
constexpr RecordRules<ConnectorProcess> process_rules{"struct ConnectorProcess", process_fields, nullptr,
                                                      ArrayForm::all_fields};

// The total CPU key is accepted in a second spelling, totalCpuPercent, but the writer emits only
// totalCPUPercent, so a record read with the former leaves with the latter.
constexpr FieldRule<ConnectorActivity> activity_fields[] = {
    field<&ConnectorActivity::status>("status", Presence::required),
    field<&ConnectorActivity::updated_at>("updatedAt"),
    field<&ConnectorActivity::process_count>("processCount", Presence::required),
    field<&ConnectorActivity::total_cpu_percent>("totalCPUPercent", Presence::required, {"totalCpuPercent"}),
    field<&ConnectorActivity::activity_score>("activityScore"),
    field<&ConnectorActivity::runnable_process_count>("runnableProcessCount"),
    field<&ConnectorActivity::total_memory_bytes>("totalMemoryBytes"),
    field<&ConnectorActivity::motion_stage>("motionStage", Presence::required),
    field<&ConnectorActivity::counts_by_provider>("countsByProvider"),
    field<&ConnectorActivity::processes>("processes"),
    field<&ConnectorActivity::source>("source"),
};
constexpr RecordRules<ConnectorActivity> activity_rules{"struct ConnectorActivity", activity_fields,
                                                        &ConnectorActivity::extra};

// Without required entries, an envelope lacking the activity or the providers still reads, leaving
// the one none and the other an empty map. An activity that is present must still meet its own
// required keys.
constexpr FieldRule<ConnectorSnapshot> snapshot_fields[] = {
    field<&ConnectorSnapshot::schema_version>("schemaVersion"),
    field<&ConnectorSnapshot::contract_version>("contractVersion"),
    field<&ConnectorSnapshot::connector_version>("connectorVersion"),
    field<&ConnectorSnapshot::generated_at>("generatedAt"),
    field<&ConnectorSnapshot::capabilities>("capabilities"),
    field<&ConnectorSnapshot::activity>("activity"),
    field<&ConnectorSnapshot::providers>("providers"),
    field<&ConnectorSnapshot::source>("source"),
    field<&ConnectorSnapshot::requires_connector_update>("requiresConnectorUpdate"),
};
// Top-level keys such as providerInstances have no entry and are carried in extra.
constexpr RecordRules<ConnectorSnapshot> snapshot_rules{"struct ConnectorSnapshot", snapshot_fields,
                                                        &ConnectorSnapshot::extra};

}  // namespace

std::expected<ConnectorSnapshot, std::string> read_connector_snapshot(nlohmann::json value) {
    return read_record(value, snapshot_rules);
}

std::expected<ConnectorActivity, std::string> read_connector_activity(nlohmann::json value) {
    return read_record(value, activity_rules);
}

// Uses the same rules as processes nested in an activity, so both forms, object and array, are
// accepted here too.
std::expected<ConnectorProcess, std::string> read_connector_process(nlohmann::json value) {
    return read_record(value, process_rules);
}

// Fills the activity inside the snapshot being read and reports through a status instead of
// returning a record.
ReadStatus read_field(nlohmann::json& value, ConnectorActivity& out) {
    return read_record_into(value, activity_rules, out);
}

ReadStatus read_field(nlohmann::json& value, ConnectorProcess& out) {
    return read_record_into(value, process_rules, out);
}

// The output is an object even when the process was read from an array. Memory is the only key
// skipped when none, and there are no extra keys to append.
void write_connector_process(const ConnectorProcess& process, std::string& out) {
    JsonObjectWriter object(out);
    object.field("pid", process.pid);
    object.field("parentID", process.parent_id);
    object.field("kind", process.kind);
    object.field("cpuPercent", process.cpu_percent);
    object.field_if_present("memoryBytes", process.memory_bytes);
    object.field("state", process.state);
    object.field("command", process.command);
    object.close();
}

// Memory and source are skipped when none; the other optional keys are still handed to the writer.
// The counts come from a std::map and so appear in key order, not in the order they arrived, while
// the processes keep their order.
void write_connector_activity(const ConnectorActivity& activity, std::string& out) {
    JsonObjectWriter object(out);
    object.field("status", activity.status);
    object.field("updatedAt", activity.updated_at);
    object.field("processCount", activity.process_count);
    object.field("totalCPUPercent", activity.total_cpu_percent);
    object.field("activityScore", activity.activity_score);
    object.field("runnableProcessCount", activity.runnable_process_count);
    object.field_if_present("totalMemoryBytes", activity.total_memory_bytes);
    object.field("motionStage", activity.motion_stage);
    object.field("countsByProvider", activity.counts_by_provider);
    object.field("processes", activity.processes);
    object.field_if_present("source", activity.source);
    object.extra(activity.extra);
    object.close();
}

// Only source and requiresConnectorUpdate are skipped when none. Capabilities is raw JSON rather
// than an optional, so it is written even when it was absent on reading and holds null. The extra
// keys must be added before close.
void write_connector_snapshot(const ConnectorSnapshot& snapshot, std::string& out) {
    JsonObjectWriter object(out);
    object.field("schemaVersion", snapshot.schema_version);
    object.field("contractVersion", snapshot.contract_version);
    object.field("connectorVersion", snapshot.connector_version);
    object.field("generatedAt", snapshot.generated_at);
    object.field("capabilities", snapshot.capabilities);
    object.field("activity", snapshot.activity);
    object.field("providers", snapshot.providers);
    object.field_if_present("source", snapshot.source);
    object.field_if_present("requiresConnectorUpdate", snapshot.requires_connector_update);
    object.extra(snapshot.extra);
    object.close();
}

// With these overloads a record can be a field value or list element of another: the activity
// within the snapshot, the processes within the activity.
void write_json_value(std::string& out, const ConnectorSnapshot& snapshot) { write_connector_snapshot(snapshot, out); }
void write_json_value(std::string& out, const ConnectorActivity& activity) { write_connector_activity(activity, out); }
void write_json_value(std::string& out, const ConnectorProcess& process) { write_connector_process(process, out); }

}  // namespace norvel
