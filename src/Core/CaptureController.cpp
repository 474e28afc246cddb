#include "Core/CaptureController.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include "ApplicationController/IVistrelAppController.h"
#include "CaptureProject/IProject.h"
#include "Core/CaptureGraphBuilder.h"
#include "Core/SteadyTime.h"

namespace Tolbek {
namespace Vistrel {

class CaptureController::EventRelay : public ICaptureEventHandler
{
public:
    explicit EventRelay(CaptureController* target) : m_target(target) {}

    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override
    {
        long const left = m_refCount.ReleaseImpl();
        if (left == 0)
            delete this;
        return left;
    }

    void ProcessCaptureEvent(ICaptureEvent const& event) override
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        if (m_target)
            m_target->ProcessCaptureEvent(event);
    }

    void Detach()
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    Tolbek::RefCountImpl m_refCount;
    boost::mutex m_mutex;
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
      m_failureReported(false),
      m_builderFactory(std::move(builderFactory)),
      m_eventRelay(new EventRelay(this))
{
    if (!m_builderFactory) {
        m_builderFactory = [](IProject& project) {
            return std::unique_ptr<ICaptureGraphBuilder>(new CaptureGraphBuilder(project));
        };
    }
}

CaptureController::~CaptureController()
{
    if (IsCapturing()) {
        try {
            StopCapture();
        } catch (...) {
            LOG(ERROR) << "Capture error: the recording could not be stopped cleanly: "
                       << boost::current_exception_diagnostic_information();
        }
    }
    ReleaseGraph();
    m_eventRelay->Detach();
}

long CaptureController::Release() const
{
    long const left = m_refCount.ReleaseImpl();
    if (left == 0)
        delete this;
    return left;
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
    m_failureReported = false;

    std::unique_ptr<ICaptureGraphBuilder> builder = m_builderFactory(*m_currentProject);
    builder->BuildCaptureGraph(settings, devices, boost::intrusive_ptr<ICaptureEventHandler>(m_eventRelay), this);
    builder->GetCaptureSourceList(m_captureSources);
    builder->GetConverterList(m_converters);
    builder->GetAudioVolumeFilterList(m_volumeFilters);
    builder.reset();

    if (m_audioVolume) {
        for (auto const& filter : m_volumeFilters)
            filter->SetLevel(*m_audioVolume);
    }
}

bool CaptureController::WaitForInitializationComplete(long long)
{
    return true;
}

bool CaptureController::StartCapture()
{
    if (IsCapturing())
        return false;
    if (m_captureSources.empty() || m_converters.empty())
        BOOST_THROW_EXCEPTION(std::logic_error("StartCapture has been called without Initialize call!"));

    std::size_t started = 0;
    bool convertersStarted = false;
    try {
        SteadyTime startTime;
        for (auto const& source : m_captureSources) {
            source->StartCapture();
            ++started;
            if (startTime)
                source->SetCaptureStartTime(startTime);
            else
                startTime = source->GetCaptureStartTime();
        }
        convertersStarted = true;
        for (auto const& converter : m_converters)
            converter->Start();
    } catch (...) {
        // Nothing of a failed start keeps running: the sources started so far are stopped, the
        // converter ends its streams and closes the file, and the graph is released.
        std::exception_ptr const failure = std::current_exception();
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

void CaptureController::PauseCapture()
{
    for (auto const& source : m_captureSources)
        source->PauseCapture();
    m_isPaused = 1;
}

void CaptureController::ResumeCapture()
{
    for (auto const& source : m_captureSources)
        source->ResumeCapture();
    m_isPaused = 0;
}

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
    // Sources that never started still have to end their streams, or the converter would wait for
    // them forever; stopping a stream that was not started does nothing, so release them instead.
    if (convertersStarted) {
        for (std::size_t i = startedSources; i < m_captureSources.size(); ++i) {
            try {
                m_captureSources[i]->StopCapture();
            } catch (...) {
            }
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
    m_isCapturing = 0;
    m_isPaused = 0;
    ReleaseGraph();
    if (failure)
        std::rethrow_exception(failure);
}

void CaptureController::SetAudioVolume(int volume)
{
    m_audioVolume = volume;
    for (auto const& filter : m_volumeFilters)
        filter->SetLevel(volume);
}

void CaptureController::ProcessCaptureEvent(ICaptureEvent const& event)
{
    if (m_appController)
        m_appController->ProcessCaptureEvent(event);
}

void CaptureController::OnException(Tolbek::Proc::IConverter&, boost::exception_ptr error)
{
    try {
        if (error)
            boost::rethrow_exception(error);
        LOG(ERROR) << "Capture error: the recording's converter failed";
    } catch (...) {
        LOG(ERROR) << "Capture error: the recording's converter failed: "
                   << boost::current_exception_diagnostic_information();
    }
    if (!m_failureReported.exchange(true))
        ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED));
}

} // namespace Vistrel
} // namespace Tolbek
