// A provider CLI's credentials file, read as the credential status reads it: the first byte picks
// the provider (claude, codex, grok), the rest is the file. Whatever it holds, every label is a
// trimmed, non-blank text, an expiry is a positive number's digits or such a text, and the status
// built from the facts writes out as JSON that reads back to the same values.

#include "common/json.hpp"
#include "common/text.hpp"
#include "fuzz_target.hpp"
#include "provider_connect/credential_status.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace norvel;

void check_label(const std::optional<std::string>& label, std::string_view what) {
    if (!label) return;
    if (label->empty() || trim_white_space(*label) != *label) fuzz::fail(std::string(what) + " is blank or untrimmed");
    if (!is_valid_utf8(*label)) fuzz::fail(std::string(what) + " is not UTF-8");
}

const nlohmann::json& field(const nlohmann::json& object, const char* key) { return object.at(key); }

void check_written(const std::optional<std::string>& value, const nlohmann::json& written, const char* key) {
    if (value ? field(written, key) != *value : !field(written, key).is_null())
        fuzz::fail(std::string(key) + " changed on its way through JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::array<std::string_view, 3> providers{"claude", "codex", "grok"};
    const std::string_view id = providers[data[0] % providers.size()];
    auto top = parse_json(fuzz::as_text(data + 1, size - 1));
    if (!top) return 0;
    const CredentialFacts facts = derive_credential_facts(id, *top);
    check_label(facts.account_label, "the account label");
    check_label(facts.plan_label, "the plan label");
    check_label(facts.expires_at, "the expiry");

    ProviderConnectStatus status;
    status.id = std::string(id);
    status.connected = facts.has_token;
    status.account_label = facts.account_label;
    status.plan_label = facts.plan_label;
    status.expires_at = facts.expires_at;
    std::string out;
    write_json_value(out, status);
    auto written = parse_json(out);
    if (!written) fuzz::fail("the status is not JSON: " + written.error());
    if (field(*written, "connected") != facts.has_token) fuzz::fail("connected changed on its way through JSON");
    check_written(facts.account_label, *written, "accountLabel");
    check_written(facts.plan_label, *written, "planLabel");
    check_written(facts.expires_at, *written, "expiresAt");
    return 0;
}
