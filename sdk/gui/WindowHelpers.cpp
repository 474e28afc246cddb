#include "sdk/gui/WindowHelpers.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QUrl>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <glog/logging.h>

#include "host/x11/Windows.h"

#include <vector>

namespace Tolbek {
namespace Gui {

namespace {

// The shadow switch compositors read on a window: CARDINAL 0 means no shadow.
char const kShadowAtom[] = "_COMPTON_SHADOW";
// The window manager's frame around a window: CARDINAL[4] left, right, top, bottom.
char const kFrameExtentsAtom[] = "_NET_FRAME_EXTENTS";

// Null when Qt runs on another platform, such as Wayland, so callers check it before any Xlib
// call. The connection belongs to Qt and must not be closed.
Display* X11Display()
{
    return QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
}

// Overlays bypass the window manager or are tool tips; they are never minimised or raised with the
// program's ordinary windows.
bool IsOrdinaryTopLevel(QWidget const* widget)
{
    if (!widget->isWindow() || !widget->isVisible())
        return false;
    Qt::WindowFlags const flags = widget->windowFlags();
    if (flags & (Qt::BypassWindowManagerHint | Qt::X11BypassWindowManagerHint))
        return false;
    // windowType() leaves out the hint bits, so a plain comparison works; tool windows, pop-ups,
    // tool tips and splash screens fail it.
    Qt::WindowType const type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

// Null when the id is no widget of this process or the widget has no QWindow of its own.
QWindow* WindowOf(WId window)
{
    QWidget* widget = QWidget::find(window);
    return widget ? widget->windowHandle() : nullptr;
}

// The window's property of that name when it holds exactly `count` CARDINALs (false when it is missing or
// holds anything else).
bool ReadCardinals(WId window, char const* name, unsigned long count, std::vector<long>& values)
{
    int format = 0;
    std::vector<long> read = host::x11::ReadProperty(X11Display(), window, name, XA_CARDINAL, long(count), &format);
    if (format != 32 || read.size() != count)
        return false;
    values = read;
    return true;
}

}  // namespace

void setHasShadow(WId window, bool hasShadow)
{
    // Window managers draw no shadow for override-redirect or tool windows, which is what the
    // program's overlays are; compositors that shadow every window still leave out one marked so.
    Display* display = X11Display();
    if (!display || !window)
        return;
    Atom const atom = XInternAtom(display, kShadowAtom, False);
    // Removing the mark is enough, since hasShadow takes a missing property as true.
    if (hasShadow) {
        XDeleteProperty(display, Window(window), atom);
    } else {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits, so a 32-bit
        // type would be wrong here.
        unsigned long const none = 0;
        XChangeProperty(display, Window(window), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&none), 1);
    }
    // Xlib buffers requests; flushing sends them now instead of with some later call.
    XFlush(display);
}

bool hasShadow(WId window)
{
    std::vector<long> values;
    // A property of another type, or no X11 display, also counts as having a shadow.
    if (!ReadCardinals(window, kShadowAtom, 1, values))
        return true;
    return values[0] != 0;
}

// QMargins takes left, top, right, bottom, so the values are reordered: 1, 2, 30, 4 from the
// window manager becomes left 1, top 30, right 2, bottom 4.
bool frameExtents(WId window, QMargins& extents)
{
    std::vector<long> values;
    if (!ReadCardinals(window, kFrameExtentsAtom, 4, values))
        return false;
    // Left, right, top, bottom.
    extents = QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
    return true;
}

bool isFrameExtentsChange(QByteArray const& eventType, void* message)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    xcb_generic_event_t const* event = static_cast<xcb_generic_event_t const*>(message);
    // The top bit marks an event sent by another client with SendEvent. Masking it accepts both
    // forms: 28 and 156 are each a property notification.
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    Display* display = X11Display();
    if (!display)
        return false;
    // Looked up once, as native events come often. False creates the atom if need be, so the kept
    // value is usable even before a window manager has named it; the display test must stay ahead
    // of this line.
    static Atom const atom = XInternAtom(display, kFrameExtentsAtom, False);
    return reinterpret_cast<xcb_property_notify_event_t const*>(event)->atom == atom;
}

void setIgnoresMouseEvents(WId window, bool ignores)
{
    QWindow* handle = WindowOf(window);
    if (!handle)
        return;
    handle->setFlag(Qt::WindowTransparentForInput, ignores);
    // Qt doesn't know of a region that setInputRegion gave to the X server. Without this reset the
    // window would go on ignoring the mouse outside that region.
    if (!ignores) {
        if (QWidget* widget = QWidget::find(window))
            setInputRegion(widget, QRegion());
    }
}

void setInputRegion(QWidget* window, QRegion const& region)
{
    if (!window)
        return;
    Display* display = X11Display();
    if (!display)
        return;
    // winId() creates the native window if there is none yet, which is why this works before the
    // window is shown.
    WId const id = window->winId();
    // Empty means the whole window, not nothing; to let every click through, use
    // setIgnoresMouseEvents.
    if (region.isEmpty()) {
        // None restores the default input shape: the whole window.
        XShapeCombineMask(display, id, ShapeInput, 0, 0, 0L, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        for (QRect const& rect : region) {
            XRectangle r;
            // XRectangle has 16-bit fields, so positions must lie within -32768 to 32767.
            r.x = short(rect.x());
            r.y = short(rect.y());
            r.width = (unsigned short)rect.width();
            r.height = (unsigned short)rect.height();
            rects.push_back(r);
        }
        // ShapeSet replaces the earlier region rather than adding to it, and Unsorted promises the
        // server nothing about the order of the rectangles.
        XShapeCombineRectangles(display, id, ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    }
    XFlush(display);
}

QRegion inputRegion(QWidget* window)
{
    QRegion result;
    // internalWinId() only looks, where winId() would create a native window just to answer a
    // question.
    if (!window || !window->internalWinId())
        return result;
    Display* display = X11Display();
    if (!display)
        return QRegion(window->rect());
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window->winId(), ShapeInput, &count, &ordering);
    for (int i = 0; i < count; ++i)
        result += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects)
        XFree(rects);
    return result;
}

void disableWidgetZoomButton(WId window)
{
    QWidget* widget = QWidget::find(window);
    if (!widget)
        return;
    Qt::WindowFlags const flags = widget->windowFlags();
    // Both conditions matter: a missing maximise flag has no effect until CustomizeWindowHint is
    // set. Returning early spares a finished window the hiding that setWindowFlags brings.
    if (!(flags & Qt::WindowMaximizeButtonHint) && (flags & Qt::CustomizeWindowHint))
        return;
    // Must be read before setWindowFlags, which hides a visible widget; it is shown again below
    // only if it was visible.
    bool const visible = widget->isVisible();
    // Without CustomizeWindowHint the window manager's defaults (a maximise button among them) apply.
    widget->setWindowFlags((flags | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) &
                           ~Qt::WindowMaximizeButtonHint);
    if (visible)
        widget->show();
}

void removeStandardMacApplicationMenu() {}

void hide()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (IsOrdinaryTopLevel(widget))
            widget->showMinimized();
    }
}

void hideOtherApplications() {}

void activateIgnoringOtherApps()
{
    // A minimised window is still visible in Qt's sense; a hidden one stays hidden.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!IsOrdinaryTopLevel(widget))
            continue;
        // Restored first, because raising alone doesn't bring back a minimised window.
        if (widget->isMinimized())
            widget->showNormal();
        widget->raise();
        // raise() only changes the stacking order; the keyboard focus has to be asked for
        // separately.
        widget->activateWindow();
    }
}

QIcon IconForFile(QString const& path)
{
    return QFileIconProvider().icon(QFileInfo(path));
}

void ExploreFile(QString const& path, std::vector<std::string> const& alsoSelect)
{
    if (path.isEmpty()) {
        LOG(ERROR) << "No file to show";
        return;
    }
    QStringList uris;
    // The file manager has its own working directory, so relative paths are made absolute before
    // they become URIs.
    uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    for (std::string const& item : alsoSelect)
        uris << QUrl::fromLocalFile(QFileInfo(QString::fromStdString(item)).absoluteFilePath()).toString();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        // ShowItems takes the list of URIs and a start-up id; the id is left empty but must be
        // passed for the call to match.
        call << uris << QString();
        // Blocks the calling thread for up to three seconds. An error reply or a timeout leads on
        // to the folder fallback below.
        QDBusMessage const reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
        LOG(WARNING) << "No file manager answered on the session bus: " << reply.errorMessage().toStdString();
    }
    // A folder is opened itself, a file through its parent: /a/b.txt opens /a. The further items
    // to select play no part in this fallback.
    QString const folder = QFileInfo(path).isDir() ? QFileInfo(path).absoluteFilePath() : QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        LOG(ERROR) << "Can't open the folder " << folder.toStdString();
}

}  // namespace Gui
}  // namespace Tolbek
