#include "Core/CaptureSource/CaptureSourceStream.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/core/CaptureSourceDoubles.h"
#include "tests/support/core/SourceRules.h"

namespace Tolbek {
namespace Vistrel {

// Explicit instantiations compile every member of both stream kinds.
template class CaptureSourceStream<Proc::IStreamVideo, Proc::IDataVideo>;
template class CaptureSourceStream<Proc::IStreamAudio, Proc::IDataAudio>;

namespace {

using namespace std::chrono_literals;

class FakeAudio : public Testing::TestDataBase<Proc::IDataAudio>
{
public:
    explicit FakeAudio(long long stamp) : m_stamp(stamp) {}
    long long GetTimeStamp() const override { return m_stamp; }
    void SetTimeStamp(long long stamp) override { m_stamp = stamp; }
    Blob GetData() const override { return Blob(); }
    int GetSampleRate() const override { return 48000; }
    int GetChannels() const override { return 2; }
    long long GetSampleCount() const override { return 0; }

private:
    long long m_stamp;
};

// An audio source fed by the test. Read hands out the fed items in order and waits while
// nothing is fed; a stop releases it with null. A fed stamp of kThrow makes Read throw.
class FakeSource : public Testing::TestSourceBase<IAudioCaptureSource>
{
public:
    static constexpr long long kThrow = -999;


    // The test's side.
    void Feed(long long stamp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fed.push_back(stamp);
        m_changed.notify_all();
    }
    template <class... Stamps>
    void FeedAndSettle(Stamps... stamps)
    {
        for (long long s : {static_cast<long long>(stamps)...})
            Feed(s);
        WaitUntilReaderIdle();
    }
    // Waits until every item fed so far was taken by a Read (without waiting for the next Read).
    void WaitUntilTaken()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, 5s, [&] { return m_fed.empty() && !m_waiting; }));
    }
    // Waits until everything fed was read and the reader is waiting in Read again, i.e. the
    // stream's producer has finished with every item fed so far.
    void WaitUntilReaderIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, 5s, [&] { return m_fed.empty() && m_waiting; }));
    }
    // While held, Read keeps its caller waiting, as a device does between two buffers.
    void Hold(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
        m_changed.notify_all();
    }
    void FailNextStart() { m_failStart = true; }
    int Starts() const { return m_starts; }
    int Stops() const { return m_stops; }
    int Reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    bool Waiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

    // IAudioCaptureSource
    boost::intrusive_ptr<Proc::IDataAudio> Read() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_reads;
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold && (!m_fed.empty() || !m_capturing); });
        m_waiting = false;
        m_changed.notify_all();
        if (m_fed.empty())
            return nullptr;
        long long const stamp = m_fed.front();
        m_fed.pop_front();
        if (stamp == kThrow)
            throw std::runtime_error("device failed");
        return new FakeAudio(stamp);
    }
    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override { return nullptr; }
    Core::Property GetStatistic() const override { return Core::Property("statistics"); }

    void StartCapture() override
    {
        ++m_starts;
        if (m_failStart) {
            m_failStart = false;
            throw std::runtime_error("no device");
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_capturing = true;
        m_startTime = SteadyTime::Now();
    }
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override
    {
        ++m_stops;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_capturing = false;
        m_startTime = SteadyTime();
        m_changed.notify_all();
    }
    bool IsCapturing() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_capturing;
    }
    SteadyTime GetCaptureStartTime() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_startTime;
    }
    void SetCaptureStartTime(SteadyTime const& time) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_startTime = time;
    }
    DeviceTypeId GetDeviceType() const override { return MICROPHONE; }
    void SetSettings(Core::Property const&) override {}
    double GetAverageNumReadsPerSecond() const override { return 29.5; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<long long> m_fed;
    bool m_capturing = false;
    bool m_hold = false;
    bool m_waiting = false;
    int m_reads = 0;
    std::atomic<int> m_starts{0};
    std::atomic<int> m_stops{0};
    std::atomic<bool> m_failStart{false};
    SteadyTime m_startTime;
};

typedef CaptureSourceStream<Proc::IStreamAudio, Proc::IDataAudio> AudioStream;

class CaptureSourceStreamTest : public testing::Test
{
protected:
    CaptureSourceStreamTest() : source(new FakeSource), stream(new AudioStream(source, nullptr, 0)) {}

    ~CaptureSourceStreamTest() override { stream->StopCapture(); }

    // Reads everything the stream delivers until its end.
    std::vector<long long> Drain()
    {
        std::vector<long long> stamps;
        while (boost::intrusive_ptr<Proc::IDataAudio> item = stream->Read())
            stamps.push_back(item->GetTimeStamp());
        return stamps;
    }

    boost::intrusive_ptr<FakeSource> source;
    boost::intrusive_ptr<AudioStream> stream;
};

TEST_F(CaptureSourceStreamTest, NullSourceIsRefused)
{
    EXPECT_THROW(AudioStream(nullptr, nullptr, 0), std::logic_error);
}

TEST_F(CaptureSourceStreamTest, ForwardsToTheSourceAndAnswersForItself)
{
    EXPECT_EQ(stream->GetDeviceType(), MICROPHONE);
    EXPECT_DOUBLE_EQ(stream->GetAverageNumReadsPerSecond(), 29.5);
    EXPECT_TRUE(stream->GetSettings().IsEmpty());
    EXPECT_FALSE(stream->IsCapturing());
    stream->StartCapture();
    EXPECT_TRUE(stream->IsCapturing());
    EXPECT_TRUE(static_cast<bool>(stream->GetCaptureStartTime()));
    stream->PauseCapture();
    EXPECT_FALSE(stream->IsCapturing());
    stream->ResumeCapture();
    EXPECT_TRUE(stream->IsCapturing());
    EXPECT_THROW(stream->StartCapture(), std::logic_error);
    EXPECT_EQ(source->Starts(), 1);
}

TEST_F(CaptureSourceStreamTest, StopWithoutStartDoesNothing)
{
    stream->StopCapture();
    EXPECT_EQ(source->Stops(), 0);
    stream->StartCapture();
    stream->StopCapture();
    stream->StopCapture();
    EXPECT_EQ(source->Stops(), 1);
}

// The mended stop: everything queued before the stop reaches the consumer, in order, and then
// the stream ends.
TEST_F(CaptureSourceStreamTest, EveryItemQueuedBeforeStopArrives)
{
    stream->StartCapture();
    std::vector<long long> fed;
    for (long long s = 0; s < 200; ++s) {
        source->Feed(s * 1000);
        fed.push_back(s * 1000);
    }
    source->WaitUntilReaderIdle();
    stream->StopCapture();
    EXPECT_EQ(Drain(), fed);
    EXPECT_EQ(stream->Read(), nullptr); // and null at once afterwards
}

TEST_F(CaptureSourceStreamTest, WhatTheSourceStillHoldsAtStopArrives)
{
    // A sound input hands out its last buffers after its stop; they belong to the recording.
    stream->StartCapture();
    source->FeedAndSettle(0);
    source->Hold(true);
    for (long long s = 1; s < 6; ++s)
        source->Feed(s * 1000);
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        source->Hold(false);
    });
    stream->StopCapture();
    release.join();
    EXPECT_EQ(Drain(), (std::vector<long long>{0, 1000, 2000, 3000, 4000, 5000}));
}

TEST_F(CaptureSourceStreamTest, StopJoinsTheProducer)
{
    stream->StartCapture();
    source->FeedAndSettle(0, 1000);
    ASSERT_TRUE(source->Waiting());
    stream->StopCapture();
    // The producer was released by the source's stop and joined: nobody reads the source now,
    // and nobody will.
    EXPECT_FALSE(source->Waiting());
    int const reads = source->Reads();
    source->Feed(5000);
    EXPECT_EQ(source->Reads(), reads);
    EXPECT_EQ(stream->GetRefCount(), 1) << "a producer still holds the stream";
    EXPECT_FALSE(stream->IsCapturing());
}

// A source whose Read ignores its stop and waits where no interruption reaches: the stop still
// returns, the consumer gets what arrived and the end, and the stuck producer lets the stream go
// once the source finally returns.
TEST_F(CaptureSourceStreamTest, ASourceThatIgnoresTheStopDoesNotHangIt)
{
    stream->StartCapture();
    source->FeedAndSettle(0, 1000);
    source->Hold(true);
    auto stop = std::async(std::launch::async, [&] { stream->StopCapture(); });
    ASSERT_EQ(stop.wait_for(30s), std::future_status::ready) << "the stop hangs";
    stop.get();
    EXPECT_TRUE(source->Waiting()) << "the source was not stuck after all";
    EXPECT_EQ(Drain(), (std::vector<long long>{0, 1000}));
    EXPECT_FALSE(stream->IsCapturing());

    AudioStream* const raw = stream.get();
    long const held = raw->GetRefCount();
    EXPECT_EQ(held, 2) << "the stuck producer holds the stream";
    source->Hold(false);
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (raw->GetRefCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(raw->GetRefCount(), 1) << "the producer kept the stream after its Read returned";
}

TEST_F(CaptureSourceStreamTest, ReadReturnsOnceStopped)
{
    EXPECT_TRUE(Testing::ReadReturnsOnceStopped(*stream));
}

TEST_F(CaptureSourceStreamTest, ConsumerBlockedInReadGetsNullOnStop)
{
    stream->StartCapture();
    auto consumer = std::async(std::launch::async, [&] { return Drain(); });
    source->FeedAndSettle(10, 20);
    EXPECT_EQ(consumer.wait_for(20ms), std::future_status::timeout); // still waiting for more
    stream->StopCapture();
    ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), (std::vector<long long>{10, 20}));
}

TEST_F(CaptureSourceStreamTest, RestartDropsWhatTheFirstRunLeft)
{
    stream->StartCapture();
    source->FeedAndSettle(1, 2, 3);
    stream->StopCapture();
    stream->StartCapture();
    source->FeedAndSettle(500);
    boost::intrusive_ptr<Proc::IDataAudio> item = stream->Read();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetTimeStamp(), 500);
    EXPECT_EQ(source->Starts(), 2);
}

// A stream that cuts its pauses (a display's) measures each on the steady clock at the pause and
// the resume: the items stamped within it are dropped (also one read after the resume) and the later
// ones moved earlier by its length, so two pauses add up and the span is the one the sound inputs
// leave out. An item taken before the pause but read after it is kept.
TEST_F(CaptureSourceStreamTest, StreamCutPausesTakeTheClocksSpansOut)
{
    boost::intrusive_ptr<FakeSource> src(new FakeSource);
    boost::intrusive_ptr<AudioStream> str(new AudioStream(src, nullptr, 0, PauseCut::Stream));
    str->StartCapture();
    // The source's stamps count from an origin ten seconds ago, as a display's count from its start.
    SteadyTime const origin = SteadyTime::Now() + SteadyTime::Duration(-10000000000LL);
    str->SetCaptureStartTime(origin);
    auto line = [&] { return (SteadyTime::Now() - origin).Microseconds(); };

    // Each kept item: its stamp as fed and the bounds of the paused time before it (taken from the
    // moments around each pause's and resume's call).
    struct Kept
    {
        long long fed, shortest, longest;
    };
    std::vector<Kept> kept{{9000000, 0, 0}, {9500000, 0, 0}};
    src->FeedAndSettle(9000000, 9500000);
    long long shortest = 0, longest = 0;
    for (int pause = 0; pause < 2; ++pause) {
        long long const pauseEarliest = line();
        str->PauseCapture();
        long long const pauseLatest = line();
        EXPECT_FALSE(str->IsCapturing());
        src->FeedAndSettle(pauseEarliest - 1000, pauseLatest + 1000, pauseLatest + 20000);
        kept.push_back({pauseEarliest - 1000, shortest, longest});
        std::this_thread::sleep_for(30ms);
        long long const resumeEarliest = line();
        str->ResumeCapture();
        long long const resumeLatest = line();
        EXPECT_TRUE(str->IsCapturing());
        shortest += resumeEarliest - pauseLatest;
        longest += resumeLatest - pauseEarliest;
        src->FeedAndSettle(resumeEarliest - 1000, resumeLatest + 5000);
        kept.push_back({resumeLatest + 5000, shortest, longest});
        std::this_thread::sleep_for(20ms);
    }
    str->StopCapture();
    std::vector<long long> got;
    while (boost::intrusive_ptr<Proc::IDataAudio> item = str->Read())
        got.push_back(item->GetTimeStamp());
    ASSERT_EQ(got.size(), kept.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(got[i], kept[i].fed - kept[i].longest);
        EXPECT_LE(got[i], kept[i].fed - kept[i].shortest);
        if (i > 0) {
            EXPECT_GT(got[i], got[i - 1]) << "stamps run forwards";
        }
    }
}

// A sound source cuts its pauses itself, to the frame: its stream keeps every item as it is, also
// those handed on while paused (the sound taken before the pause's moment).
TEST_F(CaptureSourceStreamTest, SoundSourcesCutTheirOwnPauses)
{
    stream->StartCapture();
    source->FeedAndSettle(0, 100000);
    stream->PauseCapture();
    source->FeedAndSettle(200000);
    std::this_thread::sleep_for(15ms);
    stream->ResumeCapture();
    source->FeedAndSettle(250000, 350000);
    stream->StopCapture();
    EXPECT_EQ(Drain(), (std::vector<long long>{0, 100000, 200000, 250000, 350000}));
}

TEST_F(CaptureSourceStreamTest, FailingSourceEndsTheProducerQuietly)
{
    stream->StartCapture();
    source->FeedAndSettle(1, 2);
    source->Feed(FakeSource::kThrow);
    source->WaitUntilTaken();
    source->Feed(3);
    // The producer is gone: the item after the failure is never read, not even by the stop's
    // drain of what the source still holds.
    int const reads = 3;
    // What was queued before the failure is still delivered; the end comes with the stop.
    auto consumer = std::async(std::launch::async, [&] { return Drain(); });
    EXPECT_EQ(consumer.wait_for(20ms), std::future_status::timeout);
    stream->StopCapture();
    ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), (std::vector<long long>{1, 2}));
    EXPECT_EQ(source->Reads(), reads);
}

// A source whose start fails leaves the stream not started and no producer behind; the
// stream can be started again.
TEST_F(CaptureSourceStreamTest, FailedSourceStartLeavesNothingRunning)
{
    source->FailNextStart();
    EXPECT_THROW(stream->StartCapture(), std::runtime_error);
    EXPECT_FALSE(stream->IsCapturing());
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(source->Reads(), 0);
    stream->StopCapture();
    EXPECT_EQ(source->Stops(), 0);

    stream->StartCapture();
    source->FeedAndSettle(7);
    boost::intrusive_ptr<Proc::IDataAudio> item = stream->Read();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetTimeStamp(), 7);
}

// The start time and the format are reached while the producer waits in the source's Read
// for a first item that never comes.
TEST_F(CaptureSourceStreamTest, GettersAndSettersDoNotWaitForTheProducer)
{
    stream->StartCapture();
    source->WaitUntilReaderIdle();
    ASSERT_TRUE(source->Waiting());
    SteadyTime const origin = SteadyTime::Now();
    auto control = std::async(std::launch::async, [&] {
        stream->SetCaptureStartTime(origin);
        SteadyTime const back = stream->GetCaptureStartTime();
        stream->GetFormatCodec();
        stream->GetDeviceType();
        return (back - origin).Nanoseconds();
    });
    bool const done = control.wait_for(5s) == std::future_status::ready;
    if (!done)
        stream->StopCapture(); // releases the producer so the test can end
    ASSERT_TRUE(done);
    EXPECT_EQ(control.get(), 0);
}

} // namespace
} // namespace Vistrel
} // namespace Tolbek
