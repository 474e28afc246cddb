/*
 * Turns a stored exception into a CaptureEventCause by rethrowing it and reading what its type
 * offers. Details attached to a boost::exception come first, and an error number serves where no
 * specific kind was given.
 */
#include "Core/Base/CaptureFailure.h"

#include <cerrno>
#include <system_error>

#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/exception/get_error_info.hpp>

#include "sdk/core/Exception.h"
#include "sdk/proc/ProcessingError.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// An exhausted quota (EDQUOT) counts as a full disk, and a read-only file system (EROFS) as a
// refused folder.
CaptureFailureKind KindOfErrorNumber(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return FAILURE_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return FAILURE_FOLDER_NOT_WRITABLE;
    default:
        return FAILURE_OTHER;
    }
}

} // namespace

CaptureEventCause DescribeFailure(std::exception_ptr const& failure)
{
    CaptureEventCause cause;
    // A null pointer cannot be rethrown; the caller gets the defaults, FAILURE_OTHER with empty
    // texts.
    if (!failure)
        return cause;
    try {
        // The handlers' order matters: an exception that is both a boost::exception and a
        // std::exception must reach the first one, or its attached details would be lost.
        std::rethrow_exception(failure);
    } catch (boost::exception const& e) {
        if (CaptureFailureKind const* kind = boost::get_error_info<CapFailureKind>(e))
            cause.kind = *kind;
        if (DeviceTypeId const* type = boost::get_error_info<CapDeviceTypeId>(e))
            cause.deviceType = *type;
        if (std::string const* name = boost::get_error_info<CapDeviceName>(e))
            cause.deviceName = *name;
        if (std::string const* path = boost::get_error_info<boost::errinfo_file_name>(e))
            cause.path = *path;
        // A specific kind set at the throw wins over the number. With FAILURE_OTHER and an
        // attached errno of ENOSPC, the result is FAILURE_DISK_FULL; ErrorNumber is asked only
        // when no errno is attached.
        if (cause.kind == FAILURE_OTHER) {
            if (int const* error = boost::get_error_info<boost::errinfo_errno>(e))
                cause.kind = KindOfErrorNumber(*error);
            else if (auto const* media = dynamic_cast<Tolbek::Proc::ProcessingError const*>(&e))
                cause.kind = KindOfErrorNumber(media->ErrorNumber());
        }
        if (std::string const* description = boost::get_error_info<ErrDescription>(e))
            cause.description = *description;
        else
            cause.description = Tolbek::GetDescription(e);
        if (cause.description.empty()) {
            // boost::exception has no what(), hence the cast across to the std::exception side.
            if (std::exception const* standard = dynamic_cast<std::exception const*>(&e))
                cause.description = standard->what();
        }
    } catch (std::system_error const& e) {
        // Codes of other categories are not errno values, so comparing them with ENOSPC and the
        // like would mislead.
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            cause.kind = KindOfErrorNumber(e.code().value());
        cause.description = e.what();
    } catch (std::exception const& e) {
        cause.description = e.what();
    } catch (...) {
    }
    return cause;
}

} // namespace Vistrel
} // namespace Tolbek
