#pragma once

#include <cstdint>
#include <vector>

namespace Tolbek {
namespace Aurwick {

// Frames kept by absolute sample time: the buffer holds [start frame, end frame), at most
// capacity frames, the newest ones.
class RingBuffer
{
public:
    RingBuffer();
    ~RingBuffer();
    RingBuffer(RingBuffer const&) = delete;
    RingBuffer& operator=(RingBuffer const&) = delete;

    // New zeroed storage of capacityFrames frames; empty.
    void Reserve(unsigned int bytesPerFrame, unsigned int capacityFrames);
    // Zeroes the storage; empty.
    void Clear();

    // Stores frames at startFrame; of more frames than the capacity only the newest capacity ones.
    // False only when the buffer has no storage.
    bool Store(unsigned char const* data, unsigned int frames, long long startFrame);
    // Copies frames from startFrame when they are all kept. Otherwise copies nothing and returns
    // how far outside the kept range the request lies: negative when too early, positive when too
    // late. On success the number of newer frames that remain (>= 0).
    double Fetch(unsigned char* dest, unsigned int frames, long long startFrame);

    // Byte offset of a kept frame in the storage.
    unsigned int GetFrameOffset(long long frame) const;

    unsigned int GetBytesPerFrame() const { return m_bytesPerFrame; }
    unsigned int GetCapacity() const { return m_capacityFrames; }
    long long GetStartFrame() const { return m_startFrame; }
    long long GetEndFrame() const { return m_endFrame; }
    bool IsEmpty() const { return m_startFrame == 0 && m_endFrame == 0; }

private:
    // Copies bytes into the storage from offset, wrapping at its end.
    void CopyIn(unsigned int offset, unsigned char const* data, std::size_t bytes);
    void CopyOut(unsigned int offset, unsigned char* dest, std::size_t bytes) const;
    void ZeroRange(unsigned int from, unsigned int to);

    unsigned int m_bytesPerFrame;
    unsigned int m_capacityFrames;
    unsigned int m_startOffset;
    long long m_startFrame;
    long long m_endFrame;
    std::vector<unsigned char> m_storage;
};

} // namespace Aurwick
} // namespace Tolbek
