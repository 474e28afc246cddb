#pragma once

#include <exception>

#include "Core/CaptureSource/ICaptureEvent.h"

namespace Tolbek {
namespace Vistrel {

// What an exception of the capture engine, the platform sources, the media SDK or the project
// bundle tells about its failure: the kind it was given where it was thrown (else a full disk or a
// refused folder read from the error number it carries), the device and its readable text.
CaptureEventCause DescribeFailure(std::exception_ptr const& failure);

} // namespace Vistrel
} // namespace Tolbek
