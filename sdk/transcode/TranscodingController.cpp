/*
 * Runs a conversion on a worker thread and reports its course to registered receivers. Control
 * actions are handed out as command objects and take effect when these are executed. A start
 * copies the stored graph and text, builds a transcoder and launches the worker, which announces
 * the start, runs the conversion, reports an error if there was one and announces the stop last.
 * Pause and stop act on that transcoder from the thread that executes them. One mutex guards the
 * state of the run and another the receiver lists; receivers are called with neither held.
 */
#include "sdk/transcode/IConverterController.h"

#include "sdk/core/Exception.h"
#include "sdk/transcode/Transcoder.h"
#include "sdk/transcode/TranscodingGraph.h"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Tolbek {
namespace Proc {

namespace {

// Turns a function into a reference-counted command. Each Execute calls it again, and an empty
// function does nothing.
class Command : public RefCounted<ICommand>
{
public:
    explicit Command(std::function<void()> const& action) : m_action(action) {}
    void Execute() override
    {
        if (m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
};

boost::intrusive_ptr<ICommand> MakeCommand(std::function<void()> const& action)
{
    return boost::intrusive_ptr<ICommand>(new Command(action));
}

class TranscodingController : public RefCounted<IConverterController>
{
public:
    // A run holds a reference to its controller, so the last reference is dropped either on
    // another thread once no run is going on, or on the worker itself as the run ends: then the
    // worker, which touches nothing of the controller afterwards, is let go instead of joined.
    ~TranscodingController() override
    {
        // Destroying a std::thread that is still joinable ends the program, and a thread cannot
        // join itself. After the detach StopAndWait finds no worker to join; on any other thread
        // it joins the finished one.
        if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        StopAndWait();
    }

    boost::intrusive_ptr<ICommand> SetGraph(boost::intrusive_ptr<TranscodingGraph> const& graph,
                                            std::string const& text) override
    {
        return MakeCommand([this, graph, text]() {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Tested when the command is executed, not when it is made. A finished run leaves its
            // thread joinable until the next start or stop, so joinable alone does not mean
            // running.
            if (m_worker.joinable() && !m_finished)
                BOOST_THROW_EXCEPTION(AddStack(Exception() << TagDescription("a conversion is running")));
            m_graph = graph;
            m_text = text;
        });
    }

    boost::intrusive_ptr<ICommand> Start() override
    {
        return MakeCommand([this]() { StartRun(); });
    }

    boost::intrusive_ptr<ICommand> Pause() override
    {
        return MakeCommand([this]() { SetPaused(true); });
    }

    boost::intrusive_ptr<ICommand> Resume() override
    {
        return MakeCommand([this]() { SetPaused(false); });
    }

    boost::intrusive_ptr<ICommand> Stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Callers must expect null when there is nothing to stop. A run that has finished but
            // was not joined yet still gets a command, which then collects its thread.
            if (!m_worker.joinable())
                return nullptr;
        }
        return MakeCommand([this]() { StopAndWait(); });
    }

    bool IsRunning() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_worker.joinable() && !m_finished;
    }

    void AddStatusEventsReceiver(IConverterControllerStatusEvents* receiver) override
    {
        AddReceiver(m_status, receiver);
    }
    void RemoveStatusEventsReceiver(IConverterControllerStatusEvents* receiver) override
    {
        RemoveReceiver(m_status, receiver);
    }
    void AddProgressEventsReceiver(IConverterControllerProgressEvents* receiver) override
    {
        AddReceiver(m_progress, receiver);
    }
    void RemoveProgressEventsReceiver(IConverterControllerProgressEvents* receiver) override
    {
        RemoveReceiver(m_progress, receiver);
    }

private:
    template <class Receiver>
    void AddReceiver(std::vector<Receiver*>& list, Receiver* receiver)
    {
        // Null and duplicates are ignored, so a receiver gets each event once. Only the pointer is
        // kept: a receiver must live until its removal has returned.
        std::lock_guard<std::mutex> lock(m_receiversMutex);
        if (receiver && std::find(list.begin(), list.end(), receiver) == list.end())
            list.push_back(receiver);
    }
    // Waits for the calls in progress on other threads; a receiver may remove itself (or another)
    // from within its own call.
    template <class Receiver>
    void RemoveReceiver(std::vector<Receiver*>& list, Receiver* receiver)
    {
        std::unique_lock<std::mutex> lock(m_receiversMutex);
        list.erase(std::remove(list.begin(), list.end(), receiver), list.end());
        std::thread::id const self = std::this_thread::get_id();
        // Entries hold only a thread id, so this waits for calls to any receiver, not just the
        // removed one. The caller must not hold a lock that a receiver needs during its call, or
        // both would wait forever. Calls on this very thread are left out, as they cannot end
        // before this returns.
        m_callsDone.wait(lock, [&] {
            return std::all_of(m_callingThreads.begin(), m_callingThreads.end(),
                               [&](std::thread::id const& id) { return id == self; });
        });
    }

    // Calls each receiver of the list still registered when its turn comes, without holding any
    // lock of the controller: a receiver may ask the controller anything, stop it or remove itself.
    template <class Receiver, class Call>
    void ForEach(std::vector<Receiver*> const& list, Call const& call)
    {
        std::unique_lock<std::mutex> lock(m_receiversMutex);
        // A copy is walked because the list may change whenever the lock is released; the search
        // in the live list skips receivers removed meanwhile.
        std::vector<Receiver*> const receivers = list;
        for (Receiver* receiver : receivers) {
            if (std::find(list.begin(), list.end(), receiver) == list.end())
                continue;
            // Recorded before the lock is released, so RemoveReceiver cannot slip in between and
            // return while the call is about to begin.
            m_callingThreads.push_back(std::this_thread::get_id());
            lock.unlock();
            try {
                call(receiver);
            } catch (...) {
                EndCall(lock);
                throw;
            }
            EndCall(lock);
        }
    }
    void EndCall(std::unique_lock<std::mutex>& lock)
    {
        lock.lock();
        // Removes one entry, not all of this thread's: a receiver that pauses the conversion from
        // within its call causes nested calls, and the outer one is still in progress.
        m_callingThreads.erase(std::find(m_callingThreads.begin(), m_callingThreads.end(), std::this_thread::get_id()));
        m_callsDone.notify_all();
    }

    void StartRun()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_worker.joinable() && !m_finished)
            BOOST_THROW_EXCEPTION(AddStack(Exception() << TagDescription("a conversion is already running")));
        if (m_worker.joinable()) {
            std::thread finished = std::move(m_worker);
            // The old worker may still be delivering OnStop, and a receiver may ask IsRunning
            // there, which needs this mutex. Joining with it held could hang.
            lock.unlock();
            finished.join();
            lock.lock();
        }
        boost::intrusive_ptr<TranscodingGraph> const graph = m_graph;
        std::string const text = m_text;
        Transcoder::Events events;
        events.progress = [this, text](int percent, long long doneUs, int elapsed, int remaining) {
            ForEach(m_progress, [&](IConverterControllerProgressEvents* receiver) {
                receiver->OnProgressTotal(*this, percent, doneUs, elapsed, remaining, text);
            });
        };
        // Without a graph there is no transcoder, but the run still takes place: receivers get
        // OnStart, then OnError with the graph error preset below, then OnStop.
        m_transcoder.reset(graph ? new Transcoder(graph->GetJob(), events) : nullptr);
        m_finished = false;
        Transcoder* transcoder = m_transcoder.get();
        boost::intrusive_ptr<TranscodingController> self(this);
        m_worker = std::thread([this, self, transcoder, graph, text]() mutable {
            ForEach(m_status, [&](IConverterControllerStatusEvents* receiver) { receiver->OnStart(*this, text); });
            int code = CONVERSION_ERROR_GRAPH;
            std::string error = "no transcoding graph is loaded";
            int ffmpegError = 0;
            bool const ok = transcoder && transcoder->Run(code, error, ffmpegError);
            if (!ok) {
                ProcessingError failure;
                failure << TagDescription(error) << TagConversionErrorKind(code);
                // FFmpeg's error codes are negative, so 0 means that none is known and the tag is
                // left off.
                if (ffmpegError < 0)
                    failure << ProcessingError::TagFFmpegError(ffmpegError);
                ForEach(m_status,
                        [&](IConverterControllerStatusEvents* receiver) { receiver->OnError(*this, failure, error); });
            }
            {
                // Set before OnStop is sent, so a receiver of that event finds the controller no
                // longer running and can already load another graph.
                std::lock_guard<std::mutex> guard(m_mutex);
                m_finished = true;
            }
            ForEach(m_status, [&](IConverterControllerStatusEvents* receiver) { receiver->OnStop(*this, text); });
            self.reset();  // may destroy the controller: nothing of it is touched after this
        });
    }

    void SetPaused(bool paused)
    {
        std::string text;
        std::shared_ptr<Transcoder> transcoder;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // With no run to act on, the request is dropped without an event.
            if (!m_transcoder || m_finished)
                return;
            // The shared copy keeps the transcoder alive if a stop on another thread releases it
            // during the wait below, which is made without the mutex.
            transcoder = m_transcoder;
            text = m_text;
        }
        // Waits until the conversion holds still, which its workers may need the controller for.
        transcoder->SetPaused(paused);
        ForEach(m_status, [&](IConverterControllerStatusEvents* receiver) {
            if (paused)
                receiver->OnPause(*this, text);
            else
                receiver->OnResume(*this, text);
        });
    }

    void StopAndWait()
    {
        std::thread worker;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_transcoder)
                m_transcoder->RequestStop();
            if (!m_worker.joinable())
                return;
            if (m_worker.get_id() == std::this_thread::get_id())
                return;  // asked from an event of the run itself: it ends by itself
            // Moving the thread out under the lock ensures that only one caller joins it. The join
            // itself must be made unlocked, since the worker takes m_mutex to mark its end.
            worker = std::move(m_worker);
        }
        worker.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_transcoder.reset();
    }
    // Guards the five members below it. It is never held while a receiver is called.
    mutable std::mutex m_mutex;
    boost::intrusive_ptr<TranscodingGraph> m_graph;
    std::string m_text;
    std::shared_ptr<Transcoder> m_transcoder;  // shared with a pause in progress
    std::thread m_worker;
    // True before the first start too. It has meaning only together with a joinable m_worker.
    bool m_finished = true;

    std::mutex m_receiversMutex;
    std::condition_variable m_callsDone;
    std::vector<std::thread::id> m_callingThreads;  // one entry per receiver call in progress
    std::vector<IConverterControllerStatusEvents*> m_status;
    std::vector<IConverterControllerProgressEvents*> m_progress;
};

}  // namespace

boost::intrusive_ptr<IConverterController> CreateTranscodingController(int type)
{
    if (type != 0) {
        BOOST_THROW_EXCEPTION(AddStack(Exception() << TagDescription("unknown transcoder type " + std::to_string(type))));
    }
    return boost::intrusive_ptr<IConverterController>(new TranscodingController);
}

}  // namespace Proc
}  // namespace Tolbek
