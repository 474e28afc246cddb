#pragma once

// Moved below the capture sources, which use it too.
#include "Core/Base/SteadyTime.h"
