/*
 * Two tests of a connector snapshot, each answering with a plain bool. One looks into the loosely
 * typed `daemon` value, the other compares the announced version and capabilities with the list
 * from load_required_capabilities(). JSON of an unexpected type leads to an answer, not an
 * exception, because each value's type is checked before it is read.
 */
#include "usage/connector_checks.hpp"

#include "usage/contract.hpp"

#include <algorithm>

namespace norvel {
namespace {

bool has_capability(const nlohmann::json& capabilities, const std::string& id) {
    if (capabilities.is_array()) {
        return std::any_of(capabilities.begin(), capabilities.end(), [&](const nlohmann::json& element) {
            return element.is_string() && element.get_ref<const std::string&>() == id;
        });
    }
    if (capabilities.is_object()) {
        // A key set to 1 or to the text "true" counts as lacking: is_boolean() has to pass first,
        // since get<bool>() throws on other types.
        auto found = capabilities.find(id);
        return found != capabilities.end() && found->is_boolean() && found->get<bool>();
    }
    return false;
}

}  // namespace

bool daemon_needs_repair(const ConnectorSnapshot& snapshot) {
    auto daemon = snapshot.extra.find("daemon");
    if (daemon == snapshot.extra.end() || !daemon->second.is_object()) return false;
    const auto& object = daemon->second;
    auto platform = object.find("platform");
    auto persistent = object.find("persistent");
    return platform != object.end() && platform->is_string() &&
           platform->get_ref<const std::string&>() == "windows" && persistent != object.end() &&
           persistent->is_boolean() && !persistent->get<bool>();
}

bool snapshot_needs_connector_update(std::optional<std::uint32_t> contract_version,
                                     const nlohmann::json& capabilities) {
    const RequiredCapabilities& contract = load_required_capabilities();
    if (!contract.capabilities) return true;
    if (!contract_version || *contract_version != contract.contract_version) return true;
    const auto& required = *contract.capabilities;
    // With an empty list any_of answers false, so any capabilities value passes, even null.
    return std::any_of(required.begin(), required.end(),
                       [&](const std::string& id) { return !has_capability(capabilities, id); });
}

}  // namespace norvel
