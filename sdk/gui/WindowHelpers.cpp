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
#include <X11/extensions/shape.h>

#include <glog/logging.h>

#include <map>
#include <vector>

namespace Tolbek {
namespace Gui {

namespace {

std::map<WId, bool>& ShadowWishes()
{
    static std::map<WId, bool> wishes;
    return wishes;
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
    Qt::WindowType const type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

QWindow* WindowOf(WId window)
{
    QWidget* widget = QWidget::find(window);
    return widget ? widget->windowHandle() : nullptr;
}

}  // namespace

void setHasShadow(WId window, bool hasShadow)
{
    ShadowWishes()[window] = hasShadow;
    // Window managers draw no shadow for override-redirect or tool-tip windows, which is what the
    // program's overlays are; there is nothing more to switch on X11.
}

bool hasShadow(WId window)
{
    auto const found = ShadowWishes().find(window);
    return found == ShadowWishes().end() ? true : found->second;
}

void setIgnoresMouseEvents(WId window, bool ignores)
{
    QWindow* handle = WindowOf(window);
    if (!handle)
        return;
    handle->setFlag(Qt::WindowTransparentForInput, ignores);
    if (!ignores) {
        if (QWidget* widget = QWidget::find(window))
            setInputRegion(widget, QRegion());
    }
}

void setInputRegion(QWidget* window, QRegion const& region)
{
    if (!window)
        return;
    Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    if (!display)
        return;
    WId const id = window->winId();
    if (region.isEmpty()) {
        // None restores the default input shape: the whole window.
        XShapeCombineMask(display, id, ShapeInput, 0, 0, 0L, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        for (QRect const& rect : region) {
            XRectangle r;
            r.x = short(rect.x());
            r.y = short(rect.y());
            r.width = (unsigned short)rect.width();
            r.height = (unsigned short)rect.height();
            rects.push_back(r);
        }
        XShapeCombineRectangles(display, id, ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    }
    XFlush(display);
}

QRegion inputRegion(QWidget* window)
{
    QRegion result;
    if (!window || !window->internalWinId())
        return result;
    Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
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
    if (!(flags & Qt::WindowMaximizeButtonHint) && (flags & Qt::CustomizeWindowHint))
        return;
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
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!IsOrdinaryTopLevel(widget) && !(widget->isWindow() && widget->isMinimized()))
            continue;
        if (widget->isMinimized())
            widget->showNormal();
        widget->raise();
        widget->activateWindow();
    }
}

QIcon IconForFile(QString const& path)
{
    return QFileIconProvider().icon(QFileInfo(path));
}

void ExploreFile(QString const& path, std::vector<std::string> const& alsoSelect)
{
    QStringList uris;
    uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    for (std::string const& item : alsoSelect)
        uris << QUrl::fromLocalFile(QFileInfo(QString::fromStdString(item)).absoluteFilePath()).toString();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << uris << QString();
        QDBusMessage const reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
        LOG(WARNING) << "No file manager answered on the session bus: " << reply.errorMessage().toStdString();
    }
    QString const folder = QFileInfo(path).isDir() ? QFileInfo(path).absoluteFilePath() : QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        LOG(ERROR) << "Can't open the folder " << folder.toStdString();
}

}  // namespace Gui
}  // namespace Tolbek
