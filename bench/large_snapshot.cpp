#include "large_snapshot.hpp"

#include "common/json.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvel::bench {

const std::string& large_snapshot_text() {
    static const std::string text = [] {
        const std::string path = std::string(NORVEL_SOURCE_DIR) + "/tests/fixtures/snapshot-large.json";
        std::ifstream file(path, std::ios::binary);
        if (!file) throw std::runtime_error("cannot open " + path);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }();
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
