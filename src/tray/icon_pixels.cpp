#include "tray/icon_pixels.hpp"

#include "tray/line_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

// Sheets are PNG only; the decoder's functions stay private to this file.
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace norvel {
namespace {

constexpr int side = static_cast<int>(tray_icon_side);

// ---- byte canvas ----------------------------------------------------------------------------------

Rgba pixel_at(const std::uint8_t* rgba) {
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

void put_pixel(std::uint8_t* rgba, Rgba colour) {
    std::memcpy(rgba, colour.data(), 4);
}

std::uint8_t* icon_pixel(IconPixels& icon, int x, int y) {
    return icon.data() + (static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 4;
}

// ---- word canvas of the fallback figures ------------------------------------------------------------
// One 32-bit word per pixel holding the four bytes R, G, B, A in memory order, the form the line
// routine of the shell draws into.

using WordCanvas = std::array<std::uint32_t, icon_frame_pixels>;

std::uint32_t pack(Rgba colour) {
    std::uint32_t word = 0;
    std::memcpy(&word, colour.data(), 4);
    return word;
}

void set_word(WordCanvas& canvas, int x, int y, Rgba colour) {
    if (x < 0 || y < 0 || x >= side || y >= side) return;
    canvas[static_cast<std::size_t>(y * side + x)] = pack(colour);
}

// A horizontal run of pixels x0..x1 (both included) on row y.
struct Run {
    int row;
    int x0;
    int x1;
    char paint;  // 'L' light, 'D' dark, 'C' the stage colour, 'R' the badge ring
};

Rgba paint_colour(char paint, Rgba accent) {
    switch (paint) {
        case 'D':
            return fallback_dark;
        case 'C':
            return accent;
        case 'R':
            return badge_ring_colour;
        default:
            return fallback_light;
    }
}

void draw_runs(WordCanvas& canvas, std::span<const Run> runs, Rgba accent) {
    for (const Run& run : runs)
        for (int x = run.x0; x <= run.x1; ++x) set_word(canvas, x, run.row, paint_colour(run.paint, accent));
}

// Every pixel within `radius` of (cx, cy).
void stamp(WordCanvas& canvas, double cx, double cy, double radius, Rgba colour) {
    const int top = static_cast<int>(std::floor(cy - radius));
    const int bottom = static_cast<int>(std::ceil(cy + radius));
    const int left = static_cast<int>(std::floor(cx - radius));
    const int right = static_cast<int>(std::ceil(cx + radius));
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius) set_word(canvas, x, y, colour);
        }
}

// Stamps at the steps + 1 points from (x0, y0) to (x1, y1), each rounded half away from zero.
void stroke(WordCanvas& canvas, int x0, int y0, int x1, int y1, int steps, double radius, Rgba colour) {
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double x = std::round(x0 + t * (x1 - x0));
        const double y = std::round(y0 + t * (y1 - y0));
        stamp(canvas, x, y, radius, colour);
    }
}

void disc(WordCanvas& canvas, double radius, Rgba colour) {
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x - 15) * (x - 15) + (y - 15) * (y - 15) <= radius * radius) set_word(canvas, x, y, colour);
}

bool is_moving_stage(std::string_view stage) {
    return stage == "walking" || stage == "jogging" || stage == "running" || stage == "sprinting" ||
           stage == "hyperSprinting";
}

constexpr Run cat_body[] = {
    {7, 22, 22, 'L'},  {8, 22, 22, 'L'},  {8, 26, 26, 'L'},  {9, 22, 22, 'L'},  {9, 26, 26, 'L'},  {10, 21, 23, 'L'},
    {10, 25, 26, 'L'}, {11, 21, 26, 'L'}, {12, 20, 26, 'L'}, {13, 12, 17, 'L'}, {13, 19, 26, 'L'}, {14, 10, 21, 'L'},
    {14, 22, 23, 'D'}, {14, 24, 26, 'L'}, {15, 9, 21, 'L'},  {15, 22, 23, 'D'}, {15, 24, 25, 'L'}, {16, 8, 24, 'L'},
    {17, 8, 23, 'L'},  {18, 9, 20, 'L'},  {19, 10, 19, 'L'}, {20, 12, 17, 'L'},
};

constexpr Run airplane_body[] = {
    {7, 17, 17, 'L'},  {8, 17, 17, 'L'},  {9, 16, 17, 'L'},  {10, 15, 18, 'L'}, {11, 14, 18, 'L'}, {12, 14, 18, 'L'},
    {13, 11, 21, 'L'}, {13, 25, 26, 'C'}, {14, 8, 23, 'L'},  {14, 24, 27, 'C'}, {15, 7, 23, 'L'},  {15, 24, 27, 'C'},
    {16, 7, 24, 'L'},  {16, 25, 26, 'C'}, {17, 8, 24, 'L'},  {18, 11, 21, 'L'}, {19, 13, 20, 'L'}, {20, 14, 20, 'L'},
    {21, 15, 19, 'L'}, {22, 16, 19, 'L'}, {23, 17, 18, 'L'}, {24, 18, 18, 'L'}, {25, 18, 18, 'L'},
};

constexpr Run money_gun_body[] = {
    {11, 25, 27, 'C'}, {12, 15, 15, 'L'}, {12, 24, 28, 'C'}, {13, 11, 22, 'L'}, {13, 24, 28, 'C'},
    {14, 7, 23, 'L'},  {14, 24, 28, 'C'}, {15, 9, 24, 'L'},  {15, 25, 27, 'C'}, {16, 10, 26, 'L'},
    {17, 10, 26, 'L'}, {18, 12, 25, 'L'}, {19, 14, 26, 'L'}, {20, 20, 26, 'L'}, {21, 20, 26, 'L'},
    {22, 20, 26, 'L'}, {23, 20, 26, 'L'}, {24, 21, 25, 'L'}, {25, 22, 24, 'L'},
};

constexpr Run badge[] = {
    {24, 26, 29, 'R'}, {25, 25, 30, 'R'}, {26, 24, 26, 'R'}, {26, 27, 29, 'C'}, {26, 30, 31, 'R'}, {27, 24, 25, 'R'},
    {27, 26, 30, 'C'}, {27, 31, 31, 'R'}, {28, 24, 25, 'R'}, {28, 26, 30, 'C'}, {28, 31, 31, 'R'}, {29, 24, 25, 'R'},
    {29, 26, 30, 'C'}, {29, 31, 31, 'R'}, {30, 25, 26, 'R'}, {30, 27, 29, 'C'}, {30, 30, 30, 'R'}, {31, 26, 29, 'R'},
};

void draw_cat(WordCanvas& canvas, bool moving, Rgba accent, std::uint64_t frame) {
    disc(canvas, 15.5, fallback_light);
    disc(canvas, 13.5, fallback_dark);

    int dot_top = 4;
    int legs = -4;
    switch (moving ? frame % 4 : 0) {
        case 1:
            dot_top = 5, legs = 0;
            break;
        case 2:
            dot_top = 6, legs = 4;
            break;
        case 3:
            dot_top = 7, legs = 0;
            break;
        default:
            break;
    }
    for (int y = dot_top; y <= dot_top + 5; ++y) {
        const bool edge = y == dot_top || y == dot_top + 5;
        for (int x = edge ? 23 : 22; x <= (edge ? 26 : 27); ++x) set_word(canvas, x, y, accent);
    }
    stroke(canvas, 10, 16, 4, 13, 6, 3.5, accent);
    draw_runs(canvas, cat_body, accent);

    const int spread = std::abs(legs - 4);
    const int leg_steps = spread >= 6 ? spread : 5;
    stroke(canvas, 12, 20, 12 + legs - 4, 25, leg_steps, 2.5, fallback_light);
    stroke(canvas, 18, 20, 18 + 4 - legs, 25, leg_steps, 2.5, fallback_light);
    if (moving) stroke(canvas, 7, 27, 24, 27, 17, 1.5, accent);
}

void draw_airplane(WordCanvas& canvas, bool moving, Rgba accent, std::uint64_t frame) {
    const int k = static_cast<int>(frame % 6);
    if (moving) {
        const std::uint32_t line = pack(airplane_speed_line_colour);
        const int b = 2 * k + 14 < 19 ? 2 * k + 14 : 2 * k - 5;
        draw_thick_line(canvas, 2 * k + 2, 9, 2 * k + 12, 9, 1, line);
        draw_thick_line(canvas, 2 * k + 9, 14, 2 * k + 19, 14, 1, line);
        draw_thick_line(canvas, b + 2, 19, b + 12, 19, 1, line);
    }
    draw_runs(canvas, airplane_body, accent);
    stroke(canvas, 26, 10, 26, 21, 11, 1.5, accent);
    if (moving && k % 2 == 0) stroke(canvas, 22, 16, 30, 16, 8, 1.5, accent);
}

void draw_money_gun(WordCanvas& canvas, bool moving, Rgba accent, std::uint64_t frame) {
    const int k = static_cast<int>(frame % 5);
    if (moving) {
        const std::uint32_t line = pack(money_gun_speed_line_colour);
        draw_thick_line(canvas, k + 2, 8, k + 10, 8, 1, line);
        draw_thick_line(canvas, k + 6, 12, k + 14, 12, 1, line);
        draw_thick_line(canvas, k + 10, 16, k + 18, 16, 1, line);
    }
    draw_runs(canvas, money_gun_body, accent);
    if (!moving) return;
    for (int i = 0; i < 3; ++i) {
        const int e = (3 * k + 8 * i) % 20;
        for (int y = 6 + 3 * i; y <= 9 + 3 * i; ++y)
            for (int x = e + 3; x <= e + 9; ++x) {
                const double u = (x - e - 6) / 3.5;
                const double v = (y + 0.5 - (8 + 3 * i)) / 2.0;
                if (u * u + v * v <= 1.0) set_word(canvas, x, y, money_gun_bill_colour);
            }
    }
}

// ---- Lanczos-3 -------------------------------------------------------------------------------------

double lanczos3(double x) {
    x = std::abs(x);
    if (x >= 3.0) return 0.0;
    if (x < 1e-9) return 1.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The source samples and normalised weights of each output position along one axis.
struct Taps {
    std::size_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> lanczos_taps(std::uint32_t source, std::uint32_t target) {
    std::vector<Taps> all(target);
    const double ratio = static_cast<double>(source) / target;
    const double widen = std::max(ratio, 1.0);
    const double support = 3.0 * widen;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
        const auto right = static_cast<std::int64_t>(std::min<double>(source, std::ceil(centre + support)));
        Taps& taps = all[i];
        taps.first = static_cast<std::size_t>(left);
        double sum = 0.0;
        for (std::int64_t j = left; j < right; ++j) {
            const double w = lanczos3((static_cast<double>(j) + 0.5 - centre) / widen);
            taps.weights.push_back(w);
            sum += w;
        }
        if (sum != 0.0) {
            for (double& w : taps.weights) w /= sum;
        } else {
            // Cannot happen with these supports; the nearest sample keeps the output defined.
            taps.first = std::min<std::size_t>(static_cast<std::size_t>(centre), source - 1);
            taps.weights.assign(1, 1.0);
        }
    }
    return all;
}

std::uint8_t to_channel(double value) {
    return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0, 255.0)));
}

}  // namespace

std::optional<Bitmap> decode_png_rgba(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    Bitmap image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

Rgba blend_over(Rgba source, Rgba canvas) {
    const unsigned sa = source[3];
    const unsigned da = canvas[3];
    if (sa == 255 || da == 0) return source;
    const unsigned t = (255 - sa) * da;
    const unsigned alpha = sa + (t + 127) / 255;
    Rgba out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const unsigned value = (source[c] * sa + canvas[c] * t / 255 + alpha / 2) / alpha;
        out[c] = static_cast<std::uint8_t>(std::min(value, 255u));
    }
    out[3] = static_cast<std::uint8_t>(std::min(alpha, 255u));
    return out;
}

Bitmap cut_frame_cell(const Bitmap& sheet, const PetSpriteSheet& layout, std::size_t stage_index, std::uint64_t f) {
    const std::uint32_t cell_width = layout.columns == 0 ? 0 : sheet.width / layout.columns;
    const std::uint32_t cell_height = layout.rows == 0 ? 0 : sheet.height / layout.rows;
    const std::uint64_t frames = layout.frames_per_stage == 0 ? 1 : layout.frames_per_stage;
    const std::uint64_t column = stage_index == 0 ? 0 : f % frames;
    const std::uint64_t row = layout.stage_rows[stage_index];
    const auto x = static_cast<std::uint32_t>(std::min<std::uint64_t>(column * cell_width, sheet.width));
    const auto y = static_cast<std::uint32_t>(std::min<std::uint64_t>(row * cell_height, sheet.height));

    Bitmap cell;
    cell.width = std::min(cell_width, sheet.width - x);
    cell.height = std::min(cell_height, sheet.height - y);
    cell.rgba.resize(static_cast<std::size_t>(cell.width) * cell.height * 4);
    for (std::uint32_t row_index = 0; row_index < cell.height; ++row_index) {
        const std::uint8_t* from =
            sheet.rgba.data() + ((static_cast<std::size_t>(y) + row_index) * sheet.width + x) * 4;
        std::memcpy(cell.rgba.data() + static_cast<std::size_t>(row_index) * cell.width * 4, from,
                    static_cast<std::size_t>(cell.width) * 4);
    }
    return cell;
}

Bitmap trim_to_figure(const Bitmap& cell) {
    std::uint32_t min_x = cell.width, min_y = cell.height, max_x = 0, max_y = 0;
    bool found = false;
    for (std::uint32_t y = 0; y < cell.height; ++y)
        for (std::uint32_t x = 0; x < cell.width; ++x) {
            if (cell.rgba[(static_cast<std::size_t>(y) * cell.width + x) * 4 + 3] < 13) continue;
            found = true;
            min_x = std::min(min_x, x);
            min_y = std::min(min_y, y);
            max_x = std::max(max_x, x);
            max_y = std::max(max_y, y);
        }
    if (!found) return cell;

    const std::uint32_t left = min_x == 0 ? 0 : min_x - 1;
    const std::uint32_t top = min_y == 0 ? 0 : min_y - 1;
    const std::uint32_t right = std::min(max_x + 1, cell.width - 1);
    const std::uint32_t bottom = std::min(max_y + 1, cell.height - 1);
    Bitmap box;
    box.width = right - left + 1;
    box.height = bottom - top + 1;
    box.rgba.resize(static_cast<std::size_t>(box.width) * box.height * 4);
    for (std::uint32_t y = 0; y < box.height; ++y)
        std::memcpy(box.rgba.data() + static_cast<std::size_t>(y) * box.width * 4,
                    cell.rgba.data() + ((static_cast<std::size_t>(top) + y) * cell.width + left) * 4,
                    static_cast<std::size_t>(box.width) * 4);
    return box;
}

std::pair<std::uint32_t, std::uint32_t> fit_figure_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return {icon_figure_side, icon_figure_side};
    const double limit = icon_figure_side;
    const double scale = std::min(limit / width, limit / height);
    const auto fit = [&](std::uint32_t length) {
        return static_cast<std::uint32_t>(std::clamp(std::round(length * scale), 1.0, limit));
    };
    return {fit(width), fit(height)};
}

Bitmap resize_lanczos3(const Bitmap& image, std::uint32_t width, std::uint32_t height) {
    Bitmap out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;

    // Vertical pass: image.width x height, kept unrounded for the second pass.
    const auto rows = lanczos_taps(image.height, height);
    std::vector<double> middle(static_cast<std::size_t>(image.width) * height * 4, 0.0);
    for (std::uint32_t y = 0; y < height; ++y) {
        double* target = middle.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
            const double w = rows[y].weights[k];
            const std::uint8_t* source =
                image.rgba.data() + (rows[y].first + k) * static_cast<std::size_t>(image.width) * 4;
            for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * 4; ++i) target[i] += w * source[i];
        }
    }

    // Horizontal pass into the target size.
    const auto columns = lanczos_taps(image.width, width);
    for (std::uint32_t y = 0; y < height; ++y) {
        const double* source_row = middle.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t k = 0; k < columns[x].weights.size(); ++k) {
                const double w = columns[x].weights[k];
                const double* source = source_row + (columns[x].first + k) * 4;
                for (std::size_t c = 0; c < 4; ++c) sum[c] += w * source[c];
            }
            std::uint8_t* target = out.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            for (std::size_t c = 0; c < 4; ++c) target[c] = to_channel(sum[c]);
        }
    }
    return out;
}

IconPixels place_figure_with_outline(const Bitmap& figure) {
    IconPixels icon{};
    const int ox = (side - static_cast<int>(figure.width)) / 2;
    const int oy = (side - static_cast<int>(figure.height)) / 2;
    const auto figure_alpha = [&](std::uint32_t x, std::uint32_t y) {
        return figure.rgba[(static_cast<std::size_t>(y) * figure.width + x) * 4 + 3];
    };

    std::array<std::uint8_t, icon_frame_pixels> mask{};
    for (std::uint32_t y = 0; y < figure.height; ++y)
        for (std::uint32_t x = 0; x < figure.width; ++x) {
            const std::uint8_t alpha = figure_alpha(x, y);
            if (alpha < 25) continue;
            const std::uint8_t m = std::min<std::uint8_t>(alpha, 168);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int cx = ox + static_cast<int>(x) + dx;
                    const int cy = oy + static_cast<int>(y) + dy;
                    if (cx < 0 || cy < 0 || cx >= side || cy >= side) continue;
                    std::uint8_t& cell = mask[static_cast<std::size_t>(cy * side + cx)];
                    cell = std::max(cell, m);
                }
        }

    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint8_t a = mask[static_cast<std::size_t>(y * side + x)];
            if (a == 0) continue;
            std::uint8_t* target = icon_pixel(icon, x, y);
            put_pixel(target,
                      blend_over({outline_colour[0], outline_colour[1], outline_colour[2], a}, pixel_at(target)));
        }

    for (std::uint32_t y = 0; y < figure.height; ++y)
        for (std::uint32_t x = 0; x < figure.width; ++x) {
            const std::uint8_t* source = figure.rgba.data() + (static_cast<std::size_t>(y) * figure.width + x) * 4;
            if (source[3] == 0) continue;
            const int cx = ox + static_cast<int>(x);
            const int cy = oy + static_cast<int>(y);
            if (cx < 0 || cy < 0 || cx >= side || cy >= side) continue;
            std::uint8_t* target = icon_pixel(icon, cx, cy);
            put_pixel(target, blend_over(pixel_at(source), pixel_at(target)));
        }
    return icon;
}

void stamp_badge(IconPixels& icon, Rgba centre) {
    for (const Run& run : badge)
        for (int x = run.x0; x <= run.x1; ++x) put_pixel(icon_pixel(icon, x, run.row), paint_colour(run.paint, centre));
}

IconPixels render_sheet_frame(const Bitmap& sheet, const PetSpriteSheet& layout, std::size_t stage_index,
                              std::uint64_t f) {
    const Bitmap figure = trim_to_figure(cut_frame_cell(sheet, layout, stage_index, f));
    const auto [width, height] = fit_figure_size(figure.width, figure.height);
    IconPixels icon = place_figure_with_outline(resize_lanczos3(figure, width, height));
    stamp_badge(icon, motion_stage_colour(canonical_motion_stages[stage_index]));
    return icon;
}

IconPixels draw_fallback_figure(std::string_view pet_id, std::string_view stage, std::uint64_t frame) {
    WordCanvas canvas{};
    const bool moving = is_moving_stage(stage);
    const Rgba accent = motion_stage_colour(stage);
    if (pet_id == "airplane787")
        draw_airplane(canvas, moving, accent, frame);
    else if (pet_id == "moneyGun")
        draw_money_gun(canvas, moving, accent, frame);
    else
        draw_cat(canvas, moving, accent, frame);

    IconPixels icon{};
    std::memcpy(icon.data(), canvas.data(), icon.size());
    return icon;
}

}  // namespace norvel
