/*
 * Maps a device kind's number to the spelling of its enumerator; the cursor kinds 33 and 34 have
 * cases of their own, while other sums, such as 12, give an empty string.
 */
#include "Core/Base/DeviceTypeId.h"

namespace Tolbek {
namespace Vistrel {

char const* DeviceTypeIdName(int type)
{
    switch (type) {
    case SCREEN: return "SCREEN";
    case WINDOW: return "WINDOW";
    case WEB_CAMERA: return "WEB_CAMERA";
    case MICROPHONE: return "MICROPHONE";
    case SYSTEM_SOUND: return "SYSTEM_SOUND";
    case MOUSE_MOVEMENT: return "MOUSE_MOVEMENT";
    case SCREEN_WITH_CURSOR: return "SCREEN_WITH_CURSOR";
    case WINDOW_WITH_CURSOR: return "WINDOW_WITH_CURSOR";
    case SOUNDFLOWER: return "SOUNDFLOWER";
    }
    return "";
}

} // namespace Vistrel
} // namespace Tolbek
