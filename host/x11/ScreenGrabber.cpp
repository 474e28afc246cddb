/*
 * Copies pixels of the root window, either into a caller's buffer (Grab) or as a shared segment
 * the caller holds for a while (GrabShared). Grab reuses the one segment in m_segment and falls
 * back to XGetImage; GrabShared takes segments from a pool and answers Unsupported where it cannot
 * serve, leaving Grab as the way to go. A handed-out segment returns to the pool when its last
 * holder lets go, on whatever thread that is, so the pool has a mutex and can outlive the grabber.
 * Requests to the server stay on the grabber's side.
 */
#include "host/x11/ScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace host::x11 {

// A null image means that nothing is attached. The image keeps a pointer to info, so both live in
// one heap object whose address must not change.
struct ScreenGrabber::Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
};

// Segments handed out come back here from whichever thread lets go of them; only the grabbing
// thread talks to the server about them. A pool whose grabber has gone lets the returning segments
// go at once (the server drops its side with the grabber's connection).
struct ScreenGrabber::SharedPool {
    // Guards the three fields below, which the grabbing thread and the returning threads share.
    std::mutex mutex;
    std::vector<Segment*> free;
    int out = 0;          // segments handed out and not back yet
    bool closed = false;

    // Runs as the deleter of SharedGrab's hold, possibly on a foreign thread, so it makes no
    // request to the server. While the pool is open, the segment stays attached for the next grab.
    void Return(Segment* segment) {
        std::lock_guard<std::mutex> lock(mutex);
        --out;
        if (!closed) {
            free.push_back(segment);
            return;
        }
        // The pixels belong to the shared segment and are let go by shmdt, so the image is parted
        // from them before it is destroyed.
        segment->image->data = nullptr;
        XDestroyImage(segment->image);
        shmdt(segment->info.shmaddr);
        delete segment;
    }
};

ScreenGrabber::ScreenGrabber(const char* displayName)
    : m_connection(Connection::Open(displayName)), m_segment(new Segment), m_pool(std::make_shared<SharedPool>()) {
    // This tells only that the server knows the extension; whether it can attach a segment shows
    // in CreateSegment.
    if (m_connection) m_useShm = XShmQueryExtension(m_connection->display()) == True;
}

// Runs while m_connection still exists, so the segments that are at home can be detached properly.
// Those still held by callers stay readable, since each hold shares ownership of the pool.
ScreenGrabber::~ScreenGrabber() {
    ReleaseSegment();
    std::vector<Segment*> free;
    {
        // Closing and emptying happen under one lock: a segment returned before it is in the list
        // taken here, and one returned after it is released by Return.
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        m_pool->closed = true;
        free.swap(m_pool->free);
    }
    for (Segment* segment : free) DestroySegment(segment);
}

ScreenGrabber::Segment* ScreenGrabber::CreateSegment(int width, int height) {
    Display* display = m_connection->display();
    int screen = DefaultScreen(display);
    std::unique_ptr<Segment> segment(new Segment);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, &segment->info, width, height);
    if (!image) return nullptr;
    // The size follows the row length Xlib computed, padding included: 1920 x 1080 at 32 bits per
    // pixel is 7680 * 1080 = 8294400 bytes. Only this user may access the segment.
    int id = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (id < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* address = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    segment->info.shmid = id;
    segment->info.shmaddr = image->data = static_cast<char*>(address);
    segment->info.readOnly = False;
    int attachError = 0;
    {
        // The attach request has no reply, so a refusal shows only after a sync. The sync also
        // ensures that the server has attached before the id is marked for removal below.
        ErrorTrap trap(display);
        XShmAttach(display, &segment->info);
        attachError = trap.Sync();
    }
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (attachError != 0) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(address);
        return nullptr;
    }
    segment->image = image;
    // The caller owns the segment from here and must end it with DestroySegment or hand it on.
    return segment.release();
}

// The server is told to detach, and the sync waits until it has done so, before the memory is
// unmapped here. With a broken connection only the local side is cleaned up. The segment is
// deleted, so the pointer is dead afterwards.
void ScreenGrabber::DestroySegment(Segment* segment) {
    if (IsConnected()) {
        XShmDetach(m_connection->display(), &segment->info);
        XSync(m_connection->display(), False);
    }
    segment->image->data = nullptr;
    XDestroyImage(segment->image);
    shmdt(segment->info.shmaddr);
    delete segment;
}

// Leaves only segments of exactly this size in the free list. Segments of an older size that are
// still held are sorted out by a later call, after they have come back.
void ScreenGrabber::TrimSharedPool(int width, int height) {
    std::vector<Segment*> stale;
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        auto keep = std::partition(m_pool->free.begin(), m_pool->free.end(), [&](Segment* s) {
            return s->image->width == width && s->image->height == height;
        });
        stale.assign(keep, m_pool->free.end());
        m_pool->free.erase(keep, m_pool->free.end());
    }
    // Destroying waits for the server, so it happens outside the lock and does not hold up threads
    // in Return.
    for (Segment* segment : stale) DestroySegment(segment);
}

// Unsupported leaves *error unwritten; only a lost connection sets a text.
GrabStatus ScreenGrabber::GrabShared(const Rect& area, SharedGrab* out, std::string* error) {
    if (!IsConnected()) {
        if (error) *error = "No connection to the X server";
        return GrabStatus::DisplayGone;
    }
    if (!m_useShm || area.IsEmpty()) return GrabStatus::Unsupported;
    Display* display = m_connection->display();
    Window root = m_connection->root();
    Window unusedRoot;
    int rx, ry;
    unsigned int rootWidth = 0, rootHeight = 0, border, depth;
    if (!XGetGeometry(display, root, &unusedRoot, &rx, &ry, &rootWidth, &rootHeight, &border, &depth))
        return GrabStatus::Unsupported;
    // Areas reaching off the screen get their black border from Grab.
    if (!(Intersect(area, Rect{0, 0, static_cast<int>(rootWidth), static_cast<int>(rootHeight)}) == area))
        return GrabStatus::Unsupported;
    TrimSharedPool(area.width, area.height);
    Segment* segment = nullptr;
    {
        // After the trim any free segment fits. With none free, a new one is made only while fewer
        // than kSharedSegments are held, counting held ones of older sizes too; the thirteenth
        // simultaneous grab gets Unsupported.
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        if (!m_pool->free.empty()) {
            segment = m_pool->free.back();
            m_pool->free.pop_back();
        } else if (m_pool->out >= kSharedSegments) {
            return GrabStatus::Unsupported;
        }
    }
    if (!segment) segment = CreateSegment(area.width, area.height);
    if (!segment) return GrabStatus::Unsupported;
    // Only the common layout is handed out as it is: 32 bits per pixel, B, G, R in memory.
    const XImage& image = *segment->image;
    // Stored as two bytes, 1 has its low byte first on a little-endian host, so the first byte
    // tells the host's order. The image must use the same order.
    const uint16_t probe = 1;
    const bool hostLsb = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    if (image.bits_per_pixel != 32 || (image.byte_order == LSBFirst) != hostLsb || image.red_mask != 0xff0000 ||
        image.green_mask != 0xff00 || image.blue_mask != 0xff) {
        DestroySegment(segment);
        return GrabStatus::Unsupported;
    }
    // Until hold takes it over, the segment belongs to this function alone, so each failure path
    // has to destroy it.
    if (!XShmGetImage(display, root, segment->image, area.x, area.y, AllPlanes)) {
        DestroySegment(segment);
        if (m_connection->IsBroken()) {
            if (error) *error = "The X server went away";
            return GrabStatus::DisplayGone;
        }
        return GrabStatus::Unsupported;
    }
    {
        // Counted only once the grab has succeeded, so every increment is matched by the one
        // decrement in Return.
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        ++m_pool->out;
    }
    std::shared_ptr<SharedPool> pool = m_pool;
    out->data = reinterpret_cast<const uint8_t*>(segment->image->data);
    out->stride = static_cast<size_t>(segment->image->bytes_per_line);
    out->width = area.width;
    out->height = area.height;
    // The deleter carries its own reference to the pool, which keeps the pool alive for a return
    // after the grabber is gone.
    out->hold = std::shared_ptr<void>(segment, [pool](void* s) { pool->Return(static_cast<Segment*>(s)); });
    return GrabStatus::Ok;
}

bool ScreenGrabber::IsConnected() const { return m_connection && !m_connection->IsBroken(); }

void ScreenGrabber::DisableSharedMemory() {
    ReleaseSegment();
    m_useShm = false;
}

// Leaves an empty Segment behind, so m_segment can be dereferenced without a null test.
void ScreenGrabber::ReleaseSegment() {
    if (!m_segment->image) return;
    DestroySegment(m_segment.release());
    m_segment.reset(new Segment);
}

bool ScreenGrabber::EnsureSegment(int width, int height) {
    if (m_segment->image && m_segment->image->width == width && m_segment->image->height == height) return true;
    ReleaseSegment();
    // If this fails, m_segment is the empty one from ReleaseSegment, and the next call starts
    // afresh.
    std::unique_ptr<Segment> created(CreateSegment(width, height));
    if (!created) return false;
    m_segment = std::move(created);
    return true;
}

// Only a segment that cannot be created switches to plain grabs, and for good, which also makes
// GrabShared answer Unsupported. A refused grab through an existing segment is reported and not
// retried with XGetImage.
GrabStatus ScreenGrabber::GrabInto(const Rect& part, uint8_t* dst, size_t stride, std::string* error) {
    Display* display = m_connection->display();
    Window root = m_connection->root();
    if (m_useShm) {
        if (!EnsureSegment(part.width, part.height)) {
            m_useShm = false;  // the server refused the segment (e.g. a remote server): plain grabs
        } else if (XShmGetImage(display, root, m_segment->image, part.x, part.y, AllPlanes)) {
            return ConvertImageToBgra(*m_segment->image, dst, stride, error) ? GrabStatus::Ok
                                                                         : GrabStatus::Unsupported;
        } else if (m_connection->IsBroken()) {
            if (error) *error = "The X server went away";
            return GrabStatus::DisplayGone;
        } else {
            if (error) *error = "The X server refused the shared-memory grab";
            return GrabStatus::Failed;
        }
    }
    XImage* image = XGetImage(display, root, part.x, part.y, part.width, part.height, AllPlanes, ZPixmap);
    if (!image) {
        if (m_connection->IsBroken()) {
            if (error) *error = "The X server went away";
            return GrabStatus::DisplayGone;
        }
        if (error) *error = "The X server refused the grab";
        return GrabStatus::Failed;
    }
    bool converted = ConvertImageToBgra(*image, dst, stride, error);
    XDestroyImage(image);
    return converted ? GrabStatus::Ok : GrabStatus::Unsupported;
}

GrabStatus ScreenGrabber::Grab(const Rect& area, uint8_t* dst, size_t stride, std::string* error) {
    if (!IsConnected()) {
        if (error) *error = "No connection to the X server";
        return GrabStatus::DisplayGone;
    }
    if (area.IsEmpty()) return GrabStatus::Ok;
    Display* display = m_connection->display();
    Window root = m_connection->root();
    Window unusedRoot;
    int rx, ry;
    unsigned int rootWidth = 0, rootHeight = 0, border, depth;
    if (!XGetGeometry(display, root, &unusedRoot, &rx, &ry, &rootWidth, &rootHeight, &border, &depth)) {
        if (error) *error = m_connection->IsBroken() ? "The X server went away" : "No root window geometry";
        return m_connection->IsBroken() ? GrabStatus::DisplayGone : GrabStatus::Failed;
    }
    Rect part = Intersect(area, Rect{0, 0, static_cast<int>(rootWidth), static_cast<int>(rootHeight)});
    // Black goes over the whole area first; the visible part is then written on top.
    if (!(part == area)) FillBlack(dst, stride, area.width, area.height);
    // An area wholly off the screen is a success that yields only black.
    if (part.IsEmpty()) return GrabStatus::Ok;
    // An area starting at x = -10 has its visible part at x = 0, so each row begins 10 * 4 = 40
    // bytes in. The stride remains that of the whole area.
    uint8_t* at = dst + static_cast<size_t>(part.y - area.y) * stride + static_cast<size_t>(part.x - area.x) * 4;
    return GrabInto(part, at, stride, error);
}

}  // namespace host::x11
