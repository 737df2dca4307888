#pragma once

#include <cstdint>
#include <vector>

namespace norvel {

// An icon image: rows top to bottom, 4 bytes per pixel (R, G, B, A, straight alpha).
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace norvel
