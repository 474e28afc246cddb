#pragma once

#include <QtGlobal>

#include <cstddef>

#include "Settings/IGeneralSettingsController.h"

namespace Tolbek {
namespace Vistrel {

// What the settings dialog offers for the recorded picture. The dialog fills its lists from here,
// and the general settings read a stored value that is not offered here as the default.

// The frame rates, in the order the dialog lists them.
inline constexpr int OFFERED_FRAME_RATES[] = {60, 50, 30, 25, 15};

// One output frame size, a row of the dialog's list.
struct OfferedFrameSize
{
    FrameSizeId id;
    int width;           // of a fixed size; 0 for the sizes that follow the area and for the custom size
    int height;
    char const* text;    // the row's text
    bool translated;     // the text holds words, translated in the dialog's context
};

// The output frame sizes, in the order of their ids, which are the rows of the dialog's list.
inline constexpr OfferedFrameSize OFFERED_FRAME_SIZES[] = {
    {FRAME_SIZE_FULL, 0, 0, QT_TRANSLATE_NOOP("SettingsDialog", "Full Size"), true},
    {FRAME_SIZE_HALF, 0, 0, QT_TRANSLATE_NOOP("SettingsDialog", "1/2 Size"), true},
    {FRAME_SIZE_QUARTER, 0, 0, QT_TRANSLATE_NOOP("SettingsDialog", "1/4 Size"), true},
    {FRAME_SIZE_1280X720, 1280, 720, "1280x720 (720p YouTube video, iPad 2/3)", false},
    {FRAME_SIZE_852X480, 852, 480, "852x480 (480p YouTube video)", false},
    {FRAME_SIZE_640X480, 640, 480, "640x480 (iPhone 4, iPad, iPod 5G)", false},
    {FRAME_SIZE_640X360, 640, 360, "640x360 (360p YouTube video)", false},
    {FRAME_SIZE_480X320, 480, 320, "480x320 (iPhone, iPod Touch)", false},
    {FRAME_SIZE_320X240, 320, 240, "320x240 (iPod)", false},
    {FRAME_SIZE_CUSTOM, 0, 0, QT_TRANSLATE_NOOP("SettingsDialog", "Custom size"), true},
};

constexpr bool OfferedFrameSizesFollowTheirIds()
{
    for (std::size_t i = 0; i < sizeof OFFERED_FRAME_SIZES / sizeof OFFERED_FRAME_SIZES[0]; ++i) {
        if (OFFERED_FRAME_SIZES[i].id != FrameSizeId(i))
            return false;
    }
    return true;
}
static_assert(OfferedFrameSizesFollowTheirIds(), "each output frame size stands at the row of its id");

// The sides a custom output frame size may have.
inline constexpr int MIN_FRAME_SIDE = 16;
inline constexpr int MAX_FRAME_SIDE = 9999;

}  // namespace Vistrel
}  // namespace Tolbek
