#include "tray/icon_pixels.hpp"

#include "tray/line_drawing.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <map>
#include <numbers>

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

std::uint8_t to_channel(double value) {
    return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0, 255.0)));
}

// ---- Lanczos-3 -------------------------------------------------------------------------------------

double lanczos3(double x) {
    x = std::abs(x);
    if (x >= 3.0) return 0.0;
    if (x < 1e-9) return 1.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The source samples and normalised weights of every output position along one axis: output i
// reads count[i] samples from first[i] on, weighted by weights[offset[i]...].
struct AxisWeights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> offset;
    std::vector<double> weights;
};

AxisWeights lanczos_weights(std::uint32_t source, std::uint32_t target) {
    AxisWeights axis;
    axis.first.resize(target);
    axis.count.resize(target);
    axis.offset.resize(target);
    const double ratio = static_cast<double>(source) / target;
    const double widen = std::max(ratio, 1.0);
    const double support = 3.0 * widen;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
        const auto right = static_cast<std::int64_t>(std::min<double>(source, std::ceil(centre + support)));
        const std::size_t start = axis.weights.size();
        double sum = 0.0;
        for (std::int64_t j = left; j < right; ++j) {
            const double w = lanczos3((static_cast<double>(j) + 0.5 - centre) / widen);
            axis.weights.push_back(w);
            sum += w;
        }
        axis.first[i] = static_cast<std::uint32_t>(left);
        if (sum != 0.0) {
            for (std::size_t k = start; k < axis.weights.size(); ++k) axis.weights[k] /= sum;
        } else {
            // Cannot happen with these supports; the nearest sample keeps the output defined.
            axis.weights.resize(start);
            axis.weights.push_back(1.0);
            axis.first[i] = static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(centre), source - 1));
        }
        axis.offset[i] = static_cast<std::uint32_t>(start);
        axis.count[i] = static_cast<std::uint32_t>(axis.weights.size() - start);
    }
    return axis;
}

// What scaling keeps between the frames of one pet: the weights of each (source, target) length,
// worked out once, and the working rows, allocated once.
class Scaler {
public:
    const AxisWeights& weights(std::uint32_t source, std::uint32_t target) {
        auto found = m_axes.find({source, target});
        if (found == m_axes.end()) found = m_axes.emplace(std::pair{source, target}, lanczos_weights(source, target)).first;
        return found->second;
    }

    std::vector<double> middle;   // the vertical pass's output
    std::vector<double> samples;  // one source row

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, AxisWeights> m_axes;
};

// One row of a SpanImage: its pixels from `begin` to `end` (exclusive) start at `pixels`; the
// rest of the row is transparent black (all four bytes 0).
struct SpanRow {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// An RGBA image read in place, one span per row. Sprite cells are mostly empty, so a cell kept as
// the spans between its first and last visible pixel of each row holds a fraction of its bytes.
struct SpanImage {
    std::uint32_t width = 0;
    std::vector<SpanRow> rows;

    [[nodiscard]] std::uint32_t height() const { return static_cast<std::uint32_t>(rows.size()); }
};

SpanImage spans_of(const Bitmap& image) {
    SpanImage spans{image.width, std::vector<SpanRow>(image.height)};
    for (std::uint32_t y = 0; y < image.height; ++y)
        spans.rows[y] = {image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4, 0, image.width};
    return spans;
}

// The part of `cell` that trim_to_figure() keeps: the pixels with alpha 13 or more and a margin of
// one pixel within the cell; the whole cell when no pixel is that opaque.
SpanImage figure_of(const SpanImage& cell) {
    std::uint32_t min_x = cell.width, min_y = cell.height(), max_x = 0, max_y = 0;
    bool found = false;
    for (std::uint32_t y = 0; y < cell.height(); ++y) {
        const SpanRow& row = cell.rows[y];
        for (std::uint32_t x = row.begin; x < row.end; ++x) {
            if (row.pixels[(x - row.begin) * 4 + 3] < 13) continue;
            found = true;
            min_x = std::min(min_x, x);
            min_y = std::min(min_y, y);
            max_x = std::max(max_x, x);
            max_y = std::max(max_y, y);
        }
    }
    if (!found) return cell;

    const std::uint32_t left = min_x == 0 ? 0 : min_x - 1;
    const std::uint32_t top = min_y == 0 ? 0 : min_y - 1;
    const std::uint32_t right = std::min(max_x + 1, cell.width - 1) + 1;
    const std::uint32_t bottom = std::min(max_y + 1, cell.height() - 1) + 1;
    SpanImage figure{right - left, std::vector<SpanRow>(bottom - top)};
    for (std::uint32_t y = top; y < bottom; ++y) {
        const SpanRow& row = cell.rows[y];
        const std::uint32_t begin = std::max(row.begin, left);
        const std::uint32_t end = std::min(row.end, right);
        if (begin < end) figure.rows[y - top] = {row.pixels + (begin - row.begin) * 4, begin - left, end - left};
    }
    return figure;
}

// Two doubles, one SSE2 register on x86-64: the same multiply and add per lane as scalar code.
using DoublePair = double __attribute__((vector_size(16)));

// target[i] += w * samples[i] for i in [0, count), count even.
void add_weighted(double* target, const double* samples, std::size_t count, double w) {
    const DoublePair weight{w, w};
    for (std::size_t i = 0; i < count; i += 2) {
        DoublePair sum;
        DoublePair sample;
        std::memcpy(&sum, target + i, sizeof sum);
        std::memcpy(&sample, samples + i, sizeof sample);
        sum += weight * sample;
        std::memcpy(target + i, &sum, sizeof sum);
    }
}

// The vertical pass into `middle` (image.width x height, unrounded). It walks the source rows
// once, top to bottom, adding each row to the output rows that read it, so every output value
// still sums its terms in ascending source order. Transparent pixels at either end of a row are
// skipped: their terms are exact zeros, which change no sum.
void resize_vertically(const SpanImage& image, std::uint32_t height, const AxisWeights& rows, Scaler& scaler) {
    const std::size_t values = static_cast<std::size_t>(image.width) * 4;
    scaler.middle.assign(values * height, 0.0);
    scaler.samples.resize(values);
    double* const middle = scaler.middle.data();
    double* const samples = scaler.samples.data();
    std::uint32_t first_reader = 0;  // the first output row that reads the current source row
    for (std::uint32_t r = 0; r < image.height(); ++r) {
        while (first_reader < height && rows.first[first_reader] + rows.count[first_reader] <= r) ++first_reader;
        const SpanRow& row = image.rows[r];
        const std::uint8_t* source = row.pixels;
        std::uint32_t begin = row.begin;
        std::uint32_t end = row.end;
        while (begin < end && std::memcmp(source, "\0\0\0\0", 4) == 0) ++begin, source += 4;
        while (end > begin && std::memcmp(source + (end - 1 - begin) * 4, "\0\0\0\0", 4) == 0) --end;
        if (begin == end) continue;
        const std::size_t from = static_cast<std::size_t>(begin) * 4;
        const std::size_t count = static_cast<std::size_t>(end - begin) * 4;
        for (std::size_t i = 0; i < count; ++i) samples[i] = source[i];
        for (std::uint32_t y = first_reader; y < height && rows.first[y] <= r; ++y) {
            const double w = rows.weights[rows.offset[y] + (r - rows.first[y])];
            add_weighted(middle + values * y + from, samples, count, w);
        }
    }
}

// The horizontal pass from `middle` into the target width, rounded into bytes.
void resize_horizontally(const std::vector<double>& middle, std::uint32_t source_width, const AxisWeights& columns,
                         Bitmap& out) {
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const double* source_row = middle.data() + static_cast<std::size_t>(y) * source_width * 4;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            const double* weights = columns.weights.data() + columns.offset[x];
            const double* source = source_row + static_cast<std::size_t>(columns.first[x]) * 4;
            for (std::uint32_t k = 0; k < columns.count[x]; ++k)
                for (std::size_t c = 0; c < 4; ++c) sum[c] += weights[k] * source[k * 4 + c];
            std::uint8_t* target = out.rgba.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
            for (std::size_t c = 0; c < 4; ++c) target[c] = to_channel(sum[c]);
        }
    }
}

Bitmap resize_with(const SpanImage& image, std::uint32_t width, std::uint32_t height, Scaler& scaler) {
    Bitmap out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (image.width == 0 || image.height() == 0 || width == 0 || height == 0) return out;
    resize_vertically(image, height, scaler.weights(image.height(), height), scaler);
    resize_horizontally(scaler.middle, image.width, scaler.weights(image.width, width), out);
    return out;
}

// ---- PNG, row by row ------------------------------------------------------------------------------

// Where libpng reads the file from.
struct PngInput {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// Receives a PNG's rows as 8-bit RGBA, top to bottom.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The image's size, before the first row. False: no row is needed.
    virtual bool begin(std::uint32_t width, std::uint32_t height) = 0;
    // Row `y`, width * 4 bytes. False: no later row is needed.
    virtual bool row(std::uint32_t y, const std::uint8_t* rgba) = 0;
};

void read_png_input(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->bytes.size() - input->offset) png_error(png, "truncated");
    std::memcpy(out, input->bytes.data() + input->offset, count);
    input->offset += count;
}

// libpng reports through these: warnings are dropped, errors leave through the jump buffer.
void ignore_png_warning(png_structp, png_const_charp) {}
[[noreturn]] void fail_png(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The buffers a read keeps outside the frame that libpng may jump out of.
struct PngBuffers {
    std::vector<std::uint8_t> row;    // one row, or
    std::vector<std::uint8_t> image;  // the whole image of an interlaced file
};

// The part of a read that libpng may leave by longjmp: it holds no object with a destructor.
bool read_png_guarded(png_structp png, png_infop info, PngInput& input, PngBuffers& buffers, RowSink& sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &input, &read_png_input);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);

    // Every pixel format becomes 8-bit RGBA: palettes and low bit depths expanded, 16 bits cut
    // to their high byte, grey copied into red, green and blue, opaque alpha added.
    png_set_expand(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != stride) return false;
    if (!sink.begin(width, height)) return true;

    if (passes == 1) {
        buffers.row.resize(stride);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, buffers.row.data(), nullptr);
            if (!sink.row(y, buffers.row.data())) return true;
        }
        return true;
    }
    // An interlaced file completes its rows only in its last pass.
    buffers.image.resize(stride * height);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, buffers.image.data() + y * stride, nullptr);
    for (png_uint_32 y = 0; y < height; ++y)
        if (!sink.row(y, buffers.image.data() + y * stride)) break;
    return true;
}

// Decodes `bytes` into `sink` until the sink has what it needs. False when the file is not a
// PNG or breaks off before that.
bool read_png_rows(std::span<const std::uint8_t> bytes, RowSink& sink) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &fail_png, &ignore_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!info) return false;
    PngInput input{bytes, 0};
    PngBuffers buffers;
    return read_png_guarded(png, info, input, buffers, sink);
}

// The whole image.
class ImageSink final : public RowSink {
public:
    bool begin(std::uint32_t width, std::uint32_t height) override {
        image.width = width;
        image.height = height;
        image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
        return true;
    }
    bool row(std::uint32_t y, const std::uint8_t* rgba) override {
        const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
        std::memcpy(image.rgba.data() + y * stride, rgba, stride);
        return true;
    }
    Bitmap image;
};
// Where the cell of frame `f` of a stage lies in a sheet of `width` x `height`, clipped to it.
struct CellRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

CellRect cell_rect(std::uint32_t width, std::uint32_t height, const PetSpriteSheet& layout, std::size_t stage_index,
                   std::uint64_t f) {
    const std::uint32_t cell_width = layout.columns == 0 ? 0 : width / layout.columns;
    const std::uint32_t cell_height = layout.rows == 0 ? 0 : height / layout.rows;
    const std::uint64_t frames = layout.frames_per_stage == 0 ? 1 : layout.frames_per_stage;
    const std::uint64_t column = stage_index == 0 ? 0 : f % frames;
    const std::uint64_t row = layout.stage_rows[stage_index];
    CellRect rect;
    rect.x = static_cast<std::uint32_t>(std::min<std::uint64_t>(column * cell_width, width));
    rect.y = static_cast<std::uint32_t>(std::min<std::uint64_t>(row * cell_height, height));
    rect.width = std::min(cell_width, width - rect.x);
    rect.height = std::min(cell_height, height - rect.y);
    return rect;
}

}  // namespace

std::optional<Bitmap> decode_png_rgba(std::span<const std::uint8_t> png) {
    ImageSink sink;
    if (!read_png_rows(png, sink)) return std::nullopt;
    return std::move(sink.image);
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
    const CellRect rect = cell_rect(sheet.width, sheet.height, layout, stage_index, f);
    Bitmap cell;
    cell.width = rect.width;
    cell.height = rect.height;
    cell.rgba.resize(static_cast<std::size_t>(cell.width) * cell.height * 4);
    if (cell.rgba.empty()) return cell;  // a cell clipped to nothing has no rows to copy
    for (std::uint32_t row_index = 0; row_index < cell.height; ++row_index) {
        const std::uint8_t* from =
            sheet.rgba.data() + ((static_cast<std::size_t>(rect.y) + row_index) * sheet.width + rect.x) * 4;
        std::memcpy(cell.rgba.data() + static_cast<std::size_t>(row_index) * cell.width * 4, from,
                    static_cast<std::size_t>(cell.width) * 4);
    }
    return cell;
}

Bitmap trim_to_figure(const Bitmap& cell) {
    const SpanImage box = figure_of(spans_of(cell));
    Bitmap figure;
    figure.width = box.width;
    figure.height = box.height();
    figure.rgba.assign(static_cast<std::size_t>(figure.width) * figure.height * 4, 0);
    for (std::uint32_t y = 0; y < figure.height; ++y) {
        const SpanRow& row = box.rows[y];
        if (row.begin < row.end)
            std::memcpy(figure.rgba.data() + (static_cast<std::size_t>(y) * figure.width + row.begin) * 4, row.pixels,
                        static_cast<std::size_t>(row.end - row.begin) * 4);
    }
    return figure;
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
    Scaler scaler;
    return resize_with(spans_of(image), width, height, scaler);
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

namespace {

// The trimmed, fitted, scaled and outlined figure of one cell with the badge of its stage.
IconPixels render_cell(const SpanImage& cell, std::size_t stage_index, Scaler& scaler) {
    const SpanImage figure = figure_of(cell);
    const auto [width, height] = fit_figure_size(figure.width, figure.height());
    IconPixels icon = place_figure_with_outline(resize_with(figure, width, height, scaler));
    stamp_badge(icon, motion_stage_colour(canonical_motion_stages[stage_index]));
    return icon;
}

// Bytes kept for a while, handed out in place: chunks that stay put, reused after reset().
class ByteArena {
public:
    // Room for `size` bytes, valid until reset().
    std::uint8_t* take(std::size_t size) {
        while (m_chunk < m_chunks.size() && m_chunks[m_chunk].size() - m_used < size) ++m_chunk, m_used = 0;
        if (m_chunk == m_chunks.size()) {
            m_chunks.emplace_back(std::max(size, chunk_bytes));
            m_used = 0;
        }
        std::uint8_t* room = m_chunks[m_chunk].data() + m_used;
        m_used += size;
        return room;
    }

    void reset() { m_chunk = 0, m_used = 0; }

private:
    static constexpr std::size_t chunk_bytes = 256 * 1024;
    std::deque<std::vector<std::uint8_t>> m_chunks;
    std::size_t m_chunk = 0;
    std::size_t m_used = 0;
};

// Cuts the frames of a pet out of its sheet while the sheet is decoded: each used cell keeps the
// span of each of its rows from the first to the last pixel that is not transparent black and,
// once its last row has arrived, is turned into its frames. The cells of one grid row fill at
// the same time; their bytes are dropped (and their memory reused) when the last of them is
// done. Rows below the last used cell are not needed.
class FrameSink final : public RowSink {
public:
    explicit FrameSink(const PetSpriteSheet& layout) : m_layout(layout) {}

    bool begin(std::uint32_t width, std::uint32_t height) override {
        if (width < m_layout.columns || height < m_layout.rows) return false;
        m_size_ok = true;
        for (std::size_t stage = 0; stage < canonical_motion_stages.size(); ++stage) {
            const std::uint64_t count = stage == 0 || m_layout.frames_per_stage == 0 ? 1 : m_layout.frames_per_stage;
            for (std::uint64_t f = 0; f < count; ++f) {
                const CellRect rect = cell_rect(width, height, m_layout, stage, f);
                auto cell = std::find_if(m_cells.begin(), m_cells.end(),
                                         [&](const Cell& c) { return c.rect.x == rect.x && c.rect.y == rect.y; });
                if (cell == m_cells.end()) cell = m_cells.insert(m_cells.end(), Cell{rect, {}, {}, false});
                cell->frames.push_back(m_frames.size());
                m_frames.push_back(SheetFrame{stage, f, {}});
            }
        }
        bool rows_needed = false;
        for (Cell& cell : m_cells) {
            cell.pixels = SpanImage{cell.rect.width, std::vector<SpanRow>(cell.rect.height)};
            if (cell.rect.height == 0) {
                finish(cell);
                continue;
            }
            rows_needed = true;
            m_last_row = std::max(m_last_row, cell.rect.y + cell.rect.height - 1);
        }
        return rows_needed;
    }

    bool row(std::uint32_t y, const std::uint8_t* rgba) override {
        for (Cell& cell : m_cells) {
            if (y < cell.rect.y || y >= cell.rect.y + cell.rect.height) continue;
            if (y == cell.rect.y) ++m_filling;
            keep_row(cell, y - cell.rect.y, rgba + static_cast<std::size_t>(cell.rect.x) * 4);
            if (y == cell.rect.y + cell.rect.height - 1) finish(cell);
        }
        return y < m_last_row;
    }

    // All frames, once every cell is done.
    [[nodiscard]] std::optional<std::vector<SheetFrame>> frames() {
        if (!m_size_ok) return std::nullopt;
        for (const Cell& cell : m_cells)
            if (!cell.done) return std::nullopt;
        return std::move(m_frames);
    }

private:
    struct Cell {
        CellRect rect;
        SpanImage pixels;
        std::vector<std::size_t> frames;  // indexes into m_frames
        bool done;
    };

    void keep_row(Cell& cell, std::uint32_t y, const std::uint8_t* pixels) {
        std::uint32_t begin = 0;
        std::uint32_t end = cell.rect.width;
        while (begin < end && std::memcmp(pixels + begin * 4, "\0\0\0\0", 4) == 0) ++begin;
        while (end > begin && std::memcmp(pixels + (end - 1) * 4, "\0\0\0\0", 4) == 0) --end;
        if (begin == end) return;
        const std::size_t size = static_cast<std::size_t>(end - begin) * 4;
        std::uint8_t* kept = m_bytes.take(size);
        std::memcpy(kept, pixels + static_cast<std::size_t>(begin) * 4, size);
        cell.pixels.rows[y] = {kept, begin, end};
    }

    void finish(Cell& cell) {
        for (const std::size_t index : cell.frames)
            m_frames[index].pixels = render_cell(cell.pixels, m_frames[index].stage_index, m_scaler);
        cell.pixels = SpanImage{};
        cell.done = true;
        if (cell.rect.height > 0 && --m_filling == 0) m_bytes.reset();
    }

    PetSpriteSheet m_layout;
    Scaler m_scaler;
    ByteArena m_bytes;
    std::vector<Cell> m_cells;
    std::vector<SheetFrame> m_frames;
    std::uint32_t m_last_row = 0;
    std::size_t m_filling = 0;  // cells between their first and last row
    bool m_size_ok = false;
};

}  // namespace

IconPixels render_sheet_frame(const Bitmap& sheet, const PetSpriteSheet& layout, std::size_t stage_index,
                              std::uint64_t f) {
    Scaler scaler;
    const Bitmap cell = cut_frame_cell(sheet, layout, stage_index, f);
    return render_cell(spans_of(cell), stage_index, scaler);
}

std::optional<std::vector<SheetFrame>> render_sheet_frames(std::span<const std::uint8_t> png,
                                                           const PetSpriteSheet& layout) {
    FrameSink sink(layout);
    if (!read_png_rows(png, sink)) return std::nullopt;
    return sink.frames();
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
