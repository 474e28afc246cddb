// A plain X window of another process for the area-window tests:
//   overlay_test_foreign_window <x> <y> <width> <height> <title>
// The title is UTF-8 with %XX escapes (as percent-encoding writes it), so that it passes any locale.
// Maps the window, prints its id on a line of its own once the server has it, and lives until its
// standard input closes.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s x y width height title\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int const x = std::atoi(argv[1]);
    int const y = std::atoi(argv[2]);
    unsigned const width = unsigned(std::atoi(argv[3]));
    unsigned const height = unsigned(std::atoi(argv[4]));
    std::string title;
    for (char const* c = argv[5]; *c; ++c) {
        if (c[0] == '%' && c[1] && c[2]) {
            char const hex[3] = {c[1], c[2], 0};
            title += char(std::strtol(hex, nullptr, 16));
            c += 2;
        } else {
            title += *c;
        }
    }

    int const screen = DefaultScreen(display);
    Window const window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                                              BlackPixel(display, screen), 0x5a8fc8);
    XSizeHints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = int(width);
    hints.height = int(height);
    XSetWMNormalHints(display, window, &hints);
    XStoreName(display, window, title.c_str());
    Atom const netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom const utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, netName, utf8, 8, PropModeReplace, reinterpret_cast<unsigned char const*>(title.data()),
                    int(title.size()));
    long const pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(&pid), 1);
    XSelectInput(display, window, ExposureMask);
    XMapRaised(display, window);
    XSync(display, False);
    std::printf("%lu\n", static_cast<unsigned long>(window));
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char buffer[64];
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (poll(fds, 2, -1) < 0)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
