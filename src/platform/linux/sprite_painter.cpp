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

// Whether two sprites show the same cells, wherever their boxes stand.
bool same_cut(const WindowSprite& a, const WindowSprite& b) {
    return a.sheet == b.sheet && a.png == b.png && a.columns == b.columns && a.rows == b.rows && a.row == b.row && a.size == b.size;
}

// The whole logical pixels an area touches.
cairo_rectangle_int_t whole_pixels(double x, double y, double width, double height) {
    const double left = std::floor(x), top = std::floor(y);
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::ceil(x + width) - left),
            static_cast<int>(std::ceil(y + height) - top)};
}

}  // namespace

SpritePainter::SpritePainter(GtkWidget* view, SheetSource sheets)
    : m_view(view), m_sheets(std::move(sheets)), m_draw(gtk::connect_after(view, "draw", on_draw, this)) {}

SpritePainter::~SpritePainter() { stop(); }

std::int64_t SpritePainter::now_ms() { return g_get_monotonic_time() / 1000; }

std::vector<SpritePainter::SurfacePtr> SpritePainter::cut_cells(const WindowSprite& sprite, int scale) const {
    std::optional<std::string> served;
    if (sprite.png.empty() && m_sheets) served = m_sheets(sprite.sheet);
    if (sprite.png.empty() && !served) return {};
    PngReader reader{sprite.png.empty() ? std::string_view(*served) : std::string_view(sprite.png)};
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
    const int scale = gtk_widget_get_scale_factor(m_view);
    // The page moves the box for a moment whenever the bar changes width: the cells stay as they
    // were cut, for decoding the sheet takes far longer than all the steps of a minute.
    const bool same_cells = sprite && m_sprite && same_cut(*sprite, *m_sprite) && m_cells_scale == scale && !m_cells.empty();
    std::vector<SurfacePtr> cells;
    if (sprite && !same_cells) {
        cells = cut_cells(*sprite, scale);
        if (cells.empty()) return std::unexpected(std::string(unreadable_sprite_sheet_error));
    }
    invalidate();
    stop();
    drop_backdrop();
    m_sprite = std::move(sprite);
    if (!same_cells) {
        m_cells = std::move(cells);
        m_cells_scale = scale;
    }
    if (m_sprite) m_column = window_sprite_column(*m_sprite, now_ms());
    invalidate();
    schedule();
    return {};
}

void SpritePainter::set_shown(bool shown) {
    if (shown == m_shown) return;
    m_shown = shown;
    stop();
    // What the window shows after it comes back is drawn anew; until then the steps go through GTK.
    drop_backdrop();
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

void SpritePainter::drop_backdrop() {
    m_backdrop.reset();
    m_steps.clear();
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
        if (!painter->paint_step()) painter->invalidate();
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

cairo_rectangle_t SpritePainter::box(int scale) const {
    const auto on_pixels = [scale](double logical) { return std::round(logical * scale) / scale; };
    return {on_pixels(m_sprite->origin.x), on_pixels(m_sprite->origin.y),
            double(device_pixels(m_sprite->size.width, scale)) / scale,
            double(device_pixels(m_sprite->size.height, scale)) / scale};
}

void SpritePainter::keep_backdrop(cairo_t* cr, int scale) {
    const cairo_rectangle_t area = box(scale);
    // A draw that changed part of the box leaves the rest of the kept pixels stale: the next step
    // goes through GTK, whose draw covers the whole box.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool covered = false, touched = false;
    if (clip->status == CAIRO_STATUS_SUCCESS) {
        cairo_region_t* region = cairo_region_create();
        for (int i = 0; i < clip->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            const cairo_rectangle_int_t whole = whole_pixels(r.x, r.y, r.width, r.height);
            cairo_region_union_rectangle(region, &whole);
        }
        const cairo_rectangle_int_t target = whole_pixels(area.x, area.y, area.width, area.height);
        const cairo_region_overlap_t overlap = cairo_region_contains_rectangle(region, &target);
        covered = overlap == CAIRO_REGION_OVERLAP_IN;
        touched = overlap != CAIRO_REGION_OVERLAP_OUT;
        cairo_region_destroy(region);
    } else {
        touched = true;  // a clip that is no list of rectangles: it may reach the box
    }
    cairo_rectangle_list_destroy(clip);
    if (!touched) return;
    drop_backdrop();
    // Only a draw straight into the window's buffer holds the pixels the window will show.
    if (!covered || cairo_get_group_target(cr) != cairo_get_target(cr)) return;

    double x = area.x, y = area.y;
    cairo_user_to_device(cr, &x, &y);
    SurfacePtr backdrop(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, device_pixels(area.width, scale),
                                                   device_pixels(area.height, scale)));
    cairo_surface_set_device_scale(backdrop.get(), scale, scale);
    cairo_t* copy = cairo_create(backdrop.get());
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, cairo_get_target(cr), -x, -y);
    cairo_paint(copy);
    const bool kept = cairo_status(copy) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(copy);
    if (kept) m_backdrop = std::move(backdrop);
}

bool SpritePainter::paint_step() {
    const int scale = gtk_widget_get_scale_factor(m_view);
    if (!m_backdrop || scale != m_cells_scale || m_column >= m_cells.size() || !gtk_widget_get_mapped(m_view))
        return false;
    GtkWidget* top = gtk_widget_get_toplevel(m_view);
    GdkWindow* window = gtk_widget_get_window(top);
    int left = 0, top_edge = 0;
    if (!window || !gtk_widget_translate_coordinates(m_view, top, 0, 0, &left, &top_edge)) return false;
    const cairo_rectangle_t area = box(scale);
    const double x = left + area.x, y = top_edge + area.y;
    const cairo_rectangle_int_t whole = whole_pixels(x, y, area.width, area.height);
    // The frame's buffer starts cleared: every pixel of its region must be painted here, so a box
    // on half pixels (a scaled screen) steps through GTK.
    if (whole.x != x || whole.y != y || whole.width != area.width || whole.height != area.height) return false;
    if (m_steps.size() != m_cells.size()) m_steps.resize(m_cells.size());
    SurfacePtr& step = m_steps[m_column];
    if (!step) {
        // Made on the X server once: drawing an image surface into the window would send its pixels
        // at every step, through shared memory whose completion event wakes this thread again.
        SurfacePtr made(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, int(area.width),
                                                          int(area.height)));
        cairo_t* cr = cairo_create(made.get());
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, m_backdrop.get(), 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, 1.0 / scale, 1.0 / scale);
        cairo_set_source_surface(cr, m_cells[m_column].get(), 0, 0);
        cairo_paint(cr);
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!drawn) return false;
        step = std::move(made);
    }
    cairo_region_t* region = cairo_region_create_rectangle(&whole);
    GdkDrawingContext* context = gdk_window_begin_draw_frame(window, region);
    cairo_region_destroy(region);
    cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, step.get(), x, y);
    cairo_paint(cr);
    gdk_window_end_draw_frame(window, context);
    return true;
}

gboolean SpritePainter::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* painter = static_cast<SpritePainter*>(data);
    if (!painter->m_sprite) return FALSE;
    const int scale = gtk_widget_get_scale_factor(widget);
    if (scale != painter->m_cells_scale) {
        painter->m_cells = painter->cut_cells(*painter->m_sprite, scale);
        painter->m_cells_scale = scale;
        painter->m_steps.clear();
    }
    painter->keep_backdrop(cr, scale);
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
