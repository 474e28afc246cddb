#include "Core/CaptureController.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "ApplicationController/IVistrelAppController.h"
#include "CaptureProject/IProject.h"
#include "Core/CaptureGraphBuilder.h"
#include "Core/Base/CaptureFailure.h"
#include "Core/Base/SteadyTime.h"

namespace Tolbek {
namespace Vistrel {

// Passes the graph's events on to the controller while it exists. The call is made without the
// relay's lock (a handler may take its time, or stop the recording); Detach waits for calls in
// progress on other threads.
class CaptureController::EventRelay : public Tolbek::RefCounted<ICaptureEventHandler>
{
public:
    explicit EventRelay(CaptureController* target) : m_target(target) {}

    void ProcessCaptureEvent(ICaptureEvent const& event) override
    {
        CaptureController* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            target = m_target;
            if (!target)
                return;
            // Entered under the same lock that read the target, so Detach either clears the target
            // first or sees this call and waits for it.
            m_calling.push_back(std::this_thread::get_id());
        }
        try {
            target->ProcessCaptureEvent(event);
        } catch (...) {
            // The entry must go on a throw too, or a later Detach on another thread would wait for
            // ever.
            EndCall();
            throw;
        }
        EndCall();
    }

    void Detach()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = nullptr;
        // Calls of the detaching thread itself are left out: a handler that destroys the
        // controller is still inside its own call, and waiting for that would deadlock.
        std::thread::id const self = std::this_thread::get_id();
        m_callsDone.wait(lock, [&] {
            return std::all_of(m_calling.begin(), m_calling.end(), [&](std::thread::id const& id) { return id == self; });
        });
    }

private:
    void EndCall()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removes one entry only: a thread that is two calls deep has two, and the outer call must
        // stay counted.
        m_calling.erase(std::find(m_calling.begin(), m_calling.end(), std::this_thread::get_id()));
        m_callsDone.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_callsDone;
    std::vector<std::thread::id> m_calling;   // one entry per call in progress
    CaptureController* m_target;
};

CaptureController::CaptureController(IVistrelAppController* appController)
    : CaptureController(appController, BuilderFactory())
{
}

CaptureController::CaptureController(IVistrelAppController* appController, BuilderFactory builderFactory)
    : m_isCapturing(0),
      m_isPaused(0),
      m_appController(appController),
      m_builderFactory(std::move(builderFactory)),
      m_eventRelay(new EventRelay(this))
{
    // An empty factory, which the one-argument constructor passes, selects the standard builder.
    if (!m_builderFactory) {
        m_builderFactory = [](IProject& project) {
            return std::unique_ptr<ICaptureGraphBuilder>(new CaptureGraphBuilder(project));
        };
    }
}

CaptureController::~CaptureController()
{
    if (IsCapturing()) {
        // An exception leaving a destructor would end the program, so a failed stop is only
        // logged.
        try {
            StopCapture();
        } catch (...) {
            LOG(ERROR) << "Capture error: the recording could not be stopped cleanly: "
                       << boost::current_exception_diagnostic_information();
        }
    }
    ReleaseGraph();
    // Detached last, so events raised while the recording stops still get through; afterwards no
    // other thread is inside the controller by way of the relay.
    m_eventRelay->Detach();
}

void CaptureController::ReleaseGraph()
{
    m_captureSources.clear();
    m_volumeFilters.clear();
    m_converters.clear();
}

void CaptureController::Initialize(boost::shared_ptr<IProject> project, Tolbek::Core::Property settings,
                                   Tolbek::Core::Property devices)
{
    if (IsCapturing())
        BOOST_THROW_EXCEPTION(std::logic_error("Initialize has been called while capturing"));
    ReleaseGraph();
    m_currentProject = project;
    if (!m_currentProject)
        BOOST_THROW_EXCEPTION(std::logic_error("Initialize has been called without a project"));
    {
        // Cleared before the graph is built, so an event raised during the build already counts
        // for the new recording.
        std::lock_guard<std::mutex> lock(m_raisedMutex);
        m_raised.clear();
    }

    std::unique_ptr<ICaptureGraphBuilder> builder = m_builderFactory(*m_currentProject);
    builder->BuildCaptureGraph(settings, devices, boost::intrusive_ptr<ICaptureEventHandler>(m_eventRelay), this);
    builder->GetCaptureSourceList(m_captureSources);
    builder->GetConverterList(m_converters);
    builder->GetAudioVolumeFilterList(m_volumeFilters);
    // The builder goes together with the references it kept to the graph, so they cannot outlast
    // the lists here.
    builder.reset();

    // A level asked for before this graph existed is applied now; if none was ever set, the
    // filters keep their own.
    if (m_audioVolume) {
        for (auto const& filter : m_volumeFilters)
            filter->SetLevel(*m_audioVolume);
    }
}

// Initialize builds the graph before it returns, so the answer is immediate and the timeout plays
// no part.
bool CaptureController::WaitForInitializationComplete(long long)
{
    return true;
}

bool CaptureController::StartCapture()
{
    if (IsCapturing())
        return false;
    // A stop or a failed start empties the lists as well, so starting again without a new
    // Initialize ends here.
    if (m_captureSources.empty() || m_converters.empty())
        BOOST_THROW_EXCEPTION(std::logic_error("StartCapture has been called without Initialize call!"));

    std::size_t started = 0;
    bool convertersStarted = false;
    try {
        // The first source that reports a start time sets the origin for those after it: if two
        // sources start at 100 ms and 130 ms, the second is given 100 ms too.
        SteadyTime startTime;
        for (auto const& source : m_captureSources) {
            source->StartCapture();
            // Counted only after the call has returned, so a source whose own start threw is not
            // among those stopped below.
            ++started;
            if (startTime)
                source->SetCaptureStartTime(startTime);
            else
                startTime = source->GetCaptureStartTime();
        }
        // Set before the loop: if the second of two converters throws, the first is already
        // running and has to be stopped.
        convertersStarted = true;
        for (auto const& converter : m_converters)
            converter->Start();
    } catch (...) {
        // Nothing of a failed start keeps running: the sources started so far are stopped, the
        // converter ends its streams and closes the file, and the graph is released.
        std::exception_ptr const failure = std::current_exception();
        // A second failure is only logged, so that the caller receives the first one, which tells
        // why the start failed.
        try {
            StopGraph(started, convertersStarted);
        } catch (...) {
            LOG(ERROR) << "Capture error: stopping a failed start failed as well: "
                       << boost::current_exception_diagnostic_information();
        }
        ReleaseGraph();
        m_isCapturing = 0;
        m_isPaused = 0;
        std::rethrow_exception(failure);
    }
    m_isCapturing = 1;
    m_isPaused = 0;
    return true;
}

// One moment for every source: each takes the same span out of its stream.
void CaptureController::PauseCapture()
{
    SteadyTime const moment = SteadyTime::Now();
    for (auto const& source : m_captureSources)
        source->PauseCaptureAt(moment);
    m_pausedAt = moment;
    m_isPaused = 1;
}

void CaptureController::ResumeCapture()
{
    SteadyTime moment = SteadyTime::Now();
    // The file holds its pictures on the grid of the frame rate, and the display is grabbed on that
    // grid through a pause as well. A pause that takes whole frame slots out of every stream keeps
    // the pictures after it on their slots; a part of a slot would move them across the slots'
    // edges, into slots already taken, and cost a picture.
    double const rate = PictureRate();
    if (rate > 0 && m_pausedAt) {
        double const slot = 1e9 / rate;
        long long const slots = std::llround(static_cast<double>((moment - m_pausedAt).Nanoseconds()) / slot);
        moment = m_pausedAt + SteadyTime::Duration(static_cast<std::int64_t>(std::llround(static_cast<double>(slots) * slot)));
    }
    for (auto const& source : m_captureSources)
        source->ResumeCaptureAt(moment);
    m_pausedAt = SteadyTime();
    m_isPaused = 0;
}

double CaptureController::PictureRate() const
{
    for (auto const& source : m_captureSources) {
        auto const* video = dynamic_cast<Tolbek::Proc::IStreamVideo const*>(source.get());
        if (!video)
            continue;
        auto const codec = video->GetFormatCodec();
        if (codec && codec->GetFrameRate() > 0)
            return codec->GetFrameRate();
    }
    return 0;
}

// startedSources counts from the front of the list: with 1 of 3 started, only index 0 is stopped.
// When convertersStarted is false, no converter is touched.
void CaptureController::StopGraph(std::size_t startedSources, bool convertersStarted)
{
    std::exception_ptr failure;
    for (std::size_t i = 0; i < startedSources && i < m_captureSources.size(); ++i) {
        try {
            m_captureSources[i]->StopCapture();
        } catch (...) {
            LOG(ERROR) << "Capture error: a capture source failed to stop: "
                       << boost::current_exception_diagnostic_information();
            if (!failure)
                failure = std::current_exception();
        }
    }
    for (auto const& converter : m_converters) {
        if (!convertersStarted)
            break;
        try {
            converter->Stop();
        } catch (...) {
            LOG(ERROR) << "Capture error: the converter failed to finish the file: "
                       << boost::current_exception_diagnostic_information();
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void CaptureController::StopCapture()
{
    if (!IsCapturing())
        return;
    std::exception_ptr failure;
    try {
        StopGraph(m_captureSources.size(), true);
    } catch (...) {
        failure = std::current_exception();
    }
    // State and graph are cleared before the failure is thrown on, so even after a failed stop
    // IsCapturing is false and Initialize is accepted again.
    m_isCapturing = 0;
    m_isPaused = 0;
    ReleaseGraph();
    if (failure)
        std::rethrow_exception(failure);
}

void CaptureController::SetAudioVolume(int volume)
{
    // Kept even when there is no graph yet; ReleaseGraph leaves it alone.
    m_audioVolume = volume;
    for (auto const& filter : m_volumeFilters)
        filter->SetLevel(volume);
}

void CaptureController::ProcessCaptureEvent(ICaptureEvent const& event)
{
    {
        // Each event once per recording: a window that is gone, or a stream that failed, is
        // reported when it happens, not again for every later frame or stream.
        std::lock_guard<std::mutex> lock(m_raisedMutex);
        // insert reports false for a code already in the set, so a second CAPTURE_STREAM_FAILED
        // ends here, whichever stream it came from. The lock is given up before the call below,
        // because a handler that came back into this method would otherwise block on it.
        if (!m_raised.insert(static_cast<int>(event.GetCaptureEventCode())).second)
            return;
    }
    if (m_appController)
        m_appController->ProcessCaptureEvent(event);
}

void CaptureController::OnException(Tolbek::Proc::IConverter&, boost::exception_ptr error)
{
    CaptureEventCause cause;
    try {
        // Rethrowing turns the boost pointer into a live exception, which the handler below can
        // log and hand to DescribeFailure as a std pointer. A null pointer skips this and leaves
        // the cause at its default.
        if (error)
            boost::rethrow_exception(error);
        LOG(ERROR) << "Capture error: the recording's converter failed";
    } catch (...) {
        LOG(ERROR) << "Capture error: the recording's converter failed: "
                   << boost::current_exception_diagnostic_information();
        cause = DescribeFailure(std::current_exception());
    }
    ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED, cause));
}

} // namespace Vistrel
} // namespace Tolbek
