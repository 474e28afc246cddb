/*
 * Hands a pop-up request to the owner by not calling QComboBox::showPopup.
 */
#include "sdk/gui/PresetComboBox.h"

namespace Tolbek {
namespace Gui {

PresetComboBox::PresetComboBox(QWidget* parent) : QComboBox(parent) {}

void PresetComboBox::showPopup()
{
    emit ShowPopupActivated();
}

}  // namespace Gui
}  // namespace Tolbek
