// The connector's /v1/snapshot body on the poller's road: JSON text, the snapshot decoder, the
// activity completion and the contract check; plus the plain snapshot reader and its writer.

#include "round_trip.hpp"
#include "usage/connector_checks.hpp"
#include "usage/snapshot.hpp"
#include "usage/snapshot_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    auto value = parse_json(fuzz::as_text(data, size));
    if (!value) return 0;

    if (auto snapshot = read_connector_snapshot(*value)) {
        fuzz::check_round_trip(*snapshot, read_connector_snapshot, write_connector_snapshot);
    }
    if (auto decoded = parse_connector_snapshot(std::move(*value))) {
        if (decoded->activity) normalize_connector_activity(*decoded->activity);
        (void)daemon_needs_repair(*decoded);
        (void)snapshot_needs_connector_update(decoded->contract_version, decoded->capabilities);
        fuzz::check_round_trip(*decoded, read_connector_snapshot, write_connector_snapshot);
    }
    return 0;
}
