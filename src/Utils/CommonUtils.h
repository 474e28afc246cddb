#pragma once

#include <string>

#include <QPoint>
#include <QRect>
#include <QString>

namespace Tolbek {
namespace Core {
class Property;
}

namespace Vistrel {
namespace CommonUtils {

struct FormatInfo
{
    int formatCode;
    std::string extension;
};

// "hh:mm:ss", or "hh:mm:ss.zzz" with milliseconds; hours are not wrapped.
QString msecsToString(int milliseconds, bool withMilliseconds);

// The rectangle of "capture_area" / "capture_area_global" of a device tree.
QRect IPropertyToQRect(Tolbek::Core::Property const& tree);
QRect IPropertyToQRectGlobal(Tolbek::Core::Property const& tree);

// The first free path made from format by numbering its lowest place marker from start + 1.
// Only the last component of format (the file or folder name) is numbered; the folder part is
// taken as it stands, so a place marker inside a folder name stays as it is.
std::string GeneratePathWithFormat(QString format, int start);

// Removes the folder with everything in it; true when nothing is left (also for a missing folder).
// A symbolic link inside is removed as a link; what it points to is left alone.
bool RecursiveDeleteDirectory(QString const& path);

// "<movies folder>/<name>/".
QString GetDefaultPathForProjects(QString const& name);

// The global mouse position: origin at the top-left corner of the first screen, y downwards.
QPoint CursorPosition();

// The smallest left edge of all screens; 1000000 without screens.
int GetMinXOfAllDesktops();

FormatInfo FormatInfoFromNewCoreID(std::string const& id);

} // namespace CommonUtils
} // namespace Vistrel
} // namespace Tolbek
