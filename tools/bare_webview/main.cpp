// bare-webview: the yardstick for start-up. A GTK window with one WebKitGTK view showing a tiny
// page, the least a webview program does before its first window is on screen. The measuring
// script starts it beside the program and compares the time each takes to show content.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* page = R"(<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head>
<body style="font: 16px sans-serif; margin: 24px"><h1>Hello</h1><p>A tiny page.</p></body></html>)";

}  // namespace

int main(int argc, char** argv) {
    // The program under comparison runs on X11 too.
    setenv("GDK_BACKEND", "x11", 1);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
    gtk_window_set_default_size(GTK_WINDOW(window), 1080, 760);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
