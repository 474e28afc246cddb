#pragma once

// The format and codec descriptions that streams hand out. They are defined, with their tags and
// operations, by the codec configuration library.
#include "sdk/conf/FormatCodec.h"
