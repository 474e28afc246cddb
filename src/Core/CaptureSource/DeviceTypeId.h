#pragma once

// Moved below the capture sources and the program's exception, which use it too.
#include "Core/Base/DeviceTypeId.h"
