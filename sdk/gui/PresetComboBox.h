#pragma once

#include <QComboBox>

namespace Tolbek {
namespace Gui {

// A combo box whose list is shown by its owner: asking for the pop-up (a click, Alt+Down, F4) emits
// ShowPopupActivated() instead of opening the combo box's own list.
class PresetComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit PresetComboBox(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    void ShowPopupActivated();
};

}  // namespace Gui
}  // namespace Tolbek
