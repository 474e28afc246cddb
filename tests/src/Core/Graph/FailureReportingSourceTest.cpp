/*
 * Checks the wrapper that stands between a capture source and its reader: an exception from the
 * source becomes an empty read and one event that names the cause. FailingDisplay throws on
 * demand, the wrapper catches, and EventCounter keeps what was reported. The first test reads
 * through a CaptureSourceStream, the others call the wrapper directly and can check the counter
 * without waiting. The table at the end pairs thrown exceptions with the failure kind, device and
 * text expected in the event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <chrono>
#include <thread>

#include <boost/thread/thread.hpp>

#include "Core/CaptureSource/CaptureSourceStream.h"
#include "Core/FailureReportingCaptureSource.h"
#include "tests/support/core/CaptureGraphDoubles.h"
#include "tests/support/core/CaptureSourceDoubles.h"
#include "tests/support/core/WaitUntil.h"
#include "sdk/proc/DataFF.h"
#include "sdk/proc/ProcessingError.h"

#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/errinfo_file_name.hpp>

extern "C" {
#include <libavutil/error.h>
}

using namespace Tolbek::Vistrel;

namespace {

// A display that delivers a few frames and then fails, as a grab that stops working does.
class FailingDisplay : public Testing::TestSourceBase<IVideoCaptureSource>
{
public:
    // With 0 the first read while capturing already throws.
    explicit FailingDisplay(int framesBeforeFailure) : m_left(framesBeforeFailure) {}

    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override
    {
        // Checked before the countdown, so a stopped display ends quietly with null and uses up
        // none of its frames.
        if (!m_capturing)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The old value is tested: with 3 the reads see 3, 2 and 1 and deliver, the fourth sees 0
        // and throws. The counter keeps falling below zero, so later reads throw as well.
        if (m_left-- <= 0)
            throw std::runtime_error("Failed to make screenshot");
        auto frame = Tolbek::Proc::DataVideoFF::CreateUninitialized(4, 4);
        // The stamp is raised before it is used, so the frames carry 33333, 66666 and 99999, and
        // GetPosition gives the stamp of the last one.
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
    // Atomic, so that a stop made on one thread is seen by a read running on another.
    std::atomic<bool> m_capturing{false};
    std::atomic<int> m_left;
    long long m_stamp = 0;
};

class EventCounter : public Tolbek::RefCounted<ICaptureEventHandler>
{
public:
    void ProcessCaptureEvent(ICaptureEvent const& event) override
    {
        // The cause is a plain member, so it is written before the atomic count goes up. A thread
        // that has seen the new count can then read the cause; counting first would let it read a
        // half-written one.
        cause = event.GetCause();
        last = event.GetCaptureEventCode();
        ++count;
    }
    std::atomic<int> count{0};
    std::atomic<int> last{0};
    CaptureEventCause cause;   // of the last event; read once count says it came
};

typedef CaptureSourceStream<Tolbek::Proc::IStreamVideo, Tolbek::Proc::IDataVideo> VideoStream;

TEST(FailureReportingSource, FailedReadEndsTheStreamAndRaisesOneEvent)
{
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    // The wrapper and the stream report to the same counter, so a count of 1 also shows that the
    // stream adds no event of its own for the same failure.
    boost::intrusive_ptr<FailureReportingVideoSource> guarded(
        new FailureReportingVideoSource(new FailingDisplay(3), events));
    boost::intrusive_ptr<VideoStream> stream(new VideoStream(guarded, events, 0));
    stream->StartCapture();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stream->Read()) << "frame " << i;
    // The test has asked for three frames only, so the failing fourth read is made by the stream
    // itself, at a moment the test has to wait for.
    ASSERT_TRUE(Testing::WaitUntil([&] { return events->count > 0; })) << "no event";
    EXPECT_EQ(events->count, 1);
    EXPECT_EQ(events->last, CAPTURE_STREAM_FAILED);
    EXPECT_TRUE(guarded->HasFailed());
    EXPECT_FALSE(guarded->Read()) << "a failed source stays ended";
    stream->StopCapture();
    // Stopping after the failure neither brings back frames nor raises a second event.
    EXPECT_FALSE(stream->Read());
    EXPECT_EQ(events->count, 1);
}

// An exception that comes after the wrapper was told to stop belongs to the shutdown: the reader
// gets null and nobody is notified.
TEST(FailureReportingSource, FailureWhileStoppingIsNoEvent)
{
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    boost::intrusive_ptr<FailingDisplay> display(new FailingDisplay(0));
    boost::intrusive_ptr<FailureReportingVideoSource> guarded(new FailureReportingVideoSource(display, events));
    guarded->StartCapture();
    guarded->StopCapture();
    // Restarted behind the wrapper's back, so the display would throw on a read while the wrapper
    // still counts as stopped.
    display->StartCapture();   // the display keeps failing after it was told to stop
    EXPECT_FALSE(guarded->Read());
    EXPECT_EQ(events->count, 0);
}

// boost::thread_interrupted is a request to end the reading thread, not a fault of the source. It
// has to leave Read unchanged, because swallowing it would keep the thread from ending, and it
// must not mark the source as failed.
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

// The event names what failed, as the exception thrown by the source, the media SDK or the file
// layer told it.
struct CauseCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    char const* name;
    // Expected to throw; the exception is the input of the case.
    std::function<void()> fail;
    CaptureFailureKind kind;
    // SCREEN, the type the display double reports, unless the exception names a device type
    // itself.
    int deviceType;
    std::string deviceName;
    std::string description;
};

class FailureCauseTest : public ::testing::TestWithParam<CauseCase>
{
};

TEST_P(FailureCauseTest, TravelsWithTheEvent)
{
    class Throwing : public FailingDisplay
    {
    public:
        explicit Throwing(std::function<void()> fail) : FailingDisplay(0), m_fail(std::move(fail)) {}
        boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override
        {
            // Throws in the cases of the table. If it returned, the null below would look like a
            // normal end of stream and the check for one event would fail.
            m_fail();
            return nullptr;
        }

    private:
        std::function<void()> m_fail;
    };
    boost::intrusive_ptr<EventCounter> events(new EventCounter);
    boost::intrusive_ptr<FailureReportingVideoSource> guarded(
        new FailureReportingVideoSource(new Throwing(GetParam().fail), events));
    guarded->StartCapture();
    EXPECT_FALSE(guarded->Read());
    // An assertion that ends the test, since without an event the cause would hold nothing to
    // compare.
    ASSERT_EQ(events->count, 1);
    EXPECT_EQ(events->cause.kind, GetParam().kind);
    EXPECT_EQ(events->cause.deviceType, GetParam().deviceType);
    EXPECT_EQ(events->cause.deviceName, GetParam().deviceName);
    EXPECT_EQ(events->cause.description, GetParam().description);
}

// Covers exceptions with no details, with device details, with an FFmpeg error code and with an
// errno attached. FFmpeg's AVERROR(ENOSPC) and a plain ENOSPC must lead to the same kind, while
// AVERROR_INVALIDDATA is no errno value and stays FAILURE_OTHER. In the FFmpeg cases the expected
// text is the message, a colon and FFmpeg's own wording.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureCauseTest,
    ::testing::Values(
        CauseCase{"PlainError", [] { throw std::runtime_error("Failed to make screenshot"); }, FAILURE_OTHER, SCREEN,
                  "", "Failed to make screenshot"},
        CauseCase{"LostMicrophone",
                  [] {
                      // The details in the exception win over the source it came through: the
                      // event says MICROPHONE although the display double reports SCREEN.
                      VistrelException e;
                      e << ErrDescription("The audio input device was lost while recording")
                        << CapDeviceTypeId(MICROPHONE) << CapFailureKind(FAILURE_DEVICE_LOST)
                        << CapDeviceName("Test Microphone");
                      BOOST_THROW_EXCEPTION(e);
                  },
                  FAILURE_DEVICE_LOST, MICROPHONE, "Test Microphone", "The audio input device was lost while recording"},
        CauseCase{"EncoderOnAFullDisk",
                  [] { TOLBEK_PROC_FAIL_FF("Writing a packet failed", AVERROR(ENOSPC)); }, FAILURE_DISK_FULL, SCREEN,
                  "", "Writing a packet failed: " + Tolbek::Proc::FFmpegErrorText(AVERROR(ENOSPC))},
        CauseCase{"EncoderInARefusedFolder",
                  [] { TOLBEK_PROC_FAIL_FF("Opening the file failed", AVERROR(EACCES)); }, FAILURE_FOLDER_NOT_WRITABLE,
                  SCREEN, "", "Opening the file failed: " + Tolbek::Proc::FFmpegErrorText(AVERROR(EACCES))},
        CauseCase{"EncoderFailsOfItsOwn",
                  [] { TOLBEK_PROC_FAIL_FF("Encoding failed", AVERROR_INVALIDDATA); }, FAILURE_OTHER, SCREEN, "",
                  "Encoding failed: " + Tolbek::Proc::FFmpegErrorText(AVERROR_INVALIDDATA)},
        CauseCase{"FileOnAFullDisk",
                  [] {
                      // The kind comes from the attached errno alone; the description stays as
                      // given, without a system error text.
                      BOOST_THROW_EXCEPTION(Tolbek::Core::IOException() << Tolbek::TagDescription("Cannot write")
                                                                        << boost::errinfo_errno(ENOSPC));
                  },
                  FAILURE_DISK_FULL, SCREEN, "", "Cannot write"},
        CauseCase{"RefusedFolder",
                  [] {
                      // A standard exception with Boost details added by enable_error_info, so the
                      // errno has to be found without relying on the project's own exception
                      // types. The attached file name does not show up in the description.
                      throw boost::enable_error_info(std::logic_error("Could not create")) << boost::errinfo_errno(EACCES)
                                                                                           << boost::errinfo_file_name("/x");
                  },
                  FAILURE_FOLDER_NOT_WRITABLE, SCREEN, "", "Could not create"}),
    [](::testing::TestParamInfo<CauseCase> const& info) { return std::string(info.param.name); });

} // namespace
