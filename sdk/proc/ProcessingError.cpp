#include "sdk/proc/ProcessingError.h"

#include <boost/exception/get_error_info.hpp>

extern "C" {
#include <libavutil/error.h>
}

namespace Tolbek {
namespace Proc {

ProcessingError::~ProcessingError() noexcept = default;

int ProcessingError::ErrorNumber() const
{
    int const* code = boost::get_error_info<TagFFmpegError>(*this);
    if (!code || *code >= 0)
        return 0;
    // FFmpeg gives an error number negated; its own codes are four-letter tags far beyond the
    // kernel's error numbers, which end below 4096.
    int const number = AVUNERROR(*code);
    return number < 4096 ? number : 0;
}

std::string FFmpegErrorText(int error)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (av_strerror(error, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(error);
    return buffer;
}

} // namespace Proc
} // namespace Tolbek
