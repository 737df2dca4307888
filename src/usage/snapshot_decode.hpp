#pragma once

// Turning the connector's /v1/snapshot body into a snapshot, and completing its activity.

#include "usage/snapshot.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace norvel {

// Fails with "snapshot is not a JSON object" or "snapshot decode: {reader error}". A bad
// `activity` leaves the snapshot without activity; bad `providers` entries are left out.
[[nodiscard]] std::expected<ConnectorSnapshot, std::string> parse_connector_snapshot(nlohmann::json value);

// Fills `total_memory_bytes` from the processes when absent (wrapping sum, 0 leaves it none) and
// sets `motion_stage` to one of the four stages.
void normalize_connector_activity(ConnectorActivity& activity);

}  // namespace norvel
