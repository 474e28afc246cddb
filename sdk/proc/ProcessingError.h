#pragma once

#include <string>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Proc {

// A failure of media processing (a filter, an encoder, a muxer, the converter). Carries
// TagDescription and, when FFmpeg reported it, TagFFmpegError with FFmpeg's error code.
class ProcessingError : public virtual Exception {
public:
    typedef boost::error_info<struct TagFFmpegErrorTag, int> TagFFmpegError;

    ~ProcessingError() noexcept override;

    // The system's error number behind FFmpeg's code (ENOSPC for a full disk, EACCES for a refused
    // file, ...); 0 when the error carries no code or FFmpeg's code is one of its own.
    int ErrorNumber() const;
};

// FFmpeg's text for an error code.
std::string FFmpegErrorText(int error);

} // namespace Proc
} // namespace Tolbek

// Throws Tolbek::Proc::ProcessingError with the description text (and FFmpeg's code and text when
// given) and the throw location.
#define TOLBEK_PROC_FAIL(text) \
    BOOST_THROW_EXCEPTION(::Tolbek::Proc::ProcessingError() << ::Tolbek::TagDescription(text))
#define TOLBEK_PROC_FAIL_FF(text, error)                                                              \
    BOOST_THROW_EXCEPTION(::Tolbek::Proc::ProcessingError()                                           \
                          << ::Tolbek::TagDescription(std::string(text) + ": " +                       \
                                                      ::Tolbek::Proc::FFmpegErrorText(error))          \
                          << ::Tolbek::Proc::ProcessingError::TagFFmpegError(error))
