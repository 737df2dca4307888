/*
 * Checks the JSON readers and writers of the connector snapshot, its activity and its processes by
 * sending text through a reader and then its writer. Small functions pair each reader with its
 * writer, and the tables of cases name one of them, an input, the exact text expected back and a
 * reason. A failed read comes back as "error: " and the reader's message, so one form of table
 * covers successes and failures. Two tests go past the tables: one writes a struct filled by hand,
 * the other takes a large fixture through two rounds and compares the results.
 */
#include "usage/snapshot.hpp"

#include "usage/round_trip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace norvel {
namespace {

using nlohmann::json;
using test::read_then_write;
using Case = test::RoundTripCase;

std::string snapshot_round(const std::string& input) {
    return read_then_write(read_connector_snapshot, write_connector_snapshot, input);
}
std::string activity_round(const std::string& input) {
    return read_then_write(read_connector_activity, write_connector_activity, input);
}
// Both the object and the array form go in, but the writer gives the object form, so an array does
// not come back as it was.
std::string process_round(const std::string& input) {
    return read_then_write(read_connector_process, write_connector_process, input);
}

// providers has to stay the last key: cases below cut this text from the end, one character to add
// keys behind it, three to drop {}} and give providers another value. source and
// requiresConnectorUpdate are not in it, because they are left out when they have no value, where
// the other single values are written as null.
const std::string empty_snapshot =
    R"({"schemaVersion":null,"contractVersion":null,"connectorVersion":null,"generatedAt":null,)"
    R"("capabilities":null,"activity":null,"providers":{}})";

// Minimal valid activity, and how it is written back.
const std::string activity_core = R"("status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"walking")";
// The cpu total is a double, so 2 comes back as 2.0. Absent optional fields appear as null, except
// totalMemoryBytes, which is left out, and absent collections come back empty.
const std::string activity_core_written =
    R"({"status":"ok","updatedAt":null,"processCount":1,"totalCPUPercent":2.0,"activityScore":null,)"
    R"("runnableProcessCount":null,"motionStage":"walking","countsByProvider":{},"processes":[]})";

// The order of the output is the writer's: source comes back before requiresConnectorUpdate though
// it was given after it, and unknown keys follow sorted, providerInstances before stale. Key names
// are compared exactly, so Source and source can stand side by side.
TEST(snapshot_reader, reads_and_writes_the_envelope) {
    const Case cases[] = {
        {snapshot_round, "{}", empty_snapshot, "empty object: seven entries, no white space"},
        {snapshot_round, R"({"stale":true,"providerInstances":[{"id":"a","x":{"b":1,"a":2}}]})",
         empty_snapshot.substr(0, empty_snapshot.size() - 1) +
             R"(,"providerInstances":[{"id":"a","x":{"a":2,"b":1}}],"stale":true})",
         "unknown keys kept in extra, written after the named keys"},
        {snapshot_round, R"({"Source":"upper","source":"lower"})",
         empty_snapshot.substr(0, empty_snapshot.size() - 1) + R"(,"source":"lower","Source":"upper"})",
         "a key differing only in case is an unknown key"},
        {snapshot_round,
         R"({"schemaVersion":4,"contractVersion":1,"connectorVersion":"1.2","generatedAt":"t",)"
         R"("capabilities":["b","a"],"requiresConnectorUpdate":false,"source":"connector"})",
         R"({"schemaVersion":4,"contractVersion":1,"connectorVersion":"1.2","generatedAt":"t",)"
         R"("capabilities":["b","a"],"activity":null,"providers":{},"source":"connector","requiresConnectorUpdate":false})",
         "every named key"},
        {snapshot_round, R"({"capabilities":{"z":true,"a":{"d":1,"c":2}}})",
         R"({"schemaVersion":null,"contractVersion":null,"connectorVersion":null,"generatedAt":null,)"
         R"("capabilities":{"a":{"c":2,"d":1},"z":true},"activity":null,"providers":{}})",
         "capabilities kept as they came, keys sorted"},
        {snapshot_round, R"({"schemaVersion":null,"source":null,"requiresConnectorUpdate":null})", empty_snapshot,
         "null gives none"},
        {snapshot_round, R"({"providers":{"codex":{}}})",
         empty_snapshot.substr(0, empty_snapshot.size() - 3) +
             R"({"codex":{"status":null,"tokens":null,"dailyTokens":null,"limits":null}}})",
         "providers written with the provider writer"},
        {snapshot_round, "{\"activity\":{" + activity_core + "}}",
         R"({"schemaVersion":null,"contractVersion":null,"connectorVersion":null,"generatedAt":null,"capabilities":null,"activity":)" +
             activity_core_written + R"(,"providers":{}})",
         "activity written with the activity writer"},
    };
    test::run_round_trips(cases);
}

// Keys are visited sorted, not as the text has them, so of two bad ones generatedAt is reported
// and schemaVersion is not. For a u32, a value of the wrong kind such as true gives "invalid
// type", and an integer out of range such as -1 gives "invalid value". providers may be left out
// but may not be null.
TEST(snapshot_reader, reports_the_first_bad_key) {
    const Case cases[] = {
        {snapshot_round, "[]", "error: invalid type: sequence, expected struct ConnectorSnapshot", "an array"},
        {snapshot_round, "null", "error: invalid type: null, expected struct ConnectorSnapshot", "null"},
        {snapshot_round, R"("text")", "error: invalid type: string \"text\", expected struct ConnectorSnapshot",
         "a string"},
        {snapshot_round, R"({"generatedAt":5})", "error: invalid type: integer `5`, expected a string",
         "generatedAt as a number"},
        {snapshot_round, R"({"schemaVersion":true})", "error: invalid type: boolean `true`, expected u32",
         "schemaVersion as a bool"},
        {snapshot_round, R"({"schemaVersion":"4","generatedAt":5})",
         "error: invalid type: integer `5`, expected a string", "generatedAt sorts before schemaVersion"},
        {snapshot_round, R"({"contractVersion":-1})", "error: invalid value: integer `-1`, expected u32",
         "negative contract version"},
        {snapshot_round, R"({"providers":null})", "error: invalid type: null, expected a map", "providers null"},
        {snapshot_round, R"({"providers":{"codex":5}})",
         "error: invalid type: integer `5`, expected struct ConnectorProvider", "a bad provider fails the reader"},
        {snapshot_round, R"({"activity":{}})", "error: missing field `status`", "a bad activity fails the reader"},
        {snapshot_round, R"({"requiresConnectorUpdate":"yes"})",
         "error: invalid type: string \"yes\", expected a boolean", "requiresConnectorUpdate as text"},
    };
    test::run_round_trips(cases);
}

// Both spellings of the cpu total stand for one field, so giving both is a duplicate although JSON
// sees two different keys. The largest u64 shows that integers do not pass through a double, which
// would turn 18446744073709551615 into 18446744073709551616. 1e300 comes back as 1e+300, the same
// value spelled differently.
TEST(activity_reader, reads_fields_and_aliases) {
    const Case cases[] = {
        {activity_round, "{" + activity_core + "}", activity_core_written, "required fields only"},
        {activity_round, R"({"status":"ok","processCount":1,"totalCpuPercent":2,"motionStage":"walking"})",
         activity_core_written, "alias read, written under the declared key"},
        {activity_round, "{" + activity_core + R"(,"totalCpuPercent":3})",
         "error: duplicate field `totalCPUPercent`", "both spellings"},
        {activity_round, "{" + activity_core + R"(,"activityScore":null})", activity_core_written,
         "activityScore null written as null"},
        {activity_round,
         "{" + activity_core + R"(,"totalMemoryBytes":18446744073709551615,"source":"connector","error":"x"})",
         R"({"status":"ok","updatedAt":null,"processCount":1,"totalCPUPercent":2.0,"activityScore":null,)"
         R"("runnableProcessCount":null,"totalMemoryBytes":18446744073709551615,"motionStage":"walking",)"
         R"("countsByProvider":{},"processes":[],"source":"connector","error":"x"})",
         "optional fields written when present, extra after them"},
        {activity_round,
         R"({"status":"s","updatedAt":"u","processCount":4294967295,"totalCPUPercent":1e300,"activityScore":0.5,)"
         R"("runnableProcessCount":0,"motionStage":"m","countsByProvider":{"codex":2,"claude":0}})",
         R"({"status":"s","updatedAt":"u","processCount":4294967295,"totalCPUPercent":1e+300,"activityScore":0.5,)"
         R"("runnableProcessCount":0,"motionStage":"m","countsByProvider":{"claude":0,"codex":2},"processes":[]})",
         "every field"},
    };
    test::run_round_trips(cases);
}

// Missing fields are reported in a fixed order, status before motionStage. Where a case repeats a
// key of activity_core the later value counts, so processCount 3.0 replaces 1 and fails, since a
// float is not taken for an integer even when it is whole. 4294967296 is one past the largest u32.
// Null is an error for processes and countsByProvider, though leaving them out gives empty ones.
TEST(activity_reader, rejects_bad_fields_with_exact_texts) {
    const Case cases[] = {
        {activity_round, R"({"processCount":1,"totalCPUPercent":2,"motionStage":"walking"})",
         "error: missing field `status`", "no status"},
        {activity_round, R"({"processCount":1,"totalCPUPercent":2})", "error: missing field `status`",
         "no status and no motionStage: status reported"},
        {activity_round, R"({"status":"ok","totalCPUPercent":2,"motionStage":"w"})",
         "error: missing field `processCount`", "no processCount"},
        {activity_round, R"({"status":"ok","processCount":1,"motionStage":"w"})",
         "error: missing field `totalCPUPercent`", "no cpu"},
        {activity_round, R"({"status":"ok","processCount":1,"totalCPUPercent":2})",
         "error: missing field `motionStage`", "no motionStage"},
        {activity_round, R"({"status":null,"processCount":1,"totalCPUPercent":2,"motionStage":"w"})",
         "error: invalid type: null, expected a string", "status null"},
        {activity_round, "{" + activity_core + R"(,"processCount":3.0})",
         "error: invalid type: floating point `3.0`, expected u32", "processCount with a fraction"},
        {activity_round, R"({"status":"ok","processCount":-1,"totalCPUPercent":2,"motionStage":"w"})",
         "error: invalid value: integer `-1`, expected u32", "negative processCount"},
        {activity_round, R"({"status":"ok","processCount":4294967296,"totalCPUPercent":2,"motionStage":"w"})",
         "error: invalid value: integer `4294967296`, expected u32", "processCount too large"},
        {activity_round, "{" + activity_core + R"(,"processes":null})",
         "error: invalid type: null, expected a sequence", "processes null"},
        {activity_round, "{" + activity_core + R"(,"countsByProvider":null})",
         "error: invalid type: null, expected a map", "countsByProvider null"},
        {activity_round, "{" + activity_core + R"(,"countsByProvider":{"codex":-1}})",
         "error: invalid value: integer `-1`, expected u32", "negative count"},
        {activity_round, "{" + activity_core + R"(,"totalMemoryBytes":-5})",
         "error: invalid value: integer `-5`, expected u64", "negative memory"},
        {activity_round, "{" + activity_core + R"(,"processes":[{"pid":1,"kind":"codex","cpuPercent":0},{"pid":2}]})",
         "error: missing field `kind`", "the first bad process fails the list, with no path in the text"},
        {activity_round, R"({"status":"ok","processCount":1,"totalCPUPercent":"2","motionStage":"w"})",
         "error: invalid type: string \"2\", expected f64", "cpu as text"},
        {activity_round, "[]", "error: invalid type: sequence, expected struct ConnectorActivity", "array"},
    };
    test::run_round_trips(cases);
}

TEST(activity_writer, writes_non_finite_cpu_as_null) {
    ConnectorActivity activity;
    activity.status = "ok";
    // JSON has no way to write NaN, so the writer puts null in its place. The reader requires a
    // number there, so such an activity can be written but not read back.
    activity.total_cpu_percent = std::nan("");
    activity.motion_stage = "sleeping";
    std::string out;
    write_connector_activity(activity, out);
    EXPECT_EQ(out, R"({"status":"ok","updatedAt":null,"processCount":0,"totalCPUPercent":null,"activityScore":null,)"
                   R"("runnableProcessCount":null,"motionStage":"sleeping","countsByProvider":{},"processes":[]})");
    // json::parse throws on text that is not JSON, so this also shows that the output is well
    // formed.
    EXPECT_FALSE(read_connector_activity(json::parse(out)).has_value()) << "null is no f64";
}

// The keys stand in the order of the array form's elements, which are read by position.
const std::string process_written =
    R"({"pid":7,"parentID":1,"kind":"codex","cpuPercent":1.5,"memoryBytes":100,"state":"running","command":"c"})";

// A process has no place for unknown keys and drops them, unlike the snapshot. In the array form
// the elements convert from left to right before the length is judged: [7,1,5] fails on 5 as the
// kind and not for having three elements, and of eight elements a bad seventh is reported first.
// Null gives none in the place of an optional field and an error in that of a required one.
TEST(process_reader, reads_object_and_array_forms) {
    const Case cases[] = {
        {process_round, R"({"pid":7,"kind":"codex","cpuPercent":0})",
         R"({"pid":7,"parentID":null,"kind":"codex","cpuPercent":0.0,"state":null,"command":null})",
         "required fields only: no memoryBytes, state null"},
        {process_round,
         R"({"pid":7,"parentID":1,"kind":"codex","cpuPercent":1.5,"memoryBytes":100,"state":"running","command":"c","extra":1})",
         process_written, "unknown key dropped"},
        {process_round, R"([7,1,"codex",1.5,100,"running","c"])", process_written, "array form written as object"},
        {process_round, R"({"pid":7,"kind":"codex","cpuPercent":0,"memoryBytes":null})",
         R"({"pid":7,"parentID":null,"kind":"codex","cpuPercent":0.0,"state":null,"command":null})",
         "memoryBytes null left out"},
        {process_round, R"([7,null,"codex",0,null,null,null])",
         R"({"pid":7,"parentID":null,"kind":"codex","cpuPercent":0.0,"state":null,"command":null})",
         "array with nulls for optional fields"},
        {process_round, R"([7,1,"codex",1.5,100,"running"])",
         "error: invalid length 6, expected struct ConnectorProcess with 7 elements", "six elements"},
        {process_round, "[]", "error: invalid length 0, expected struct ConnectorProcess with 7 elements",
         "empty array"},
        {process_round, R"([7,1,"codex",1.5,100,"running","c",8])",
         "error: invalid length 8, expected fewer elements in array", "eight elements"},
        {process_round, R"([7,1,5])", "error: invalid type: integer `5`, expected a string",
         "short array: elements convert first"},
        {process_round, R"([7,1,"codex",1.5,100,"running",5,8])",
         "error: invalid type: integer `5`, expected a string", "long array: the seven convert first"},
        {process_round, R"([null,1,"codex",1.5,100,"running","c"])", "error: invalid type: null, expected u32",
         "null for a required element"},
        {process_round, R"({"kind":"codex","cpuPercent":0})", "error: missing field `pid`", "no pid"},
        {process_round, R"({"pid":1,"cpuPercent":0})", "error: missing field `kind`", "no kind"},
        {process_round, R"({"pid":1,"kind":"k"})", "error: missing field `cpuPercent`", "no cpu"},
        {process_round, R"({"pid":1.5,"kind":"k","cpuPercent":0})",
         "error: invalid type: floating point `1.5`, expected u32", "fractional pid"},
        {process_round, "5", "error: invalid type: integer `5`, expected struct ConnectorProcess", "a number"},
    };
    test::run_round_trips(cases);
}

std::string read_fixture() {
    // Without the variable the path is relative to the working directory, so the test then depends
    // on where it is started.
    const char* source = std::getenv("NORVEL_SOURCE_DIR");
    const std::string path = std::string(source ? source : "../..") + "/tests/fixtures/snapshot-large.json";
    // Binary mode keeps the bytes as they are. A file that cannot be opened raises nothing here;
    // the text comes back empty.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(snapshot_reader, large_fixture_reads_and_round_trips) {
    const std::string text = read_fixture();
    // Stops the test when the fixture was not found, as well as when it has become too small to
    // count as large.
    ASSERT_GT(text.size(), 50000u);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // A deep copy, made before the value is moved into the reader below; the comparisons at the
    // end need it.
    const json original = *parsed;

    auto snapshot = read_connector_snapshot(std::move(*parsed));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    ASSERT_TRUE(snapshot->activity.has_value());
    // This count and the next belong to snapshot-large.json and have to change with it.
    EXPECT_EQ(snapshot->activity->processes.size(), 60u);
    EXPECT_EQ(snapshot->providers.size(), 8u);
    // Asserted first because at() throws on a missing key. The reader has no field of its own for
    // providerInstances and must pass it on unchanged.
    ASSERT_TRUE(snapshot->extra.contains("providerInstances"));
    EXPECT_EQ(snapshot->extra.at("providerInstances"), original.at("providerInstances"));

    std::string written;
    write_connector_snapshot(*snapshot, written);
    auto reread = read_connector_snapshot(json::parse(written));
    ASSERT_TRUE(reread.has_value()) << reread.error();
    // Equal structs show that writing loses nothing the reader kept; the second writing shows that
    // the text no longer changes after one round.
    EXPECT_EQ(*reread, *snapshot);
    std::string rewritten;
    write_connector_snapshot(*reread, rewritten);
    EXPECT_EQ(rewritten, written);

    // Every value the connector sent comes back equal (integers and floats compare by value).
    const json back = json::parse(written);
    // Walks the keys of the input only, so keys the writer adds go unnoticed. A lost key makes
    // back.at throw, which gtest reports as a failure.
    for (const auto& [key, value] : original.items()) {
        SCOPED_TRACE(key);
        if (key == "providers") continue;  // written with every named key, nulls included
        // Nested values are compared whole, so the fixture's activity has to spell out each key
        // the writer gives, nulls included.
        EXPECT_EQ(back.at(key), value);
    }
    // Only the number of providers is compared with the input; what is in them rests on the struct
    // comparison above.
    EXPECT_EQ(back.at("providers").size(), original.at("providers").size());
}

}  // namespace
}  // namespace norvel
