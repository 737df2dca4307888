#pragma once

// PNG files for the tray tests: encoding test sheets and icons, reading the real pet sheets and
// the golden icons.

#include "tray/icon_pixels.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvel::test {

// The PNG encoding of an RGBA image.
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Bitmap& image);

// A PNG in any of the format's pixel layouts, written by libpng from rows of raw samples.
struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = 0;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;                     // Adam7
    std::vector<std::vector<std::uint8_t>> rows{};  // packed samples, big-endian for 16 bits
    std::vector<Rgba> palette{};                    // red, green, blue used
    std::vector<std::uint8_t> palette_alpha{};      // tRNS of a palette
    std::vector<std::uint16_t> colour_key{};        // tRNS of grey (1 value) or RGB (3 values)
};
[[nodiscard]] std::vector<std::uint8_t> encode_png_layout(const PngLayout& layout);

// The bytes of a file, or none when it cannot be read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Writes `bytes` to `path`, replacing it.
void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A transparent image.
[[nodiscard]] Bitmap blank_bitmap(std::uint32_t width, std::uint32_t height);

// Paints the rectangle [x, x + w) x [y, y + h) of `image` with one colour.
void fill_rect(Bitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgba colour);

// The pixel at (x, y) of a 32 x 32 icon.
[[nodiscard]] Rgba icon_pixel(const std::vector<std::uint8_t>& rgba, int x, int y);

}  // namespace norvel::test
