/*
 * Builds PNG files in memory and offers small file and pixel helpers. The stb writer covers plain
 * 8-bit RGBA images, while libpng writes the layouts that need palettes, colour keys, other depths
 * or interlacing. Both hand over their output in pieces through a C callback that appends to a
 * vector owned by the calling function.
 */
#include "png_fixture.hpp"

#include <png.h>

#include <csetjmp>
#include <fstream>
#include <iterator>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace norvel::test {

std::vector<std::uint8_t> encode_png(const Bitmap& image) {
    std::vector<std::uint8_t> out;
    // Captures nothing, so it converts to the plain function pointer stb expects; the vector
    // travels through the context argument.
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
    };
    // 4 is the number of channels, and the stride of width x 4 means rows follow each other
    // without padding.
    stbi_write_png_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                           image.rgba.data(), static_cast<int>(image.width * 4));
    return out;
}

namespace {

// The io pointer is the vector registered with png_set_write_fn().
void append_png_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// libpng may leave this by longjmp: only plain locals here.
bool write_png_guarded(png_structp png, png_infop info, const PngLayout& layout, std::vector<std::uint8_t>& out,
                       std::vector<png_color>& palette, std::vector<png_color_16>& key) {
    // Returns 0 on the first pass; a libpng error jumps back here with another value. The vectors
    // come in by reference because such a jump runs no destructors, so their owner must be the
    // caller.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, &append_png_bytes, nullptr);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info(), which writes the chunks that
    // precede the image data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!layout.palette_alpha.empty())
        png_set_tRNS(png, info, layout.palette_alpha.data(), static_cast<int>(layout.palette_alpha.size()), nullptr);
    if (!key.empty()) png_set_tRNS(png, info, nullptr, 0, key.data());
    png_write_info(png, info);
    // Gives 7 passes for Adam7 and 1 otherwise. Each pass is fed all full rows, and libpng picks
    // the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& row : layout.rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png_layout(const PngLayout& layout) {
    std::vector<std::uint8_t> out;
    std::vector<png_color> palette;
    for (const Rgba& colour : layout.palette) palette.push_back({colour[0], colour[1], colour[2]});
    std::vector<png_color_16> key;
    // The fields are index, red, green, blue and grey, so a single value goes last and three go in
    // the middle. Any other count sets no key.
    if (layout.colour_key.size() == 1) key.push_back({0, 0, 0, 0, layout.colour_key[0]});
    if (layout.colour_key.size() == 3)
        key.push_back({0, layout.colour_key[0], layout.colour_key[1], layout.colour_key[2], 0});
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool written = write_png_guarded(png, info, layout, out, palette, key);
    // Reached after an error as well, since the guarded function turns the jump into a return
    // value.
    png_destroy_write_struct(&png, &info);
    // Bytes written before an error are dropped.
    return written ? out : std::vector<std::uint8_t>{};
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // Stream buffer iterators keep whitespace bytes. An empty file gives an empty vector, not a
    // missing value.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Creates the file if needed but no folders.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bitmap blank_bitmap(std::uint32_t width, std::uint32_t height) {
    return Bitmap{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
}

// Replaces the pixels, alpha included, without blending. The rectangle must lie inside the image;
// nothing is clipped.
void fill_rect(Bitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgba colour) {
    for (std::uint32_t row = y; row < y + h; ++row)
        for (std::uint32_t column = x; column < x + w; ++column)
            for (std::size_t c = 0; c < 4; ++c)
                image.rgba[(static_cast<std::size_t>(row) * image.width + column) * 4 + c] = colour[c];
}

Rgba icon_pixel(const std::vector<std::uint8_t>& rgba, int x, int y) {
    // The row length is fixed at 32: pixel (28, 28) starts at (28 x 32 + 28) x 4 = 3696.
    const std::size_t at = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

}  // namespace norvel::test
