#pragma once

// The connector contract carried inside the program: what a connector must announce in its
// snapshot for this application to work fully.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

struct RequiredCapabilities {
    std::uint32_t contract_version = 1;
    // none when the contract document could not be read as expected.
    std::optional<std::vector<std::string>> capabilities;
};

// The embedded contract document (pretty-printed JSON).
[[nodiscard]] std::string_view connector_contract_document();

// Reads a contract document: the contract version must be the integer 1; the list is
// `sharedRequired` (duplicates kept) followed by `apps.windows.required` and
// `apps.windows.platformRequired` (each id once). Any shape error gives no list.
[[nodiscard]] RequiredCapabilities read_required_capabilities(std::string_view document);

// Any thread. The embedded document read once per run; later calls return the same object.
[[nodiscard]] const RequiredCapabilities& load_required_capabilities();

}  // namespace norvel
