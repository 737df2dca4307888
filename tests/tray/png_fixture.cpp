#include "png_fixture.hpp"

#include <fstream>
#include <iterator>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace norvel::test {

std::vector<std::uint8_t> encode_png(const Bitmap& image) {
    std::vector<std::uint8_t> out;
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
    };
    stbi_write_png_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                           image.rgba.data(), static_cast<int>(image.width * 4));
    return out;
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bitmap blank_bitmap(std::uint32_t width, std::uint32_t height) {
    return Bitmap{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
}

void fill_rect(Bitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgba colour) {
    for (std::uint32_t row = y; row < y + h; ++row)
        for (std::uint32_t column = x; column < x + w; ++column)
            for (std::size_t c = 0; c < 4; ++c)
                image.rgba[(static_cast<std::size_t>(row) * image.width + column) * 4 + c] = colour[c];
}

Rgba icon_pixel(const std::vector<std::uint8_t>& rgba, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

}  // namespace norvel::test
