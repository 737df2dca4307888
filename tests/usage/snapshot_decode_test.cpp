/*
 * Checks how a connector snapshot is decoded from JSON and how its activity record is then
 * normalized. Decoding is strict about the outer object and its simple fields but lenient about
 * activity and providers, where a bad part is dropped and the rest still succeeds. Normalizing is
 * a separate call that edits the record in place, settling the motion stage and filling in total
 * memory. The tests run the two steps apart, the second on records built by the helpers activity
 * and process.
 */
#include "usage/snapshot_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace norvel {
namespace {

using nlohmann::json;

TEST(parse_connector_snapshot, fails_only_for_the_envelope) {
    struct Case {
        const char* body;
        const char* expected;
    };
    // There are two kinds of failure: a body that is not an object gets a fixed text, and a bad
    // field gets the reader's message behind a "snapshot decode: " prefix. In the last row the
    // null activity would merely be dropped, so the error comes from -1, which does not fit an
    // unsigned field.
    const Case cases[] = {
        {"[]", "snapshot is not a JSON object"},
        {"null", "snapshot is not a JSON object"},
        {"\"x\"", "snapshot is not a JSON object"},
        {R"({"generatedAt":5})", "snapshot decode: invalid type: integer `5`, expected a string"},
        {R"({"schemaVersion":-1,"activity":null})", "snapshot decode: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto snapshot = parse_connector_snapshot(json::parse(c.body));
        ASSERT_FALSE(snapshot.has_value());
        EXPECT_EQ(snapshot.error(), c.expected);
    }
}

TEST(parse_connector_snapshot, drops_a_bad_activity_and_bad_providers) {
    struct Case {
        const char* body;
        bool has_activity;
        std::vector<std::string> providers;
        const char* why;
    };
    // Loss is limited to one entry of the providers map: a null quota id deep inside claude
    // removes claude, the number 5 removes grok, and codex and kimi stay. An empty object is a
    // valid provider. When providers is not an object at all, the map is empty and decoding still
    // succeeds.
    const Case cases[] = {
        {R"({"activity":null})", false, {}, "activity null"},
        {R"({"activity":{"processCount":1,"totalCPUPercent":2,"motionStage":"walking"}})", false, {},
         "activity without status"},
        {R"({"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"walking"}})", true, {},
         "good activity"},
        {R"({"providers":{"codex":{},"claude":{"limits":{"quotas":[{"id":null}]}},"grok":5,"kimi":{"status":"ok"}}})",
         false, {"codex", "kimi"}, "bad provider entries left out"},
        {R"({"providers":null})", false, {}, "providers null leaves the map empty"},
        {R"({"providers":[{"codex":{}}]})", false, {}, "providers as array leaves the map empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto snapshot = parse_connector_snapshot(json::parse(c.body));
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(snapshot->activity.has_value(), c.has_activity);
        std::vector<std::string> ids;
        for (const auto& [id, provider] : snapshot->providers) ids.push_back(id);
        // Sorting removes any dependence on the map's own order, so the expected ids must be
        // listed in byte order.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.providers);
        // A dropped part must not come back as an unknown key, so both names stay out of extra
        // even when their values were bad.
        EXPECT_FALSE(snapshot->extra.contains("providers"));
        EXPECT_FALSE(snapshot->extra.contains("activity"));
    }
}

TEST(parse_connector_snapshot, keeps_the_rest_of_the_snapshot) {
    // The activity here is a number and gets dropped, which must not disturb the fields around it.
    auto snapshot = parse_connector_snapshot(json::parse(
        R"({"connectorVersion":"2.0","source":"windows-process-scan","requiresConnectorUpdate":false,)"
        R"("activity":5,"providerInstances":[1],"stale":true})"));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->connector_version, "2.0");
    EXPECT_EQ(snapshot->source, "windows-process-scan");
    EXPECT_EQ(snapshot->requires_connector_update, false);
    EXPECT_FALSE(snapshot->activity.has_value());
    // Keys without a field of their own are kept in extra as raw JSON.
    EXPECT_EQ(snapshot->extra.at("providerInstances"), json::parse("[1]"));
    EXPECT_EQ(snapshot->extra.at("stale"), true);
}

// Leaves the process list and total memory unset. Whether runnable or score is given decides if
// the stage is worked out from load or taken from the stage sent.
ConnectorActivity activity(std::uint32_t processes, double cpu, std::optional<std::uint32_t> runnable,
                           std::optional<double> score, std::string stage) {
    ConnectorActivity a;
    a.status = "ok";
    a.process_count = processes;
    a.total_cpu_percent = cpu;
    a.runnable_process_count = runnable;
    a.activity_score = score;
    a.motion_stage = std::move(stage);
    return a;
}

// The fixed pid is shared by all entries in a list. They are still counted and summed one by one,
// not merged.
ConnectorProcess process(std::optional<std::uint64_t> memory, std::optional<std::string> state) {
    ConnectorProcess p;
    p.pid = 1;
    p.kind = "codex";
    p.memory_bytes = memory;
    p.state = std::move(state);
    return p;
}

TEST(normalize_connector_activity, derives_the_motion_stage) {
    struct Case {
        ConnectorActivity input;
        const char* expected;
        const char* why;
    };
    // A score without a runnable count means the count has to be derived. With no processes the
    // result is sleeping, despite 50 percent CPU and a sent stage of running.
    ConnectorActivity scored_empty = activity(0, 50, std::nullopt, 1.0, "running");
    ConnectorActivity scored_one = activity(1, 50, std::nullopt, 1.0, "sleeping");
    // The score is 0.0 here, yet its presence is enough to set aside the sent stage: sleeping
    // becomes running.
    ConnectorActivity scored_states = activity(3, 3, std::nullopt, 0.0, "sleeping");
    scored_states.processes = {process(std::nullopt, "running"), process(std::nullopt, "Running"),
                               process(std::nullopt, "running")};  // c = 2, score 3 + 8 = 11
    // Neither a sleeping process nor one without a state counts as running, so the runnable count
    // is 0 and even 100 percent CPU gives no more than walking.
    ConnectorActivity scored_idle = activity(2, 100, std::nullopt, 0.0, "sprinting");
    scored_idle.processes = {process(std::nullopt, "sleeping"), process(std::nullopt, std::nullopt)};
    // The first four rows fit a score of CPU plus 4 for each runnable process: 14 + 8 = 22
    // sprints, 13 + 8 = 21 runs and 2 + 4 = 6 walks. Without a runnable count or score the sent
    // stage is used, with two older-style names mapped to known ones. Sleeping and unknown stages
    // then depend on whether there are processes, and stage names are matched with exact case.
    const Case cases[] = {
        {activity(3, 14, 2, std::nullopt, "sleeping"), "sprinting", "runnable 2: score 22"},
        {activity(3, 13, 2, std::nullopt, "sleeping"), "running", "runnable 2: score 21"},
        {activity(3, 0, 2, std::nullopt, "sleeping"), "running", "runnable 2: score 8"},
        {activity(3, 2, 1, std::nullopt, "sprinting"), "walking", "runnable 1: score 6"},
        {activity(0, 100, 5, std::nullopt, "sprinting"), "sleeping", "no processes"},
        {activity(3, 100, 0, std::nullopt, "sprinting"), "walking", "runnable 0"},
        {activity(3, 0, std::nullopt, std::nullopt, "jogging"), "running", "jogging mapped"},
        {activity(3, 0, std::nullopt, std::nullopt, "hyperSprinting"), "sprinting", "hyperSprinting mapped"},
        {activity(3, 0, std::nullopt, std::nullopt, "walking"), "walking", "walking kept"},
        {activity(0, 0, std::nullopt, std::nullopt, "sprinting"), "sprinting", "known stage kept with no processes"},
        {activity(0, 0, std::nullopt, std::nullopt, "Sleeping"), "sleeping", "unknown stage, no processes"},
        {activity(2, 0, std::nullopt, std::nullopt, "Sleeping"), "walking", "unknown stage with processes"},
        {activity(2, 0, std::nullopt, std::nullopt, "sleeping"), "walking", "sleeping with processes"},
        {activity(0, 0, std::nullopt, std::nullopt, "sleeping"), "sleeping", "sleeping without processes"},
        {scored_empty, "sleeping", "score present, empty list, no processes"},
        {scored_one, "sprinting", "score present, empty list: runnable 1, score 50"},
        {scored_states, "running", "score present: two exactly running processes"},
        {scored_idle, "walking", "score present: none running, runnable 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Works on a copy, because the table is const and normalizing changes its argument.
        ConnectorActivity a = c.input;
        normalize_connector_activity(a);
        EXPECT_EQ(a.motion_stage, c.expected);
    }
}

TEST(normalize_connector_activity, fills_total_memory_when_absent) {
    ConnectorActivity a = activity(3, 0, std::nullopt, std::nullopt, "walking");
    // A process without a memory figure adds nothing, so the total is 100 + 200 = 300.
    a.processes = {process(100, std::nullopt), process(200, std::nullopt), process(std::nullopt, std::nullopt)};
    normalize_connector_activity(a);
    EXPECT_EQ(a.total_memory_bytes, 300u);

    ConnectorActivity zero = activity(2, 0, std::nullopt, std::nullopt, "walking");
    // A sum of 0 leaves the total absent, so processes that report no memory in use do not produce
    // a total of zero.
    zero.processes = {process(0, std::nullopt), process(std::nullopt, std::nullopt)};
    normalize_connector_activity(zero);
    EXPECT_FALSE(zero.total_memory_bytes.has_value());

    // Copied after normalizing, so its list would again add up to 300; keeping 7 shows that a
    // total already present is not recomputed.
    ConnectorActivity given = a;
    given.total_memory_bytes = 7;
    normalize_connector_activity(given);
    EXPECT_EQ(given.total_memory_bytes, 7u) << "a value sent by the connector is kept";

    ConnectorActivity wrapping = activity(2, 0, std::nullopt, std::nullopt, "walking");
    // Unsigned addition is modulo 2^64, so the largest value plus 2 gives 1, with no error and no
    // capping.
    wrapping.processes = {process(std::numeric_limits<std::uint64_t>::max(), std::nullopt), process(2, std::nullopt)};
    normalize_connector_activity(wrapping);
    EXPECT_EQ(wrapping.total_memory_bytes, 1u) << "the sum wraps";
}

}  // namespace
}  // namespace norvel
