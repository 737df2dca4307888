#include "platform/linux/sprite_painter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace norvel {

namespace {

struct PngReader {
    std::string_view bytes;
    std::size_t offset = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

int device_pixels(double logical, int scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }

}  // namespace

SpritePainter::SpritePainter(GtkWidget* view, SheetSource sheets)
    : m_view(view), m_sheets(std::move(sheets)), m_draw(gtk::connect_after(view, "draw", on_draw, this)) {}

SpritePainter::~SpritePainter() { stop(); }

std::int64_t SpritePainter::now_ms() { return g_get_monotonic_time() / 1000; }

std::vector<SpritePainter::SurfacePtr> SpritePainter::cut_cells(const WindowSprite& sprite, int scale) const {
    const std::optional<std::string> png = m_sheets ? m_sheets(sprite.sheet) : std::nullopt;
    if (!png) return {};
    PngReader reader{*png};
    SurfacePtr sheet(cairo_image_surface_create_from_png_stream(read_png, &reader));
    if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS) return {};
    const int cell_width = cairo_image_surface_get_width(sheet.get()) / static_cast<int>(sprite.columns);
    const int cell_height = cairo_image_surface_get_height(sheet.get()) / static_cast<int>(sprite.rows);
    if (cell_width <= 0 || cell_height <= 0) return {};
    const int width = device_pixels(sprite.size.width, scale);
    const int height = device_pixels(sprite.size.height, scale);

    std::vector<SurfacePtr> cells;
    for (std::uint32_t column = 0; column < sprite.columns; ++column) {
        // Cut out first, so that the filter never reaches into the neighbouring cells.
        SurfacePtr cell(cairo_surface_create_for_rectangle(sheet.get(), double(column) * cell_width,
                                                           double(sprite.row) * cell_height, cell_width, cell_height));
        SurfacePtr scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        cairo_t* cr = cairo_create(scaled.get());
        cairo_scale(cr, double(width) / cell_width, double(height) / cell_height);
        cairo_set_source_surface(cr, cell.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!drawn) return {};
        cells.push_back(std::move(scaled));
    }
    return cells;
}

std::expected<void, std::string> SpritePainter::set(std::optional<WindowSprite> sprite) {
    if (sprite && !is_valid_window_sprite(*sprite)) return std::unexpected(std::string(invalid_window_sprite_error));
    if (sprite == m_sprite) return {};
    std::vector<SurfacePtr> cells;
    const int scale = gtk_widget_get_scale_factor(m_view);
    if (sprite) {
        cells = cut_cells(*sprite, scale);
        if (cells.empty()) return std::unexpected(std::string(unreadable_sprite_sheet_error));
    }
    invalidate();
    stop();
    m_sprite = std::move(sprite);
    m_cells = std::move(cells);
    m_cells_scale = scale;
    if (m_sprite) m_column = window_sprite_column(*m_sprite, now_ms());
    invalidate();
    schedule();
    return {};
}

void SpritePainter::set_shown(bool shown) {
    m_shown = shown;
    stop();
    if (!shown) return;
    if (m_sprite) m_column = window_sprite_column(*m_sprite, now_ms());
    schedule();
}

void SpritePainter::schedule() {
    if (m_timer || !m_shown || !m_sprite) return;
    const auto delay = window_sprite_next_change_ms(*m_sprite, now_ms());
    if (!delay) return;
    m_timer = g_timeout_add(static_cast<guint>(*delay), on_tick, this);
}

void SpritePainter::stop() {
    if (m_timer) g_source_remove(std::exchange(m_timer, 0));
}

gboolean SpritePainter::on_tick(gpointer data) {
    auto* painter = static_cast<SpritePainter*>(data);
    painter->m_timer = 0;
    const std::uint32_t column = window_sprite_column(*painter->m_sprite, now_ms());
    if (column != painter->m_column) {
        painter->m_column = column;
        painter->invalidate();
    }
    painter->schedule();
    return G_SOURCE_REMOVE;
}

void SpritePainter::invalidate() const {
    if (!m_sprite) return;
    const int left = static_cast<int>(std::floor(m_sprite->origin.x));
    const int right = static_cast<int>(std::ceil(m_sprite->origin.x + m_sprite->size.width));
    // The box's columns from the view's top to its bottom: WebKitGTK 3's shared-memory frames
    // (software GL) are drawn upside down under the clip rectangle, so only an area symmetric
    // about the view's middle gets the page's own pixels back under the cat.
    gtk_widget_queue_draw_area(m_view, left, 0, right - left + 1, gtk_widget_get_allocated_height(m_view));
}

gboolean SpritePainter::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* painter = static_cast<SpritePainter*>(data);
    if (!painter->m_sprite) return FALSE;
    const int scale = gtk_widget_get_scale_factor(widget);
    if (scale != painter->m_cells_scale) {
        painter->m_cells = painter->cut_cells(*painter->m_sprite, scale);
        painter->m_cells_scale = scale;
    }
    if (painter->m_column >= painter->m_cells.size()) return FALSE;
    const WindowSprite& sprite = *painter->m_sprite;
    cairo_save(cr);
    // Placed on whole device pixels, so each cell is copied as it was scaled.
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, painter->m_cells[painter->m_column].get(), std::round(sprite.origin.x * scale),
                             std::round(sprite.origin.y * scale));
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

}  // namespace norvel
