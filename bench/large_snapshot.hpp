#pragma once

// The large snapshot fixture every benchmark reads (tests/fixtures/snapshot-large.json: 8
// providers, 60 processes, 200 quotas, 16 instances), so figures compare across benchmarks.

#include "usage/snapshot.hpp"

#include <string>

namespace norvel::bench {

// The fixture's text, read once.
[[nodiscard]] const std::string& large_snapshot_text();

// The fixture read into a snapshot; throws when it cannot be read.
[[nodiscard]] ConnectorSnapshot large_snapshot();

}  // namespace norvel::bench
