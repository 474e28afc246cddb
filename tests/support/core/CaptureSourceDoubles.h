#pragma once
// Frames, buffers and sources that tests of the capture sources feed by hand.

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/Base/SteadyTime.h"
#include "sdk/core/Blob.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IData.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

inline std::uint8_t const CANARY = 0xA5;
inline int const GUARD_BYTES = 256;

// What a test data item does not do: it has no duration and is not cut.
template <class Interface>
class TestDataBase : public RefCounted<Interface>
{
public:
    long long GetDuration() const override { return 0; }
    void SetDuration(long long) override {}
    void CutFromBegin(long long) override {}
    void CutFromCenter(long long, long long) override {}
    void CutFromEnd(long long) override {}
};

// What a test source does not do: no duration, position, seeking or termination; reading the
// stream is Read.
template <class Interface>
class TestSourceBase : public RefCounted<Interface>
{
public:
    long long GetDuration() const override { return 0; }
    long long GetPosition() override { return 0; }
    boost::intrusive_ptr<Proc::IData> ReadStream() override { return this->Read(); }
    void RequestSeek(long long, boost::intrusive_ptr<Proc::IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    void Terminate() override {}
    bool IsTerminated() const override { return false; }
};

// The first queued item, taken off the queue; null when it is empty.
template <class Data>
boost::intrusive_ptr<Data> TakeFirst(std::deque<boost::intrusive_ptr<Data>>& queue)
{
    if (queue.empty())
        return nullptr;
    boost::intrusive_ptr<Data> first = queue.front();
    queue.pop_front();
    return first;
}

// A BGRA frame whose buffer may be wider (row length) and taller (row count) than the picture and
// may even hold fewer bytes than its row count says. Everything outside the picture, and guard
// zones before and after the buffer, hold a canary byte.
class TestFrame : public TestDataBase<Proc::IDataVideo>
{
public:
    TestFrame(int width, int height, int rowLength, int rowCount, std::size_t bufferBytes, std::uint32_t bgra)
        : m_width(width), m_height(height), m_rowLength(rowLength), m_rowCount(rowCount), m_bufferBytes(bufferBytes)
    {
        m_storage = std::make_shared<std::vector<std::uint8_t>>(bufferBytes + 2 * GUARD_BYTES, CANARY);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::size_t const offset = (static_cast<std::size_t>(y) * rowLength + x) * 4;
                if (offset + 4 <= bufferBytes)
                    std::memcpy(Buffer() + offset, &bgra, 4);
            }
    }
    static boost::intrusive_ptr<TestFrame> Make(int width, int height, std::uint32_t bgra = 0xFF000000u)
    {
        return new TestFrame(width, height, width, height, static_cast<std::size_t>(width) * height * 4, bgra);
    }

    long long GetTimeStamp() const override { return 0; }
    void SetTimeStamp(long long) override {}
    Blob GetData() const override { return Blob(Buffer(), m_bufferBytes, m_storage); }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetRowLength() const override { return m_rowLength; }
    int GetRowCount() const override { return m_rowCount; }

    std::uint8_t* Buffer() const { return m_storage->data() + GUARD_BYTES; }
    std::uint8_t const* Pixel(int x, int y) const { return Buffer() + (static_cast<std::size_t>(y) * m_rowLength + x) * 4; }
    bool InPicture(std::size_t offset) const
    {
        std::size_t const pixel = offset / 4;
        return static_cast<int>(pixel % m_rowLength) < m_width && static_cast<int>(pixel / m_rowLength) < m_height;
    }
    // Offsets (from the buffer's start, negative in the front guard) of canary bytes that changed.
    std::vector<long long> DamagedCanaries() const
    {
        std::vector<long long> damaged;
        std::vector<std::uint8_t> const& all = *m_storage;
        for (std::size_t i = 0; i < all.size(); ++i) {
            long long const offset = static_cast<long long>(i) - GUARD_BYTES;
            bool const inBuffer = offset >= 0 && offset < static_cast<long long>(m_bufferBytes);
            if (inBuffer && InPicture(static_cast<std::size_t>(offset)))
                continue;
            if (all[i] != CANARY)
                damaged.push_back(offset);
        }
        return damaged;
    }

private:
    int m_width, m_height, m_rowLength, m_rowCount;
    std::size_t m_bufferBytes;
    std::shared_ptr<std::vector<std::uint8_t>> m_storage;
};

// A screen source over frames the test queues; it captures the rectangle given to it.
class TestScreenSource : public TestSourceBase<IVideoCaptureSource>
{
public:
    explicit TestScreenSource(QRect rect) : m_rect(rect) {}

    Core::Property GetStatistic() const override { return Core::Property(std::string()); }
    boost::intrusive_ptr<Proc::IDataVideo> Read() override { return TakeFirst(m_frames); }
    boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() const override { return nullptr; }
    QRect GetCapturingRect() const override { return m_rect; }
    void StartCapture() override { m_capturing = true; m_start = SteadyTime::Now(); }
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override { m_capturing = false; }
    bool IsCapturing() const override { return m_capturing; }
    SteadyTime GetCaptureStartTime() const override { return m_start; }
    void SetCaptureStartTime(SteadyTime const& start) override { m_start = start; }
    DeviceTypeId GetDeviceType() const override { return SCREEN; }
    void SetSettings(Core::Property const& settings) override { m_settings = settings; }
    double GetAverageNumReadsPerSecond() const override { return 29.5; }

    void Queue(boost::intrusive_ptr<Proc::IDataVideo> const& frame) { m_frames.push_back(frame); }

    Core::Property m_settings;

private:
    QRect m_rect;
    bool m_capturing = false;
    SteadyTime m_start;
    std::deque<boost::intrusive_ptr<Proc::IDataVideo>> m_frames;
};

// A buffer of interleaved 16-bit samples.
class TestAudio : public TestDataBase<Proc::IDataAudio>
{
public:
    TestAudio(long long stamp, std::vector<std::int16_t> const& samples, int channels)
        : m_stamp(stamp), m_blob(samples.data(), samples.size() * 2), m_channels(channels)
    {
    }
    long long GetTimeStamp() const override { return m_stamp; }
    void SetTimeStamp(long long stamp) override { m_stamp = stamp; }
    Blob GetData() const override { return m_blob; }
    int GetSampleRate() const override { return 44100; }
    int GetChannels() const override { return m_channels; }
    long long GetSampleCount() const override { return static_cast<long long>(m_blob.Size() / 2 / m_channels); }

    std::vector<std::int16_t> Samples() const
    {
        std::vector<std::int16_t> samples(m_blob.Size() / 2);
        std::memcpy(samples.data(), m_blob.Data(), m_blob.Size());
        return samples;
    }

private:
    long long m_stamp;
    Blob m_blob;
    int m_channels;
};

// An audio input the test feeds; like the microphone its start time is fixed at the start and its
// stamps do not run on while paused.
class TestMicrophone : public TestSourceBase<IAudioCaptureSource>
{
public:
    Core::Property GetStatistic() const override { return Core::Property(std::string()); }
    boost::intrusive_ptr<Proc::IDataAudio> Read() override { return TakeFirst(m_buffers); }
    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override { return nullptr; }
    void StartCapture() override { m_capturing = true; m_start = SteadyTime::Now(); }
    void PauseCapture() override { ++pauses; }
    void ResumeCapture() override { ++resumes; }
    void StopCapture() override { m_capturing = false; m_start = SteadyTime(); }
    bool IsCapturing() const override { return m_capturing; }
    SteadyTime GetCaptureStartTime() const override { return m_start; }
    void SetCaptureStartTime(SteadyTime const& start) override { m_start = start; }
    DeviceTypeId GetDeviceType() const override { return MICROPHONE; }
    void SetSettings(Core::Property const& settings) override { m_settings = settings; }

    void Queue(boost::intrusive_ptr<Proc::IDataAudio> const& buffer) { m_buffers.push_back(buffer); }

    Core::Property m_settings;
    int pauses = 0;
    int resumes = 0;

private:
    bool m_capturing = false;
    SteadyTime m_start;
    std::deque<boost::intrusive_ptr<Proc::IDataAudio>> m_buffers;
};

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
