#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <boost/intrusive_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/CaptureSource/ThreadSafeQueue.h"
#include "Core/Base/SteadyTime.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/core/Statistics.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Vistrel {

// Who takes a pause out of the stamps.
enum class PauseCut
{
    // The stream: the source stamps by the steady clock from the capture start (a display); the
    // items stamped within a pause, as the steady clock measured it at the pause and the resume,
    // are dropped and the later ones moved earlier by the paused time.
    Stream,
    // The source itself (a sound input, which cuts to the frame and leaves the paused time out of
    // its stamps): every item it hands on is kept as it is.
    Source,
};

// Puts a producer thread and a queue in front of a capture source. The producer reads the
// source continuously, leaves out what was taken while paused (see PauseCut), and queues the
// items; the media SDK's converter reads them through Read. Control operations and the source's
// getters and setters are forwarded to the source.
//
// TStream is Proc::IStreamVideo or Proc::IStreamAudio, TData the matching data item; a sound
// source cuts its pauses itself unless told otherwise.
template <class TStream, class TData>
class CaptureSourceStream : public Tolbek::RefCounted<TStream>, public virtual ICaptureSource
{
public:
    typedef boost::intrusive_ptr<TData> DataPtr;

    CaptureSourceStream(boost::intrusive_ptr<TStream> const& captureSource,
                        boost::intrusive_ptr<ICaptureEventHandler> const& /* the sources raise their own events */,
                        int maxQueueSize,
                        PauseCut pauseCut = std::is_same<TStream, Tolbek::Proc::IStreamAudio>::value ? PauseCut::Source
                                                                                                    : PauseCut::Stream)
        : m_captureSource(captureSource)
        , m_pauseCut(pauseCut)
        , m_started(false)
        , m_isCapturing(0)
        , m_queue(maxQueueSize)
    {
        if (!m_captureSource)
            BOOST_THROW_EXCEPTION(std::logic_error("CaptureSourceStream::m_captureSource == NULL"));
        m_captureControl = dynamic_cast<ICaptureSource*>(m_captureSource.get());
        CheckInvariant();
    }

    ~CaptureSourceStream() override
    {
        if (m_captureThread.joinable()) {
            m_captureThread.interrupt();
            m_captureThread.join();
        }
    }

    CaptureSourceStream(CaptureSourceStream const&) = delete;
    CaptureSourceStream& operator=(CaptureSourceStream const&) = delete;

    // Proc::IStream
    void Initialize(Tolbek::Core::Property const&) override {}
    Tolbek::Core::Property GetSettings() const override { return Tolbek::Core::Property(std::string()); }
    long long GetDuration() const override
    {
        CheckInvariant();
        return m_captureSource->GetDuration();
    }
    long long GetPosition() override
    {
        CheckInvariant();
        return m_captureSource->GetPosition();
    }
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override { return Read(); }
    void RequestSeek(long long position, boost::intrusive_ptr<Tolbek::Proc::IStream> requester) override
    {
        CheckInvariant();
        m_captureSource->RequestSeek(position, requester);
    }
    void DoSeek() override
    {
        CheckInvariant();
        m_captureSource->DoSeek();
    }
    bool GetSeekResult() override
    {
        CheckInvariant();
        return m_captureSource->GetSeekResult();
    }
    Tolbek::Core::Property GetStatistic() const override
    {
        Tolbek::Core::Property statistic = Tolbek::Core::GetRootItem();
        statistic.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
        return statistic;
    }
    void Terminate() override {}
    bool IsTerminated() const override { return false; }
    void ReleaseInternalData() override {}

    // TStream: the next queued item; null once the stream is stopped and its queue drained.
    DataPtr Read() override
    {
        CheckInvariant();
        DataPtr item;
        try {
            m_queue.WaitAndPop(item);
        } catch (Tolbek::QueueReleasedException const&) {
            return DataPtr();
        }
        return item;
    }

    // Forwarded without the producer's lock: the source's format is fixed by its settings, and
    // a source's Read may block for long (until the first sound buffer, or forever when a
    // device delivers nothing).
    decltype(std::declval<TStream const&>().GetFormatCodec()) GetFormatCodec() const override
    {
        CheckInvariant();
        return m_captureSource->GetFormatCodec();
    }

    // ICaptureSource
    void StartCapture() override
    {
        CheckInvariant();
        if (m_started)
            BOOST_THROW_EXCEPTION(std::logic_error("Capturing has started already"));
        m_queue.ResetQueue();
        {
            boost::lock_guard<boost::mutex> lock(m_pauseMutex);
            m_pauses.clear();
        }
        // The producer starts only after the source has started, so it never waits for it; a
        // failed start leaves no thread behind.
        m_captureControl->StartCapture();
        m_isCapturing = 1;
        try {
            m_producerEnd = std::make_shared<std::atomic<bool>>(false);
            m_captureThread = boost::thread(&CaptureSourceStream::CaptureThreadFunction, this, m_producerEnd);
        } catch (...) {
            m_isCapturing = 0;
            try {
                m_captureControl->StopCapture();
            } catch (...) {
            }
            throw;
        }
        m_started = true;
    }

    // What the source took up to the pause is still read and kept.
    void PauseCapture() override { PauseCaptureAt(SteadyTime::Now()); }
    void ResumeCapture() override { ResumeCaptureAt(SteadyTime::Now()); }

    void PauseCaptureAt(SteadyTime const& now) override
    {
        CheckInvariant();
        if (m_pauseCut == PauseCut::Stream) {
            SteadyTime const origin = m_captureControl->GetCaptureStartTime();
            boost::lock_guard<boost::mutex> lock(m_pauseMutex);
            if (m_isCapturing.load() != 0 && (m_pauses.empty() || m_pauses.back().end >= 0))
                m_pauses.push_back(Pause{origin ? (now - origin).Microseconds() : 0, -1});
        }
        m_captureControl->PauseCaptureAt(now);
        m_isCapturing = 0;
    }

    void ResumeCaptureAt(SteadyTime const& now) override
    {
        CheckInvariant();
        m_isCapturing = 1;
        m_captureControl->ResumeCaptureAt(now);
        if (m_pauseCut == PauseCut::Stream) {
            SteadyTime const origin = m_captureControl->GetCaptureStartTime();
            boost::lock_guard<boost::mutex> lock(m_pauseMutex);
            if (!m_pauses.empty() && m_pauses.back().end < 0)
                m_pauses.back().end = std::max(m_pauses.back().begin, origin ? (now - origin).Microseconds() : 0);
        }
    }

    // Stops the source, lets the producer read what the source still holds until it returns
    // null, then closes the queue: the consumer receives every item recorded so far, then null.
    // A source that keeps blocking after its stop is interrupted after a grace period; one that
    // blocks where no interruption reaches (an X call, a plain condition wait) is logged and left
    // behind after a further bound, holding a reference to the stream until it returns, so the
    // recording is finished with what arrived instead of hanging.
    void StopCapture() override
    {
        CheckInvariant();
        if (!m_started)
            return;
        std::exception_ptr failure;
        try {
            m_captureControl->StopCapture();
        } catch (...) {
            failure = std::current_exception();
        }
        if (m_captureThread.joinable()) {
            if (!m_captureThread.try_join_for(boost::chrono::milliseconds(kStopDrainMs))) {
                m_captureThread.interrupt();
                if (!m_captureThread.try_join_for(boost::chrono::milliseconds(kInterruptJoinMs)))
                    AbandonProducer();
            }
            m_captureThread = boost::thread();
        }
        m_started = false;
        m_isCapturing = 0;
        m_queue.ReleaseQueue();
        if (failure)
            std::rethrow_exception(failure);
    }

    bool IsCapturing() const override { return m_isCapturing.load() != 0; }

    // The sources guard their own start time; see GetFormatCodec for why no lock is taken.
    SteadyTime GetCaptureStartTime() const override
    {
        CheckInvariant();
        return m_captureControl->GetCaptureStartTime();
    }

    void SetCaptureStartTime(SteadyTime const& startTime) override
    {
        CheckInvariant();
        m_captureControl->SetCaptureStartTime(startTime);
    }

    DeviceTypeId GetDeviceType() const override
    {
        CheckInvariant();
        return m_captureControl->GetDeviceType();
    }

    void SetSettings(Tolbek::Core::Property const& settings) override
    {
        CheckInvariant();
        boost::lock_guard<boost::mutex> lock(m_sourceMutex);
        m_captureControl->SetSettings(settings);
    }

    double GetAverageNumReadsPerSecond() const override { return m_captureControl->GetAverageNumReadsPerSecond(); }

private:
    void CheckInvariant() const
    {
        if (!m_captureSource)
            BOOST_THROW_EXCEPTION(std::logic_error("CaptureSourceStream::m_captureSource == NULL"));
        if (!m_captureControl)
            BOOST_THROW_EXCEPTION(std::logic_error("CaptureSourceStream::m_captureControl == NULL"));
    }

    // Leaves a producer that did not end within the bounds: it keeps the stream alive until its
    // source's Read returns, and then drops that reference itself.
    void AbandonProducer()
    {
        this->AddRef();
        if (m_producerEnd->exchange(true)) {
            // It ended just now after all.
            m_captureThread.join();
            this->Release();
            return;
        }
        LOG(ERROR) << "Capture stream: the " << DeviceTypeIdName(m_captureControl->GetDeviceType())
                   << " source did not return from Read within " << (kStopDrainMs + kInterruptJoinMs)
                   << " ms of its stop; the recording ends without it";
        m_captureThread.detach();
    }

    void CaptureThreadFunction(std::shared_ptr<std::atomic<bool>> ended)
    {
        Produce();
        // A stop that gave up on this thread took a reference for it.
        if (ended->exchange(true))
            this->Release();
    }

    // The producer. Ends quietly when the source returns null, throws, or the thread is
    // interrupted by StopCapture or the destructor; it never closes the queue itself.
    //
    // With PauseCut::Stream an item stamped at or after a pause's start is dropped until the
    // stamps reach the resume, and the items after it are moved earlier by the pause's length, so
    // every stream loses the same span of the steady clock; the stamps never run backwards.
    void Produce()
    {
        try {
            long long pausedTotal = 0;
            long long lastStamp = 0;
            bool havePushed = false;
            SteadyTime lastReport = SteadyTime::Now();
            for (;;) {
                DataPtr item;
                {
                    boost::lock_guard<boost::mutex> lock(m_sourceMutex);
                    boost::this_thread::interruption_point();
                    item = m_captureSource->Read();
                }
                if (!item)
                    break;

                long long timeStamp = item->GetTimeStamp();
                if (m_pauseCut == PauseCut::Stream) {
                    bool paused = false;
                    {
                        boost::lock_guard<boost::mutex> lock(m_pauseMutex);
                        while (!m_pauses.empty() && m_pauses.front().end >= 0 && timeStamp >= m_pauses.front().end) {
                            pausedTotal += m_pauses.front().end - m_pauses.front().begin;
                            m_pauses.pop_front();
                        }
                        paused = !m_pauses.empty() && timeStamp >= m_pauses.front().begin;
                    }
                    if (paused) {
                        boost::this_thread::yield();
                        continue;
                    }
                    timeStamp -= pausedTotal;
                    if (havePushed && timeStamp <= lastStamp)
                        timeStamp = lastStamp + 1;
                    item->SetTimeStamp(timeStamp);
                }
                lastStamp = timeStamp;
                havePushed = true;
                long long oldest = m_queue.Push(item);
                if (oldest == 0)
                    oldest = timeStamp;

                SteadyTime const now = SteadyTime::Now();
                if ((now - lastReport).Microseconds() >= 100001) {
                    lastReport = now;
                    m_captureControl->SetQueuedInterval(timeStamp - oldest);
                }
            }
        } catch (...) {
            // A failing source or an interruption ends the producer; the consumer keeps what was
            // queued and gets null once the stream is stopped.
        }
    }

    // A pause on the source's time line (microseconds from the capture start); end is -1 while
    // it lasts.
    struct Pause
    {
        long long begin;
        long long end;
    };

    static constexpr int kStopDrainMs = 2000;
    static constexpr int kInterruptJoinMs = 1000;
    boost::intrusive_ptr<TStream> m_captureSource;
    ICaptureSource* m_captureControl = nullptr; // the same object as m_captureSource
    PauseCut const m_pauseCut;
    boost::mutex m_pauseMutex;   // guards m_pauses
    std::deque<Pause> m_pauses;  // the pauses the producer has not passed yet
    boost::thread m_captureThread;
    // Set by the running producer as it ends, or by a stop that leaves it behind.
    std::shared_ptr<std::atomic<bool>> m_producerEnd;
    bool m_started;
    std::atomic<int> m_isCapturing;
    boost::mutex m_sourceMutex;
    Tolbek::ThreadSafeQueue<DataPtr> m_queue;
};

} // namespace Vistrel
} // namespace Tolbek
