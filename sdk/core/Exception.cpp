#include "sdk/core/Exception.h"

#include <sstream>

// Frames are named with function, file and line through GCC's libbacktrace (linked by this
// library).
#ifndef BOOST_STACKTRACE_USE_BACKTRACE
#define BOOST_STACKTRACE_USE_BACKTRACE
#endif
#include <boost/stacktrace.hpp>

namespace Tolbek {

Exception::~Exception() noexcept = default;

std::string GetCallStack()
{
    std::ostringstream text;
    // Skip this function itself.
    text << boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1));
    return text.str();
}

std::string GetDescription(boost::exception const& e)
{
    if (std::string const* description = boost::get_error_info<TagDescription>(e))
        return *description;
    return std::string();
}

namespace Core {

CoreException::~CoreException() noexcept = default;
IOException::~IOException() noexcept = default;

} // namespace Core
} // namespace Tolbek
