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

} // namespace Vistrel
} // namespace Tolbek
