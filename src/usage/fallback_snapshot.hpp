#pragma once

// Snapshots the program builds itself when the connector is away. Both announce the fallback
// the same way: `connectorVersion` "windows-process-scan", `source` "process-scan", the
// capability "windows.processFallback" and `requiresConnectorUpdate` true.

#include "usage/snapshot.hpp"

#include <optional>
#include <string>
#include <vector>

namespace norvel {

// The snapshot of a process scan: the activity summed up from `processes` (kept in order), the
// status "ok". It cannot fail.
[[nodiscard]] ConnectorSnapshot build_scan_snapshot(std::vector<ConnectorProcess> processes);

// The empty snapshot with the activity status "error"; `failure`, when it is not blank, goes
// untrimmed into the activity's "error" key. It cannot fail.
[[nodiscard]] ConnectorSnapshot process_scan_snapshot(std::optional<std::string> failure);

}  // namespace norvel
