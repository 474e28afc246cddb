#pragma once

#include <exception>
#include <string>

#include "Core/Base/VistrelException.h"

namespace Tolbek {
namespace Vistrel {

// Why a recording failed or a capture event was raised: the failing stream's device and what failed.
struct CaptureEventCause
{
    CaptureFailureKind kind = FAILURE_OTHER;
    int deviceType = 0;        // the failing stream's DeviceTypeId; 0 when it is not known
    std::string deviceName;    // the device as the user knows it; may be empty
    std::string description;   // the failure in words, as it was logged
    std::string path;          // the file or folder that could not be written, when known
};

// What an exception of the capture engine, the platform sources, the media SDK or the project
// bundle tells about its failure: the kind it was given where it was thrown (else a full disk or a
// refused folder read from the error number it carries), the device and its readable text.
CaptureEventCause DescribeFailure(std::exception_ptr const& failure);

} // namespace Vistrel
} // namespace Tolbek
