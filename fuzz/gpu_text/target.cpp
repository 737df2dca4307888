// What nvidia-smi printed.

#include "fuzz_target.hpp"
#include "usage/gpu.hpp"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvel;
    auto reading = parse_gpu_utilisation(fuzz::as_text(data, size));
    // No reading is a valid outcome. The negated range also catches NaN, which fails both
    // comparisons.
    if (reading && !(*reading >= 0.0 && *reading <= 100.0)) fuzz::fail("reading outside 0..100");
    return 0;
}
