/*
 * Builds the root and the entries of a statistics tree separately; putting entries under the root
 * is the caller's part.
 */
#include "sdk/core/Statistics.h"

namespace Tolbek {
namespace Core {

Property GetRootItem()
{
    return Property("statistics");
}

Property MakeStatistics(std::string const& name, long long value, long long size)
{
    Property entry(name);
    entry.Add(Property("value", value));
    entry.Add(Property("size", size));
    return entry;
}

} // namespace Core
} // namespace Tolbek
