#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <boost/exception/exception.hpp>
#include <boost/exception/error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>

namespace Tolbek {

// Error information carried by every exception of the SDK and of the program.
typedef boost::error_info<struct TagDescriptionTag, std::string> TagDescription; // readable text
typedef boost::error_info<struct TagCallStackTag, std::string> TagCallStack;     // see AddStack

// Base of the SDK's exceptions. Details travel as attached boost error information; what() is
// not overridden, so read an exception with boost::diagnostic_information, which lists the
// throw location and every attached record.
class Exception : public virtual std::exception, public virtual boost::exception {
public:
    Exception() = default;
    Exception(Exception const&) = default;
    ~Exception() noexcept override;
};

// The current call stack as text, one frame per line.
std::string GetCallStack();

// Attaches the current call stack (TagCallStack) to e and returns e, ready to be thrown:
//   BOOST_THROW_EXCEPTION(Tolbek::AddStack(Tolbek::Exception() << Tolbek::TagDescription("...")));
template <class E>
typename std::enable_if<std::is_base_of<Exception, E>::value, E const&>::type AddStack(E const& e)
{
    e << TagCallStack(GetCallStack());
    return e;
}

// For programming errors: a new std::logic_error whose message is e.what(), "\n" and the
// current call stack.
template <class E>
typename std::enable_if<std::is_base_of<std::logic_error, E>::value && !std::is_base_of<Exception, E>::value,
                        std::logic_error>::type
AddStack(E const& e)
{
    return std::logic_error(std::string(e.what()) + "\n" + GetCallStack());
}

// The description attached to an exception, or "" when it carries none.
std::string GetDescription(boost::exception const& e);

namespace Core {

// Base of the core library's exceptions.
class CoreException : public virtual Exception {
public:
    ~CoreException() noexcept override;
};

// Reading or writing a file or another data input or output failed. Carries TagDescription and,
// where known, boost::errinfo_file_name and boost::errinfo_errno.
class IOException : public virtual CoreException {
public:
    ~IOException() noexcept override;
};

} // namespace Core
} // namespace Tolbek
