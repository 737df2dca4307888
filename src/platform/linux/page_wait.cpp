// While the pages wait to load again after their web process kept ending, every shown window says
// so itself: its page is not running, so the notice is drawn here, over whatever the dead view
// still shows, with the seconds left. A click on a waiting window, or a window the user asks for
// (a tray click), loads the pages at once.

#include "platform/linux/linux_shell_impl.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace norvel {

PageWaitTexts page_wait_texts(std::int64_t seconds_left) {
    const std::string seconds = std::to_string(std::max<std::int64_t>(seconds_left, 1)) + " s";
    return {
        .title = "This window stopped responding",
        .detail = "It reloads in " + seconds + ". Click to reload now.",
        .short_line = "Reloads in " + seconds + " \u00b7 click to reload",
    };
}

namespace {

// The notice's panel: dark ground, light text, whatever the theme, so it reads over any page.
constexpr double panel_radius = 8.0;
constexpr double panel_padding_x = 14.0;
constexpr double panel_padding_y = 10.0;
constexpr double compact_padding_x = 10.0;
constexpr double compact_padding_y = 4.0;

void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::min({radius, width / 2.0, height / 2.0});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -std::numbers::pi / 2.0, 0.0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0.0, std::numbers::pi / 2.0);
    cairo_arc(cr, x + radius, y + height - radius, radius, std::numbers::pi / 2.0, std::numbers::pi);
    cairo_arc(cr, x + radius, y + radius, radius, std::numbers::pi, 1.5 * std::numbers::pi);
    cairo_close_path(cr);
}

struct LayoutFree {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutFree>;

struct FontFree {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// A layout of `text` in the sans-serif face at `points`, bold when asked, centred and cut with an
// ellipsis to `width` logical pixels.
LayoutPtr text_layout(cairo_t* cr, const std::string& text, double points, bool bold, double width) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_from_string("Sans"));
    pango_font_description_set_size(font.get(), static_cast<gint>(points * PANGO_SCALE));
    pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return layout;
}

double layout_width(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return width;
}

double layout_height(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return height;
}

}  // namespace

void draw_page_wait_notice(cairo_t* cr, double width, double height, std::int64_t seconds_left) {
    if (width < 1.0 || height < 1.0) return;
    const PageWaitTexts texts = page_wait_texts(seconds_left);
    cairo_save(cr);
    const double text_room = std::max(width - 2.0 * (panel_padding_x + 8.0), 1.0);
    LayoutPtr title = text_layout(cr, texts.title, 11.0, true, text_room);
    LayoutPtr detail = text_layout(cr, texts.detail, 10.0, false, text_room);
    const double full_height = layout_height(title.get()) + 4.0 + layout_height(detail.get()) + 2.0 * panel_padding_y;
    const bool fits = full_height + 16.0 <= height && width >= 280.0;

    cairo_set_source_rgba(cr, 0.125, 0.129, 0.141, 0.94);
    if (fits) {
        const double text_width = std::max(layout_width(title.get()), layout_width(detail.get()));
        const double panel_width = text_width + 2.0 * panel_padding_x;
        const double x = std::round((width - panel_width) / 2.0);
        const double y = std::round((height - full_height) / 2.0);
        rounded_rectangle(cr, x, y, panel_width, full_height, panel_radius);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
        // Each layout is as wide as the room and centres its line in it.
        const double text_x = std::round((width - text_room) / 2.0);
        cairo_move_to(cr, text_x, y + panel_padding_y);
        pango_cairo_show_layout(cr, title.get());
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.8);
        cairo_move_to(cr, text_x, y + panel_padding_y + layout_height(title.get()) + 4.0);
        pango_cairo_show_layout(cr, detail.get());
    } else {
        // A small window (the overlay bar): one short line on a pill across its middle.
        const double line_room = std::max(width - 2.0 * compact_padding_x, 1.0);
        LayoutPtr line = text_layout(cr, texts.short_line, 9.0, true, line_room);
        const double panel_width = std::min(width, layout_width(line.get()) + 2.0 * compact_padding_x);
        const double panel_height = std::min(height, layout_height(line.get()) + 2.0 * compact_padding_y);
        const double x = std::round((width - panel_width) / 2.0);
        const double y = std::round((height - panel_height) / 2.0);
        rounded_rectangle(cr, x, y, panel_width, panel_height, panel_height / 2.0);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
        cairo_move_to(cr, std::round((width - line_room) / 2.0), y + compact_padding_y);
        pango_cairo_show_layout(cr, line.get());
    }
    cairo_restore(cr);
}

std::int64_t LinuxShell::Impl::seconds_until_reload() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(recovery.reload_at -
                                                                            std::chrono::steady_clock::now());
    return std::max<std::int64_t>(1, (left.count() + 999) / 1000);
}

void LinuxShell::Impl::refresh_wait_notices() {
    if (recovery.notice_tick != 0) g_source_remove(std::exchange(recovery.notice_tick, 0));
    bool any_shown = false;
    for (auto& [label, window] : windows) {
        if (!mapped(*window)) continue;
        gtk_widget_queue_draw(window->widget);
        any_shown = true;
    }
    // The seconds tick only while a window shows them, each when its number changes.
    if (!pages_wait() || !any_shown) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(recovery.reload_at -
                                                                            std::chrono::steady_clock::now());
    const auto until_change = left.count() > 0 ? (left.count() - 1) % 1000 + 1 : 1000;
    recovery.notice_tick = g_timeout_add(static_cast<guint>(until_change + 1), &Impl::on_wait_notice_tick, this);
}

gboolean LinuxShell::Impl::on_wait_notice_tick(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->recovery.notice_tick = 0;  // the source ends with this call
    self->refresh_wait_notices();
    return G_SOURCE_REMOVE;
}

gboolean LinuxShell::Impl::on_draw_wait_notice(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // A reload without a wait (the first end in a while) shows nothing.
    if (!w->shell->pages_wait() || w->shell->recovery.delay.count() == 0) return FALSE;
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    // A view whose process ended draws nothing (black, or see-through) once it is asked to draw
    // again: a window of a page's size (main, also in its transparent popover style) shows the
    // desktop's window ground instead; a small floating one (the overlay bar) only the notice.
    const bool page_sized = width >= 280 && height >= 120;
    if (!w->options.transparent || page_sized)
        gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
    draw_page_wait_notice(cr, width, height, w->shell->seconds_until_reload());
    return FALSE;
}

gboolean LinuxShell::Impl::on_window_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event->type != GDK_BUTTON_PRESS || !w->shell->pages_wait()) return FALSE;
    w->shell->reload_waiting_now("a click on window '" + w->label + "'");
    return TRUE;
}

void LinuxShell::Impl::reload_waiting_now(const std::string& why) {
    if (!pages_wait()) return;
    g_source_remove(std::exchange(recovery.reload_source, 0));
    log_info("the pages load again at once after " + why);
    reload_pages();
}

void LinuxShell::reload_waiting_pages() {
    Impl* impl = m_impl.get();
    // Queued, never waited on: the caller may be a tray callback on any thread.
    (void)impl->queue->push([impl] { impl->reload_waiting_now("the user asked for a window"); });
}

}  // namespace norvel
