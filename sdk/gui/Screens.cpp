/*
 * Answers questions about monitors by index, from a source that can be swapped. Screens() yields
 * the object given to SetScreens, or else the Qt-backed one, and the shared lookups build on its
 * Geometries, AvailableGeometries and PrimaryScreen.
 */
#include "sdk/gui/Screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace Tolbek {
namespace Gui {

namespace {

class QtScreens : public IScreens
{
public:
    QList<QRect> Geometries() const override
    {
        QList<QRect> result;
        for (QScreen* screen : OrderedScreens())
            result.append(screen->geometry());
        return result;
    }
    QList<QRect> AvailableGeometries() const override
    {
        QList<QRect> result;
        for (QScreen* screen : OrderedScreens())
            result.append(screen->availableGeometry());
        return result;
    }
    int PrimaryScreen() const override
    {
        // Taken from the same ordered list as both geometry lists, so one index fits all three.
        // Without a known primary screen the result is 0, even when there are no screens.
        QList<QScreen*> const screens = OrderedScreens();
        int const index = screens.indexOf(QGuiApplication::primaryScreen());
        return index < 0 ? 0 : index;
    }

private:
    static QList<QScreen*> OrderedScreens() { return QGuiApplication::screens(); }
};

IScreens* g_screens = nullptr;

}  // namespace

QRect IScreens::ScreenGeometry(int index) const
{
    QList<QRect> const all = Geometries();
    // With two screens, index 5 turns into the primary one. The range is checked again afterwards
    // because an empty list leaves no valid index, which gives a null QRect.
    if (index < 0 || index >= all.size())
        index = PrimaryScreen();
    return index >= 0 && index < all.size() ? all.at(index) : QRect();
}

QRect IScreens::AvailableGeometry(int index) const
{
    QList<QRect> const all = AvailableGeometries();
    if (index < 0 || index >= all.size())
        index = PrimaryScreen();
    return index >= 0 && index < all.size() ? all.at(index) : QRect();
}

int IScreens::ScreenNumber(QPoint const& point) const
{
    QList<QRect> const all = Geometries();
    // Where screens overlap, as when mirrored, the lowest index wins; a point in a gap between
    // screens counts as on the primary one.
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).contains(point))
            return i;
    }
    return PrimaryScreen();
}

QRegion IScreens::Union() const
{
    QRegion region;
    for (QRect const& rect : Geometries())
        region += rect;
    return region;
}

IScreens& Screens()
{
    static QtScreens qtScreens;
    return g_screens ? *g_screens : qtScreens;
}

void SetScreens(IScreens* screens)
{
    // Only the pointer is kept, so the object must outlive its use here; null brings back the
    // Qt-backed screens.
    g_screens = screens;
}

}  // namespace Gui
}  // namespace Tolbek
