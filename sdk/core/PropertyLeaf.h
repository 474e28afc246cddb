#pragma once

#include <string>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Core {

// Lenient readers of a named leaf child, for descriptions that may lack a setting or hold it
// in another kind. Each reads the first child of that name and never throws.

// Its text; no child, or one that is not a text, gives the empty text.
inline std::string ChildText(Property const& p, std::string const& name)
{
    auto it = p.FindChild(name);
    return it != p.end() && it->GetType() == PROPERTY_STRING ? it->GetString() : std::string();
}

// Its integer, a double truncated toward zero; no child, or one of another kind, gives fallback.
inline long long ChildInt64(Property const& p, std::string const& name, long long fallback = 0)
{
    auto it = p.FindChild(name);
    if (it == p.end())
        return fallback;
    if (it->GetType() == PROPERTY_INT64)
        return it->GetInt64();
    if (it->GetType() == PROPERTY_DOUBLE)
        return static_cast<long long>(it->GetDouble());
    return fallback;
}

// Its truth, an integer being true when not 0; no child, or one of another kind, gives false.
inline bool ChildBool(Property const& p, std::string const& name)
{
    auto it = p.FindChild(name);
    if (it == p.end())
        return false;
    if (it->GetType() == PROPERTY_BOOL)
        return it->GetBool();
    if (it->GetType() == PROPERTY_INT64)
        return it->GetInt64() != 0;
    return false;
}

} // namespace Core
} // namespace Tolbek
