// desktop-probe: how long a program takes to show a window with content, as the X server sees it.
//
//   desktop-probe --title TITLE [--timeout SECONDS] -- PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM and watches the screen for a top-level window named TITLE being mapped, then for
// content in it: at least three distinct colours along a few rows of the window (a bare window
// or an unpainted web view is one or two). Prints
//   map_ms=<exec to map> content_ms=<exec to content>
// with both times from the moment before the program was started, then ends the program (SIGTERM,
// SIGKILL after 5 s). Exits 1 when the window does not show content within the timeout (60 s).
// Run it with a black root window (Xvfb -br) so that an unpainted window shows no pattern.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::string window_title(Display* display, Window window) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return {};
    std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return title;
}

// Whether a few rows across the window hold at least three distinct colours.
bool has_content(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    std::set<unsigned long> colours;
    constexpr int rows = 24;
    for (int i = 1; i <= rows && colours.size() < 3; ++i) {
        const int y = attributes.height * i / (rows + 1);
        XImage* image = XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (!image) continue;
        for (int x = 0; x < attributes.width && colours.size() < 3; x += 2) colours.insert(XGetPixel(image, x, 0));
        XDestroyImage(image);
    }
    return colours.size() >= 3;
}

void end_child(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

int usage() {
    std::fprintf(stderr, "usage: desktop-probe --title TITLE [--timeout SECONDS] -- PROGRAM [ARGUMENTS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string title;
    double timeout_ms = 60000;
    int first = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            first = i + 1;
            break;
        }
        if (i + 1 >= argc) return usage();
        if (argument == "--title")
            title = argv[++i];
        else if (argument == "--timeout")
            timeout_ms = std::atof(argv[++i]) * 1000.0;
        else
            return usage();
    }
    if (title.empty() || first == 0 || first >= argc) return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "desktop-probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(&ignore_x_error);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "desktop-probe: cannot start %s\n", argv[first]);
        return 2;
    }

    Window target = 0;
    double mapped = -1;
    double content = -1;
    while (now_ms() - start < timeout_ms) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !target && window_title(display, event.xmap.window) == title) {
                target = event.xmap.window;
                mapped = now_ms() - start;
            }
        }
        if (target && has_content(display, target)) {
            content = now_ms() - start;
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "desktop-probe: %s ended before showing content\n", argv[first]);
            child = 0;
            break;
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, target ? 4 : 20);
    }
    if (child) end_child(child);
    XCloseDisplay(display);
    if (content < 0) {
        std::fprintf(stderr, "desktop-probe: no content in a window named '%s'\n", title.c_str());
        return 1;
    }
    std::printf("map_ms=%.1f content_ms=%.1f\n", mapped, content);
    return 0;
}
