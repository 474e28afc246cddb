#pragma once

// Picture memory that is used again: buffers of one size come from a pool and go back to it when
// their last reference goes, so a steady stream of pictures maps no new memory per picture.

#include <cstddef>

extern "C" {
#include <libavutil/buffer.h>
}

namespace Tolbek {
namespace Proc {

// A buffer of at least `bytes` bytes (aligned for SIMD) from the pool of that size; null when out
// of memory. Its contents are whatever the last user left. The pools of the few sizes used last
// are kept; an older one is released once its buffers have all come back.
AVBufferRef* GetPooledBuffer(std::size_t bytes);

} // namespace Proc
} // namespace Tolbek
