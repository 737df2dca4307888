// norvel-read-selection: what another program pastes from an X selection.
//
//   norvel-read-selection <CLIPBOARD|PRIMARY>   prints the selection's text (UTF8_STRING) and
//                                               exits 0; exits 1 when no one owns the selection,
//                                               its owner gives no text or does not answer within
//                                               ten seconds
//
// Test-only: never installed.

#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>

// Asks the selection's owner to convert it to UTF8_STRING and store the result in a property of a
// 1x1 window, then waits for the SelectionNotify event and copies that property's bytes to stdout.
// The window is never mapped; it exists because the owner needs a place to deliver to. `code`
// stays 1 until bytes were taken from the property, so leaving the loop any other way ends in
// failure. Wrong usage exits with 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: norvel-read-selection <CLIPBOARD|PRIMARY>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "norvel-read-selection: cannot open the display\n");
        return 1;
    }
    const Atom selection = XInternAtom(display, argv[1], False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "NORVEL_READ_SELECTION", False);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    if (XGetSelectionOwner(display, selection) == None) {
        std::fprintf(stderr, "norvel-read-selection: no one owns %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    XConvertSelection(display, selection, utf8, property, window, CurrentTime);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int code = 1;
    while (std::chrono::steady_clock::now() < deadline) {
        // Polls the socket only when Xlib has nothing queued, since an event it has already read
        // would not make the socket readable again. The 100 ms cap brings the deadline check round
        // even if nothing arrives.
        if (XPending(display) == 0) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            (void)poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify) continue;
        if (event.xselection.property == None) {
            std::fprintf(stderr, "norvel-read-selection: the owner of %s gives no text\n", argv[1]);
            break;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so 1L << 20 reads up to 4 MiB. Any type is accepted but
        // only 8-bit data is printed: an INCR reply has format 32 and leaves `code` at 1.
        if (XGetWindowProperty(display, window, property, 0, 1L << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && format == 8) {
            std::fwrite(data, 1, count, stdout);
            code = 0;
        }
        if (data != nullptr) XFree(data);
        break;
    }
    // A refusal has already printed its own message before the deadline; this one is for the wait
    // that ran out.
    if (code != 0 && std::chrono::steady_clock::now() >= deadline)
        std::fprintf(stderr, "norvel-read-selection: the owner of %s did not answer\n", argv[1]);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return code;
}
