// The poller's direct decoder against the tree reader it stands in for (parse_json, then
// parse_connector_snapshot): the same records, error texts and limits, on the fuzz corpora, the
// fixtures and cases made to tell the two apart; and the limits of one snapshot on both.

#include "usage/snapshot_stream.hpp"

#include "common/json.hpp"
#include "support/source_paths.hpp"
#include "support/temp_dir.hpp"
#include "usage/snapshot_decode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norvel {
namespace {

using nlohmann::json;

// One reader's whole answer, so that the two can be compared part by part. Both readers report the
// overflow bits through a pointer, beside the snapshot or error; 0 means no limit left anything
// out.
struct Decoded {
    std::expected<ConnectorSnapshot, std::string> snapshot;
    SnapshotOverflow overflow = 0;
};

// The tree path with the texts the poller shows for a body that is not JSON.
Decoded through_tree(std::string_view body, const SnapshotLimits& limits) {
    Decoded decoded{std::unexpected(std::string()), 0};
    auto value = parse_json(body);
    if (!value) {
        // parse_json gives the bare reason, so the prefix is put on here. A body that is JSON but
        // no snapshot keeps the text of parse_connector_snapshot, without the prefix.
        decoded.snapshot = std::unexpected("error decoding response body: " + value.error());
        return decoded;
    }
    decoded.snapshot = parse_connector_snapshot(std::move(*value), limits, &decoded.overflow);
    return decoded;
}

// Adds no prefix of its own: decode_snapshot_body has to return the finished text, prefix
// included, or expect_agree finds the error texts unequal.
Decoded direct(std::string_view body, const SnapshotLimits& limits) {
    Decoded decoded{std::unexpected(std::string()), 0};
    decoded.snapshot = decode_snapshot_body(body, limits, &decoded.overflow);
    return decoded;
}

// Serves the failure message of expect_agree. The comparison itself is made on the structs, so a
// difference the writer does not show would fail with two equal texts.
std::string written(const ConnectorSnapshot& snapshot) {
    std::string out;
    write_connector_snapshot(snapshot, out);
    return out;
}

// Holds the direct decoder to the tree's answer for one body. An ASSERT in here leaves only this
// function, so the loops of the calling tests go on to the next body. Overflow is compared only
// when both readers succeed.
void expect_agree(std::string_view body, const SnapshotLimits& limits) {
    const Decoded tree = through_tree(body, limits);
    const Decoded fast = direct(body, limits);
    // Has to come before the dereferences below, which need both readers to have succeeded or both
    // to have failed. The message is built only on a mismatch, when exactly one side holds an
    // error, and it picks that side.
    ASSERT_EQ(fast.snapshot.has_value(), tree.snapshot.has_value())
        << (fast.snapshot ? "tree failed: " + tree.snapshot.error() : "direct failed: " + fast.snapshot.error());
    if (tree.snapshot) {
        EXPECT_TRUE(*fast.snapshot == *tree.snapshot)
            << "direct: " << written(*fast.snapshot) << "\ntree:   " << written(*tree.snapshot);
        EXPECT_EQ(fast.overflow, tree.overflow);
    } else {
        EXPECT_EQ(fast.snapshot.error(), tree.snapshot.error());
    }
}

// Limits every collection of the fixtures goes past.
constexpr SnapshotLimits tiny_limits{1, 1, 1, 1, 1, 2, 1, 1, 2, 1};
// Every limit at zero: a reader that keeps one entry before it looks at the limit is caught here.
constexpr SnapshotLimits no_room{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Runs each file under the default limits, under limits of one or two, and under none at all. No
// expected result is stored; the tree reader supplies it, so files of broken JSON are as useful as
// good ones.
TEST(decode_snapshot_body, agrees_with_the_tree_reader_on_the_corpus_and_fixtures) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"fuzz/snapshot_reader/corpus", "fuzz/snapshot_reader/regressions",
                               "fuzz/record_readers/corpus", "tests/fixtures"}) {
        const auto root = test::source_path(folder);
        // An absent folder is passed over, since directory_iterator would throw on it. The
        // iterator does not go into subfolders, so a file placed deeper is not tested.
        if (!std::filesystem::is_directory(root)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Without this floor a wrong source path would leave the list empty, and the loop below would
    // pass without testing anything.
    ASSERT_GT(files.size(), 200u) << "the corpora were not found";
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const std::string body = test::file_text(file);
        expect_agree(body, SnapshotLimits{});
        expect_agree(body, tiny_limits);
        expect_agree(body, no_room);
    }
}

// A nlohmann object holds one value per key and walks its keys sorted, so the tree reader sees
// neither replaced values nor the order of the text, while the direct decoder meets both. With
// source, generatedAt and connectorVersion all bad, the tree reports connectorVersion, the
// smallest. Overflow follows the same rule: a providers object replaced by {"b":{}} must not leave
// behind the bit its three tokens set under tiny_limits.
TEST(decode_snapshot_body, agrees_where_text_order_and_key_order_differ) {
    const char* bodies[] = {
        // A repeated key: the last value wins, and with it its failure or its success.
        R"({"generatedAt":5,"generatedAt":"now"})",
        R"({"generatedAt":"now","generatedAt":5})",
        R"({"providers":{"codex":{"status":5},"codex":{"status":"ok"}}})",
        R"({"providers":{"codex":{"status":"ok"},"codex":{"status":5}}})",
        R"({"providers":{"codex":{"status":5,"status":"ok"}}})",
        R"({"providers":{"codex":{"tokens":{"a":null,"a":1}}}})",
        R"({"providers":{"codex":{"tokens":{"a":1,"a":null}}}})",
        R"({"providers":{"codex":{"limits":{"quotas":[{"id":null}]},"limits":null}}})",
        R"({"providers":{"codex":{}},"providers":5})",
        R"({"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"w"},"activity":null})",
        R"({"activity":null,"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"w"}})",
        R"({"activity":{"status":"ok","processCount":1,"totalCpuPercent":2,"totalCpuPercent":3,"motionStage":"w"}})",
        R"({"activity":{"status":"ok","processCount":1,"totalCpuPercent":2,"totalCPUPercent":3,"motionStage":"w"}})",
        R"({"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"w","processes":[[1,null,"codex",1.5,null,null,null]]}})",
        R"({"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"w","processes":[[1,null,"codex",1.5,null,null,null,8]]}})",
        R"({"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"w","processes":[[1,null,"codex"]]}})",
        R"({"activity":{"status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"w","processes":[{"pid":1,"kind":"c","cpuPercent":1,"x":{"deep":[1]}}]}})",
        // The envelope reports the smallest key's error, whatever the text's order.
        R"({"source":5,"generatedAt":true,"connectorVersion":[]})",
        R"({"schemaVersion":-1,"contractVersion":4294967296})",
        R"({"schemaVersion":1.0,"requiresConnectorUpdate":"yes"})",
        // A syntax error after a bad key: the text is not JSON, whatever came before.
        R"({"generatedAt":5,"x":[1,2 3]})",
        R"({"generatedAt":5} trailing)",
        "[]",
        "\"text\"",
        "",
        R"({"a":"\xff"})",
        R"({"n":-0,"m":1e400})",
        // Kept as they came: nested extra values, reset times of any kind.
        R"({"zz":{"b":[1,{"d":null,"c":2}],"a":-1},"providers":{"p":{"x":{"y":1},"limits":{"weeklyResetAt":{"b":1,"a":[]},"quotas":[{"resetAt":[1,"x"],"e":{}}]}}}})",
        // Limits with repeated keys: what a tree keeps is what counts.
        R"({"providers":{"c":{},"b":{},"a":{"status":5},"c":{"models":{"m":{}}}}})",
        R"({"providers":{"c":{"tokens":{"x":1,"y":2,"z":3}},"a":{}},"providers":{"b":{}}})",
        // Projects: the heaviest of a list whatever their order (the earlier of equals), a path
        // or an `items` list met again, and what the pages read beside them.
        R"({"providers":{"p":{"projects":[{"tokens":1},{"totalTokens":5},{"tokens":null,"total_tokens":3},7,{"tokens":5}]}}})",
        R"({"providers":{"p":{"projects":[{"tokens":"9"},{"tokens":-4},{"providers":{"a":2,"b":{"tokens":2}}},[1],{}]}}})",
        R"({"providers":{"p":{"projects":{"items":[{"tokens":1},{"tokens":3},{"tokens":2}],"isAvailable":true,"items":[{"tokens":4}]}}}})",
        R"({"providers":{"p":{"projects":{"c":{"tokens":1},"a":{"tokens":9},"b":1,"a":{"tokens":0}}}}})",
        R"({"providers":{"p":{"projects":{"z":{},"items":[{"tokens":1},{"tokens":2},{"tokens":3}]}}}})",
        R"({"providers":{"p":{"projects":[{"tokens":1},{"tokens":2},{"tokens":3}],"projects":null}}})",
        R"({"projects":[{"path":"a","providers":{"x":1}},{"path":"b","byProvider":{"x":{"tokens":4}}},{"path":"c"}],"projects":{"a":1,"b":2,"c":3}})",
        R"({"projects":[{"tokens":1},{"tokens":2},{"tokens":3}],"projects":"x"})",
        R"({"providers":{"p":{"daily_tokens":{"2026-01-02":1,"2026-01-01":2,"2026-01-03":3},"hourlyTokens":{"b":1,"a":2,"c":3}}}})",
        R"({"providers":{"p":{"hourly_tokens":[1,2,3],"tokensByHour":{"a":[1],"b":{}},"tokens_by_hour":{"x":1,"y":2,"x":3},"dailyTokens":{"d":1,"e":2}}}})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        expect_agree(body, SnapshotLimits{});
        expect_agree(body, tiny_limits);
    }
}

TEST(decode_snapshot_body, keeps_the_depth_limit_and_its_text) {
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    // One level too many, as in the text above, but met inside a provider: the outer object and
    // providers make 2 levels, and 127 arrays bring them to 129. The brackets are balanced in both
    // texts, so the depth is the one thing wrong with the JSON.
    const std::string deep_inside = R"({"providers":{"x":)" + std::string(127, '[') + std::string(127, ']') + "}}";
    for (const std::string& body : {deep, deep_inside}) {
        auto decoded = decode_snapshot_body(body);
        ASSERT_FALSE(decoded.has_value());
        // The text is spelled out because expect_agree alone would still pass if both readers
        // changed it together.
        EXPECT_EQ(decoded.error(), "error decoding response body: JSON nesting deeper than 128 levels");
        expect_agree(body, SnapshotLimits{});
    }
}

// ---- The limits of one snapshot -------------------------------------------------------------------

std::string object_of(int count, const std::string& prefix, const std::string& value) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        // Counting from 1000 gives keys of one width for counts up to 9000, so they sort as text
        // in number order; counting from 0 would put p10 before p2 and upset the checks on the
        // smallest and latest keys. With 2000 entries they run from 1000 to 2999.
        text += '"' + prefix + std::to_string(1000 + i) + "\":" + value;
    }
    return text + "}";
}

// The elements are all alike, so a case built on this can check how many were kept but not which
// ones.
std::string array_of(int count, const std::string& value) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i != 0 ? "," : "") + value;
    return text + "]";
}

// `count` projects whose tokens rise and fall (so the heaviest are not the first nor the last):
// project i has (i * 7919) % count tokens, as `tokens` or per provider.
std::string projects_of(int count, const std::string& shape = "tokens") {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        // 7919 is a prime, so for a count that is no multiple of it the remainders are all
        // different and cover 0 to count - 1. With 2000 projects, project 1 gets 1919 tokens and
        // project 2 gets 1838. The product stays below 16 million there, well inside an int.
        const std::string tokens = std::to_string((i * 7919) % count);
        text += (i != 0 ? "," : "");
        text += R"({"path":"/work/)" + std::to_string(i) + "\",";
        // Any shape but "tokens" gives the per-provider form. Its one provider carries the
        // project's whole weight, so expect_heaviest holds for both forms.
        text += shape == "tokens" ? R"("tokens":)" + tokens + "}" : R"("providers":{"codex":)" + tokens + "}}";
    }
    return text + "]";
}

// The `kept` heaviest of projects_of(count): the projects whose tokens are count - kept and up,
// in the order they came.
void expect_heaviest(const json& projects, int count, std::size_t kept) {
    // The token counts are distinct, so exactly kept projects reach the bound below. A list of
    // that size in which every project reaches it and no index repeats is therefore the right set.
    ASSERT_TRUE(projects.is_array());
    ASSERT_EQ(projects.size(), kept);
    // Starts below 0 so that project 0 may come first. The strict comparison also catches a
    // project listed twice.
    int previous = -1;
    for (const auto& project : projects) {
        // Drops the six characters of "/work/", so "/work/17" gives 17, from which the tokens are
        // worked out again whatever the shape.
        const int index = std::stoi(project.at("path").get<std::string>().substr(6));
        EXPECT_GT(index, previous) << "in the order they came";
        EXPECT_GE((index * 7919) % count, count - static_cast<int>(kept));
        previous = index;
    }
}

// The four fields an activity cannot be read without, with no braces, so that a case can add
// processes or countsByProvider behind them.
const std::string activity_head = R"("status":"ok","processCount":1,"totalCPUPercent":2,"motionStage":"walking")";
const std::string process_record = R"({"pid":1,"kind":"codex","cpuPercent":1})";

// Each body goes past one kind of limit, or two in the case of the hourly maps, and both readers
// must set exactly those bits; the last body goes past none. The checks take their numbers from
// SnapshotLimits, so they follow a changed default as long as it stays below n.
TEST(snapshot_limits, each_leaves_out_what_lies_past_it) {
    const SnapshotLimits limits{};
    struct Case {
        std::string body;
        SnapshotOverflow overflow;
        // Runs only once the snapshot is known to hold a value. An ASSERT inside it leaves only
        // the lambda, and the loop goes on to the next reader or case.
        std::function<void(const ConnectorSnapshot&)> check;
        const char* why;
    };
    const int n = 2000;  // past every limit
    const Case cases[] = {
        {R"({"providers":)" + object_of(n, "p", "{}") + "}", overflow_bit(SnapshotLimit::providers),
         [&](const ConnectorSnapshot& s) {
             // The size is asserted first because begin() and rbegin() of an empty map must not be
             // dereferenced. With the limit of 64 the last id kept is p1063.
             ASSERT_EQ(s.providers.size(), limits.providers);
             EXPECT_EQ(s.providers.begin()->first, "p1000");
             EXPECT_EQ(s.providers.rbegin()->first, "p" + std::to_string(1000 + limits.providers - 1));
         },
         "the providers with the smallest ids"},
        {R"({"providerInstances":)" + array_of(n, R"({"id":"i"})") + "}",
         overflow_bit(SnapshotLimit::provider_instances),
         [&](const ConnectorSnapshot& s) { EXPECT_EQ(s.extra.at("providerInstances").size(), limits.provider_instances); },
         "the first instances"},
        {R"({"providers":{"codex":{"models":)" + object_of(n, "m", R"({"today":1})") + "}}}",
         overflow_bit(SnapshotLimit::models),
         [&](const ConnectorSnapshot& s) {
             const auto& models = *s.providers.at("codex").models;
             ASSERT_EQ(models.size(), limits.models);
             EXPECT_EQ(models.begin()->first, "m1000");
         },
         "the models with the smallest names"},
        {"{\"activity\":{" + activity_head + R"(,"processes":)" + array_of(n, process_record) + "}}",
         overflow_bit(SnapshotLimit::processes),
         [&](const ConnectorSnapshot& s) { EXPECT_EQ(s.activity->processes.size(), limits.processes); },
         "the first processes"},
        {R"({"providers":{"codex":{"limits":{"quotas":)" + array_of(n, R"({"id":"q"})") + "}}}}",
         overflow_bit(SnapshotLimit::quotas),
         [&](const ConnectorSnapshot& s) { EXPECT_EQ(s.providers.at("codex").limits->quotas->size(), limits.quotas); },
         "the first quotas"},
        {R"({"providers":{"codex":{"dailyTokens":)" + object_of(n, "2026-", "1") + "}}}",
         overflow_bit(SnapshotLimit::history_entries),
         [&](const ConnectorSnapshot& s) {
             // Days are cut from the other end than providers and models: of the keys 2026-1000 to
             // 2026-2999 the last one must still be there.
             const auto& days = *s.providers.at("codex").daily_tokens;
             ASSERT_EQ(days.size(), limits.history_entries);
             EXPECT_EQ(days.rbegin()->first, "2026-" + std::to_string(1000 + n - 1)) << "the latest days stay";
         },
         "the latest days"},
        {R"({"providers":{"codex":{"tokens":)" + object_of(n, "t", "1") + R"(,"models":{"m":)" + object_of(n, "t", "1") +
             "}}}}",
         overflow_bit(SnapshotLimit::token_entries),
         [&](const ConnectorSnapshot& s) {
             // The limit holds for each map by itself: the provider's tokens and those of model m
             // both keep a full share, and the one bit does not tell which of them was cut.
             const auto& codex = s.providers.at("codex");
             EXPECT_EQ(codex.tokens->size(), limits.token_entries);
             EXPECT_EQ(codex.models->at("m").size(), limits.token_entries);
         },
         "token counts of a provider and of a model"},
        {"{\"activity\":{" + activity_head + R"(,"countsByProvider":)" + object_of(n, "p", "1") + "}}",
         overflow_bit(SnapshotLimit::provider_counts),
         [&](const ConnectorSnapshot& s) { EXPECT_EQ(s.activity->counts_by_provider.size(), limits.provider_counts); },
         "process counts by provider"},
        {R"({"providers":{"codex":{"projects":)" + projects_of(n) + "}}}", overflow_bit(SnapshotLimit::projects),
         [&](const ConnectorSnapshot& s) { expect_heaviest(s.providers.at("codex").extra.at("projects"), n, limits.projects); },
         "a provider's list of projects: those with the most tokens, in their order"},
        {R"({"providers":{"codex":{"projects":{"isAvailable":true,"items":)" + projects_of(n) + "}}}}",
         overflow_bit(SnapshotLimit::projects),
         [&](const ConnectorSnapshot& s) {
             // Only the list under items is cut; the object around it keeps its other key.
             const auto& projects = s.providers.at("codex").extra.at("projects");
             EXPECT_EQ(projects.at("isAvailable"), true);
             expect_heaviest(projects.at("items"), n, limits.projects);
         },
         "a provider's projects as an object with items"},
        {R"({"providers":{"codex":{"projects":)" + object_of(n, "/work/", R"({"tokens":1})") + "}}}",
         overflow_bit(SnapshotLimit::projects),
         [&](const ConnectorSnapshot& s) {
             // Each project has one token here, so weight cannot decide and the choice by path
             // shows: /work/1000 sorts first.
             const auto& projects = s.providers.at("codex").extra.at("projects");
             ASSERT_EQ(projects.size(), limits.projects);
             EXPECT_EQ(projects.begin().key(), "/work/1000");
         },
         "a provider's projects by path: the smallest paths"},
        {R"({"projects":)" + projects_of(n, "providers") + "}", overflow_bit(SnapshotLimit::projects),
         [&](const ConnectorSnapshot& s) { expect_heaviest(s.extra.at("projects"), n, limits.projects); },
         "the snapshot's own projects, weighed by their tokens per provider"},
        {R"({"providers":{"codex":{"hourlyTokens":)" + object_of(n, "h", "1") + R"(,"tokens_by_hour":)" +
             object_of(n, "h", "1") + R"(,"daily_tokens":)" + object_of(n, "d", "1") + "}}}",
         overflow_bit(SnapshotLimit::hourly_entries) | overflow_bit(SnapshotLimit::history_entries),
         [&](const ConnectorSnapshot& s) {
             // These spellings stay in extra as JSON and yet have limits: each hourly map is cut
             // by itself to hourly_entries, and daily_tokens to the same history_entries as
             // dailyTokens.
             const auto& codex = s.providers.at("codex");
             for (const char* key : {"hourlyTokens", "tokens_by_hour"}) {
                 ASSERT_EQ(codex.extra.at(key).size(), limits.hourly_entries) << key;
                 EXPECT_EQ(codex.extra.at(key).rbegin().key(), "h" + std::to_string(1000 + n - 1)) << "the latest hours stay";
             }
             ASSERT_EQ(codex.extra.at("daily_tokens").size(), limits.history_entries);
             EXPECT_EQ(codex.extra.at("daily_tokens").rbegin().key(), "d" + std::to_string(1000 + n - 1));
         },
         "a provider's hourly maps and its other spelling of the daily map: the latest keys"},
        {R"({"providers":)" + object_of(3, "p", "{}") + R"(,"providerInstances":[1,2])" + "}", 0,
         [&](const ConnectorSnapshot& s) { EXPECT_EQ(s.providers.size(), 3u); }, "within the limits nothing is left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both readers are held to the written expectations, since their agreement alone would not
        // show that the right entries were kept.
        for (const bool streamed : {true, false}) {
            const Decoded decoded = streamed ? direct(c.body, limits) : through_tree(c.body, limits);
            ASSERT_TRUE(decoded.snapshot.has_value()) << decoded.snapshot.error();
            EXPECT_EQ(decoded.overflow, c.overflow) << (streamed ? "direct" : "tree");
            c.check(*decoded.snapshot);
        }
    }
}

TEST(snapshot_limits, a_kept_key_that_fails_still_takes_its_place) {
    // The two smallest ids are kept before any is read; the bad one is then left out, and the
    // third is not read at all.
    const std::string body = R"({"providers":{"c":{},"a":{"status":5},"b":{}}})";
    // The text names c first, so keeping the first two met would give c and a. By id, a and b get
    // the two places, a fails on its status, and only b is left.
    SnapshotLimits limits;
    limits.providers = 2;
    for (const bool streamed : {true, false}) {
        const Decoded decoded = streamed ? direct(body, limits) : through_tree(body, limits);
        ASSERT_TRUE(decoded.snapshot.has_value());
        // A bad provider costs only itself on both paths here, while read_connector_snapshot fails
        // as a whole on one.
        ASSERT_EQ(decoded.snapshot->providers.size(), 1u);
        EXPECT_EQ(decoded.snapshot->providers.begin()->first, "b");
    }
}

TEST(snapshot_limits, are_named_in_one_line) {
    // The bits hold no numbers, so the line gives the limit and not how many entries were left
    // out. A new default for providers or quotas needs a new text here.
    EXPECT_EQ(describe_snapshot_overflow(overflow_bit(SnapshotLimit::providers) | overflow_bit(SnapshotLimit::quotas), {}),
              "64 providers, 128 quotas per provider");
    EXPECT_EQ(describe_snapshot_overflow(0, {}), "");
}

}  // namespace
}  // namespace norvel
