#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvel {

// An icon image: rows top to bottom, 4 bytes per pixel (R, G, B, A, straight alpha).
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Whether the image has a size and exactly the bytes its size calls for.
[[nodiscard]] inline bool has_consistent_pixels(const IconImage& icon) {
    return icon.width != 0 && icon.height != 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4;
}

}  // namespace norvel
