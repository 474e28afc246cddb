#pragma once
// Grabs of the root window: MIT-SHM when the server offers it (one shared segment, kept while the grab
// size stays the same, for copies; a pool of segments for grabs handed out as they are), plain
// GetImage otherwise.

#include "host/x11/Connection.h"
#include "host/x11/Image.h"

#include <memory>

namespace host::x11 {

class ScreenGrabber : public IScreenImageSource {
public:
    // Opens a connection of its own to `displayName` (nullptr: $DISPLAY); a grabber without a server
    // reports DisplayGone at every grab. One thread at a time may grab.
    explicit ScreenGrabber(const char* displayName = nullptr);
    ~ScreenGrabber() override;
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    GrabStatus Grab(const Rect& area, uint8_t* dst, size_t stride, std::string* error) override;
    // Hands out a shared segment of its own per grab (from a pool of segments of the grab size, at
    // most kSharedSegments held at once): the server writes the pixels straight into what the
    // caller gets.
    GrabStatus GrabShared(const Rect& area, SharedGrab* out, std::string* error) override;
    static constexpr int kSharedSegments = 12;

    bool IsConnected() const;
    // Whether grabs go through a shared segment (false: plain GetImage).
    bool UsesSharedMemory() const { return m_useShm; }
    // Forces the plain GetImage path (tests, servers that refuse the segment).
    void DisableSharedMemory();

private:
    struct Segment;
    struct SharedPool;
    // A new attached segment with its image of that size; null when the server refuses it.
    Segment* CreateSegment(int width, int height);
    void DestroySegment(Segment* segment);
    // Detaches the segments that came back to the pool and are of no use any more.
    void TrimSharedPool(int width, int height);
    bool EnsureSegment(int width, int height);
    void ReleaseSegment();
    GrabStatus GrabInto(const Rect& part, uint8_t* dst, size_t stride, std::string* error);

    std::unique_ptr<Connection> m_connection;
    bool m_useShm = false;
    std::unique_ptr<Segment> m_segment;  // the shared segment of the current grab size
    std::shared_ptr<SharedPool> m_pool;  // the segments handed out by GrabShared
};

}  // namespace host::x11
