/*
 * Looks up the numeric code and file extension of a format id in a small fixed table, comparing
 * the ids as strings.
 */
#include "Utils/CommonUtils.h"

#include "sdk/conf/FormatFile.h"

namespace Tolbek {
namespace Vistrel {
namespace CommonUtils {

FormatInfo FormatInfoFromNewCoreID(std::string const& id)
{
    struct Row
    {
        std::string id;
        int formatCode;
        char const* extension;
    };
    Row const rows[] = {
        {Tolbek::Conf::IFormatFile::FORMAT_MP4, 5, "mp4"},
        {Tolbek::Conf::IFormatFile::FORMAT_MPEG, 2, "mpg"},
        {Tolbek::Conf::IFormatFile::FORMAT_MP3, 50, "mp3"},
    };
    for (Row const& row : rows)
        if (id == row.id)
            return FormatInfo{row.formatCode, row.extension};
    // An unknown id is no error: callers get code 255 and an empty extension.
    return FormatInfo{255, std::string()};
}

} // namespace CommonUtils
} // namespace Vistrel
} // namespace Tolbek
