/*
 * Turns FFmpeg error codes into text for failure messages, falling back on the bare number where
 * FFmpeg has no description.
 */
#include "sdk/proc/ProcessingError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace Tolbek {
namespace Proc {

ProcessingError::~ProcessingError() noexcept = default;

std::string FFmpegErrorText(int error)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (av_strerror(error, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(error);
    return buffer;
}

} // namespace Proc
} // namespace Tolbek
