/*
 * Takes a passive key grab in the constructor and gives it back in the destructor; without a
 * display both return early.
 */
#include "ForeignGrab.h"

#include <X11/Xlib.h>

ForeignGrab::ForeignGrab(unsigned long keySym, unsigned modifiers)
    : m_display(XOpenDisplay(nullptr)), m_keySym(keySym), m_modifiers(modifiers)
{
    Display* display = static_cast<Display*>(m_display);
    if (!display)
        return;
    XGrabKey(display, XKeysymToKeycode(display, m_keySym), m_modifiers, DefaultRootWindow(display), True,
             GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request; the sync makes the server process it before the constructor
    // returns.
    XSync(display, False);
}

ForeignGrab::~ForeignGrab()
{
    Display* display = static_cast<Display*>(m_display);
    if (!display)
        return;
    XUngrabKey(display, XKeysymToKeycode(display, m_keySym), m_modifiers, DefaultRootWindow(display));
    XCloseDisplay(display);
}
