#pragma once

#include <QSpinBox>
#include <QString>
#include <QValidator>

namespace Tolbek {
namespace Gui {

// A spin box whose typed number counts once, when its edit is finished (Enter, or the focus leaving
// the field), and not at every key; its arrows and the wheel change the value at once. A typed
// number beyond the range is taken as the range's end instead of refusing the digit that passed it
// (and one below it as its start).
class ClampingSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit ClampingSpinBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

private:
    // The number the text holds, without prefix and suffix; false when it holds none.
    bool TypedNumber(QString const& text, qlonglong& number) const;
};

}  // namespace Gui
}  // namespace Tolbek
