#pragma once

#include <QString>
#include <QStringList>

class QPushButton;
class QWidget;

#include <string>

namespace Tolbek {
namespace Gui {

// The application bundle's resources folder: the executable's folder, one up, then "Resources"
// (<app>/Contents/MacOS -> <app>/Contents/Resources), in UTF-8, without a closing "/".
std::string GetPathToResources();

QString Utf8ToQString(std::string const& text);
std::string QStringToUtf8(QString const& text);

// Buttons with a text and spin boxes below `root` whose width the form fixes get at least the width their
// content needs in the current language, font and style: a button its whole text, a spin box its
// widest value. The form's width stays the least, so a shorter text gives the form's width back.
void FitFixedWidthsToTexts(QWidget* root);
// The same for one button that shows each of the texts in turn (Pause and Resume): wide enough for the
// longest, so that it keeps its width when its text changes.
void FitFixedWidthToTexts(QPushButton* button, QStringList const& texts);
// A widget whose width the form fixes gets at least the width its layout needs (after its children grew).
void FitFixedWidthToLayout(QWidget* widget);

}  // namespace Gui
}  // namespace Tolbek
