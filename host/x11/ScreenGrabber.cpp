#include "host/x11/ScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace host::x11 {

struct ScreenGrabber::Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
};

ScreenGrabber::ScreenGrabber(const char* displayName)
    : m_connection(Connection::Open(displayName)), m_segment(new Segment) {
    if (m_connection) m_useShm = XShmQueryExtension(m_connection->display()) == True;
}

ScreenGrabber::~ScreenGrabber() { ReleaseSegment(); }

bool ScreenGrabber::IsConnected() const { return m_connection && !m_connection->IsBroken(); }

void ScreenGrabber::DisableSharedMemory() {
    ReleaseSegment();
    m_useShm = false;
}

void ScreenGrabber::ReleaseSegment() {
    if (!m_segment->image) return;
    if (IsConnected()) {
        XShmDetach(m_connection->display(), &m_segment->info);
        XSync(m_connection->display(), False);
    }
    m_segment->image->data = nullptr;
    XDestroyImage(m_segment->image);
    m_segment->image = nullptr;
    shmdt(m_segment->info.shmaddr);
    m_segment->info = XShmSegmentInfo{};
}

bool ScreenGrabber::EnsureSegment(int width, int height) {
    if (m_segment->image && m_segment->image->width == width && m_segment->image->height == height) return true;
    ReleaseSegment();
    Display* display = m_connection->display();
    int screen = DefaultScreen(display);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                    ZPixmap, nullptr, &m_segment->info, width, height);
    if (!image) return false;
    int id = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (id < 0) {
        XDestroyImage(image);
        return false;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    m_segment->info.shmid = id;
    m_segment->info.shmaddr = image->data = static_cast<char*>(address);
    m_segment->info.readOnly = False;
    int attachError = 0;
    {
        ErrorTrap trap(display);
        XShmAttach(display, &m_segment->info);
        attachError = trap.Sync();
    }
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (attachError != 0) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(address);
        m_segment->info = XShmSegmentInfo{};
        return false;
    }
    m_segment->image = image;
    return true;
}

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
    if (!(part == area)) FillBlack(dst, stride, area.width, area.height);
    if (part.IsEmpty()) return GrabStatus::Ok;
    uint8_t* at = dst + static_cast<size_t>(part.y - area.y) * stride + static_cast<size_t>(part.x - area.x) * 4;
    return GrabInto(part, at, stride, error);
}

}  // namespace host::x11
