#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>

namespace Tolbek {
namespace Gui {

// The screens of the desktop in global pixels. Every window asks this service instead of
// QDesktopWidget/QGuiApplication, so tests can set up any layout (a screen left of the primary one,
// two screens of unequal size).
class IScreens
{
public:
    virtual ~IScreens() {}

    // The geometry of each screen; the primary screen's index is PrimaryScreen().
    virtual QList<QRect> Geometries() const = 0;
    // The part of each screen that windows may use (without panels and docks).
    virtual QList<QRect> AvailableGeometries() const = 0;
    virtual int PrimaryScreen() const = 0;

    int ScreenCount() const { return Geometries().size(); }
    // The geometry of screen i; the primary screen's for an index out of range.
    QRect ScreenGeometry(int index = -1) const;
    QRect AvailableGeometry(int index = -1) const;
    QRect PrimaryGeometry() const { return ScreenGeometry(PrimaryScreen()); }
    // The index of the screen holding the point; the primary screen when none does.
    int ScreenNumber(QPoint const& point) const;
    // Every screen together.
    QRegion Union() const;
    // The bounding rectangle of every screen together.
    QRect UnionRect() const { return Union().boundingRect(); }
};

// The screens service in use: Qt's screens unless a test set its own.
IScreens& Screens();
// Replaces the service (not owned; the caller keeps it alive while set); null restores Qt's screens.
void SetScreens(IScreens* screens);

// A fixed set of screens, for tests and for callers that need a snapshot.
class FixedScreens : public IScreens
{
public:
    explicit FixedScreens(QList<QRect> const& geometries, int primary = 0,
                          QList<QRect> const& available = QList<QRect>())
        : m_geometries(geometries), m_available(available.isEmpty() ? geometries : available), m_primary(primary)
    {
    }
    QList<QRect> Geometries() const override { return m_geometries; }
    QList<QRect> AvailableGeometries() const override { return m_available; }
    int PrimaryScreen() const override { return m_primary; }

private:
    QList<QRect> m_geometries;
    QList<QRect> m_available;
    int m_primary;
};

}  // namespace Gui
}  // namespace Tolbek
