/*
 * Checks that an exact core format id maps to its numeric code and file extension, and that an id
 * matching none gives code 255 with an empty extension.
 */
#include "Utils/CommonUtils.h"

#include <gtest/gtest.h>

#include "sdk/conf/FormatFile.h"

namespace Tolbek {
namespace Vistrel {
namespace {

TEST(CommonUtils, FormatInfoFromNewCoreID)
{
    struct Case
    {
        std::string id;
        int code;
        char const* extension;
    };
    // Kept as a string so that near misses, one character longer or shorter, can be built from it.
    std::string const mp4 = Conf::IFormatFile::FORMAT_MP4;
    Case const cases[] = {
        {mp4, 5, "mp4"},
        {Conf::IFormatFile::FORMAT_MPEG, 2, "mpg"},
        {Conf::IFormatFile::FORMAT_MP3, 50, "mp3"},
        {mp4 + "x", 255, ""},
        {mp4.substr(0, mp4.size() - 1), 255, ""},
        {"", 255, ""},
    };
    for (Case const& c : cases) {
        CommonUtils::FormatInfo const info = CommonUtils::FormatInfoFromNewCoreID(c.id);
        EXPECT_EQ(info.formatCode, c.code) << c.id;
        EXPECT_EQ(info.extension, c.extension) << c.id;
    }
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
