#pragma once

#include <string>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Core {

// The root of a statistics tree: an empty node named "statistics".
Property GetRootItem();

// One statistics entry: a node named name with the int64 children "value" and "size".
Property MakeStatistics(std::string const& name, long long value, long long size);

} // namespace Core
} // namespace Tolbek
