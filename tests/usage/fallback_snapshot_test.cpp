/*
 * Tests the snapshots built from a plain process scan, both from given records and as an error
 * snapshot with an optional message. Records are summed into an activity with counts, CPU, memory,
 * score and motion stage, and the snapshot is marked as requiring a connector update. Whole
 * snapshots are compared as written JSON text, while the summing cases compare single fields. Time
 * stamps come from the clock, so they are checked for being recent first and then copied into the
 * expected text.
 */
#include "usage/fallback_snapshot.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace norvel {
namespace {

// The state becomes "running" from 1.0 percent up, in line with the runnable counts expected
// below: a process at 12.5 counts and one at 0.9 does not.
ConnectorProcess process(std::string kind, double cpu, std::optional<std::uint64_t> memory = std::nullopt) {
    ConnectorProcess record;
    record.pid = 1;
    record.kind = std::move(kind);
    record.cpu_percent = cpu;
    record.memory_bytes = memory;
    if (cpu >= 1.0) record.state = "running";
    return record;
}

std::string written(const ConnectorSnapshot& snapshot) {
    std::string out;
    write_connector_snapshot(snapshot, out);
    return out;
}

// Whole Unix seconds in decimal, close to now.
void expect_recent_seconds(const std::optional<std::string>& text) {
    // ASSERT macros return from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. Otherwise they would go on to dereference a missing value.
    ASSERT_TRUE(text.has_value());
    ASSERT_FALSE(text->empty());
    // Rules out signs, fractions and date formats before the text is converted to a number.
    EXPECT_EQ(text->find_first_not_of("0123456789"), std::string::npos) << *text;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Five seconds of slack in either direction allow for a slow machine and for rounding to whole
    // seconds.
    EXPECT_LE(std::llabs(std::stoll(*text) - now), 5) << *text;
}

// Both time stamps of a process-scan snapshot.
void expect_recent_stamps(const ConnectorSnapshot& snapshot) {
    ASSERT_NO_FATAL_FAILURE(expect_recent_seconds(snapshot.generated_at));
    ASSERT_TRUE(snapshot.activity.has_value());
    ASSERT_NO_FATAL_FAILURE(expect_recent_seconds(snapshot.activity->updated_at));
}

// How a process-scan snapshot with no processes is written: its capabilities, activity status and
// the activity's entries after "source" vary; the time stamps are the snapshot's own.
std::string empty_scan_text(const ConnectorSnapshot& snapshot, const std::string& capabilities,
                            const std::string& status, const std::string& activity_tail) {
    // The text is exact, key order included. An absent contract version is written as null, while
    // an absent memory total or error is left out altogether. The tail must bring its own leading
    // comma, and both stamps must be present because they are dereferenced here.
    return "{\"schemaVersion\":2,\"contractVersion\":null,\"connectorVersion\":\"windows-process-scan\","
           "\"generatedAt\":\"" + *snapshot.generated_at + "\","
           "\"capabilities\":" + capabilities + ","
           "\"activity\":{\"status\":\"" + status + "\",\"updatedAt\":\"" + *snapshot.activity->updated_at + "\","
           "\"processCount\":0,\"totalCPUPercent\":0.0,\"activityScore\":0.0,\"runnableProcessCount\":0,"
           "\"motionStage\":\"sleeping\",\"countsByProvider\":{},\"processes\":[],\"source\":\"process-scan\"" +
               activity_tail + "},"
           "\"providers\":{},\"source\":\"process-scan\",\"requiresConnectorUpdate\":true}";
}

TEST(build_scan_snapshot, an_empty_scan_is_a_sleeping_ok_snapshot) {
    ConnectorSnapshot snapshot = build_scan_snapshot({});
    ASSERT_NO_FATAL_FAILURE(expect_recent_stamps(snapshot));
    EXPECT_EQ(written(snapshot),
              empty_scan_text(snapshot,
                              R"({"activity.memory":true,"snapshot.metadata":true,"windows.processFallback":true})",
                              "ok", ""));
}

// The score is 4 per runnable process plus the total CPU. In the first case 12.5 + 0.25 + 0.25 is
// 13, one process is runnable, so the score is 17; memory adds 100 and 50 and skips the unread
// record. Without a runnable process 2.7 is walking, a score of 7 is already running, and 22 is
// sprinting. The border to sprinting lies above 17 and is not pinned more closely.
TEST(build_scan_snapshot, sums_the_records_into_the_activity) {
    struct Case {
        std::vector<ConnectorProcess> records;
        std::map<std::string, std::uint32_t> counts;
        std::uint32_t runnable;
        double cpu;
        double score;
        std::optional<std::uint64_t> memory;
        const char* stage;
        const char* why;
    } cases[] = {
        {{process("codex", 12.5, 100), process("codex", 0.25), process("claude", 0.25, 50)},
         {{"codex", 2}, {"claude", 1}}, 1, 13.0, 17.0, 150, "running", "one running, score 4 + 13"},
        {{process("gemini", 0.9), process("gemini", 0.9), process("kimi", 0.9)},
         {{"gemini", 2}, {"kimi", 1}}, 0, 2.7, 2.7, std::nullopt, "walking",
         "none running is walking; memory never read leaves the total out"},
        {{process("codex", 18.0)}, {{"codex", 1}}, 1, 18.0, 22.0, std::nullopt, "sprinting", "score 22"},
        {{process("grok", 3.0, 0)}, {{"grok", 1}}, 1, 3.0, 7.0, std::nullopt, "running",
         "score exactly 7; a zero sum is no total"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectorSnapshot snapshot = build_scan_snapshot(c.records);
        ASSERT_TRUE(snapshot.activity.has_value());
        const auto& activity = *snapshot.activity;
        EXPECT_EQ(activity.status, "ok");
        EXPECT_EQ(activity.process_count, c.records.size());
        EXPECT_EQ(activity.counts_by_provider, c.counts);
        EXPECT_EQ(activity.runnable_process_count, c.runnable);
        // Adding 0.9 three times may miss 2.7 in the last bits, so sums are compared with a small
        // tolerance.
        EXPECT_DOUBLE_EQ(activity.total_cpu_percent, c.cpu);
        ASSERT_TRUE(activity.activity_score.has_value());
        EXPECT_DOUBLE_EQ(*activity.activity_score, c.score);
        // Records without memory and records that sum to zero both end as no total, so a total of
        // 0 never appears.
        EXPECT_EQ(activity.total_memory_bytes, c.memory);
        EXPECT_EQ(activity.motion_stage, c.stage);
        EXPECT_EQ(activity.processes, c.records) << "records kept in order";
        EXPECT_EQ(snapshot.contract_version, std::nullopt);
        EXPECT_EQ(snapshot.requires_connector_update, true);
    }
}

// Blankness is judged by the trimmed message, but what gets stored is the original, leading space
// included.
TEST(process_scan_snapshot, is_the_error_snapshot_with_its_message) {
    struct Case {
        std::optional<std::string> message;
        std::string error_entry;
        const char* why;
    } cases[] = {
        {std::nullopt, "", "no message"},
        {"   ", "", "a blank message adds nothing"},
        {" connector unavailable (timeout)", ",\"error\":\" connector unavailable (timeout)\"",
         "the message is kept untrimmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectorSnapshot snapshot = process_scan_snapshot(c.message);
        ASSERT_NO_FATAL_FAILURE(expect_recent_stamps(snapshot));
        // Unlike the empty scan above, the status is "error" even when no message is given, and
        // windows.processFallback is the one capability listed.
        EXPECT_EQ(written(snapshot), empty_scan_text(snapshot, R"({"windows.processFallback":true})", "error",
                                                     c.error_entry));
    }
}

}  // namespace
}  // namespace norvel
