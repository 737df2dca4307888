#pragma once

// Table tests for the connector records: JSON text read with a record's reader and written back
// with its writer, compared as text.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <span>
#include <string>

namespace norvel::test {

// Reads `input` with `reader` and writes it back with `writer`; "error: <text>" on failure.
template <typename Reader, typename Writer>
std::string read_then_write(Reader reader, Writer writer, const std::string& input) {
    auto record = reader(nlohmann::json::parse(input));
    if (!record) return "error: " + record.error();
    std::string out;
    writer(*record, out);
    return out;
}

struct RoundTripCase {
    std::string (*round)(const std::string&);
    std::string input;
    std::string expected;
    const char* why;
};

inline void run_round_trips(std::span<const RoundTripCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.round(c.input), c.expected);
    }
}

}  // namespace norvel::test
