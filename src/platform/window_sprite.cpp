/*
 * Checks sprites before a window uses them and works out which column of a sheet shows at a given
 * time. The list check runs the single-sprite check on each entry before adding its size, so the
 * sum takes in only finite, bounded numbers.
 */
#include "platform/shell.hpp"

#include <cmath>

namespace norvel {

namespace {

bool is_sprite_side(double side) { return std::isfinite(side) && side > 0.0 && side <= window_sprite_max_side; }

bool is_valid_clip(const SpriteClip& clip) {
    return std::isfinite(clip.origin.x) && std::isfinite(clip.origin.y) && std::isfinite(clip.size.width) &&
           std::isfinite(clip.size.height) && clip.size.width >= 0.0 && clip.size.height >= 0.0;
}

}  // namespace

bool is_valid_window_sprite(const WindowSprite& sprite) {
    constexpr std::uint32_t max_cells = 256;
    constexpr std::uint32_t max_frame_ms = 60'000;
    // Embedded PNG bytes win over a path; without them `sheet` must be an absolute path.
    const bool sheet = sprite.png.empty() ? sprite.sheet.starts_with('/') : sprite.png.size() <= window_sprite_max_png_bytes;
    return sheet && sprite.columns >= 1 && sprite.columns <= max_cells &&
           sprite.rows >= 1 && sprite.rows <= max_cells && sprite.row < sprite.rows && sprite.frame_ms < max_frame_ms &&
           std::isfinite(sprite.origin.x) && std::isfinite(sprite.origin.y) && is_sprite_side(sprite.size.width) &&
           is_sprite_side(sprite.size.height) && (!sprite.clip || is_valid_clip(*sprite.clip));
}

bool are_valid_window_sprites(const std::vector<WindowSprite>& sprites) {
    if (sprites.size() > window_sprite_max_count) return false;
    double cell_bytes = 0.0;
    for (const WindowSprite& sprite : sprites) {
        if (!is_valid_window_sprite(sprite)) return false;
        // One row of cells at four bytes a pixel: 8 columns of 31.5 by 32 count 4 * 8 * 32 * 32 =
        // 32768.
        cell_bytes += 4.0 * sprite.columns * std::ceil(sprite.size.width) * std::ceil(sprite.size.height);
    }
    return cell_bytes <= double(window_sprites_max_cell_bytes);
}

std::uint32_t window_sprite_column(const WindowSprite& sprite, std::int64_t now_ms) {
    if (sprite.frame_ms == 0 || sprite.columns <= 1 || now_ms < 0) return 0;
    // With 100 ms frames and 4 columns, 950 ms is frame 9, so column 1.
    return static_cast<std::uint32_t>((now_ms / sprite.frame_ms) % sprite.columns);
}

std::optional<std::int64_t> window_sprite_next_change_ms(const WindowSprite& sprite, std::int64_t now_ms) {
    if (sprite.frame_ms == 0 || sprite.columns <= 1) return std::nullopt;
    const std::int64_t frame = sprite.frame_ms;
    const std::int64_t into = now_ms < 0 ? 0 : now_ms % frame;
    // At 250 ms with 100 ms frames 50 remain; on a boundary it is a whole frame, never 0.
    return frame - into;
}

}  // namespace norvel
