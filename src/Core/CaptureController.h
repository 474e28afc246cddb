#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/ICaptureController.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/Converter.h"
#include "sdk/proc/Filters.h"

namespace Tolbek {
namespace Vistrel {

class ICaptureGraphBuilder;
class IVistrelAppController;

// Runs one recording at a time: has the graph builder build the capture graph, starts every
// source on one common time origin before the converter, stops the sources before the converter
// so the file closes after the last data, and releases the graph at the stop. Capture events of
// the sources, and failures the converter reports, reach the application controller.
//
// A start that fails stops what it had started and releases the graph; a stop that fails still
// stops everything else and finishes the file; a controller destroyed while recording stops first.
class CaptureController : public Tolbek::RefCounted<ICaptureController>,
                          public ICaptureEventHandler,
                          public Tolbek::Proc::IConverterEvents
{
public:
    // Makes the graph builder of one Initialize (tests build graphs of their own).
    typedef std::function<std::unique_ptr<ICaptureGraphBuilder>(IProject& project)> BuilderFactory;

    explicit CaptureController(IVistrelAppController* appController);
    CaptureController(IVistrelAppController* appController, BuilderFactory builderFactory);
    ~CaptureController() override;

    CaptureController(CaptureController const&) = delete;
    CaptureController& operator=(CaptureController const&) = delete;

    // ICaptureController
    bool IsCapturing() const override { return m_isCapturing != 0; }
    bool IsPaused() const override { return m_isPaused != 0; }
    bool StartCapture() override;
    void PauseCapture() override;
    void ResumeCapture() override;
    void StopCapture() override;
    void SetAudioVolume(int volume) override;
    void Initialize(boost::shared_ptr<IProject> project, Tolbek::Core::Property settings,
                    Tolbek::Core::Property devices) override;
    bool WaitForInitializationComplete(long long timeoutMilliseconds) override;
    boost::shared_ptr<IProject> GetCurrentProject() const override { return m_currentProject; }
    std::vector<boost::intrusive_ptr<ICaptureSource>> GetCaptureSources() override { return m_captureSources; }

    // ICaptureEventHandler: passed on to the application controller, on the calling thread and
    // without a lock held, once per event code and recording.
    void ProcessCaptureEvent(ICaptureEvent const& event) override;

    // Proc::IConverterEvents: a failure is logged and raised as CAPTURE_STREAM_FAILED (once per
    // recording); the other events need nothing.
    void OnException(Tolbek::Proc::IConverter& converter, boost::exception_ptr error) override;
    void OnProgress(Tolbek::Proc::IConverter&, int, long long, int, int) override {}
    void OnStart(Tolbek::Proc::IConverter&) override {}
    void OnPause(Tolbek::Proc::IConverter&) override {}
    void OnResume(Tolbek::Proc::IConverter&) override {}
    void OnStop(Tolbek::Proc::IConverter&) override {}

private:
    void ReleaseGraph();
    // Stops the sources in list order, then the converters, each whatever the others did; the
    // first failure is thrown again afterwards.
    void StopGraph(std::size_t startedSources, bool convertersStarted);
    // The frame rate of the recording's pictures; 0 without a picture source that states one.
    double PictureRate() const;

    boost::shared_ptr<IProject> m_currentProject;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>> m_converters;
    std::vector<boost::intrusive_ptr<ICaptureSource>> m_captureSources;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>> m_volumeFilters;
    int m_isCapturing;
    int m_isPaused;
    SteadyTime m_pausedAt;   // the moment of the pause under way; empty while none is
    IVistrelAppController* m_appController;
    // The last capture volume asked for; applied to every graph built afterwards.
    boost::optional<int> m_audioVolume;
    std::mutex m_raisedMutex;
    std::set<int> m_raised;   // the event codes raised since the last Initialize
    // What the graph holds as its capture-event handler: it passes events on to this controller
    // without keeping the controller alive, so a graph never keeps its controller from being
    // destroyed (and the recording from being stopped by that).
    BuilderFactory m_builderFactory;
    class EventRelay;
    boost::intrusive_ptr<EventRelay> m_eventRelay;
};

} // namespace Vistrel
} // namespace Tolbek
