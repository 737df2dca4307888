// The poller's direct decoder against the tree reader it stands in for (parse_json, then
// parse_connector_snapshot): for any body the same records, the same error text and the same
// limits met, with the program's limits and with limits every collection goes past. The first
// byte picks the limits; the rest is the body.

#include "common/json.hpp"
#include "fuzz_target.hpp"
#include "usage/snapshot_decode.hpp"
#include "usage/snapshot_stream.hpp"

#include <string>

namespace {

using namespace norvel;

struct Decoded {
    std::expected<ConnectorSnapshot, std::string> snapshot = std::unexpected(std::string());
    SnapshotOverflow overflow = 0;
};

Decoded through_tree(std::string_view body, const SnapshotLimits& limits) {
    Decoded decoded;
    auto value = parse_json(body);
    if (!value) {
        decoded.snapshot = std::unexpected("error decoding response body: " + value.error());
        return decoded;
    }
    decoded.snapshot = parse_connector_snapshot(std::move(*value), limits, &decoded.overflow);
    return decoded;
}

std::string written(const ConnectorSnapshot& snapshot) {
    std::string out;
    write_connector_snapshot(snapshot, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t room = data[0] % 4;  // 0 to 2 entries, or the program's limits
    const SnapshotLimits limits =
        room == 3 ? SnapshotLimits{} : SnapshotLimits{room, room, room, room, room, room, room, room, room, room};
    const std::string_view body = fuzz::as_text(data + 1, size - 1);

    const Decoded tree = through_tree(body, limits);
    Decoded direct;
    direct.snapshot = decode_snapshot_body(body, limits, &direct.overflow);

    if (tree.snapshot.has_value() != direct.snapshot.has_value()) {
        fuzz::fail(tree.snapshot ? "only the direct decoder failed: " + direct.snapshot.error()
                                 : "only the tree reader failed: " + tree.snapshot.error());
    }
    if (!tree.snapshot) {
        if (tree.snapshot.error() != direct.snapshot.error())
            fuzz::fail("error texts differ: tree \"" + tree.snapshot.error() + "\", direct \"" +
                       direct.snapshot.error() + "\"");
        return 0;
    }
    if (!(*tree.snapshot == *direct.snapshot))
        fuzz::fail("records differ: tree " + written(*tree.snapshot) + ", direct " + written(*direct.snapshot));
    if (tree.overflow != direct.overflow) fuzz::fail("the limits met differ");
    return 0;
}
