/*
 * Wraps a capture source so that an exception from its Read becomes a log entry, an event and the
 * end of the stream instead of reaching the reader. Read holds that logic, and two atomic flags
 * tie it to the control calls: one remembers the failure, the other tells that a stop was asked
 * for. StartCapture clears both, so the same object can record again after a failure. The two
 * classes at the end fix the template for video and for audio.
 */
#pragma once

#include <atomic>
#include <exception>
#include <string>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/exceptions.hpp>
#include <glog/logging.h>

#include "Core/Base/CaptureFailure.h"
#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/ICaptureController.h"

namespace Tolbek {
namespace Vistrel {

// Stands between a capture source and its buffering stream. When the source's Read fails (a
// grab that did not work, a device that went away), the failure is logged, the capture-event
// handler is told once with CAPTURE_STREAM_FAILED and the failure's cause, and the stream ends: this Read and every later
// one return null. An interruption of the reading thread passes through, and so does nothing
// else. Every other operation is handed to the source as it is.
template <class TSource, class TData>
class FailureReportingCaptureSourceBase : public Tolbek::RefCounted<TSource>, private boost::noncopyable
{
public:
    // The source must not be null, as the calls are forwarded to it without a test. The handler
    // may be null; a failure is then just logged.
    FailureReportingCaptureSourceBase(boost::intrusive_ptr<TSource> const& source,
                                      boost::intrusive_ptr<ICaptureEventHandler> const& handler)
        : m_source(source), m_handler(handler), m_failed(false), m_stopped(false)
    {
    }

    // Proc::IStream
    void Initialize(Tolbek::Core::Property const& settings) override { m_source->Initialize(settings); }
    Tolbek::Core::Property GetSettings() const override { return m_source->GetSettings(); }
    long long GetDuration() const override { return m_source->GetDuration(); }
    long long GetPosition() override { return m_source->GetPosition(); }
    // Goes through this class's Read, not the source's ReadStream, so that failures are treated
    // alike on both paths.
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override { return Read(); }
    void RequestSeek(long long position, boost::intrusive_ptr<Tolbek::Proc::IStream> requester) override
    {
        m_source->RequestSeek(position, requester);
    }
    void DoSeek() override { m_source->DoSeek(); }
    bool GetSeekResult() override { return m_source->GetSeekResult(); }
    Tolbek::Core::Property GetStatistic() const override { return m_source->GetStatistic(); }
    void Terminate() override { m_source->Terminate(); }
    bool IsTerminated() const override { return m_source->IsTerminated(); }
    void ReleaseInternalData() override { m_source->ReleaseInternalData(); }

    boost::intrusive_ptr<TData> Read() override
    {
        // After a failure the source isn't read again until StartCapture clears the flag.
        if (m_failed.load())
            return nullptr;
        try {
            return m_source->Read();
        } catch (boost::thread_interrupted const&) {
            // This handler has to stand before the general one, which would otherwise take the
            // interruption for a failed stream. The failure flag stays unset here.
            throw;
        } catch (...) {
            // Set before anything is reported, so that HasFailed already answers true while the
            // handler runs. It is also set when the failure comes during a stop.
            m_failed.store(true);
            if (m_stopped.load())
                return nullptr; // a source that fails while it is being stopped has lost nothing
            LOG(ERROR) << "Capture stream failed: the " << DeviceTypeIdName(m_source->GetDeviceType())
                       << " stream has failed and ends here: " << boost::current_exception_diagnostic_information();
            if (m_handler) {
                // Whatever is thrown while the event is built or handled is logged and goes no
                // further, so this Read still ends with null.
                try {
                    CaptureEventCause cause = DescribeFailure(std::current_exception());
                    // Fills in the source's device type when the description carries none; a type
                    // already found in the failure is kept.
                    if (cause.deviceType == 0)
                        cause.deviceType = m_source->GetDeviceType();
                    m_handler->ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED, cause));
                } catch (...) {
                    LOG(ERROR) << "Capture stream failed: the capture event could not be handled: "
                               << boost::current_exception_diagnostic_information();
                }
            }
            return nullptr;
        }
    }
    // The return type is taken from the source's own GetFormatCodec, so one template can override
    // it for video and audio alike.
    decltype(std::declval<TSource const&>().GetFormatCodec()) GetFormatCodec() const override
    {
        return m_source->GetFormatCodec();
    }

    // ICaptureSource
    void StartCapture() override
    {
        // Both flags are cleared before the source starts. A leftover failure flag would make Read
        // return null at once, and a leftover stop flag would keep a real failure from being
        // reported.
        m_failed.store(false);
        m_stopped.store(false);
        m_source->StartCapture();
    }
    void PauseCapture() override { m_source->PauseCapture(); }
    void ResumeCapture() override { m_source->ResumeCapture(); }
    void PauseCaptureAt(SteadyTime const& moment) override { m_source->PauseCaptureAt(moment); }
    void ResumeCaptureAt(SteadyTime const& moment) override { m_source->ResumeCaptureAt(moment); }
    void StopCapture() override
    {
        // Set before the source is stopped: a Read on another thread may fail because of the stop
        // itself, and it has to find the flag already set to end quietly.
        m_stopped.store(true);
        m_source->StopCapture();
    }
    bool IsCapturing() const override { return m_source->IsCapturing(); }
    SteadyTime GetCaptureStartTime() const override { return m_source->GetCaptureStartTime(); }
    void SetCaptureStartTime(SteadyTime const& startTime) override { m_source->SetCaptureStartTime(startTime); }
    DeviceTypeId GetDeviceType() const override { return m_source->GetDeviceType(); }
    void SetSettings(Tolbek::Core::Property const& settings) override { m_source->SetSettings(settings); }
    void SetQueuedInterval(long long microseconds) override { m_source->SetQueuedInterval(microseconds); }
    double GetAverageNumReadsPerSecond() const override { return m_source->GetAverageNumReadsPerSecond(); }

    // True once a Read has failed.
    bool HasFailed() const { return m_failed.load(); }

protected:
    boost::intrusive_ptr<TSource> m_source;
    boost::intrusive_ptr<ICaptureEventHandler> m_handler;
    // Atomic because the thread that reads and the one that starts or stops the capture may
    // differ.
    std::atomic<bool> m_failed;
    std::atomic<bool> m_stopped;
};

// Adds the one operation that video sources have beyond the shared ones.
class FailureReportingVideoSource
    : public FailureReportingCaptureSourceBase<IVideoCaptureSource, Tolbek::Proc::IDataVideo>
{
public:
    using FailureReportingCaptureSourceBase::FailureReportingCaptureSourceBase;
    QRect GetCapturingRect() const override { return m_source->GetCapturingRect(); }
};

// Needs nothing beyond the base; it inherits the constructor and fixes the types for sound.
class FailureReportingAudioSource
    : public FailureReportingCaptureSourceBase<IAudioCaptureSource, Tolbek::Proc::IDataAudio>
{
public:
    using FailureReportingCaptureSourceBase::FailureReportingCaptureSourceBase;
};

} // namespace Vistrel
} // namespace Tolbek
