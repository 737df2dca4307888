#pragma once

// Turning the connector's /v1/snapshot body into a snapshot, and completing its activity.

#include "usage/snapshot.hpp"
#include "usage/snapshot_limits.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace norvel {

// Fails with "snapshot is not a JSON object" or "snapshot decode: {reader error}". A bad
// `activity` leaves the snapshot without activity; bad `providers` entries are left out. What lies
// past `limits` is left out before anything is read (trim_snapshot_value); `overflow`, when given,
// receives the limits the snapshot went past. The poller reads the body with decode_snapshot_body
// (usage/snapshot_stream.hpp), which gives the same without a JSON tree.
[[nodiscard]] std::expected<ConnectorSnapshot, std::string> parse_connector_snapshot(
    nlohmann::json value, const SnapshotLimits& limits = {}, SnapshotOverflow* overflow = nullptr);

// Fills `total_memory_bytes` from the processes when absent (wrapping sum, 0 leaves it none) and
// sets `motion_stage` to one of the four stages.
void normalize_connector_activity(ConnectorActivity& activity);

}  // namespace norvel
