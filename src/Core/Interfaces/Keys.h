#pragma once

#include <string>

namespace Tolbek {
namespace Vistrel {

// Names of the nodes of every settings, device and capture-area tree the program builds or reads.
namespace Keys {

extern const std::string ROOT_ID;
extern const std::string DEVICE_TYPE;
extern const std::string DEVICE_ID;
extern const std::string TITLE;
// A sound input's name that stays the same across restarts of the sound server.
extern const std::string DEVICE_UID;
// True for a sound input that is the monitor of an output: what plays on that output is recorded.
extern const std::string OUTPUT_MONITOR;
extern const std::string SCREEN_TYPE;
extern const std::string CAPTURE_AREA;
extern const std::string CAPTURE_AREA_GLOBAL;
extern const std::string LEFT_TOP;
extern const std::string X;
extern const std::string Y;
extern const std::string SIZE;
extern const std::string WIDTH;
extern const std::string HEIGHT;
extern const std::string SCREEN_SCALE;
extern const std::string SYSTEM_WINDOW;
extern const std::string VOLUME;
extern const std::string GENERAL;
extern const std::string PROJECT_PATH;
extern const std::string VIDEO;
extern const std::string CODEC_ID;
extern const std::string USE_YUV;
extern const std::string FRAME_RATE;
extern const std::string FRAME_SIZE_ID;
extern const std::string FRAME_SIZE;
extern const std::string AUDIO;
extern const std::string QUALITY_ID;
extern const std::string CURSOR;
extern const std::string HIDE_CURSOR;
extern const std::string USE_CLICK_SOUNDS;
extern const std::string HIGHLIGHT_CURSOR;
extern const std::string HIGHLIGHT_CLICKS;
extern const std::string HIGHLIGHT_CURSOR_COLOR;
extern const std::string AUTO_UPDATE_CHECK_ENABLED;

} // namespace Keys
} // namespace Vistrel
} // namespace Tolbek
