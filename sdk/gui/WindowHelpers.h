#pragma once

#include <QByteArray>
#include <QIcon>
#include <QMargins>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace Tolbek {
namespace Gui {

// Window helpers for the program's top-level windows and overlays on X11. Each takes the native
// window id of a top-level widget of this process (QWidget::winId()).

// false: the window shows no drop shadow. Override-redirect and tool windows get none from the window
// manager; the call makes sure of it by marking the window for compositors (_COMPTON_SHADOW 0).
// true takes the mark away.
void setHasShadow(WId window, bool hasShadow);
// False when the window carries the no-shadow mark (true when never set).
bool hasShadow(WId window);

// true: every mouse event passes through the window to what lies below it.
// false: the window takes the mouse over its whole rectangle, transparent parts included (any input
// region set before is cleared).
void setIgnoresMouseEvents(WId window, bool ignores);

// The window takes the mouse only inside the region (in the widget's own coordinates); outside it,
// clicks reach the windows below. What is painted is never cut. An empty region clears the input region
// again (the whole window takes input). Works before and after the window is shown.
void setInputRegion(QWidget* window, QRegion const& region);
// The window's current input region as the X server has it, in the widget's coordinates (the whole
// window when none is set, empty when the window has no native window yet).
QRegion inputRegion(QWidget* window);

// The frame the window manager draws around the window (title bar and borders), as it reports it in
// _NET_FRAME_EXTENTS: false while it has reported none (no window manager, or the window not managed
// yet), and `extents` is left alone then.
bool frameExtents(WId window, QMargins& extents);
// True when the native event (Qt's "xcb_generic_event_t" of QWidget::nativeEvent) tells that the
// window manager changed the window's frame extents.
bool isFrameExtentsChange(QByteArray const& eventType, void* message);

// The window's title bar offers no maximise button.
void disableWidgetZoomButton(WId window);

// The application menu: nothing to remove on X11, the menu bar's first menu serves as it.
void removeStandardMacApplicationMenu();
// Minimises every visible top-level window of the program (overlays are left alone): a real hide
// would leave nothing to bring the program back with.
void hide();
// Other programs are left alone.
void hideOtherApplications();
// Raises and activates every visible top-level window of the program.
void activateIgnoringOtherApps();

// The icon the desktop shows for the file or folder.
QIcon IconForFile(QString const& path);

// Shows the file in the user's file manager (org.freedesktop.FileManager1.ShowItems on the session
// bus); when no file manager answers, opens the file's folder with the desktop's default handler.
// The list names further items to select and may be empty. An empty path shows nothing.
void ExploreFile(QString const& path, std::vector<std::string> const& alsoSelect);

}  // namespace Gui
}  // namespace Tolbek
