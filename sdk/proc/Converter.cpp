/*
 * Moves encoded packets from several streams into one muxer, with one reading thread per stream.
 * The muxer and streams are set first; Start then registers the streams, writes the header and
 * launches the threads, and Stop joins them before it finishes the file. After Start the stream
 * list and the muxer no longer change, so the threads use them without a lock, while m_mutex
 * guards the flags, the positions and the receiver pointer. Packets are written and events are
 * sent with m_mutex released.
 */
#include "sdk/proc/Converter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "sdk/proc/Encoder.h"
#include "sdk/proc/ProcessingError.h"

namespace Tolbek {
namespace Proc {

namespace {

class Converter : public RefCounted<IConverter> {
public:
    Converter() = default;

    ~Converter() override
    {
        // The receiver may be gone by now: finish the file without telling it.
        SetEvents(nullptr);
        // An exception that leaves a destructor ends the process, so it is logged here. Stop also
        // has to join the threads, because destroying a joinable std::thread terminates the
        // program.
        try {
            Stop();
        } catch (...) {
            LOG(ERROR) << "Converter error while closing: " << boost::current_exception_diagnostic_information();
        }
    }

    void SetEvents(IConverterEvents* events) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events = events;
    }

    void SetMuxer(boost::intrusive_ptr<IMuxer> muxer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started)
            BOOST_THROW_EXCEPTION(std::logic_error("SetMuxer() after Start()"));
        m_muxer = std::move(muxer);
    }

    void AddStream(boost::intrusive_ptr<IStream> stream) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started)
            BOOST_THROW_EXCEPTION(std::logic_error("AddStream() after Start()"));
        if (!stream)
            BOOST_THROW_EXCEPTION(std::logic_error("AddStream() with a null stream"));
        // The index stays -1 until Start gets the real one from the muxer.
        m_streams.push_back(Entry{stream, -1});
    }

    void Start() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_started)
                BOOST_THROW_EXCEPTION(std::logic_error("Start() is called twice"));
            if (!m_muxer)
                BOOST_THROW_EXCEPTION(std::logic_error("Start() without a muxer"));
            for (Entry& e : m_streams) {
                auto* encoder = dynamic_cast<IEncoder*>(e.stream.get());
                if (!encoder)
                    TOLBEK_PROC_FAIL("A stream given to the converter is not encoded");
                e.index = m_muxer->AddStream(*encoder);
            }
            // m_started and m_running are set only after the header is written, so a throw up to
            // here leaves no thread running and Stop returns at once.
            m_muxer->WriteHeader();
            m_started = true;
            m_running = true;
            m_startTime = std::chrono::steady_clock::now();
            m_lastProgress = m_startTime;
            // The lowest value marks a stream that has written no packet yet, because 0 is a real
            // position.
            m_positions.assign(m_streams.size(), std::numeric_limits<long long>::min());
            m_ended.assign(m_streams.size(), false);
            // The lock is still held here. Each new thread first waits for m_mutex in ReadLoop, so
            // none of them reads a packet before this block is left.
            for (std::size_t i = 0; i < m_streams.size(); ++i)
                m_threads.emplace_back([this, i] { ReadLoop(i); });
        }
        // Sent with the lock released, so the threads may already be reading when OnStart arrives.
        if (IConverterEvents* events = Events())
            events->OnStart(*this);
    }

    void Pause() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running || m_paused)
                return;
            // Each thread sees the flag at the top of its loop, so a packet being read at this
            // moment is still written.
            m_paused = true;
        }
        if (IConverterEvents* events = Events())
            events->OnPause(*this);
    }

    void Resume() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running || !m_paused)
                return;
            m_paused = false;
        }
        m_wake.notify_all();
        if (IConverterEvents* events = Events())
            events->OnResume(*this);
    }

    void Stop() override
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running)
                return;
            m_running = false;
            // Paused threads have to run again, or they would never reach the end of their streams
            // and the joins below would wait for ever.
            m_paused = false;
            // The threads are taken out under the lock but joined without it, because they need
            // m_mutex themselves to finish. A second Stop finds m_running false and returns.
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        // Every stream ends by itself once its sources are stopped; its encoder flushes on the way.
        for (std::thread& t : threads)
            t.join();
        // All threads are joined by now, so no WritePacket of theirs can overlap with Finish. An
        // error is reported, not thrown, and OnStop still follows.
        try {
            m_muxer->Finish();
        } catch (...) {
            Report(boost::current_exception());
        }
        if (m_failed)
            LOG(ERROR) << "Converter stopped after a failure; the file keeps what was written";
        if (IConverterEvents* events = Events())
            events->OnStop(*this);
    }

    bool IsRunning() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running;
    }

    bool HasFailed() const override { return m_failed.load(); }

private:
    struct Entry {
        boost::intrusive_ptr<IStream> stream;
        int index;
    };

    // Copies the pointer under the lock so that the callback can run without it. The mutex is not
    // recursive, so a receiver that calls IsRunning from a callback would otherwise deadlock.
    IConverterEvents* Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    void Report(boost::exception_ptr error)
    {
        m_failed = true;
        LOG(ERROR) << "Converter error: " << boost::diagnostic_information(error);
        if (IConverterEvents* events = Events()) {
            // Report also runs on the reading threads, where an exception that escapes would
            // terminate the process.
            try {
                events->OnException(*this, error);
            } catch (...) {
                LOG(ERROR) << "Converter event receiver failed: " << boost::current_exception_diagnostic_information();
            }
        }
    }

    // Runs on a thread of its own until the stream returns null or a read fails in a way the
    // encoder does not recover from. A failed write does not end it: the loop reads on, so the
    // encoder keeps being emptied.
    void ReadLoop(std::size_t i)
    {
        IStream& stream = *m_streams[i].stream;
        auto* encoder = dynamic_cast<IEncoder*>(&stream);
        const int index = m_streams[i].index;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_paused; });
            }
            boost::intrusive_ptr<IData> data;
            try {
                data = stream.ReadStream();
            } catch (...) {
                Report(boost::current_exception());
                if (encoder && encoder->HasFailed())
                    continue; // the failed encoder now drains its input and then ends
                break;
            }
            if (!data)
                break;
            auto* packet = dynamic_cast<DataPacketFF*>(data.get());
            if (!packet)
                continue;
            try {
                m_muxer->WritePacket(index, *packet);
            } catch (...) {
                Report(boost::current_exception());
            }
            Progress(i, packet->GetTimeStamp());
        }
        // From now on Progress leaves this stream out, so a short stream does not hold the
        // reported position back at its end.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended[i] = true;
    }

    // Stores the position for every packet but sends at most one event a second, counted for all
    // streams together. With streams at 5,000,000 and 4,200,000 microseconds it reports 4,200,000;
    // a running stream without a packet counts as 0.
    void Progress(std::size_t i, long long position)
    {
        long long least = std::numeric_limits<long long>::max();
        int elapsed = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_positions[i] = position;
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastProgress < std::chrono::seconds(1))
                return;
            m_lastProgress = now;
            elapsed = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - m_startTime).count());
            for (std::size_t k = 0; k < m_positions.size(); ++k)
                if (!m_ended[k])
                    least = std::min(least, m_positions[k] == std::numeric_limits<long long>::min() ? 0 : m_positions[k]);
        }
        if (least == std::numeric_limits<long long>::max())
            least = position;
        if (IConverterEvents* events = Events())
            events->OnProgress(*this, -1, least, elapsed, -1);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    IConverterEvents* m_events = nullptr;
    boost::intrusive_ptr<IMuxer> m_muxer;
    std::vector<Entry> m_streams;
    std::vector<std::thread> m_threads;
    std::vector<long long> m_positions;
    std::vector<bool> m_ended;
    // Stays true after Stop, so one converter serves for one run only.
    bool m_started = false;
    bool m_running = false;
    bool m_paused = false;
    // Atomic because HasFailed and Report use it without taking m_mutex.
    std::atomic<bool> m_failed{false};
    std::chrono::steady_clock::time_point m_startTime;
    std::chrono::steady_clock::time_point m_lastProgress;
};

} // namespace

boost::intrusive_ptr<IConverter> ConverterSimple::Create() { return new Converter(); }

} // namespace Proc
} // namespace Tolbek
