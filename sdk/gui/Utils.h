#pragma once

#include <QString>

#include <string>

namespace Tolbek {
namespace Gui {

// The application bundle's resources folder: the executable's folder, one up, then "Resources"
// (<app>/Contents/MacOS -> <app>/Contents/Resources), in UTF-8, without a closing "/".
std::string GetPathToResources();

QString Utf8ToQString(std::string const& text);
std::string QStringToUtf8(QString const& text);

}  // namespace Gui
}  // namespace Tolbek
