/*
 * Paints animated sprites over a GTK widget, stepping them from one timer without redrawing the
 * widget when it can. set() turns the sprites into slots with cells already cut and scaled, and
 * schedule() arms a one-shot timer for the earliest cell change. on_tick() finds the slots whose
 * column changed and hands them to paint_steps(), which draws into the window directly or falls
 * back to invalidating the view. That fallback leads to on_draw(), which captures the pixels under
 * each slot before painting its cell, so that the next step can go direct again. Whoever changes
 * the slots has to call stop() before and schedule() after.
 */
#include "platform/linux/sprite_painter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace norvel {

namespace {

// A read position in PNG bytes held elsewhere: the bytes must outlive the decoding.
struct PngReader {
    std::string_view bytes;
    std::size_t offset = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // The offset never passes the size, so the subtraction cannot wrap. A truncated sheet ends
    // here as a read error instead of a read past the end.
    if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Rounds to the nearest device pixel but never below 1, so a tiny box still gets a valid surface:
// 10.4 at scale 2 gives 21, 0.2 at scale 1 gives 1.
int device_pixels(double logical, int scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }

// Whether two sprites show the same cells, wherever their boxes stand.
bool same_cut(const WindowSprite& a, const WindowSprite& b) {
    // Origin and clip are left out because the scaled cells do not depend on them; the size is in
    // because they are scaled to it.
    return a.sheet == b.sheet && a.png == b.png && a.columns == b.columns && a.rows == b.rows && a.row == b.row && a.size == b.size;
}

// The whole logical pixels an area touches.
cairo_rectangle_int_t whole_pixels(double x, double y, double width, double height) {
    // Rounds the edges outward: x 1.5 with width 2 runs from 1 to 4, so the width becomes 3.
    const double left = std::floor(x), top = std::floor(y);
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::ceil(x + width) - left),
            static_cast<int>(std::ceil(y + height) - top)};
}

}  // namespace

SpritePainter::SpritePainter(GtkWidget* view, SheetSource sheets)
    : m_view(view), m_sheets(std::move(sheets)), m_draw(gtk::connect_after(view, "draw", on_draw, this)) {}

// The timer holds a bare pointer to this object, so it has to go before the members do.
SpritePainter::~SpritePainter() { stop(); }

// The monotonic clock counts microseconds and does not jump when the wall clock is set, so the
// pace of the sprites holds.
std::int64_t SpritePainter::now_ms() { return g_get_monotonic_time() / 1000; }

// Decodes the whole sheet, then draws each cell of the sprite's row into an image of its own at
// the box's size in device pixels. The sprite's own PNG bytes win over the sheet source.
std::vector<SpritePainter::SurfacePtr> SpritePainter::cut_cells(const WindowSprite& sprite, int scale) const {
    // Declared out here because the reader below only views these bytes while the sheet is
    // decoded.
    std::optional<std::string> served;
    if (sprite.png.empty() && m_sheets) served = m_sheets(sprite.sheet);
    if (sprite.png.empty() && !served) return {};
    PngReader reader{sprite.png.empty() ? std::string_view(*served) : std::string_view(sprite.png)};
    SurfacePtr sheet(cairo_image_surface_create_from_png_stream(read_png, &reader));
    if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS) return {};
    // The division drops a remainder: a sheet 100 pixels wide with 3 columns gives cells of 33,
    // and the last pixel column is unused. Neither columns nor rows may be zero.
    const int cell_width = cairo_image_surface_get_width(sheet.get()) / static_cast<int>(sprite.columns);
    const int cell_height = cairo_image_surface_get_height(sheet.get()) / static_cast<int>(sprite.rows);
    // A sheet with fewer pixels than the grid has columns or rows has no cells to show.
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
        // Drawing is in the cell's pixels from here on: a cell 32 wide going to 48 is scaled by
        // 1.5.
        cairo_scale(cr, double(width) / cell_width, double(height) / cell_height);
        cairo_set_source_surface(cr, cell.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Samples just outside the cell repeat its edge pixels; without this the filter would
        // blend the border with transparency.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        // One failed cell gives up the whole row, so a non-empty result always has a cell for each
        // column.
        if (!drawn) return {};
        cells.push_back(std::move(scaled));
    }
    return cells;
}

// Works in two halves: everything that can fail, the validation and the cutting, comes before
// stop(), and the slots change only after it. A refused call therefore leaves the old sprites on
// screen with their timer running.
std::expected<void, std::string> SpritePainter::set(std::vector<WindowSprite> sprites) {
    if (!are_valid_window_sprites(sprites)) return std::unexpected(std::string(invalid_window_sprite_error));
    const bool same = std::ranges::equal(sprites, m_slots, [](const WindowSprite& a, const Slot& b) { return a == b.sprite; });
    // Unchanged sprites keep their timer, backdrops and steps, so repeated calls cost little.
    if (same) return {};
    const int scale = gtk_widget_get_scale_factor(m_view);

    // A sprite that shows the cells of one it replaces takes them over: the page moves the boxes
    // whenever it scrolls or changes width, and decoding a sheet takes far longer than all the
    // steps of a minute. One that stays as it was keeps its backdrop and steps too.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // For each new sprite, the index of the old slot whose cells it takes over, or `none` when its
    // sheet must be decoded.
    std::vector<std::size_t> source(sprites.size(), none);
    std::vector<bool> taken(m_slots.size(), false);
    // An old slot is given away once at most, since its surfaces are moved out. Exact matches go
    // first so that a merely similar sprite does not claim their slot. With old copies at x 0 and
    // 50 and new ones at 10 and 0, the second new sprite takes old slot 0 in the first pass, and
    // the first takes old slot 1 in the second.
    const auto match = [&](bool whole) {
        for (std::size_t i = 0; i < sprites.size(); ++i) {
            for (std::size_t j = 0; j < m_slots.size() && source[i] == none; ++j) {
                const Slot& old = m_slots[j];
                // Cells that could not be cut, or were cut for another scale, are of no use to the
                // new sprite.
                if (taken[j] || old.cells.empty() || old.cells_scale != scale) continue;
                if (whole ? sprites[i] != old.sprite : !same_cut(sprites[i], old.sprite)) continue;
                source[i] = j;
                taken[j] = true;
            }
        }
    };
    match(true);
    match(false);
    std::vector<std::vector<SurfacePtr>> cut(sprites.size());
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (source[i] != none) continue;
        // Cut into a separate list, so that a failure returns with m_slots untouched.
        cut[i] = cut_cells(sprites[i], scale);
        if (cut[i].empty()) return std::unexpected(std::string(unreadable_sprite_sheet_error));
    }

    // The timer was set for the old slots, and schedule() would keep it if it were still pending.
    stop();
    const std::int64_t now = now_ms();
    std::vector<Slot> slots(sprites.size());
    // Marks old slots whose sprite goes on unchanged; the places of the others must be repainted.
    std::vector<bool> unmoved(m_slots.size(), false);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        Slot& slot = slots[i];
        if (source[i] == none) {
            slot.cells = std::move(cut[i]);
        } else {
            Slot& old = m_slots[source[i]];
            slot.cells = std::move(old.cells);
            // A backdrop and its steps belong to one place in the view, so they move along only
            // when the whole sprite is equal, not just its cut.
            if (sprites[i] == old.sprite) {
                unmoved[source[i]] = true;
                slot.backdrop = std::move(old.backdrop);
                slot.steps = std::move(old.steps);
            }
        }
        slot.cells_scale = scale;
        slot.sprite = std::move(sprites[i]);
        slot.column = window_sprite_column(slot.sprite, now);
    }
    // Clears moved and removed sprites from their old places. The old slots gave away surfaces,
    // but their sprites are intact, and the sprite is what the area is computed from.
    for (std::size_t j = 0; j < m_slots.size(); ++j)
        if (!unmoved[j]) invalidate(m_slots[j]);
    m_slots = std::move(slots);
    // A slot without a backdrop needs a draw through GTK, which shows its cell and captures the
    // page under it.
    for (Slot& slot : m_slots)
        if (!slot.backdrop) invalidate(slot);
    schedule();
    return {};
}

// Nothing steps until the first set_shown(true), as m_shown starts out false and schedule() checks
// it.
void SpritePainter::set_shown(bool shown) {
    if (shown == m_shown) return;
    m_shown = shown;
    stop();
    // What the window shows after it comes back is drawn anew; until then the steps go through GTK.
    drop_backdrops();
    if (!shown) return;
    const std::int64_t now = now_ms();
    // Time went on while the window was hidden, so the columns are brought up to now before the
    // next change is scheduled.
    for (Slot& slot : m_slots) slot.column = window_sprite_column(slot.sprite, now);
    schedule();
}

// Arms the timer for the earliest change among the slots: changes due in 40 and 25 ms give a delay
// of 25. A pending timer is left alone, which is why callers that change slots stop it first.
void SpritePainter::schedule() {
    if (m_timer || !m_shown) return;
    const std::int64_t now = now_ms();
    std::optional<std::int64_t> delay;
    for (const Slot& slot : m_slots) {
        const auto next = window_sprite_next_change_ms(slot.sprite, now);
        if (next && (!delay || *next < *delay)) delay = next;
    }
    // None of the sprites has a change ahead, so the program is not woken for them.
    if (!delay) return;
    m_timer = g_timeout_add(static_cast<guint>(*delay), on_tick, this);
}

void SpritePainter::drop_backdrops() {
    for (Slot& slot : m_slots) {
        slot.backdrop.reset();
        // The steps contain the backdrop's pixels, so they cannot outlive it. The cells do not,
        // and stay.
        slot.steps.clear();
    }
}

void SpritePainter::stop() {
    // The id is zeroed in the same step, so a second stop() does nothing instead of removing a
    // source that is gone.
    if (m_timer) g_source_remove(std::exchange(m_timer, 0));
}

gboolean SpritePainter::on_tick(gpointer data) {
    auto* painter = static_cast<SpritePainter*>(data);
    // This source ends with the return below. With the id kept, schedule() would take it for a
    // pending timer and the sprites would stand still.
    painter->m_timer = 0;
    const std::int64_t now = now_ms();
    // These pointers reach into m_slots, which must not be resized until paint_steps() is done
    // with them.
    std::vector<Slot*> stepping;
    for (Slot& slot : painter->m_slots) {
        // The column comes from the clock and not from counting ticks, so a late tick skips cells
        // instead of falling behind.
        const std::uint32_t column = window_sprite_column(slot.sprite, now);
        if (column == slot.column) continue;
        slot.column = column;
        stepping.push_back(&slot);
    }
    if (!stepping.empty()) painter->paint_steps(stepping);
    painter->schedule();
    return G_SOURCE_REMOVE;
}

void SpritePainter::invalidate(const Slot& slot) const {
    const int scale = gtk_widget_get_scale_factor(m_view);
    const cairo_rectangle_t shown = area(slot, scale);
    if (shown.width <= 0 || shown.height <= 0) return;
    const int left = static_cast<int>(std::floor(shown.x));
    // The extra column in the width below adds a margin at the right edge: x 10.5 and width 20
    // give left 10, right 31 and 22 columns.
    const int right = static_cast<int>(std::ceil(shown.x + shown.width));
    // The area's columns from the view's top to its bottom: WebKitGTK 3's shared-memory frames
    // (software GL) are drawn upside down under the clip rectangle, so only an area symmetric
    // about the view's middle gets the page's own pixels back under the sprite.
    gtk_widget_queue_draw_area(m_view, left, 0, right - left + 1, gtk_widget_get_allocated_height(m_view));
}

// Rounds the origin to a device pixel and turns it back into logical units: 10.3 at scale 2
// becomes pixel 21, that is 10.5.
cairo_rectangle_t SpritePainter::box(const Slot& slot, int scale) {
    const auto on_pixels = [scale](double logical) { return std::round(logical * scale) / scale; };
    const WindowSprite& sprite = slot.sprite;
    return {on_pixels(sprite.origin.x), on_pixels(sprite.origin.y), double(device_pixels(sprite.size.width, scale)) / scale,
            double(device_pixels(sprite.size.height, scale)) / scale};
}

// Intersects the box with the clip, rounding the clip's edges in the same way. A box from 10 to 30
// under a clip from 20 to 60 gives x 20 and width 10; without an overlap the size is 0, not
// negative.
cairo_rectangle_t SpritePainter::area(const Slot& slot, int scale) {
    const cairo_rectangle_t whole = box(slot, scale);
    if (!slot.sprite.clip) return whole;
    const auto on_pixels = [scale](double logical) { return std::round(logical * scale) / scale; };
    const SpriteClip& clip = *slot.sprite.clip;
    const double left = std::max(whole.x, on_pixels(clip.origin.x));
    const double top = std::max(whole.y, on_pixels(clip.origin.y));
    const double right = std::min(whole.x + whole.width, on_pixels(clip.origin.x + clip.size.width));
    const double bottom = std::min(whole.y + whole.height, on_pixels(clip.origin.y + clip.size.height));
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// Has to run before the slot's cell is painted, because it copies what is on the target at that
// moment. A draw that misses the area keeps the old backdrop, one that covers part of it drops it,
// and one that covers all of it replaces it.
void SpritePainter::keep_backdrop(Slot& slot, cairo_t* cr, int scale) {
    const cairo_rectangle_t shown = area(slot, scale);
    if (shown.width <= 0 || shown.height <= 0) return;
    // A draw that changed part of the area leaves the rest of the kept pixels stale: the next step
    // goes through GTK, whose draw covers the whole area.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool covered = false, touched = false;
    if (clip->status == CAIRO_STATUS_SUCCESS) {
        // The clip may come as several rectangles that cover the area only together, so they are
        // joined before the test.
        cairo_region_t* region = cairo_region_create();
        for (int i = 0; i < clip->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            const cairo_rectangle_int_t whole = whole_pixels(r.x, r.y, r.width, r.height);
            cairo_region_union_rectangle(region, &whole);
        }
        const cairo_rectangle_int_t target = whole_pixels(shown.x, shown.y, shown.width, shown.height);
        const cairo_region_overlap_t overlap = cairo_region_contains_rectangle(region, &target);
        covered = overlap == CAIRO_REGION_OVERLAP_IN;
        touched = overlap != CAIRO_REGION_OVERLAP_OUT;
        cairo_region_destroy(region);
    } else {
        touched = true;  // a clip that is no list of rectangles: it may reach the area
    }
    cairo_rectangle_list_destroy(clip);
    if (!touched) return;
    // Dropped before the copy is tried, so a failed copy leaves no backdrop rather than an
    // outdated one.
    slot.backdrop.reset();
    slot.steps.clear();
    // Only a draw straight into the window's buffer holds the pixels the window will show.
    if (!covered || cairo_get_group_target(cr) != cairo_get_target(cr)) return;

    // The draw's origin need not be the target's own, so the area's corner is converted to the
    // target's coordinates; the negative offset below puts that corner at the backdrop's 0,0.
    double x = shown.x, y = shown.y;
    cairo_user_to_device(cr, &x, &y);
    SurfacePtr backdrop(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, device_pixels(shown.width, scale),
                                                   device_pixels(shown.height, scale)));
    // Lets the copy be drawn in logical units while the image holds `scale` pixels for each of
    // them.
    cairo_surface_set_device_scale(backdrop.get(), scale, scale);
    cairo_t* copy = cairo_create(backdrop.get());
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, cairo_get_target(cr), -x, -y);
    cairo_paint(copy);
    const bool kept = cairo_status(copy) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(copy);
    if (kept) slot.backdrop = std::move(backdrop);
}

// Sorts the slots three ways: those with nothing showing are skipped, those that cannot be drawn
// directly are invalidated for a GTK draw, and the rest are gathered and painted in one frame.
void SpritePainter::paint_steps(const std::vector<Slot*>& slots) {
    const int scale = gtk_widget_get_scale_factor(m_view);
    GtkWidget* top = gtk_widget_get_toplevel(m_view);
    GdkWindow* window = gtk_widget_get_window(top);
    int left = 0, top_edge = 0;
    // The frame belongs to the toplevel's window, so the view's offset in it is needed too; left
    // and top_edge receive it.
    const bool on_screen =
        gtk_widget_get_mapped(m_view) && window && gtk_widget_translate_coordinates(m_view, top, 0, 0, &left, &top_edge);
    struct Step {
        cairo_surface_t* surface;
        cairo_rectangle_int_t place;
    };
    std::vector<Step> steps;
    steps.reserve(slots.size());
    for (Slot* slot : slots) {
        const cairo_rectangle_t shown = area(*slot, scale);
        if (shown.width <= 0 || shown.height <= 0) continue;  // nothing of it shows
        // A direct step needs a visible window, a current backdrop, cells for this scale and a
        // cell for the column. The GTK draw restores what is lacking where it can.
        if (!on_screen || !slot->backdrop || scale != slot->cells_scale || slot->column >= slot->cells.size()) {
            invalidate(*slot);
            continue;
        }
        const double x = left + shown.x, y = top_edge + shown.y;
        const cairo_rectangle_int_t whole = whole_pixels(x, y, shown.width, shown.height);
        // The frame's buffer starts cleared: every pixel of its region must be painted here, so an
        // area on half pixels (a scaled screen) steps through GTK.
        cairo_surface_t* step = whole.x == x && whole.y == y && whole.width == shown.width && whole.height == shown.height
                                    ? step_surface(*slot, window, shown, scale)
                                    : nullptr;
        if (!step) {
            invalidate(*slot);
            continue;
        }
        steps.push_back({step, whole});
    }
    // All slots went through GTK or show nothing, so no frame is begun.
    if (steps.empty()) return;
    // Every step of the moment in one frame of the window: one begin and end however many sprites
    // change together.
    cairo_region_t* region = cairo_region_create();
    for (const Step& step : steps) cairo_region_union_rectangle(region, &step.place);
    GdkDrawingContext* context = gdk_window_begin_draw_frame(window, region);
    cairo_region_destroy(region);
    cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
    // The steps already hold the page's pixels, so they replace what is in the buffer instead of
    // blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (const Step& step : steps) {
        cairo_set_source_surface(cr, step.surface, step.place.x, step.place.y);
        cairo_rectangle(cr, step.place.x, step.place.y, step.place.width, step.place.height);
        cairo_fill(cr);
    }
    gdk_window_end_draw_frame(window, context);
}

// Builds one surface per column, on first use, and returns the stored one afterwards. The slot
// must have a backdrop and a cell for its column, which paint_steps() checks.
cairo_surface_t* SpritePainter::step_surface(Slot& slot, GdkWindow* window, const cairo_rectangle_t& shown, int scale) {
    // The list is empty after the backdrop changed; this gives each column an empty place again.
    if (slot.steps.size() != slot.cells.size()) slot.steps.resize(slot.cells.size());
    SurfacePtr& step = slot.steps[slot.column];
    if (step) return step.get();
    // Made on the X server once: drawing an image surface into the window would send its pixels
    // at every step, through shared memory whose completion event wakes this thread again.
    SurfacePtr made(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, int(shown.width),
                                                      int(shown.height)));
    const cairo_rectangle_t whole_box = box(slot, scale);
    cairo_t* cr = cairo_create(made.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, slot.backdrop.get(), 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The cells are stored in device pixels, so the logical scale is undone for them. The offset
    // is negative when the clip cuts the left or top: box at 10, area at 20, scale 2 gives -20.
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, slot.cells[slot.column].get(), std::round((whole_box.x - shown.x) * scale),
                             std::round((whole_box.y - shown.y) * scale));
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // The column's place stays empty, so its next turn tries again; the caller falls back to GTK
    // now.
    if (!drawn) return nullptr;
    step = std::move(made);
    return step.get();
}

// Runs after the view has drawn, so the page is on the target already. For each slot it refreshes
// the backdrop first and then paints the cell, clipped to the area that shows.
gboolean SpritePainter::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* painter = static_cast<SpritePainter*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    for (Slot& slot : painter->m_slots) {
        // The window may have moved to a monitor with another scale. The new scale is stored even
        // when cutting fails, so a sheet that cannot be read is not decoded at every draw.
        if (scale != slot.cells_scale) {
            slot.cells = painter->cut_cells(slot.sprite, scale);
            slot.cells_scale = scale;
            slot.steps.clear();
        }
        keep_backdrop(slot, cr, scale);
        const cairo_rectangle_t shown = area(slot, scale);
        // Without a cell for the column, or with nothing inside the clip, the page is left as
        // drawn.
        if (slot.column >= slot.cells.size() || shown.width <= 0 || shown.height <= 0) continue;
        cairo_save(cr);
        cairo_rectangle(cr, shown.x, shown.y, shown.width, shown.height);
        cairo_clip(cr);
        // Placed on whole device pixels, so each cell is copied as it was scaled.
        cairo_scale(cr, 1.0 / scale, 1.0 / scale);
        cairo_set_source_surface(cr, slot.cells[slot.column].get(), std::round(slot.sprite.origin.x * scale),
                                 std::round(slot.sprite.origin.y * scale));
        cairo_paint(cr);
        cairo_restore(cr);
    }
    // FALSE lets further handlers of the draw signal run.
    return FALSE;
}

}  // namespace norvel
