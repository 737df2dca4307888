// The readers of the records inside a snapshot, each on its own. The first byte picks the
// reader; the rest is JSON text.

#include "round_trip.hpp"
#include "usage/instance.hpp"
#include "usage/provider.hpp"
#include "usage/snapshot.hpp"

namespace {

using namespace norvel;

// The result is dropped, so a refused value and a read record end alike; nothing is written back
// for these readers.
template <typename Read>
void read_only(nlohmann::json value, Read read) {
    (void)read(std::move(value));
}

template <typename Read, typename Write>
void read_and_round_trip(nlohmann::json value, Read read, Write write) {
    // A refused value ends the case quietly. A record that was read goes to check_round_trip with
    // the same reader, which calls fail() when the written text does not parse, read back or
    // compare equal.
    if (auto record = read(std::move(value))) fuzz::check_round_trip(*record, read, write);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte is read below, so an empty input has to leave here.
    if (size == 0) return 0;
    auto value = parse_json(fuzz::as_text(data + 1, size - 1));
    if (!value) return 0;
    // The remainder spreads the byte values over ten cases: 13 gives 3, the activity reader, and
    // 29 gives 9, which lands in the default, the whole snapshot.
    switch (data[0] % 10) {
        case 0: read_and_round_trip(std::move(*value), read_connector_provider, write_connector_provider); break;
        case 1: read_and_round_trip(std::move(*value), read_connector_limits, write_connector_limits); break;
        case 2: read_and_round_trip(std::move(*value), read_connector_quota, write_connector_quota); break;
        case 3: read_and_round_trip(std::move(*value), read_connector_activity, write_connector_activity); break;
        case 4: read_and_round_trip(std::move(*value), read_connector_process, write_connector_process); break;
        case 5: read_only(std::move(*value), read_provider_instance); break;
        case 6: read_only(std::move(*value), read_instance_account); break;
        case 7: read_only(std::move(*value), read_instance_limits); break;
        case 8: read_only(std::move(*value), read_instance_quota); break;
        default: read_and_round_trip(std::move(*value), read_connector_snapshot, write_connector_snapshot); break;
    }
    return 0;
}
