#pragma once

// The one mapping from the sound server's error numbers to this layer's statuses.

#include <pulse/context.h>
#include <pulse/def.h>

namespace host::pulse {

// A failure's status: the server's error number, or PA_ERR_UNKNOWN when it reported none (0 must
// never stand for a failure, since it reads as success).
inline int FailureStatus(int serverError) { return serverError ? serverError : PA_ERR_UNKNOWN; }

// The status of a failed call on the context (call with the main loop locked).
inline int ErrorOf(pa_context* context) { return FailureStatus(context ? pa_context_errno(context) : 0); }

}  // namespace host::pulse
