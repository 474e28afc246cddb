/*
 * Keeps the newest stretch of a frame stream in a fixed-size byte ring, addressed by absolute
 * frame numbers instead of read and write positions. Reserve sizes the ring and must come first,
 * as Store refuses data while the capacity is zero. Store extends the held range, m_startFrame up
 * to but excluding m_endFrame, and pushes out the oldest frames; Fetch copies a range out without
 * consuming it. Both find their bytes through GetFrameOffset.
 */
#include "Platforms/MacOS/Aurwick/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace Tolbek {
namespace Aurwick {

RingBuffer::RingBuffer()
    : m_bytesPerFrame(0)
    , m_capacityFrames(0)
    , m_startOffset(0)
    , m_startFrame(0)
    , m_endFrame(0)
{
}

RingBuffer::~RingBuffer() = default;

void RingBuffer::Reserve(unsigned int bytesPerFrame, unsigned int capacityFrames)
{
    m_bytesPerFrame = bytesPerFrame;
    m_capacityFrames = capacityFrames;
    m_storage.assign(static_cast<std::size_t>(bytesPerFrame) * capacityFrames, 0);
    m_startOffset = 0;
    m_startFrame = 0;
    m_endFrame = 0;
}

void RingBuffer::Clear()
{
    std::fill(m_storage.begin(), m_storage.end(), 0);
    m_startOffset = 0;
    m_startFrame = 0;
    m_endFrame = 0;
}

// m_startOffset is the byte where m_startFrame lies; other frames are counted from there and wrap
// at the ring's end.
unsigned int RingBuffer::GetFrameOffset(long long frame) const
{
    const long long size = static_cast<long long>(m_storage.size());
    if (size == 0)
        return 0;
    long long offset = ((frame - m_startFrame) * m_bytesPerFrame + m_startOffset) % size;
    if (offset < 0)
        offset += size;
    return static_cast<unsigned int>(offset);
}

// Needs an offset inside the ring and no more bytes than it holds, since the copy wraps at most
// once.
void RingBuffer::CopyIn(unsigned int offset, unsigned char const* data, std::size_t bytes)
{
    const std::size_t first = std::min(bytes, m_storage.size() - offset);
    std::memcpy(m_storage.data() + offset, data, first);
    if (bytes > first)
        std::memcpy(m_storage.data(), data + first, bytes - first);
}

void RingBuffer::CopyOut(unsigned int offset, unsigned char* dest, std::size_t bytes) const
{
    const std::size_t first = std::min(bytes, m_storage.size() - offset);
    std::memcpy(dest, m_storage.data() + offset, first);
    if (bytes > first)
        std::memcpy(dest + first, m_storage.data(), bytes - first);
}

// Equal offsets clear the whole ring, not nothing. Store never passes them: its gap is 1 to
// capacity - 1 frames.
void RingBuffer::ZeroRange(unsigned int from, unsigned int to)
{
    if (from < to) {
        std::memset(m_storage.data() + from, 0, to - from);
    } else {
        std::memset(m_storage.data() + from, 0, m_storage.size() - from);
        std::memset(m_storage.data(), 0, to);
    }
}

bool RingBuffer::Store(unsigned char const* data, unsigned int frames, long long startFrame)
{
    if (m_capacityFrames == 0)
        return false;
    if (frames > m_capacityFrames) {
        // Only the newest capacity frames can be kept.
        const unsigned int skipped = frames - m_capacityFrames;
        data += static_cast<std::size_t>(skipped) * m_bytesPerFrame;
        startFrame += skipped;
        frames = m_capacityFrames;
    }
    if (frames == 0)
        return true;
    const long long capacity = m_capacityFrames;
    long long t = startFrame;
    const long long end = t + frames;

    // After a jump this long no held frame would survive, so the range starts afresh at t.
    if (t >= m_endFrame + capacity)
        Clear();

    if (IsEmpty()) {
        m_startOffset = 0;
        m_startFrame = t;
        m_endFrame = end;
        std::memcpy(m_storage.data(), data, static_cast<std::size_t>(frames) * m_bytesPerFrame);
        return true;
    }

    // The gap is zeroed before m_endFrame moves, because it begins at the old end; otherwise stale
    // bytes would count as stored frames.
    if (end > m_endFrame) {
        if (t > m_endFrame)
            ZeroRange(GetFrameOffset(m_endFrame), GetFrameOffset(t));
        m_endFrame = end;
        const long long newStart = end - capacity;
        if (newStart > m_startFrame) {
            const long long size = static_cast<long long>(m_storage.size());
            // Offset and start frame move together, so kept frames stay where they are. With 8
            // frames of 4 bytes holding 0 to 7, storing 8 to 11 moves the start to frame 4 at byte
            // 16, and frame 8 lands on byte 0.
            m_startOffset = static_cast<unsigned int>(
                (m_startOffset + (newStart - m_startFrame) * m_bytesPerFrame) % size);
            m_startFrame = newStart;
        }
    }

    // Frames older than the kept range have no place in it.
    if (t < m_startFrame) {
        // Wholly outdated data is dropped and still counts as success.
        if (end <= m_startFrame)
            return true;
        data += static_cast<std::size_t>(m_startFrame - t) * m_bytesPerFrame;
        t = m_startFrame;
    }
    CopyIn(GetFrameOffset(t), data, static_cast<std::size_t>(end - t) * m_bytesPerFrame);
    return true;
}

// Copies the whole range or nothing: dest stays untouched when either end lies outside the held
// frames.
double RingBuffer::Fetch(unsigned char* dest, unsigned int frames, long long startFrame)
{
    const long long end = startFrame + frames;
    if (startFrame < m_startFrame)
        return static_cast<double>(startFrame - m_startFrame);
    if (end > m_endFrame)
        return static_cast<double>(end - m_endFrame);
    if (frames > 0)
        CopyOut(GetFrameOffset(startFrame), dest, static_cast<std::size_t>(frames) * m_bytesPerFrame);
    return static_cast<double>(m_endFrame - end);
}

} // namespace Aurwick
} // namespace Tolbek
