/*
 * Gives the node names declared in Keys.h their text, one definition each for the whole program,
 * so that code which builds a tree and code which reads it share the same spelling.
 */
#include "Core/Interfaces/Keys.h"

namespace Tolbek {
namespace Vistrel {
namespace Keys {

// A const at namespace scope is private to its source file unless declared extern before, so the
// include above is what lets other files link to these. They are built during static
// initialization, in no fixed order relative to other source files, so a static initializer
// elsewhere must not read them.
const std::string ROOT_ID = "root_id";
const std::string DEVICE_TYPE = "device_type";
const std::string DEVICE_ID = "device_id";
const std::string TITLE = "title";
const std::string DEVICE_UID = "device_uid";
const std::string OUTPUT_MONITOR = "output_monitor";
const std::string SCREEN_TYPE = "screen_type";
const std::string CAPTURE_AREA = "capture_area";
const std::string CAPTURE_AREA_GLOBAL = "capture_area_global";
const std::string LEFT_TOP = "left_top";
const std::string X = "x";
const std::string Y = "y";
const std::string SIZE = "size";
const std::string WIDTH = "width";
const std::string HEIGHT = "height";
const std::string SCREEN_SCALE = "screen_scale";
const std::string SYSTEM_WINDOW = "system_window";
const std::string VOLUME = "volume";
const std::string GENERAL = "general";
const std::string PROJECT_PATH = "project_path";
const std::string VIDEO = "video";
const std::string CODEC_ID = "codec_id";
const std::string USE_YUV = "use_yuv";
const std::string FRAME_RATE = "frame_rate";
const std::string FRAME_SIZE_ID = "frame_size_id";
const std::string FRAME_SIZE = "frame_size";
const std::string AUDIO = "audio";
const std::string QUALITY_ID = "quality_id";
const std::string CURSOR = "cursor";
const std::string HIDE_CURSOR = "hide_cursor";
const std::string USE_CLICK_SOUNDS = "use_click_sounds";
const std::string HIGHLIGHT_CURSOR = "highlight_cursor";
const std::string HIGHLIGHT_CLICKS = "highlight_clicks";
const std::string HIGHLIGHT_CURSOR_COLOR = "highlight_cursor_color";
const std::string AUTO_UPDATE_CHECK_ENABLED = "auto_update_check_enabled";

} // namespace Keys
} // namespace Vistrel
} // namespace Tolbek
