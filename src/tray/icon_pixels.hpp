#pragma once

// The pixel work behind the tray icon, each step pure: cutting a frame out of a sprite sheet,
// trimming it to its figure, fitting and Lanczos-3 scaling it, placing it on the 32 x 32 canvas
// with a dark outline, stamping the stage badge, and the fallback figures drawn from shapes when a
// pet has no usable sheet. Images are straight-alpha RGBA, rows top to bottom.

#include "tray/pet_sprites.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

inline constexpr std::uint32_t tray_icon_side = 32;
inline constexpr std::size_t tray_icon_bytes = 32 * 32 * 4;

// The largest side of the figure inside the icon; the rest is room for the outline and badge.
inline constexpr std::uint32_t icon_figure_side = 28;

// One finished 32 x 32 icon.
using IconPixels = std::array<std::uint8_t, tray_icon_bytes>;

// An RGBA image of any size.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    bool operator==(const Bitmap&) const = default;
};

inline constexpr Rgba outline_colour{16, 18, 22, 0};  // alpha comes from the outline mask
inline constexpr Rgba badge_ring_colour{248, 248, 246, 245};
inline constexpr Rgba fallback_light{250, 250, 247, 255};
inline constexpr Rgba fallback_dark{20, 23, 29, 255};
inline constexpr Rgba airplane_speed_line_colour{45, 148, 184, 170};
inline constexpr Rgba money_gun_speed_line_colour{48, 173, 122, 180};
inline constexpr Rgba money_gun_bill_colour{76, 196, 133, 220};

// Decodes a PNG into 8-bit RGBA (palettes and grey expanded, 16 bits cut to their high byte,
// opaque alpha added); none when it does not decode.
[[nodiscard]] std::optional<Bitmap> decode_png_rgba(std::span<const std::uint8_t> png);

// `source` over `canvas`, in integers: an opaque source or an empty canvas takes the source;
// otherwise t = (255 - sa) * da, alpha sa + (t + 127) / 255, each channel
// (sc * sa + dc * t / 255 + alpha / 2) / alpha, all capped at 255.
[[nodiscard]] Rgba blend_over(Rgba source, Rgba canvas);

// The cell of frame `f` of the canonical stage `stage_index` (0 sleeping .. 3 sprinting): column 0
// for sleeping, else f mod frames_per_stage; row from the stage rows; clipped to the image.
[[nodiscard]] Bitmap cut_frame_cell(const Bitmap& sheet, const PetSpriteSheet& layout, std::size_t stage_index,
                                    std::uint64_t f);

// The bounding box of the pixels with alpha 13 or more, widened by one pixel within the image;
// the whole image when no pixel is that opaque.
[[nodiscard]] Bitmap trim_to_figure(const Bitmap& cell);

// The size a w x h figure is scaled to: the largest that fits 28 x 28 keeping its proportions,
// each side rounded half away from zero and kept within 1..28; 28 x 28 for an empty figure.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> fit_figure_size(std::uint32_t width, std::uint32_t height);

// Separable Lanczos-3 resampling, the vertical pass first, each channel on its own: the kernel
// is widened by the shrink factor when shrinking, the weights of each output pixel sum to 1, and
// results are rounded half away from zero and kept within 0..255.
[[nodiscard]] Bitmap resize_lanczos3(const Bitmap& image, std::uint32_t width, std::uint32_t height);

// The figure centred on a transparent canvas ((32 - size) / 2 on each axis) over its outline:
// every figure pixel of alpha 25 or more lifts a 3 x 3 mask to min(alpha, 168), which is laid
// down in the outline colour before the figure is blended on top.
[[nodiscard]] IconPixels place_figure_with_outline(const Bitmap& figure);

// Overwrites the 8 x 8 badge disc in the bottom-right corner: a light ring around `centre`.
void stamp_badge(IconPixels& icon, Rgba centre);

// One icon from a decoded sheet: cut, trim, fit, scale, place, outline and the badge of the stage.
[[nodiscard]] IconPixels render_sheet_frame(const Bitmap& sheet, const PetSpriteSheet& layout, std::size_t stage_index,
                                            std::uint64_t f);

// One frame of a pet made from its sheet.
struct SheetFrame {
    std::size_t stage_index = 0;  // 0 sleeping .. 3 sprinting
    std::uint64_t frame = 0;
    IconPixels pixels{};
};

// Every frame a pet shows (1 sleeping frame, then frames_per_stage for each moving stage, in that
// order), each equal to render_sheet_frame() of the decoded sheet, made while the PNG is decoded
// row by row: decoding stops after the last row of a used cell, and only the cells of one row of
// the grid are held at a time (not the whole sheet). The filter weights of each (source, target)
// length are worked out once for all frames. None when the PNG does not decode or is smaller than
// its grid.
[[nodiscard]] std::optional<std::vector<SheetFrame>> render_sheet_frames(std::span<const std::uint8_t> png,
                                                                         const PetSpriteSheet& layout);

// The figure drawn from shapes for a pet without a usable sheet: the airplane for "airplane787",
// the money gun for "moneyGun", the cat for every other id. `stage` is read as given (not
// normalised) for its colour and whether it moves; `frame` is the caller's frame number.
[[nodiscard]] IconPixels draw_fallback_figure(std::string_view pet_id, std::string_view stage, std::uint64_t frame);

}  // namespace norvel
