#pragma once

// The data output moved beside the muxers that write through it.
#include "sdk/proc/DataOutputFF.h"
