#pragma once

#include <string>

#include <boost/exception/error_info.hpp>

#include "Core/Base/DeviceTypeId.h"
#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {

// The program's own exception. Its details travel as attached error information.
class VistrelException : public virtual Tolbek::Exception
{
};

typedef boost::error_info<struct TagErrDescription, std::string> ErrDescription;
typedef boost::error_info<struct TagCapDeviceTypeId, DeviceTypeId> CapDeviceTypeId;

// What went wrong, where the user is told about it in words of its own.
enum CaptureFailureKind {
    FAILURE_OTHER = 0,
    FAILURE_DEVICE_LOST,          // a sound input went away while recording
    FAILURE_SOUND_SERVER_GONE,    // the sound server stopped while recording
    FAILURE_DEVICE_MISSING,       // the chosen sound input is not there at the start
    FAILURE_DISK_FULL,            // no space left for the recording
    FAILURE_FOLDER_NOT_WRITABLE,  // the projects folder refuses the bundle
    FAILURE_FRAME_SIZE,           // the output frame size cannot be encoded
    FAILURE_WINDOW_CLOSED,        // the recorded window is gone
    FAILURE_SOUND_SERVER_SILENT   // the sound server does not answer (it hangs or was stopped)
};
typedef boost::error_info<struct TagCapFailureKind, CaptureFailureKind> CapFailureKind;
// The device's name as the user knows it.
typedef boost::error_info<struct TagCapDeviceName, std::string> CapDeviceName;

} // namespace Vistrel
} // namespace Tolbek
