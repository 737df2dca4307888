// norvel-drag-source: another program on the desktop for drag-and-drop tests, driven by xdotool.
//
//   norvel-drag-source --source <uri> <x> <y>   a 120 x 120 window at (x, y) that drags <uri> as a
//                                               file (text/uri-list) when pressed and moved
//   norvel-drag-source --target <x> <y>         a 120 x 120 window at (x, y) that takes such drops
//
// Each prints one line per thing that happened, flushed at once: "ready" when its window is
// shown; the source "data requested" when a drop target asks for the dragged data and "drag ended"
// when the drag is over; the target "received <uri>". Test-only: never installed.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string dragged_uri;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
    say("data requested");
    gchar* uris[] = {const_cast<gchar*>(dragged_uri.c_str()), nullptr};
    gtk_selection_data_set_uris(selection, uris);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) { say("drag ended"); }

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                      gpointer) {
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri && *uri; ++uri) say(std::string("received ") + *uri);
    g_strfreev(uris);
    gtk_drag_finish(context, TRUE, FALSE, time);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    say("ready");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "norvel-drag-source: cannot open the display\n");
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool source = mode == "--source" && argc == 5;
    const bool target = mode == "--target" && argc == 4;
    if (!source && !target) {
        std::fprintf(stderr, "usage: norvel-drag-source --source <uri> <x> <y> | --target <x> <y>\n");
        return 2;
    }
    const int x = std::atoi(argv[source ? 3 : 2]);
    const int y = std::atoi(argv[source ? 4 : 3]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), source ? "norvel drag source" : "norvel drop target");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);

    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    if (source) {
        dragged_uri = argv[2];
        gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uri_list, 1, static_cast<GdkDragAction>(GDK_ACTION_COPY |
                                                                                             GDK_ACTION_LINK));
        g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
        g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    } else {
        gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, &uri_list, 1,
                          static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
        g_signal_connect(area, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
    }
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
