/*
 * Reads the fixture text from the source tree on first use and keeps it for the process's life,
 * while each snapshot request parses and decodes it anew, turning either step's error into an
 * exception.
 */
#include "large_snapshot.hpp"

#include "common/json.hpp"

#include "support/fake_connector.hpp"

#include <stdexcept>

namespace norvel::bench {

const std::string& large_snapshot_text() {
    static const std::string text =
        test::read_text_file(std::string(NORVEL_SOURCE_DIR) + "/tests/fixtures/snapshot-large.json");
    return text;
}

ConnectorSnapshot large_snapshot() {
    auto value = parse_json(large_snapshot_text());
    if (!value) throw std::runtime_error(value.error());
    auto snapshot = read_connector_snapshot(std::move(*value));
    if (!snapshot) throw std::runtime_error(snapshot.error());
    return std::move(*snapshot);
}

}  // namespace norvel::bench
