#pragma once

// A record read from fuzzed JSON must write out as JSON that reads back to the same record.

#include "common/json.hpp"
#include "fuzz_target.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace norvel::fuzz {

template <typename Record, typename Read, typename Write>
void check_round_trip(const Record& record, Read read, Write write) {
    std::string written;
    write(record, written);
    auto parsed = parse_json(written);
    if (!parsed) fail("written record is not JSON: " + parsed.error());
    auto again = read(std::move(*parsed));
    if (!again) fail("written record does not read back: " + again.error());
    if (!(*again == record)) fail("record changed on its way through JSON: " + written);
}

}  // namespace norvel::fuzz
