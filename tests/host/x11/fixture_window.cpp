// A window of another process for the tests: a plain rectangle of one colour.
//   vfixture <x> <y> <width> <height> <rrggbb> <title> [override]
// Prints "ready <window id>" once the window is mapped, then follows commands on stdin:
//   "move <x> <y>", "raise", "quit" (or end of input).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

// Shows one plain window and then takes orders for it line by line, so that a test can drive a
// window belonging to a different process. The order is a handshake: create the window, set its
// properties, map it, wait for the first Expose, print the ready line, then answer each command
// but quit with "ok" once the server has handled the requests. Wrong usage ends with 2, a display
// that can't be opened with 3.
int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s x y width height rrggbb title [override]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 3;
    int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    unsigned width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    // Read as hex and used directly as the pixel value: "ff8000" becomes 0xff8000, which is that
    // orange only on a visual with 8 bits each of red, green and blue in this order.
    unsigned long colour = std::strtoul(argv[5], nullptr, 16);
    bool overrideRedirect = argc > 7 && std::strcmp(argv[7], "override") == 0;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    attributes.override_redirect = overrideRedirect;
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                                  &attributes);
    const char* title = argv[6];
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), std::strlen(title));
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so an int here
    // would be read past its end.
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint hint{const_cast<char*>("vfixture"), const_cast<char*>("VFixture")};
    XSetClassHint(display, window, &hint);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = x;
    size.y = y;
    size.width = width;
    size.height = height;
    XSetWMNormalHints(display, window, &size);
    XMapRaised(display, window);
    // Other events, such as MapNotify, are dropped. The server fills in the background before it
    // sends Expose, so the colour is there when the ready line goes out.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose) break;
    }
    XSync(display, False);
    std::cout << "ready " << window << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            int nx, ny;
            words >> nx >> ny;
            XMoveWindow(display, window, nx, ny);
        } else if (command == "raise") {
            XRaiseWindow(display, window);
        } else if (command == "quit") {
            break;
        }
        XSync(display, False);
        // Empty lines and unknown words are answered too. The flush in endl matters: on a pipe the
        // reader would otherwise wait for text still in the buffer.
        std::cout << "ok" << std::endl;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
