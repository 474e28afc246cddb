#pragma once

// The property tree with the program's own member templates. Include this header (rather than
// sdk/core/Property.h alone) wherever SetChildT, CreateChildT or SetChild with a text is used.

#include <string>

#include <boost/throw_exception.hpp>

#include "sdk/core/Exception.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Core {
namespace Detail {

// Throws MethodIsNotApplicable naming the property, its kind and the method, with the call stack.
[[noreturn]] inline void ThrowChildOnLeaf(Property const& property, char const* method, char const* function,
                                          char const* file, int line)
{
    MethodIsNotApplicable e;
    e << TagDescription(std::string(method) + " is not applicable to a property of kind " +
                        PropertyTypeName(property.GetType()))
      << PropertyException::TagPropertyName(property.GetName())
      << PropertyException::TagPropertyType(property.GetType())
      << PropertyException::TagMethodName(method);
    boost::throw_exception(AddStack(e), boost::source_location(file, line, function));
}

} // namespace Detail

template <class T>
Property& Property::SetChildT(std::string const& name, T const& value)
{
    if (!IsNode())
        Detail::ThrowChildOnLeaf(*this, "SetChildT", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    iterator const found = FindChild(name);
    if (found == end())
        return CreateChildT(name, value);
    *found = value;
    return *found;
}

template <class T>
Property& Property::CreateChildT(std::string const& name, T const& value)
{
    if (!IsNode())
        Detail::ThrowChildOnLeaf(*this, "CreateChildT", BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    return Add(Property(name, value));
}

inline Property& Property::SetChild(std::string const& name, char const* value)
{
    return SetChildT<std::string>(name, std::string(value ? value : ""));
}

} // namespace Core
} // namespace Tolbek
