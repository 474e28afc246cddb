#pragma once

namespace Tolbek {
namespace Vistrel {

// Kinds of capture device.
enum DeviceTypeId {
    SCREEN = 1,
    WINDOW = 2,
    WEB_CAMERA = 4,
    MICROPHONE = 8,
    SYSTEM_SOUND = 16,
    MOUSE_MOVEMENT = 32,
    SCREEN_WITH_CURSOR = 33,
    WINDOW_WITH_CURSOR = 34,
    SOUNDFLOWER = 64
};

// The name of a device kind ("SCREEN", "MICROPHONE", ...), as usage statistics send it; empty for
// a value outside the enumeration.
char const* DeviceTypeIdName(int type);

} // namespace Vistrel
} // namespace Tolbek
