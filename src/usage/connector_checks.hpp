#pragma once

// Tests of a connector snapshot that the poller runs on every good snapshot.

#include "usage/snapshot.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace norvel {

// True exactly when `extra` holds `daemon` as an object whose `platform` is the text "windows"
// and whose `persistent` is the boolean false.
[[nodiscard]] bool daemon_needs_repair(const ConnectorSnapshot& snapshot);

// True when the snapshot does not satisfy the embedded connector contract: no contract list, a
// missing or different contract version, or (with a non-empty list) capabilities that lack a
// required id: an array without that text, an object without that key set to true, or any
// other value.
[[nodiscard]] bool snapshot_needs_connector_update(std::optional<std::uint32_t> contract_version,
                                                   const nlohmann::json& capabilities);

}  // namespace norvel
