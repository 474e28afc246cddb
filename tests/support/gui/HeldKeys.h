#pragma once
// Keys that a test process pressed through XTest stay down in the shared test X server when that
// process ends before it lets them go; a held Shift or Alt then changes every later key combination,
// and grabs of exact combinations never fire. A test that presses combinations lets them go first.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <iostream>

namespace Tolbek {
namespace Testing {

// Lets go of every key the server holds down; the number it let go of is said on standard error.
inline int ReleaseHeldKeys(Display* display)
{
    if (!display)
        return 0;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    int released = 0;
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8))) {
            XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, 0);
            ++released;
        }
    }
    XSync(display, False);
    if (released > 0)
        std::cerr << "keys left down in the test X server by another test: " << released << " let go" << std::endl;
    return released;
}

} // namespace Testing
} // namespace Tolbek
