#pragma once
// The pointer: its position and the image of the current cursor.

#include "host/x11/Connection.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace host::x11 {

struct CursorImage {
    int width = 0;
    int height = 0;
    int xhot = 0;               // hot spot, from the image's top-left corner
    int yhot = 0;
    unsigned long serial = 0;   // the server's number of this cursor image
    // width * height pixels, 0xAARRGGBB with straight (not premultiplied) alpha: in memory on a
    // little-endian machine the bytes are B, G, R, A.
    std::vector<uint32_t> argb;
};

// Reads the current cursor image (XFixes) on a connection of its own. The image is fetched again only
// when the server reports a new cursor, so asking once per frame costs no transfer while the cursor
// stays the same. One thread at a time.
class CursorReader {
public:
    explicit CursorReader(const char* displayName = nullptr);
    ~CursorReader();
    CursorReader(const CursorReader&) = delete;
    CursorReader& operator=(const CursorReader&) = delete;

    // The current cursor; false (and `out` untouched) without XFixes or a server.
    bool Current(CursorImage* out);
    // Whether the cursor shows: true when its image has at least one pixel that is not fully transparent.
    bool IsVisible();
    // How many images were fetched from the server (the cache's misses).
    int FetchCount() const { return m_fetches; }

private:
    bool Refresh();

    std::unique_ptr<Connection> m_connection;
    int m_eventBase = 0;
    bool m_haveFixes = false;
    bool m_valid = false;
    bool m_stale = true;
    int m_fetches = 0;
    CursorImage m_cached;
};

// Turns XFixes' premultiplied pixels (one per unsigned long, 32 bits of which count) into straight alpha.
void UnpremultiplyCursorPixels(const unsigned long* pixels, size_t count, uint32_t* out);

// The pointer's position in global pixels of the root window; false without a server.
bool PointerPosition(int* x, int* y);

}  // namespace host::x11
