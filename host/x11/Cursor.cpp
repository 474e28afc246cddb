/*
 * Reads the X cursor through XFixes and keeps the last image, converted to straight alpha, so
 * callers can ask for its pixels or its visibility on every frame. Current and IsVisible both go
 * through Refresh, which first drains the connection's queued events and fetches a new image only
 * when a notification made the cached one stale. PointerPosition is separate from the reader and
 * its cache: it asks the server each time on the calling thread's own connection.
 */
#include "host/x11/Cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace host::x11 {

void UnpremultiplyCursorPixels(const unsigned long* pixels, size_t count, uint32_t* out) {
    for (size_t i = 0; i < count; ++i) {
        // An unsigned long has 64 bits on 64-bit Linux, while the pixel fills only the low 32.
        uint32_t p = static_cast<uint32_t>(pixels[i] & 0xffffffffu);
        uint32_t a = p >> 24;
        // Full transparency leaves no colour to recover, and the division below would be by zero.
        if (a == 0) {
            out[i] = 0;
            continue;
        }
        if (a == 255) {
            out[i] = p;
            continue;
        }
        auto channel = [a](uint32_t c) {
            // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128.
            // A channel larger than its alpha would exceed 255 and spill into the neighbouring
            // channel, hence the clamp.
            uint32_t v = (c * 255 + a / 2) / a;
            return v > 255 ? 255u : v;
        };
        uint32_t r = channel((p >> 16) & 0xff), g = channel((p >> 8) & 0xff), b = channel(p & 0xff);
        out[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

CursorReader::CursorReader(const char* displayName) : m_connection(Connection::Open(displayName)) {
    if (!m_connection) return;
    int errorBase;
    Display* display = m_connection->display();
    m_haveFixes = XFixesQueryExtension(display, &m_eventBase, &errorBase) == True;
    if (m_haveFixes) {
        int major = 0, minor = 0;
        XFixesQueryVersion(display, &major, &minor);
        XFixesSelectCursorInput(display, m_connection->root(), XFixesDisplayCursorNotifyMask);
        XFlush(display);
    }
}

CursorReader::~CursorReader() = default;

bool CursorReader::Refresh() {
    if (!m_connection || m_connection->IsBroken() || !m_haveFixes) return false;
    Display* display = m_connection->display();
    // Cursor changes arrive as events; only a change (or the first call) fetches the image.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == m_eventBase + XFixesCursorNotify) {
            auto* notify = reinterpret_cast<XFixesCursorNotifyEvent*>(&event);
            // A notification carrying the cached serial describes the image already held, so it
            // costs no fetch.
            if (!m_valid || notify->cursor_serial != m_cached.serial) m_stale = true;
        }
    }
    // Reading events can be what reveals a lost server; the cached image is not offered after
    // that.
    if (m_connection->IsBroken()) return false;
    if (!m_stale && m_valid) return true;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    // A failed fetch leaves m_stale set, so the next call tries again; meanwhile an earlier image
    // still serves.
    if (!image) return m_valid && !m_connection->IsBroken();
    ++m_fetches;
    m_cached.width = image->width;
    m_cached.height = image->height;
    m_cached.xhot = image->xhot;
    m_cached.yhot = image->yhot;
    m_cached.serial = image->cursor_serial;
    size_t count = static_cast<size_t>(image->width) * image->height;
    m_cached.argb.resize(count);
    UnpremultiplyCursorPixels(image->pixels, count, m_cached.argb.data());
    XFree(image);
    m_valid = true;
    m_stale = false;
    return true;
}

bool CursorReader::Current(CursorImage* out) {
    if (!Refresh()) return false;
    *out = m_cached;
    return true;
}

bool CursorReader::IsVisible() {
    if (!Refresh()) return false;
    for (uint32_t p : m_cached.argb)
        if (p >> 24) return true;
    return false;
}

bool PointerPosition(int* x, int* y) {
    Connection* connection = ThreadConnection();
    if (!connection) return false;
    Window root, child;
    int rootX, rootY, winX, winY;
    unsigned int mask;
    // XQueryPointer returns False when the pointer is on another screen; x and y then keep their
    // old values.
    if (!XQueryPointer(connection->display(), connection->root(), &root, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return false;
    if (connection->IsBroken()) return false;
    *x = rootX;
    *y = rootY;
    return true;
}

}  // namespace host::x11
