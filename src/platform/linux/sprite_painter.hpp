#pragma once

// Paints a window's sprites over its page with cairo, one cell at a time at each sprite's own pace:
// the page and its compositor stay still while the figures move. Each view draw keeps the page's
// pixels under each sprite's box (the part of it inside its clip); a step then draws that backdrop
// and the next cell straight into the window, outside GTK's frame cycle, so neither the view nor
// GTK's layout runs for it. Each cell over its backdrop is made once as a surface like the
// window's (a pixmap on the X server): the steps after copy it there, sending no pixels and
// bringing back no reply. One timer steps every sprite whose cell changes at a moment. Main thread
// only.

#include "platform/linux/glib_handles.hpp"
#include "platform/shell.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

class SpritePainter {
public:
    // The bytes served at a sheet's path, or none.
    using SheetSource = std::function<std::optional<std::string>(std::string_view path)>;

    // Paints over `view` (kept referenced by its window), after the view has drawn itself.
    SpritePainter(GtkWidget* view, SheetSource sheets);
    ~SpritePainter();
    SpritePainter(const SpritePainter&) = delete;
    SpritePainter& operator=(const SpritePainter&) = delete;

    // The sprites from now on (none: nothing). Fails on sprites a window cannot paint
    // (are_valid_window_sprites) or an unreadable sheet, keeping the ones it had.
    std::expected<void, std::string> set(std::vector<WindowSprite> sprites);

    // Whether the window can be seen on screen: the cells step only while it can.
    void set_shown(bool shown);

private:
    struct SurfaceFree {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;

    // One sprite and what is kept to step it.
    struct Slot {
        WindowSprite sprite;
        std::vector<SurfacePtr> cells;  // the row's cells, scaled to the box at cells_scale
        int cells_scale = 0;
        // The page's pixels under the shown part of the box as the view last drew them; none while
        // a draw may have changed them without covering that part.
        SurfacePtr backdrop;
        // By column: the backdrop with that cell over it, like the window's surface; made at a
        // column's first step over the backdrop.
        std::vector<SurfacePtr> steps;
        std::uint32_t column = 0;
    };

    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data);
    static gboolean on_tick(gpointer data);

    // The row's cells scaled to the box at `scale` device pixels per logical pixel; empty when
    // the sheet does not decode into the sprite's grid.
    [[nodiscard]] std::vector<SurfacePtr> cut_cells(const WindowSprite& sprite, int scale) const;
    void schedule();
    void stop();
    void invalidate(const Slot& slot) const;
    // The box in the view, on whole device pixels: x, y, width and height in logical pixels.
    [[nodiscard]] static cairo_rectangle_t box(const Slot& slot, int scale);
    // The part of the box that shows (inside the clip), on whole device pixels; empty sides when
    // none does.
    [[nodiscard]] static cairo_rectangle_t area(const Slot& slot, int scale);
    // Keeps the view's pixels under the slot's area from the draw in `cr`, when that draw covered it.
    static void keep_backdrop(Slot& slot, cairo_t* cr, int scale);
    // Draws each slot's backdrop with its current cell into the window, all in one frame; a slot
    // that cannot step so (no backdrop kept for its area and scale, the window not on screen)
    // steps through GTK instead.
    void paint_steps(const std::vector<Slot*>& slots);
    // The slot's backdrop with its current cell over it, made like the window's surface at the
    // column's first step; null when it cannot be drawn.
    [[nodiscard]] cairo_surface_t* step_surface(Slot& slot, GdkWindow* window, const cairo_rectangle_t& shown, int scale);
    // Forgets every kept backdrop and the steps made over it.
    void drop_backdrops();
    [[nodiscard]] static std::int64_t now_ms();

    GtkWidget* m_view = nullptr;
    SheetSource m_sheets;
    gtk::SignalConnection m_draw;
    std::vector<Slot> m_slots;
    guint m_timer = 0;
    bool m_shown = false;
};

}  // namespace norvel
