/*
 * Reduces an errno value or an exception to one of a few causes, both through DescribeFailure, and
 * words that cause for the user.
 */
#include "UI/MediaPlayer/OutputFailure.h"

#include <system_error>

#include "Core/Base/CaptureFailure.h"

namespace {

// Never yields CAUSE_NO_SOUND: a caller has to pick that one itself.
OutputFailure::Cause CauseOfKind(Tolbek::Vistrel::CaptureFailureKind kind)
{
    switch (kind) {
    case Tolbek::Vistrel::FAILURE_DISK_FULL:
        return OutputFailure::CAUSE_DISK_FULL;
    case Tolbek::Vistrel::FAILURE_FOLDER_NOT_WRITABLE:
        return OutputFailure::CAUSE_FOLDER_NOT_WRITABLE;
    // Every other kind ends here, and Text then gives an empty string.
    default:
        return OutputFailure::CAUSE_UNKNOWN;
    }
}

}  // namespace

OutputFailure::Cause OutputFailure::OfErrorNumber(int error)
{
    if (error == 0)
        return CAUSE_UNKNOWN;
    // The exception is only built, not thrown; generic_category makes the number read as a POSIX
    // errno.
    return OfFailure(std::make_exception_ptr(std::system_error(error, std::generic_category())));
}

OutputFailure::Cause OutputFailure::OfFailure(std::exception_ptr const& failure)
{
    // The capture's reading of a failure: the error number or FFmpeg's error code it carries.
    return CauseOfKind(Tolbek::Vistrel::DescribeFailure(failure).kind);
}

QString OutputFailure::Text(Cause cause, QString const& folder)
{
    switch (cause) {
    case CAUSE_DISK_FULL:
        return tr("The disk is full: no space is left in \"%1\".").arg(folder);
    case CAUSE_FOLDER_NOT_WRITABLE:
        return tr("The folder \"%1\" cannot be written to.").arg(folder);
    // The folder plays no part in this text.
    case CAUSE_NO_SOUND:
        return tr("The recording was made without sound, so a preset for sound alone has nothing to convert.");
    default:
        return QString();
    }
}
