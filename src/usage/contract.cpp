/*
 * Carries the connector contract as JSON text and reduces it to the flat list of capability ids
 * that a snapshot has to announce. read_required_capabilities() parses a document, walks it with
 * member() and gathers three arrays with append_texts(). Where a step fails it returns the result
 * as it stands, without a list, and no reason is reported. load_required_capabilities() does this
 * for the embedded text and keeps the outcome for the rest of the run, so a missing list stays
 * missing until the program restarts.
 */
#include "usage/contract.hpp"

#include "common/json.hpp"

#include <algorithm>

namespace norvel {
namespace {

// What this application expects of a connector. Released with the program; the connector is
// released separately and announces its side in each snapshot's `capabilities`.
constexpr std::string_view contract_document = R"json(
{
  "contractVersion": 1,
  "snapshotSchemaVersion": 4,
  "capabilityRegistry": {
    "connector.contract.v1": {
      "owner": "shared",
      "fields": [
        "contractVersion"
      ],
      "fallback": "reject snapshots with an unknown newer contract version"
    },
    "connector.daemon.status.v1": {
      "owner": "shared",
      "fields": [
        "daemon.platform",
        "daemon.status",
        "daemon.persistent",
        "daemon.registration"
      ],
      "fallback": "show connector health as unknown without invalidating provider usage"
    },
    "connector.health.v1": {
      "owner": "shared",
      "fields": [
        "health.localhost",
        "health.sources"
      ],
      "fallback": "show local source health as unknown without affecting public provider status or usage",
      "notes": "Token-only evidence from the last local build. No extra credentials, network requests or official provider-status assertions. Unknown failure reasons remain health_unknown."
    },
    "activity.windowsProcessScan": {
      "owner": "windows",
      "fields": [
        "activity.scanSource"
      ],
      "fallback": "use the Windows app process fallback and mark the snapshot partial"
    },
    "providerInstances.v1": {
      "owner": "shared",
      "fields": [
        "providerInstances"
      ],
      "fallback": "render the aggregate providers map as one connection per provider",
      "optionalFields": [
        "providerInstances[].usage.today",
        "providerInstances[].usage.week",
        "providerInstances[].usage.month"
      ]
    },
    "connections.openrouter.v1": {
      "owner": "shared",
      "fields": [
        "connections"
      ],
      "fallback": "omit explicit API connections while preserving observed provider integrations"
    },
    "connections.codex.appServer.v1": {
      "owner": "shared",
      "fields": [
        "connections"
      ],
      "fallback": "omit managed Codex connections while preserving observed provider integrations"
    },
    "usage.antigravity.sqlite": {
      "owner": "shared",
      "fields": [
        "providers.antigravity.tokens",
        "providers.antigravity.sourceAttribution"
      ],
      "fallback": "show Antigravity quota and activity without borrowing Gemini CLI token usage"
    },
    "usage.tokenAccounting.v1": {
      "owner": "shared",
      "fields": [
        "providers.codex.tokens.undatedFloor",
        "providers.copilot.tokens.estimated",
        "providers.copilot.tokens.estimatedShare"
      ],
      "fallback": "render provider token totals without provenance details"
    },
    "agents.catalog.v1": {
      "owner": "shared",
      "fields": [
        "availableAgents"
      ],
      "fallback": "ignore optional availableAgents catalog; render tracked providers only"
    },
    "homes.discovery": {
      "owner": "shared",
      "fields": [
        "homes.<provider>.tracked",
        "homes.<provider>.discovered[]"
      ],
      "fallback": "ignore optional home diagnostics; render aggregate provider usage",
      "itemShape": {
        "id": "first 12 hexadecimal characters of the SHA-256 hash of the home's real path, with symlinks resolved",
        "path": "tilde-relative; external homes use ~/<external-ID>",
        "sources": "array of default, adopted, env, known_runtime, auto, launcher",
        "launchers": "array of launcher names",
        "state": [
          "tracked",
          "excluded",
          "mirror",
          "foreign",
          "ambiguous"
        ],
        "evidence": "array of codes only",
        "usage": {
          "today": "tokens",
          "week": "tokens",
          "month": "tokens",
          "all": "tokens"
        }
      }
    }
  },
  "sharedRequired": [
    "snapshot.metadata",
    "activity.memory",
    "usage.coverage",
    "limits.errorBackoff",
    "limits.quotaFallbackOn429",
    "limits.codex.oauthUsage",
    "limits.claude.oauthUsage",
    "limits.claude.statuslineQuotas",
    "limits.grok.oauthUsage",
    "limits.kimi.oauthUsage",
    "providerInstances.v1"
  ],
  "apps": {
    "macos": {
      "minimumAppVersion": "26.34.6",
      "required": [
        "snapshot.metadata",
        "activity.memory",
        "limits.errorBackoff",
        "limits.quotaFallbackOn429",
        "limits.claude.statuslineQuotas",
        "limits.grok.oauthUsage",
        "limits.kimi.oauthUsage",
        "providerInstances.v1"
      ],
      "platformRequired": []
    },
    "windows": {
      "minimumAppVersion": "26.28.4",
      "required": [
        "snapshot.metadata",
        "connector.daemon.status.v1",
        "activity.memory",
        "usage.coverage",
        "limits.errorBackoff",
        "limits.quotaFallbackOn429",
        "limits.codex.oauthUsage",
        "limits.claude.oauthUsage",
        "limits.claude.statuslineQuotas",
        "limits.grok.oauthUsage",
        "limits.kimi.oauthUsage",
        "providerInstances.v1"
      ],
      "platformRequired": [
        "activity.windowsProcessScan",
        "usage.antigravity.sqlite"
      ]
    }
  },
  "compatibilityAliases": {
    "connector.daemon": "connector.daemon.status.v1"
  }
})json";

// The raw literal starts after the newline that follows its opening delimiter.
constexpr std::string_view document_text = contract_document.substr(1);

// Appends each element of `value` (an array of texts) to `list`; false for any other shape.
bool append_texts(const nlohmann::json* value, std::vector<std::string>& list, bool skip_present) {
    // A null pointer is what member() gives for an absent key, so a lookup can be passed straight
    // in and a missing array counts as a wrong shape.
    if (value == nullptr || !value->is_array()) return false;
    // The whole array is checked before anything is appended, so a false answer leaves `list`
    // untouched: ["a", 1] does not add "a".
    for (const auto& element : *value) {
        if (!element.is_string()) return false;
    }
    for (const auto& element : *value) {
        // get_ref throws when the element is not a string; the loop above has ruled that out.
        const auto& text = element.get_ref<const std::string&>();
        // The search covers `list` as it grows, so it drops repeats within this array as well as
        // ids from earlier ones. With "a" already in the list, ["a", "b", "b"] adds one "b";
        // without `skip_present` it would add all three. The first occurrence keeps its place.
        if (skip_present && std::find(list.begin(), list.end(), text) != list.end()) continue;
        list.push_back(text);
    }
    return true;
}

// The pointer leads into `object` itself and is good only while that value lives unchanged. A key
// that holds JSON null gives a valid pointer to a null value, not nullptr, so callers still have
// to check the type.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

// The view points into a string literal, so it stays valid for the whole run.
std::string_view connector_contract_document() { return document_text; }

RequiredCapabilities read_required_capabilities(std::string_view document) {
    // Starts with version 1 and no list, which is what each early return below hands back.
    RequiredCapabilities result;
    auto parsed = parse_json(document);
    if (!parsed) return result;
    // `parsed` owns the tree. The pointers taken from `root` below are valid until this function
    // returns, and the texts are copied into `list` before that.
    const nlohmann::json& root = *parsed;

    const auto* version = member(root, "contractVersion");
    // 1.0 and "1" are rejected by the type test, as neither is held as an unsigned integer. The
    // number is compared at 64 bits, because 4294967297 cut down to 32 bits would be 1. Since just
    // 1 gets past this line, the default in `result.contract_version` already matches the document
    // and is not assigned.
    if (version == nullptr || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1) return result;

    const auto* apps = member(root, "apps");
    // member() takes a reference, so a missing `apps` must be caught before it is dereferenced.
    const auto* windows = apps == nullptr ? nullptr : member(*apps, "windows");
    if (windows == nullptr) return result;

    // Filled apart from `result` and moved in at the end: if the third array is malformed, the ids
    // of the first two are dropped too, and no partial list can pass for the full contract.
    std::vector<std::string> list;
    // The order of these calls sets the order of the list, and the flag lets later arrays add just
    // what is new. In the embedded document the shared array gives 11 ids, `required` adds only
    // "connector.daemon.status.v1" of its 12, and `platformRequired` adds 2, which makes 14.
    if (!append_texts(member(root, "sharedRequired"), list, false)) return result;
    if (!append_texts(member(*windows, "required"), list, true)) return result;
    if (!append_texts(member(*windows, "platformRequired"), list, true)) return result;
    result.capabilities = std::move(list);
    return result;
}

// Callers may keep the reference, as the object lives until the program ends. It is const, so
// threads can read it without a lock.
const RequiredCapabilities& load_required_capabilities() {
    // A function-local static is initialised once, even when first calls race.
    static const RequiredCapabilities loaded = read_required_capabilities(document_text);
    return loaded;
}

}  // namespace norvel
