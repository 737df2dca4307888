/*
 * Checks the embedded connector contract and the decisions built on it. The document is parsed
 * into a list of required capability ids, and a snapshot's version and capabilities are then
 * measured against that list to decide whether the connector needs an update. A separate check
 * looks at a snapshot's daemon entry and decides whether it needs repair. Most tests are tables of
 * small JSON inputs, each with a reason that is shown when its case fails.
 */
#include "usage/connector_checks.hpp"
#include "usage/contract.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace norvel {
namespace {

using nlohmann::json;

// Order matters, as the loaded list is compared element by element. The eleven shared ids come
// first, followed by the three that the Windows lists add. The update tests further down build
// their snapshots from this same list.
const std::vector<std::string> required_ids = {
    "snapshot.metadata",      "activity.memory",         "usage.coverage",
    "limits.errorBackoff",    "limits.quotaFallbackOn429", "limits.codex.oauthUsage",
    "limits.claude.oauthUsage", "limits.claude.statuslineQuotas", "limits.grok.oauthUsage",
    "limits.kimi.oauthUsage", "providerInstances.v1",    "connector.daemon.status.v1",
    "activity.windowsProcessScan", "usage.antigravity.sqlite",
};

TEST(connector_contract, embedded_document_is_pretty_json_with_the_expected_tables) {
    const std::string_view text = connector_contract_document();
    // The exact byte count pins the embedded text, so any edit to the document has to change this
    // number as well.
    EXPECT_EQ(text.size(), 5165u);
    // ordered_json keeps keys as they stand in the text. Plain json sorts them, and the round trip
    // below would then differ from the source.
    const auto document = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(document.dump(2), text) << "two-space indentation, keys in the document's own order";
    std::vector<std::string> top_keys;
    for (const auto& [key, value] : document.items()) top_keys.push_back(key);
    // A vector comparison checks the order of the keys as well as their presence.
    EXPECT_EQ(top_keys, (std::vector<std::string>{"contractVersion", "snapshotSchemaVersion", "capabilityRegistry",
                                                  "sharedRequired", "apps", "compatibilityAliases"}));
    std::vector<std::string> registry_keys;
    for (const auto& [key, value] : document["capabilityRegistry"].items()) registry_keys.push_back(key);
    EXPECT_EQ(registry_keys,
              (std::vector<std::string>{"connector.contract.v1", "connector.daemon.status.v1", "connector.health.v1",
                                        "activity.windowsProcessScan", "providerInstances.v1",
                                        "connections.openrouter.v1", "connections.codex.appServer.v1",
                                        "usage.antigravity.sqlite", "usage.tokenAccounting.v1", "agents.catalog.v1",
                                        "homes.discovery"}));
    EXPECT_EQ(document["contractVersion"], 1);
    EXPECT_EQ(document["snapshotSchemaVersion"], 4);
    EXPECT_EQ(document["capabilityRegistry"].size(), 11u);
    EXPECT_EQ(document["sharedRequired"].size(), 11u);
    EXPECT_EQ(document["apps"]["macos"]["minimumAppVersion"], "26.34.6");
    EXPECT_EQ(document["apps"]["windows"]["minimumAppVersion"], "26.28.4");
    // The alias leads from the shorter id to one that is itself a key of the registry.
    EXPECT_EQ(document["compatibilityAliases"]["connector.daemon"], "connector.daemon.status.v1");
    // Holds for each registry entry, so a newly added one needs an owner of shared or windows, an
    // array of fields and a fallback text.
    for (const auto& [id, entry] : document["capabilityRegistry"].items()) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(entry["owner"] == "shared" || entry["owner"] == "windows");
        EXPECT_TRUE(entry["fields"].is_array());
        EXPECT_TRUE(entry["fallback"].is_string());
    }
}

TEST(load_required_capabilities, yields_the_fourteen_ids_once) {
    const RequiredCapabilities& loaded = load_required_capabilities();
    EXPECT_EQ(loaded.contract_version, 1u);
    ASSERT_TRUE(loaded.capabilities.has_value());
    EXPECT_EQ(*loaded.capabilities, required_ids);

    // Concurrent first calls and later calls all see the one result.
    std::vector<std::future<const RequiredCapabilities*>> calls;
    // The async policy forces a thread for each call; the default policy might defer them all to
    // the waiting thread.
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [] { return &load_required_capabilities(); }));
    // Addresses are compared, not contents: callers share one object, and an equal copy would fail
    // here.
    for (auto& call : calls) EXPECT_EQ(call.get(), &loaded);
}

// The arguments are pasted in as raw JSON text, which lets a case pass 1.0 or a quoted "1" as the
// version.
std::string document_with(const std::string& shared, const std::string& windows, const std::string& version = "1") {
    return R"({"contractVersion":)" + version + R"(,"sharedRequired":)" + shared + R"(,"apps":{"windows":)" + windows +
           "}}";
}

TEST(read_required_capabilities, rejects_documents_of_the_wrong_shape) {
    // The repeated "a" tests merging across lists. With ["a","a"] as shared, both stay, "b" is
    // added, the "a" in required is skipped because it is already present, and "c" follows, giving
    // a, a, b, c.
    const std::string windows = R"({"required":["b","a"],"platformRequired":["c"]})";
    struct Case {
        std::string document;
        // An empty optional means the document was rejected as a whole; one bad element is enough,
        // as with ["a",5]. That differs from an empty list, which would mean nothing is required.
        std::optional<std::vector<std::string>> expected;
        const char* why;
    };
    const Case cases[] = {
        {document_with(R"(["a","a"])", windows), std::vector<std::string>{"a", "a", "b", "c"},
         "duplicates in sharedRequired stay; later lists add each id once"},
        {document_with(R"([])", R"({"required":["x","x"],"platformRequired":[]})"), std::vector<std::string>{"x"},
         "duplicate inside required enters once"},
        {document_with(R"(["a"])", windows, "1.0"), std::nullopt, "version written as a float"},
        {document_with(R"(["a"])", windows, "2"), std::nullopt, "another version"},
        {document_with(R"(["a"])", windows, "\"1\""), std::nullopt, "version as text"},
        {document_with(R"(["a",5])", windows), std::nullopt, "a number in sharedRequired"},
        {document_with(R"(["a"])", R"({"required":["b"]})"), std::nullopt, "platformRequired missing"},
        {document_with(R"(["a"])", R"({"required":"b","platformRequired":[]})"), std::nullopt, "required as text"},
        {document_with(R"({})", windows), std::nullopt, "sharedRequired as object"},
        {R"({"contractVersion":1,"sharedRequired":[],"apps":[]})", std::nullopt, "apps not an object"},
        {R"({"contractVersion":1,"sharedRequired":[]})", std::nullopt, "no apps"},
        {R"({"sharedRequired":[],"apps":{"windows":{"required":[],"platformRequired":[]}}})", std::nullopt,
         "no version"},
        {"{", std::nullopt, "not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const RequiredCapabilities result = read_required_capabilities(c.document);
        // The version is 1 even for rejected documents, including the one that says 2, so it does
        // not echo the input. Rejection shows in capabilities alone.
        EXPECT_EQ(result.contract_version, 1u);
        EXPECT_EQ(result.capabilities, c.expected);
    }
}

// Snapshots may list capabilities in two forms: an array of ids, or an object that maps ids to
// true.
json all_required_as_array() { return json(required_ids); }

json all_required_as_object() {
    json object = json::object();
    for (const auto& id : required_ids) object[id] = true;
    return object;
}

TEST(snapshot_needs_connector_update, compares_version_and_capabilities) {
    struct Case {
        std::optional<std::uint32_t> version;
        json capabilities;
        bool expected;
        const char* why;
    };
    json missing_one = all_required_as_array();
    // Drops the last id, usage.antigravity.sqlite; a single gap is enough to ask for an update.
    missing_one.erase(missing_one.size() - 1);
    json object_false = all_required_as_object();
    // Having the key is not enough in the object form. The value must be the boolean true, so both
    // false here and the text "true" below count as missing.
    object_false["activity.memory"] = false;
    json object_text = all_required_as_object();
    object_text["activity.memory"] = "true";
    json array_with_extras = all_required_as_array();
    // A non-string element must be passed over without failing the check, just like an id the
    // contract does not know.
    array_with_extras.push_back(5);
    array_with_extras.push_back("unknown.capability");
    json object_with_extras = all_required_as_object();
    object_with_extras["other"] = false;

    // The version must equal 1 exactly: both 0 and 2 ask for an update even with a full set of
    // capabilities. Capabilities that are neither array nor object count as having none, so a lone
    // string does not match even though it is a required id.
    const Case cases[] = {
        {1, all_required_as_array(), false, "array with every id"},
        {1, all_required_as_object(), false, "object with every id true"},
        {1, array_with_extras, false, "other elements do not matter"},
        {1, object_with_extras, false, "other keys do not matter"},
        {std::nullopt, all_required_as_array(), true, "no contract version"},
        {2, all_required_as_array(), true, "newer contract version"},
        {0, all_required_as_object(), true, "older contract version"},
        {1, missing_one, true, "array lacks an id"},
        {1, object_false, true, "an id listed as false"},
        {1, object_text, true, "an id listed as the text true"},
        {1, nullptr, true, "capabilities null"},
        {1, "snapshot.metadata", true, "capabilities as text"},
        {1, 5, true, "capabilities as a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(snapshot_needs_connector_update(c.version, c.capabilities), c.expected);
    }
}

// Repair is asked for when platform is exactly "windows" and persistent is the boolean false.
// Missing keys, other types and a daemon that is not an object all answer false, so doubtful data
// never triggers a repair.
TEST(daemon_needs_repair, only_for_a_windows_daemon_that_is_not_persistent) {
    struct Case {
        const char* daemon;  // nullptr: no `daemon` key
        bool expected;
        const char* why;
    };
    const Case cases[] = {
        {R"({"platform":"windows","persistent":false})", true, "non-persistent windows daemon"},
        {R"({"platform":"windows","persistent":false,"status":"running"})", true, "other keys ignored"},
        {R"({"platform":"windows","persistent":true})", false, "persistent"},
        {R"({"platform":"Windows","persistent":false})", false, "platform compared exactly"},
        {R"({"platform":"windows","persistent":"false"})", false, "persistent as text"},
        {R"({"platform":"windows"})", false, "persistent missing"},
        {R"({"platform":"windows","persistent":null})", false, "persistent null"},
        {R"({"persistent":false})", false, "platform missing"},
        {R"({"platform":"linux","persistent":false})", false, "another platform"},
        {R"([{"platform":"windows","persistent":false}])", false, "daemon as array"},
        {R"(null)", false, "daemon null"},
        {nullptr, false, "no daemon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectorSnapshot snapshot;
        // A null pointer leaves the key out of the snapshot, whereas the text "null" stores a JSON
        // null under it. The two are different inputs with the same expected answer.
        if (c.daemon != nullptr) snapshot.extra["daemon"] = json::parse(c.daemon);
        EXPECT_EQ(daemon_needs_repair(snapshot), c.expected);
    }
}

}  // namespace
}  // namespace norvel
