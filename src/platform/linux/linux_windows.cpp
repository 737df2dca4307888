#include "platform/linux/linux_shell_impl.hpp"


#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace norvel {
namespace {

Rect scaled(const GdkRectangle& r, int scale) {
    return {saturate(static_cast<long long>(r.x) * scale), saturate(static_cast<long long>(r.y) * scale),
            saturate((static_cast<long long>(r.x) + r.width) * scale),
            saturate((static_cast<long long>(r.y) + r.height) * scale)};
}

// What a right click may offer: the editing items inside an editable field, the inspector when
// the developer switch is on, and nothing of the browser (navigation, reload, links, media,
// spelling or input methods).
bool offered(WebKitContextMenuAction action, bool editable, bool developer_tools) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return editable;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return developer_tools;
        default: return false;
    }
}

// Drops separators at either end and every separator that follows another.
void tidy_separators(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> extra;
    bool after_item = false;
    WebKitContextMenuItem* pending = nullptr;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (!webkit_context_menu_item_is_separator(item)) {
            after_item = true;
            pending = nullptr;
        } else if (!after_item || pending) {
            extra.push_back(item);
        } else {
            pending = item;
        }
    }
    if (pending) extra.push_back(pending);
    for (auto* item : extra) webkit_context_menu_remove(menu, item);
}

// Whether a drag comes from another program: GTK knows the source widget of our own drags only.
bool from_elsewhere(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

// How far a tooltip keeps from the pointer's hot spot: a few pixels above it, and below it the
// height of the pointer's picture.
constexpr int pointer_margin = 4;
constexpr int pointer_picture_height = 24;

// Whether the pointer at x, y lies on `area` or within a few pixels of it.
bool covers(const GdkRectangle& area, int x, int y) {
    return x >= area.x - pointer_margin && x < area.x + area.width + pointer_margin && y >= area.y - pointer_margin &&
           y < area.y + area.height + pointer_margin;
}

// `start` moved so that `size` lies within [low, low + extent), when it fits there at all.
int kept_within(int start, int size, int low, int extent) {
    if (size > extent) return start;
    return std::clamp(start, low, low + extent - size);
}

// A page's script dialog waiting on the program's own dialog. Closing it answers the page; a
// dialog destroyed unanswered (its window went) answers as cancelled.
struct PendingScriptDialog {
    WebKitScriptDialog* dialog;
    GtkWidget* entry = nullptr;  // the prompt's text field

    static void finish(gpointer data) {
        auto* pending = static_cast<PendingScriptDialog*>(data);
        webkit_script_dialog_close(pending->dialog);
        webkit_script_dialog_unref(pending->dialog);
        delete pending;
    }

    static void on_response(GtkDialog* box, gint response, gpointer data) {
        auto* pending = static_cast<PendingScriptDialog*>(data);
        const bool accepted = response == GTK_RESPONSE_OK;
        switch (webkit_script_dialog_get_dialog_type(pending->dialog)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(pending->dialog, accepted);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                if (accepted) webkit_script_dialog_prompt_set_text(pending->dialog, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
                break;
            case WEBKIT_SCRIPT_DIALOG_ALERT: break;
        }
        gtk_widget_destroy(GTK_WIDGET(box));  // finish() answers the page
    }
};

constexpr const char* pending_script_dialog_key = "norvel-script-dialog";
// The product's name, the title of the dialogs a page opens (whatever its window's title).
constexpr const char* page_dialog_title = "Nor Vel";
// How often a window the user moves asks whether its mouse button is still down.
constexpr guint move_watch_interval_ms = 20;
// How often a shown tooltip's page is asked again what the resting pointer's tooltip says.
constexpr guint tooltip_refresh_interval_ms = 1000;

// The pointer of the display's default seat.
GdkDevice* seat_pointer(GdkDisplay* display) { return gdk_seat_get_pointer(gdk_display_get_default_seat(display)); }

}  // namespace

int whole(double logical) {
    double value = std::ceil(logical);
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return value < 1.0 ? 1 : static_cast<int>(value);
}

std::int32_t saturate(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

LinuxShell::Impl::Window* LinuxShell::Impl::find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

bool LinuxShell::Impl::mapped(const Window& w) {
    return gtk_widget_get_mapped(w.widget) && gtk_widget_get_window(w.widget) != nullptr;
}

Point LinuxShell::Impl::outer_position_of(const Window& w) {
    if (w.pending_position) return *w.pending_position;
    int scale = scale_of(w);
    if (mapped(w)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(w.widget), &frame);
        return {saturate(static_cast<long long>(frame.x) * scale), saturate(static_cast<long long>(frame.y) * scale)};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(w.gtk_window(), &x, &y);
    return {saturate(static_cast<long long>(x) * scale), saturate(static_cast<long long>(y) * scale)};
}

Size LinuxShell::Impl::outer_size_of(const Window& w) {
    int scale = scale_of(w);
    int inner_w = 0;
    int inner_h = 0;
    gtk_window_get_size(w.gtk_window(), &inner_w, &inner_h);
    int border_w = 0;
    int border_h = 0;
    if (mapped(w)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(w.widget), &frame);
        border_w = std::max(0, frame.width - inner_w);
        border_h = std::max(0, frame.height - inner_h);
    }
    if (w.pending_size) {
        inner_w = whole(w.pending_size->width);
        inner_h = whole(w.pending_size->height);
    }
    return {saturate(static_cast<long long>(inner_w + border_w) * scale),
            saturate(static_cast<long long>(inner_h + border_h) * scale)};
}

std::vector<Monitor> LinuxShell::Impl::read_monitors() {
    std::vector<Monitor> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return result;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        GdkRectangle geometry;
        GdkRectangle workarea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workarea);
        int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        Monitor entry;
        const char* model = gdk_monitor_get_model(monitor);
        entry.name = model ? model : "";
        entry.bounds = scaled(geometry, scale);
        entry.work_area = scaled(workarea, scale);
        entry.scale_factor = scale;
        entry.primary = monitor == primary;
        result.push_back(std::move(entry));
    }
    bool any_primary = false;
    for (const auto& m : result) any_primary = any_primary || m.primary;
    if (!any_primary && !result.empty()) {
        Monitor* chosen = &result.front();
        for (auto& m : result) {
            if (m.bounds.contains({0, 0})) {
                chosen = &m;
                break;
            }
        }
        chosen->primary = true;
    }
    return result;
}

std::expected<Monitor, std::string> LinuxShell::Impl::monitor_of(const Window& w) {
    Point position = outer_position_of(w);
    Size size = outer_size_of(w);
    Point centre{saturate(static_cast<long long>(position.x) + size.width / 2),
                 saturate(static_cast<long long>(position.y) + size.height / 2)};
    auto monitor = nearest_monitor(read_monitors(), centre);
    if (!monitor) return std::unexpected(std::string(no_monitor_error));
    return *monitor;
}

void LinuxShell::Impl::move_to(Window& w, Point position) {
    int scale = scale_of(w);
    // floor division keeps negative positions (monitors left of or above the origin) right
    auto to_logical = [scale](std::int32_t v) {
        return static_cast<int>(std::floor(static_cast<double>(v) / scale));
    };
    const int x = to_logical(position.x);
    const int y = to_logical(position.y);
    gtk_window_move(w.gtk_window(), x, y);
    // GTK hands a move to the window system at its next layout, while set_size resizes a shown
    // window at once: a window grown and moved in one go (the overlay opening its menu over the
    // bar) showed at its new size in the old place until then, its bar pushed down, for a second
    // on a busy machine. So a shown window moves at once too, and both reach the window system
    // together; GTK's own request later asks for the same place.
    if (mapped(w)) gdk_window_move(gtk_widget_get_window(w.widget), x, y);
    w.pending_position = position;
}

void LinuxShell::Impl::apply_input_shape(Window& w) {
    GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
    if (!gdk_window) return;  // applied on realize
    if (w.ignore_cursor) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
    }
}

void LinuxShell::Impl::apply_theme(Window& w) {
    GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;  // applied on realize
    static char dark[] = "dark";
    static char light[] = "light";
    char* variant = w.theme == WindowTheme::dark ? dark : (w.theme == WindowTheme::light ? light : nullptr);
    gdk_x11_window_set_theme_variant(gdk_window, variant);
}

void LinuxShell::Impl::apply_size_hints(Window& w, std::optional<LogicalSize> size) {
    // GTK gives a window it may not resize its content's natural size, and a web view's is the
    // size its page was last laid out at: the popover following a dashboard's page took the
    // dashboard's width, its page was laid out at that width again, and it kept it. So GTK may
    // always resize our windows, and one the user may not resize is held at its size by equal
    // least and most sizes (a window manager offers no resize for those).
    GdkGeometry hints{};
    int mask = 0;
    if (!w.resizable && size) {
        hints.min_width = hints.max_width = whole(size->width);
        hints.min_height = hints.max_height = whole(size->height);
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else if (w.min_size) {
        hints.min_width = whole(w.min_size->width);
        hints.min_height = whole(w.min_size->height);
        mask = GDK_HINT_MIN_SIZE;
    }
    gtk_window_set_geometry_hints(w.gtk_window(), nullptr, &hints, static_cast<GdkWindowHints>(mask));
    // GTK hands hints and size to the window system at its next layout, and sends only the hints
    // when a size report came in meanwhile: the window manager then held the old size to the new
    // hints (the popover at the dashboard's least width, at the popover's height), and GTK never
    // asked again for a size it had asked for once. So a shown window's hints go out at once, and
    // set_size's size right after them.
    if (mapped(w)) gdk_window_set_geometry_hints(gtk_widget_get_window(w.widget), &hints, static_cast<GdkWindowHints>(mask));
}

LogicalSize LinuxShell::Impl::held_size_of(const Window& w) {
    if (w.pending_size) return *w.pending_size;
    int width = 0;
    int height = 0;
    gtk_window_get_size(w.gtk_window(), &width, &height);
    return {static_cast<double>(width), static_cast<double>(height)};
}

gboolean LinuxShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->queue_event({w->label, WindowEventKind::close_requested, {}, {}, 1.0});
    return TRUE;  // the window stays; the handler decides
}

gboolean LinuxShell::Impl::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->has_focus) return FALSE;
    w->has_focus = true;
    w->shell->queue_event({w->label, WindowEventKind::focused, {}, {}, 1.0});
    return FALSE;
}

gboolean LinuxShell::Impl::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->has_focus) return FALSE;
    w->has_focus = false;
    w->shell->queue_event({w->label, WindowEventKind::unfocused, {}, {}, 1.0});
    return FALSE;
}

gboolean LinuxShell::Impl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    int scale = scale_of(*w);
    w->pending_position.reset();
    w->pending_size.reset();
    Point position = outer_position_of(*w);
    Size size{saturate(static_cast<long long>(event->width) * scale),
              saturate(static_cast<long long>(event->height) * scale)};
    bool first = !w->configured;
    w->configured = true;
    if (first || position != w->last_position) {
        // GTK placed a tooltip shown during a drag by where the window was before it moved. Other
        // moves (the program's own placement, a resize) keep the tooltip under the pointer.
        if (!first && w->tooltip_follows_move) {
            w->shell->hide_tooltip_of(*w);
            if (!w->moving) w->tooltip_follows_move = false;
        }
        w->last_position = position;
        w->shell->queue_event({w->label, WindowEventKind::moved, position, size, static_cast<double>(scale)});
    }
    if (first || size != w->last_size) {
        w->last_size = size;
        w->shell->queue_event({w->label, WindowEventKind::resized, position, size, static_cast<double>(scale)});
    }
    return FALSE;
}

void LinuxShell::Impl::on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    int scale = scale_of(*w);
    if (scale == w->last_scale) return;
    w->last_scale = scale;
    w->shell->queue_event({w->label, WindowEventKind::scale_changed, {}, {}, static_cast<double>(scale)});
}

void LinuxShell::Impl::on_realize(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    apply_input_shape(*w);
    apply_theme(*w);
}

void LinuxShell::Impl::show_sprite(Window& w) {
    // While the pages wait to load again, the window's notice stands where the sprite would step.
    if (w.sprite)
        w.sprite->set_shown(gtk_widget_get_mapped(w.widget) && !w.iconified && !w.obscured && !w.shell->pages_wait());
}

void LinuxShell::Impl::on_map(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    show_sprite(*w);
    if (w->shell->pages_wait()) w->shell->refresh_wait_notices();
    std::lock_guard lock(w->shell->state_mutex);
    w->shell->shown.insert(w->label);
}

void LinuxShell::Impl::on_unmap(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->obscured = false;  // told again once the window maps
    show_sprite(*w);
    std::lock_guard lock(w->shell->state_mutex);
    w->shell->shown.erase(w->label);
}

gboolean LinuxShell::Impl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    show_sprite(*w);
    return FALSE;
}

gboolean LinuxShell::Impl::on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    // Only where no compositor redirects the windows: under one, every window is told unobscured.
    auto* w = static_cast<Window*>(data);
    w->obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    show_sprite(*w);
    return FALSE;
}

gboolean LinuxShell::Impl::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (on_window_press(widget, event, data)) return TRUE;  // the page is not there to take it
    if (event->type == GDK_BUTTON_PRESS) {
        w->press = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                         event->time};
    }
    return FALSE;
}

gboolean LinuxShell::Impl::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->press.reset();
    // A release the page sees itself (the move never took the pointer) needs no stand-in.
    if (w->move_watch) g_source_remove(std::exchange(w->move_watch, 0));
    w->moving = false;
    return FALSE;
}

void LinuxShell::Impl::end_move(Window& w) {
    if (w.move_watch) g_source_remove(std::exchange(w.move_watch, 0));
    w.moving = false;
    // The page gets the release as the web view's own event, not as a script's pointerup: WebKit
    // would otherwise still hold the button down, and take the next press as a second button
    // (no pointerdown), so every other drag of the bar did nothing.
    hand_view_pointer_event(w, GDK_BUTTON_RELEASE, w.move_button);
}

bool LinuxShell::Impl::button_held(const Window& w, guint button) {
    GdkDisplay* display = gtk_widget_get_display(w.widget);
    GdkDevice* pointer = seat_pointer(display);
    GdkModifierType mask{};
    // The window manager (or GDK's own move, without one) holds the pointer grab and eats the
    // release; the button state can still be asked for.
    gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(w.widget)), pointer, nullptr,
                                   nullptr, &mask);
    return button >= 1 && button <= 5 && (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

gboolean LinuxShell::Impl::on_move_watch(gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (button_held(*w, w->move_button)) return G_SOURCE_CONTINUE;
    w->move_watch = 0;  // the source ends with this call
    end_move(*w);
    return G_SOURCE_REMOVE;
}

gboolean LinuxShell::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                           WebKitHitTestResult* hit, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const bool editable = webkit_hit_test_result_context_is_editable(hit) != FALSE;
    std::vector<WebKitContextMenuItem*> refused;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        if (!offered(webkit_context_menu_item_get_stock_action(item), editable, w->shell->options.developer_tools))
            refused.push_back(item);
    }
    for (auto* item : refused) webkit_context_menu_remove(menu, item);
    tidy_separators(menu);
    // TRUE: nothing is left to offer, so no menu opens at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

// A page's alert, confirm, prompt or leave question, as the program's own dialog: titled with its
// name, over the page's window, with the buttons WebKit's own would show and the same answers. It
// does not hold the main loop: the page waits until the dialog is answered.
gboolean LinuxShell::Impl::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* box = gtk_message_dialog_new(w->gtk_window(), flags,
                                            type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), page_dialog_title);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_keep_above(GTK_WINDOW(box), w->options.always_on_top);
    auto* pending = new PendingScriptDialog{webkit_script_dialog_ref(dialog)};
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext("gtk30", "_Close"), GTK_RESPONSE_OK);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            gtk_dialog_add_button(GTK_DIALOG(box), "Stay on Page", GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(box), "Leave Page", GTK_RESPONSE_OK);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            pending->entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(pending->entry), webkit_script_dialog_prompt_get_default_text(dialog));
            gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
            gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))),
                              pending->entry);
            [[fallthrough]];
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK);
            break;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    g_object_set_data_full(G_OBJECT(box), pending_script_dialog_key, pending, &PendingScriptDialog::finish);
    g_signal_connect(box, "response", G_CALLBACK(&PendingScriptDialog::on_response), pending);
    gtk_widget_show_all(box);
    return TRUE;
}

// GTK places a tooltip by the monitor's edges only, so near the edge of a window in a corner of
// the work area (the popover) it would stick out; the page's tooltips are wanted inside.
gboolean LinuxShell::Impl::on_query_tooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* self = w->shell;
    self->watch_tooltip_window();
    self->tooltip_owner = w->label;
    if (self->tooltip_refresh == 0)
        self->tooltip_refresh = g_timeout_add(tooltip_refresh_interval_ms, on_tooltip_refresh, self);
    return FALSE;  // WebKit fills in the page's tooltip
}

gboolean LinuxShell::Impl::on_tooltip_refresh(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GtkWidget* tooltip = self->watched_tooltip.get();
    auto owner = self->windows.find(self->tooltip_owner);
    if (!tooltip || !gtk_widget_get_mapped(tooltip) || owner == self->windows.end()) {
        self->tooltip_refresh = 0;
        return G_SOURCE_REMOVE;
    }
    repeat_pointer_motion(*owner->second);
    return G_SOURCE_CONTINUE;
}

void LinuxShell::Impl::repeat_pointer_motion(Window& w) {
    if (!w.view) return;
    GtkWidget* view = GTK_WIDGET(w.view);
    GdkWindow* target = gtk_widget_get_window(view);
    if (!target || !gtk_widget_get_mapped(view)) return;
    GdkModifierType mask{};
    gdk_window_get_device_position(target, seat_pointer(gtk_widget_get_display(view)), nullptr, nullptr, &mask);
    // A button held would make it part of a drag; the page is only asked while the pointer rests.
    if ((mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0) return;
    hand_view_pointer_event(w, GDK_MOTION_NOTIFY, 0);
}

void LinuxShell::Impl::hand_view_pointer_event(Window& w, GdkEventType type, guint button) {
    GtkWidget* view = GTK_WIDGET(w.view);
    GdkWindow* target = gtk_widget_get_window(view);
    if (!target || !gtk_widget_get_mapped(view)) return;
    GdkDevice* pointer = seat_pointer(gtk_widget_get_display(view));
    double x = 0.0;
    double y = 0.0;
    GdkModifierType mask{};
    gdk_window_get_device_position_double(target, pointer, &x, &y, &mask);
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    if (!gtk_widget_get_has_window(view)) {
        x -= area.x;
        y -= area.y;
    }
    // A motion only where the pointer rests over the page; a release wherever the pointer is.
    if (type == GDK_MOTION_NOTIFY && (x < 0.0 || y < 0.0 || x >= area.width || y >= area.height)) return;
    double root_x = 0.0;
    double root_y = 0.0;
    gdk_device_get_position_double(pointer, nullptr, &root_x, &root_y);
    GdkEvent* event = gdk_event_new(type);
    const auto place = [&](auto& fields) {
        fields.window = GDK_WINDOW(g_object_ref(target));
        fields.send_event = TRUE;
        fields.time = GDK_CURRENT_TIME;
        fields.x = x;
        fields.y = y;
        fields.x_root = root_x;
        fields.y_root = root_y;
    };
    if (type == GDK_MOTION_NOTIFY) {
        place(event->motion);
        event->motion.state = mask;
    } else {
        place(event->button);
        event->button.button = button;
        // The state of a release names the button that goes up.
        event->button.state = static_cast<guint>(mask) | (button >= 1 && button <= 5 ? (GDK_BUTTON1_MASK << (button - 1)) : 0);
    }
    gdk_event_set_device(event, pointer);
    gtk_widget_event(view, event);
    gdk_event_free(event);
}

void LinuxShell::Impl::hide_tooltip_of(const Window& w) {
    GtkWidget* tooltip = watched_tooltip.get();
    if (tooltip && tooltip_owner == w.label && gtk_widget_get_mapped(tooltip)) gtk_widget_hide(tooltip);
}

void LinuxShell::Impl::watch_tooltip_window() {
    // GTK may make a new tooltip window for a later tooltip; the one in use now is watched.
    GtkWidget* tooltip = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry && !tooltip; entry = entry->next) {
        if (gtk_window_get_type_hint(GTK_WINDOW(entry->data)) == GDK_WINDOW_TYPE_HINT_TOOLTIP)
            tooltip = GTK_WIDGET(entry->data);
    }
    g_list_free(toplevels);
    if (!tooltip || tooltip == watched_tooltip.get()) return;
    tooltip_placement.reset();
    // Every later move too: GTK may place a shown tooltip again by itself (when its size changes),
    // without asking where.
    tooltip_configured = gtk::connect(tooltip, "configure-event", on_tooltip_configured, this);
    // Watched from when GTK realizes it (after sizing it for its first text): realized earlier, it
    // would be placed by a size it does not have. Our reference keeps its address from being taken
    // by a later one.
    if (gtk_widget_get_realized(tooltip)) {
        tooltip_realize.reset();
        on_tooltip_realized(tooltip, this);
    } else {
        tooltip_realize = gtk::connect(tooltip, "realize", on_tooltip_realized, this);
    }
    watched_tooltip = gtk::ref(tooltip);
}

void LinuxShell::Impl::on_tooltip_realized(GtkWidget* tooltip, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->tooltip_placement = gtk::connect(gtk_widget_get_window(tooltip), "moved-to-rect", on_tooltip_placed, self);
}

void LinuxShell::Impl::on_tooltip_placed(GdkWindow* tooltip, gpointer, gpointer final_rect, gboolean, gboolean,
                                         gpointer data) {
    if (final_rect) static_cast<Impl*>(data)->keep_tooltip_inside(tooltip, *static_cast<const GdkRectangle*>(final_rect));
}

gboolean LinuxShell::Impl::on_tooltip_configured(GtkWidget* tooltip, GdkEventConfigure* event, gpointer data) {
    if (GdkWindow* window = gtk_widget_get_window(tooltip))
        static_cast<Impl*>(data)->keep_tooltip_inside(window, GdkRectangle{event->x, event->y, event->width, event->height});
    return FALSE;
}

void LinuxShell::Impl::keep_tooltip_inside(GdkWindow* tooltip, const GdkRectangle& placed) {
    gpointer widget = nullptr;
    gdk_window_get_user_data(tooltip, &widget);
    GtkWindow* parent = widget && GTK_IS_WINDOW(widget) ? gtk_window_get_transient_for(GTK_WINDOW(widget)) : nullptr;
    const Window* owner = nullptr;
    for (const auto& [label, window] : windows) {
        if (GTK_WINDOW(window->widget) == parent) owner = window.get();
    }
    if (!owner || !mapped(*owner)) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(owner->widget), &frame);
    const int x = kept_within(placed.x, placed.width, frame.x, frame.width);
    int y = kept_within(placed.y, placed.height, frame.y, frame.height);
    if (x == placed.x && y == placed.y) return;
    // Moved inside, a tooltip may come to lie under the pointer, and the click meant for the
    // element under it would land on the tooltip: then it goes above the pointer or below it,
    // inside the window, and where neither fits (a window hardly taller than the tooltip, such as
    // the overlay bar) it stays where GTK put it, beside the pointer.
    GdkDevice* pointer = seat_pointer(gdk_window_get_display(tooltip));
    int pointer_x = 0;
    int pointer_y = 0;
    gdk_device_get_position(pointer, nullptr, &pointer_x, &pointer_y);
    if (covers({x, y, placed.width, placed.height}, pointer_x, pointer_y)) {
        const int above = pointer_y - pointer_margin - placed.height;
        const int below = pointer_y + pointer_picture_height;
        if (above >= frame.y) {
            y = above;
        } else if (below + placed.height <= frame.y + frame.height) {
            y = below;
        } else {
            return;
        }
    }
    gdk_window_move(tooltip, x, y);
}

// Drags from other programs are refused before WebKit sees them: a dropped file would otherwise
// be handed to the page or loaded in place of it.
gboolean LinuxShell::Impl::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_elsewhere(context)) return FALSE;
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean LinuxShell::Impl::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!from_elsewhere(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void LinuxShell::Impl::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    // WebKit never saw this drag enter, so it must not see it leave either.
    if (from_elsewhere(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

std::expected<void, std::string> LinuxShell::Impl::create(const WindowOptions& o) {
    if (o.label.empty()) return std::unexpected(std::string(unlabelled_window_error));
    if (windows.contains(o.label)) return std::unexpected(window_exists_error(o.label));
    if (!is_valid_window_size(o.size)) return std::unexpected(std::string(invalid_window_size_error));
    if (o.min_size && !is_valid_window_size(*o.min_size)) return std::unexpected(std::string(invalid_min_window_size_error));

    auto w = std::make_unique<Window>();
    w->shell = this;
    w->label = o.label;
    w->options = o;
    w->resizable = o.resizable;
    w->min_size = o.min_size;
    w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(w->widget);
    GtkWindow* window = w->gtk_window();
    gtk_window_set_title(window, o.title.c_str());
    gtk_window_set_default_size(window, whole(o.size.width), whole(o.size.height));
    gtk_window_set_decorated(window, o.decorations);
    apply_size_hints(*w, o.size);
    gtk_window_set_keep_above(window, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
    if (!o.focused) gtk_window_set_focus_on_map(window, FALSE);
    if (o.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(w->widget);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->widget, visual);
        gtk_widget_set_app_paintable(w->widget, TRUE);
    }

    w->content.reset(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_in_world(w->content.get(), gtk::bridge_handler,
                                                                              gtk::bridge_world)) {
        return std::unexpected("cannot register the page bridge");
    }
    const gchar* const allow[] = {"norvel-app://localhost/*", nullptr};
    WebKitUserScript* page_script =
        webkit_user_script_new(gtk::bridge_page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    WebKitUserScript* relay_script = webkit_user_script_new_for_world(
        gtk::bridge_relay_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        gtk::bridge_world, allow, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), page_script);
    webkit_user_content_manager_add_script(w->content.get(), relay_script);
    webkit_user_script_unref(page_script);
    webkit_user_script_unref(relay_script);
    if (!options.page_probe_script.empty()) {
        // The tests' probe reports every two seconds on the console, which WebKit writes to standard
        // error.
        const std::string probe = "window.__NORVEL_ACTIVITY_LOG_MS__ = 2000;\n" + options.page_probe_script;
        WebKitUserScript* probe_script = webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(w->content.get(), probe_script);
        webkit_user_script_unref(probe_script);
    }

    Window* raw = w.get();
    auto& s = w->signals;
    s.push_back(gtk::connect(w->widget, "delete-event", on_delete, raw));
    s.push_back(gtk::connect(w->widget, "focus-in-event", on_focus_in, raw));
    s.push_back(gtk::connect(w->widget, "focus-out-event", on_focus_out, raw));
    s.push_back(gtk::connect(w->widget, "configure-event", on_configure, raw));
    s.push_back(gtk::connect(w->widget, "notify::scale-factor", on_scale, raw));
    s.push_back(gtk::connect(w->widget, "realize", on_realize, raw));
    s.push_back(gtk::connect(w->widget, "map", on_map, raw));
    s.push_back(gtk::connect(w->widget, "unmap", on_unmap, raw));
    s.push_back(gtk::connect(w->widget, "window-state-event", on_window_state, raw));
    s.push_back(gtk::connect(w->widget, "visibility-notify-event", on_visibility, raw));
    s.push_back(gtk::connect_after(w->widget, "draw", on_draw_wait_notice, raw));
    gtk_widget_add_events(w->widget, GDK_VISIBILITY_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    s.push_back(gtk::connect(w->widget, "button-press-event", on_window_press, raw));
    w->last_scale = scale_of(*w);
    // While the pages wait to load again after their web process ended, a new window's page waits
    // with them (the reload makes it): WebKit starts a web process as soon as a view is made, and
    // ends this program when one it starts dies before it has told its id, so no view is made
    // before the delay that is there because the last processes kept ending.
    if (recovery.reload_source == 0) make_view(*w);
    windows.emplace(o.label, std::move(w));
    {
        std::lock_guard lock(state_mutex);
        labels.insert(o.label);
    }
    return {};
}

void LinuxShell::Impl::make_view(Window& w) {
    const WindowOptions& o = w.options;
    gtk::ObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), options.developer_tools ? TRUE : FALSE);
    if (!options.page_probe_script.empty()) webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
    // Painted by the CPU, without GL compositing: a window shows its page as it maps, where the GL
    // path showed black until its first frame was composited; a change repaints only its own
    // pixels, where compositing redraws the whole window for every frame (and keeps a display
    // link ticking while the page is still). A page that asks for it composites: painted by the
    // CPU, WebKitGTK 2.50 blends each changed area over the pixels it had, so an element sliding
    // across a transparent window leaves a smeared trail, a closed menu stays on screen and a
    // translucent ground darkens wherever it repaints. WebKitGTK 2.50 keeps new settings at
    // "always" when asked for "on demand", so such a page composites from its first frame.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), o.composited
                                                                         ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Every page of ours shares one web process: a view made while another exists is made as its
    // relative, which is how WebKit lets views share their process.
    // (A relative brings its web context; WebKit refuses both.)
    const auto relative =
        std::find_if(windows.begin(), windows.end(), [&w](const auto& entry) { return entry.second->view && entry.second.get() != &w; });
    if (relative == windows.end()) {
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                               w.content.get(), "settings", settings.get(), nullptr));
    } else {
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relative->second->view,
                                               "user-content-manager", w.content.get(), "settings", settings.get(),
                                               nullptr));
    }
    if (o.transparent) {
        GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(w.view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(w.widget), GTK_WIDGET(w.view));  // the window owns the view
    gtk_widget_show(GTK_WIDGET(w.view));

    Window* raw = &w;
    auto& s = w.signals;
    s.push_back(gtk::connect(w.view, "button-press-event", on_button_press, raw));
    s.push_back(gtk::connect(w.view, "button-release-event", on_button_release, raw));
    s.push_back(gtk::connect(w.view, "load-changed", on_load_changed, raw));
    s.push_back(gtk::connect(w.view, "web-process-terminated", on_web_process_terminated, raw));
    s.push_back(gtk::connect(w.view, "decide-policy", on_decide_policy, raw));
    s.push_back(gtk::connect(w.view, "context-menu", on_context_menu, raw));
    s.push_back(gtk::connect(w.view, "script-dialog", on_script_dialog, raw));
    s.push_back(gtk::connect(w.view, "query-tooltip", on_query_tooltip, raw));
    s.push_back(gtk::connect(w.view, "drag-motion", on_drag_motion, raw));
    s.push_back(gtk::connect(w.view, "drag-drop", on_drag_drop, raw));
    s.push_back(gtk::connect(w.view, "drag-leave", on_drag_leave, raw));
    std::string signal = std::string("script-message-received::") + gtk::bridge_handler;
    s.push_back(gtk::connect(w.content.get(), signal.c_str(), on_script_message, raw));
    start_load(w, false);
}

// ---- LinuxShell: windows and monitors ----


std::expected<void, std::string> LinuxShell::create_window(const WindowOptions& options) {
    return m_impl->on_main_thread<void>([&] { return m_impl->create(options); });
}

std::expected<void, std::string> LinuxShell::set_default_window_icon(const IconImage& icon) {
    if (!has_consistent_pixels(icon)) {
        return std::unexpected(std::string(invalid_icon_error));
    }
    return m_impl->on_main_thread<void>([&]() -> std::expected<void, std::string> {
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf);  // GTK keeps its own reference
        g_object_unref(pixbuf);
        return {};
    });
}

bool LinuxShell::window_exists(std::string_view label) {
    std::lock_guard lock(m_impl->state_mutex);
    return m_impl->labels.contains(label);
}

using LinuxWindow = LinuxShell::Impl::Window;
using Impl = LinuxShell::Impl;

std::expected<void, std::string> LinuxShell::show(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_widget_show(w.widget);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::hide(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_widget_hide(w.widget);
        w.press.reset();
        if (w.move_watch) g_source_remove(std::exchange(w.move_watch, 0));
        w.moving = false;
        return {};
    });
}

std::expected<void, std::string> LinuxShell::destroy(std::string_view label) {
    return m_impl->on_main_thread<void>([&]() -> std::expected<void, std::string> {
        auto it = m_impl->windows.find(label);
        if (it == m_impl->windows.end()) return std::unexpected(no_window_error(label));
        std::unique_ptr<LinuxWindow> window = std::move(it->second);
        m_impl->windows.erase(it);
        m_impl->forget_load(*window);
        {
            std::lock_guard lock(m_impl->state_mutex);
            m_impl->labels.erase(std::string(label));
            m_impl->shown.erase(std::string(label));
        }
        std::string name = window->label;
        window.reset();
        m_impl->queue_event({std::move(name), WindowEventKind::destroyed, {}, {}, 1.0});
        return {};
    });
}

std::expected<void, std::string> LinuxShell::focus(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_present(w.gtk_window());
        return {};
    });
}

std::expected<void, std::string> LinuxShell::unminimize(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_deiconify(w.gtk_window());
        return {};
    });
}

std::expected<void, std::string> LinuxShell::center(std::string_view label) {
    return m_impl->with_window<void>(label, [this](LinuxWindow& w) -> std::expected<void, std::string> {
        auto monitor = m_impl->monitor_of(w);
        if (!monitor) return std::unexpected(monitor.error());
        Size size = Impl::outer_size_of(w);
        const Rect& area = monitor->work_area;
        m_impl->move_to(w, {saturate(static_cast<long long>(area.left) + (area.width() - size.width) / 2),
                            saturate(static_cast<long long>(area.top) + (area.height() - size.height) / 2)});
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_size(std::string_view label, LogicalSize size) {
    if (!is_valid_window_size(size)) return std::unexpected(std::string(invalid_window_size_error));
    return m_impl->with_window<void>(label, [size](LinuxWindow& w) -> std::expected<void, std::string> {
        Impl::apply_size_hints(w, size);
        gtk_window_resize(w.gtk_window(), whole(size.width), whole(size.height));
        if (Impl::mapped(w)) gdk_window_resize(gtk_widget_get_window(w.widget), whole(size.width), whole(size.height));
        w.pending_size = size;
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_min_size(std::string_view label, LogicalSize size) {
    if (!is_valid_window_size(size)) return std::unexpected(std::string(invalid_window_size_error));
    return m_impl->with_window<void>(label, [size](LinuxWindow& w) -> std::expected<void, std::string> {
        w.min_size = size;
        Impl::apply_size_hints(w, Impl::held_size_of(w));
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_position(std::string_view label, Point position) {
    return m_impl->with_window<void>(label, [this, position](LinuxWindow& w) -> std::expected<void, std::string> {
        // While the user moves the window, the pointer places it; a placement now would snap it
        // back under the pointer's nose.
        if (w.moving) return {};
        m_impl->move_to(w, position);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_decorations(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_set_decorated(w.gtk_window(), on);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_resizable(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        w.resizable = on;
        Impl::apply_size_hints(w, Impl::held_size_of(w));
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_always_on_top(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_set_keep_above(w.gtk_window(), on);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_skip_taskbar(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_set_skip_taskbar_hint(w.gtk_window(), on);
        gtk_window_set_skip_pager_hint(w.gtk_window(), on);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_ignore_cursor_events(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        w.ignore_cursor = on;
        Impl::apply_input_shape(w);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_window_sprites(std::string_view label,
                                                              std::vector<WindowSprite> sprites) {
    return m_impl->with_window<void>(label, [&sprites](LinuxWindow& w) -> std::expected<void, std::string> {
        if (!w.sprite) {
            if (sprites.empty()) return {};
            // A window made while the pages wait to load again has no view until they do.
            if (!w.view) return std::unexpected(std::string("the window shows no page yet"));
            // The sheets are the pages' own files, read as the pages read them.
            Impl* shell = w.shell;
            auto sheets = [shell](std::string_view path) -> std::optional<std::string> {
                if (!shell->asset_handler) return std::nullopt;
                AssetResponse response = shell->asset_handler(AssetRequest{std::string(path)});
                if (response.status != 200) return std::nullopt;
                return std::move(response.body);
            };
            w.sprite = std::make_unique<SpritePainter>(GTK_WIDGET(w.view), std::move(sheets));
            Impl::show_sprite(w);
        }
        return w.sprite->set(std::move(sprites));
    });
}

std::expected<void, std::string> LinuxShell::set_theme(std::string_view label, WindowTheme theme) {
    return m_impl->with_window<void>(label, [theme](LinuxWindow& w) -> std::expected<void, std::string> {
        w.theme = theme;
        Impl::apply_theme(w);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_floating_style(std::string_view label, bool interactive) {
    return m_impl->with_window<void>(label, [interactive](LinuxWindow& w) -> std::expected<void, std::string> {
        GtkWindow* window = w.gtk_window();
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        w.ignore_cursor = !interactive;
        Impl::apply_input_shape(w);
        if (!interactive) gtk_window_set_accept_focus(window, FALSE);
        if (!gtk_widget_get_visible(w.widget)) {
            gtk_window_set_focus_on_map(window, FALSE);
            gtk_widget_show(w.widget);
        }
        return {};
    });
}

std::expected<void, std::string> LinuxShell::start_move_drag(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        if (!w.press) return std::unexpected(no_button_held_error(w.label));
        Press press = *w.press;
        w.press.reset();  // the window manager takes the pointer; no release reaches us
        // A release still on its way to us: a move begun now would wait for a release that has
        // already happened, and the window would follow the pointer until the next click.
        if (!Impl::button_held(w, press.button)) return std::unexpected(no_button_held_error(w.label));
        gtk_window_begin_move_drag(w.gtk_window(), static_cast<gint>(press.button), press.x_root, press.y_root,
                                   press.time);
        // A tooltip of the window would stay where the window was, under no pointer.
        w.shell->hide_tooltip_of(w);
        w.moving = true;
        w.tooltip_follows_move = true;
        w.move_button = press.button;
        if (!w.move_watch) w.move_watch = g_timeout_add(move_watch_interval_ms, Impl::on_move_watch, &w);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::start_resize_drag(std::string_view label, ResizeEdge edge) {
    return m_impl->with_window<void>(label, [edge](LinuxWindow& w) -> std::expected<void, std::string> {
        if (!w.press) return std::unexpected(no_button_held_error(w.label));
        GdkWindowEdge gdk_edge = GDK_WINDOW_EDGE_SOUTH_EAST;
        switch (edge) {
            case ResizeEdge::north: gdk_edge = GDK_WINDOW_EDGE_NORTH; break;
            case ResizeEdge::south: gdk_edge = GDK_WINDOW_EDGE_SOUTH; break;
            case ResizeEdge::east: gdk_edge = GDK_WINDOW_EDGE_EAST; break;
            case ResizeEdge::west: gdk_edge = GDK_WINDOW_EDGE_WEST; break;
            case ResizeEdge::north_east: gdk_edge = GDK_WINDOW_EDGE_NORTH_EAST; break;
            case ResizeEdge::north_west: gdk_edge = GDK_WINDOW_EDGE_NORTH_WEST; break;
            case ResizeEdge::south_east: gdk_edge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
            case ResizeEdge::south_west: gdk_edge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
        }
        Press press = *w.press;
        w.press.reset();
        gtk_window_begin_resize_drag(w.gtk_window(), gdk_edge, static_cast<gint>(press.button), press.x_root,
                                     press.y_root, press.time);
        return {};
    });
}

std::expected<bool, std::string> LinuxShell::is_visible(std::string_view label) {
    return m_impl->with_window<bool>(label, [](LinuxWindow& w) -> std::expected<bool, std::string> {
        return gtk_widget_get_visible(w.widget) != FALSE;
    });
}

bool LinuxShell::any_window_shown() {
    std::lock_guard lock(m_impl->state_mutex);
    return !m_impl->shown.empty();
}

std::expected<bool, std::string> LinuxShell::is_minimized(std::string_view label) {
    return m_impl->with_window<bool>(label, [](LinuxWindow& w) -> std::expected<bool, std::string> {
        GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
        if (!gdk_window) return false;
        return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

std::expected<bool, std::string> LinuxShell::is_moved_by_user(std::string_view label) {
    return m_impl->with_window<bool>(label, [](LinuxWindow& w) -> std::expected<bool, std::string> { return w.moving; });
}

std::expected<Point, std::string> LinuxShell::outer_position(std::string_view label) {
    return m_impl->with_window<Point>(label, [](LinuxWindow& w) -> std::expected<Point, std::string> {
        return Impl::outer_position_of(w);
    });
}

std::expected<Size, std::string> LinuxShell::outer_size(std::string_view label) {
    return m_impl->with_window<Size>(label, [](LinuxWindow& w) -> std::expected<Size, std::string> {
        return Impl::outer_size_of(w);
    });
}

std::expected<double, std::string> LinuxShell::scale_factor(std::string_view label) {
    return m_impl->with_window<double>(label, [](LinuxWindow& w) -> std::expected<double, std::string> {
        return static_cast<double>(Impl::scale_of(w));
    });
}

std::expected<std::vector<Monitor>, std::string> LinuxShell::monitors() {
    return m_impl->on_main_thread<std::vector<Monitor>>(
        [this]() -> std::expected<std::vector<Monitor>, std::string> { return m_impl->read_monitors(); });
}

std::expected<std::optional<Monitor>, std::string> LinuxShell::primary_monitor() {
    return m_impl->on_main_thread<std::optional<Monitor>>(
        [this]() -> std::expected<std::optional<Monitor>, std::string> {
            for (auto& monitor : m_impl->read_monitors()) {
                if (monitor.primary) return std::optional<Monitor>(std::move(monitor));
            }
            return std::optional<Monitor>();
        });
}

std::expected<Monitor, std::string> LinuxShell::window_monitor(std::string_view label) {
    return m_impl->with_window<Monitor>(label, [this](LinuxWindow& w) { return m_impl->monitor_of(w); });
}

std::expected<Monitor, std::string> LinuxShell::monitor_from_point(Point point) {
    return m_impl->on_main_thread<Monitor>([this, point]() -> std::expected<Monitor, std::string> {
        auto monitor = nearest_monitor(m_impl->read_monitors(), point);
        if (!monitor) return std::unexpected(std::string(no_monitor_error));
        return *monitor;
    });
}

}  // namespace norvel
