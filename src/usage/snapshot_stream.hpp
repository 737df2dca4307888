#pragma once

// The poller's decoder: the connector's /v1/snapshot body read straight into the snapshot
// records, with no JSON tree in between (simdjson's On-Demand parser for a body of a real size,
// nlohmann's SAX parser otherwise). It gives what `parse_json` followed by
// `parse_connector_snapshot` gives for the same text, record for record and error text for error
// text (its tests and the `snapshot_decoder` fuzz target hold the two together), at a fraction of
// the time and allocations, and it never builds more than `limits` let in (a list of projects,
// weighed as it is read: one element more): what lies past them is skipped as it is read.

#include "usage/snapshot.hpp"
#include "usage/snapshot_limits.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace norvel {

// Fails with "error decoding response body: {parse_json's text}" for text that is not JSON (or is
// nested deeper than parse_json allows), "snapshot is not a JSON object", or "snapshot decode:
// {reader error}". A bad `activity` leaves the snapshot without activity; bad `providers` entries
// are left out. `overflow`, when given, receives the limits the snapshot went past.
[[nodiscard]] std::expected<ConnectorSnapshot, std::string> decode_snapshot_body(std::string_view body,
                                                                                 const SnapshotLimits& limits = {},
                                                                                 SnapshotOverflow* overflow = nullptr);

}  // namespace norvel
