#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/thread/thread.hpp>

#include "Core/CaptureSource/CaptureSourceStream.h"
#include "Core/FailureReportingCaptureSource.h"
#include "tests/support/core/CaptureGraphDoubles.h"
#include "tests/support/core/CaptureSourceDoubles.h"
#include "tests/support/core/WaitUntil.h"
#include "sdk/proc/DataFF.h"

using namespace Tolbek::Vistrel;

namespace {

// A display that delivers a few frames and then fails, as a grab that stops working does.
class FailingDisplay : public Testing::TestSourceBase<IVideoCaptureSource>
{
public:
    explicit FailingDisplay(int framesBeforeFailure) : m_left(framesBeforeFailure) {}

    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override
    {
        if (!m_capturing)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (m_left-- <= 0)
            throw std::runtime_error("Failed to make screenshot");
        auto frame = Tolbek::Proc::DataVideoFF::CreateUninitialized(4, 4);
        frame->SetTimeStamp(m_stamp += 33333);
        return frame;
    }
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> GetFormatCodec() const override { return nullptr; }
    QRect GetCapturingRect() const override { return QRect(0, 0, 4, 4); }
    long long GetPosition() override { return m_stamp; }
    Tolbek::Core::Property GetStatistic() const override { return Tolbek::Core::Property(std::string()); }
    void StartCapture() override { m_capturing = true; }
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override { m_capturing = false; }
    bool IsCapturing() const override { return m_capturing; }
    SteadyTime GetCaptureStartTime() const override { return SteadyTime(); }
    void SetCaptureStartTime(SteadyTime const&) override {}
    DeviceTypeId GetDeviceType() const override { return SCREEN; }
    void SetSettings(Tolbek::Core::Property const&) override {}

private:
    std::atomic<bool> m_capturing{false};
    std::atomic<int> m_left;
    long long m_stamp = 0;
};

class EventCounter : public Tolbek::RefCounted<ICaptureEventHandler>
{
public:
    void ProcessCaptureEvent(ICaptureEvent const& event) override
    {
        last = event.GetCaptureEventCode();
        ++count;
    }
    std::atomic<int> count{0};
    std::atomic<int> last{0};
};

typedef CaptureSourceStream<Tolbek::Proc::IStreamVideo, Tolbek::Proc::IDataVideo> VideoStream;

TEST(FailureReportingSource, FailedReadEndsTheStreamAndRaisesOneEvent)
{
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    boost::intrusive_ptr<FailureReportingVideoSource> guarded(
        new FailureReportingVideoSource(new FailingDisplay(3), events));
    boost::intrusive_ptr<VideoStream> stream(new VideoStream(guarded, events, 0));
    stream->StartCapture();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stream->Read()) << "frame " << i;
    ASSERT_TRUE(Testing::WaitUntil([&] { return events->count > 0; })) << "no event";
    EXPECT_EQ(events->count, 1);
    EXPECT_EQ(events->last, CAPTURE_STREAM_FAILED);
    EXPECT_TRUE(guarded->HasFailed());
    EXPECT_FALSE(guarded->Read()) << "a failed source stays ended";
    stream->StopCapture();
    EXPECT_FALSE(stream->Read());
    EXPECT_EQ(events->count, 1);
}

TEST(FailureReportingSource, FailureWhileStoppingIsNoEvent)
{
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    boost::intrusive_ptr<FailingDisplay> display(new FailingDisplay(0));
    boost::intrusive_ptr<FailureReportingVideoSource> guarded(new FailureReportingVideoSource(display, events));
    guarded->StartCapture();
    guarded->StopCapture();
    display->StartCapture();   // the display keeps failing after it was told to stop
    EXPECT_FALSE(guarded->Read());
    EXPECT_EQ(events->count, 0);
}

TEST(FailureReportingSource, InterruptionOfTheReaderPassesThrough)
{
    class Interrupted : public FailingDisplay
    {
    public:
        Interrupted() : FailingDisplay(1) {}
        boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override { throw boost::thread_interrupted(); }
    };
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    boost::intrusive_ptr<FailureReportingVideoSource> guarded(new FailureReportingVideoSource(new Interrupted, events));
    guarded->StartCapture();
    EXPECT_THROW(guarded->Read(), boost::thread_interrupted);
    EXPECT_EQ(events->count, 0);
    EXPECT_FALSE(guarded->HasFailed());
}

} // namespace
