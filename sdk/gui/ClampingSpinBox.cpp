/*
 * Lets a number beyond the range be typed and turns it into the nearest end when the edit
 * finishes: validate keeps too large a number as unfinished text, fixup then replaces it, and both
 * read it through TypedNumber.
 */
#include "sdk/gui/ClampingSpinBox.h"

namespace Tolbek {
namespace Gui {

ClampingSpinBox::ClampingSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setKeyboardTracking(false);
}

bool ClampingSpinBox::TypedNumber(QString const& text, qlonglong& number) const
{
    QString digits = text;
    if (!prefix().isEmpty() && digits.startsWith(prefix()))
        digits.remove(0, prefix().size());
    if (!suffix().isEmpty() && digits.endsWith(suffix()))
        digits.chop(suffix().size());
    bool ok = false;
    // Parsed as 64 bits, so a number too large for int still clamps; one too large even for that
    // yields false.
    number = locale().toLongLong(digits.trimmed(), &ok);
    return ok;
}

QValidator::State ClampingSpinBox::validate(QString& text, int& position) const
{
    QValidator::State const state = QSpinBox::validate(text, position);
    if (state != QValidator::Invalid)
        return state;
    // A number past the end is being typed: fixup makes it the end once the edit is finished.
    qlonglong number = 0;
    return TypedNumber(text, number) && number > maximum() ? QValidator::Intermediate : state;
}

void ClampingSpinBox::fixup(QString& text) const
{
    qlonglong number = 0;
    if (TypedNumber(text, number) && (number > maximum() || number < minimum())) {
        // With a range of 1 to 100, 250 becomes 100 and 0 becomes 1.
        text = textFromValue(number > maximum() ? maximum() : minimum());
        return;
    }
    QSpinBox::fixup(text);
}

}  // namespace Gui
}  // namespace Tolbek
