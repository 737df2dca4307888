// A connector contract document.

#include "fuzz_target.hpp"
#include "usage/contract.hpp"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    auto required = read_required_capabilities(fuzz::as_text(data, size));
    // The reader hands back a result even for text that is no contract, and its version must be 1
    // then too.
    if (required.contract_version != 1) fuzz::fail("contract version other than 1");
    return 0;
}
