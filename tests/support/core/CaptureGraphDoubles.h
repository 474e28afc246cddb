/*
 * Source and Converter append their calls to a shared CallLog, so a test can check the order of
 * starts and stops across objects. A test fills a Builder::Graph with them and with VolumeFilter
 * objects, and the Builder built on that graph hands the lists to the code under test.
 * BuildCaptureGraph stores the handler and events pointer it receives in the same graph, which
 * gives the test a way to send events back. AppController sits at the far end and collects the
 * codes of the capture events that arrive. Failure flags have to be set before the call they
 * should break.
 */
#pragma once

// Small stand-ins for the pieces of a capture graph: sources, converters and volume filters that
// record what was asked of them and fail on request.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include <boost/intrusive_ptr.hpp>

#include "ApplicationController/IVistrelAppController.h"
#include "Core/CaptureGraphBuilder.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/Converter.h"
#include "sdk/proc/Filters.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// The order in which graph objects were started and stopped, shared by one test's objects.
struct CallLog
{
    // Guards calls in Add and Get. The member calls is public, so reading it directly while
    // another thread may still add bypasses this lock.
    std::mutex mutex;
    std::vector<std::string> calls;
    void Add(std::string const& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy that is made while the lock is held, so the caller can walk through it while
    // other threads go on adding.
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

class Source : public Tolbek::RefCounted<ICaptureSource>
{
public:
    // The log is kept by reference and must outlive the source, including any reference a graph
    // still holds. With knowsStartAtOnce false, StartCapture leaves startTime alone, and it
    // changes only when SetCaptureStartTime is called or the test writes it.
    Source(std::string name, CallLog& log, bool knowsStartAtOnce = true)
        : m_name(std::move(name)), m_log(log), m_knowsStart(knowsStartAtOnce)
    {
    }

    void StartCapture() override
    {
        // Logged before the failure check, so a start that throws still appears in the log, while
        // capturing and startTime keep their old values. A source named "mic" with failStart set
        // leaves "mic.start" and IsCapturing() false.
        m_log.Add(m_name + ".start");
        if (failStart)
            throw std::runtime_error(m_name + " cannot start");
        capturing = true;
        if (m_knowsStart)
            startTime = SteadyTime::Now();
    }
    void PauseCapture() override { m_log.Add(m_name + ".pause"); }
    void ResumeCapture() override { m_log.Add(m_name + ".resume"); }
    void PauseCaptureAt(SteadyTime const& moment) override
    {
        // The moment is kept apart from the log, which shows the same ".pause" entry for both
        // kinds of pause. A plain PauseCapture leaves pausedAt as it was.
        pausedAt = moment;
        PauseCapture();
    }
    void ResumeCaptureAt(SteadyTime const& moment) override
    {
        resumedAt = moment;
        ResumeCapture();
    }
    void StopCapture() override
    {
        m_log.Add(m_name + ".stop");
        // Cleared before the possible throw, so a source whose stop fails still reports that it is
        // not capturing.
        capturing = false;
        if (failStop)
            throw std::runtime_error(m_name + " cannot stop");
    }
    bool IsCapturing() const override { return capturing; }
    SteadyTime GetCaptureStartTime() const override { return startTime; }
    void SetCaptureStartTime(SteadyTime const& time) override { startTime = time; }
    DeviceTypeId GetDeviceType() const override { return SCREEN; }
    void SetSettings(Tolbek::Core::Property const&) override {}

    bool failStart = false;
    bool failStop = false;
    bool capturing = false;
    SteadyTime startTime;
    SteadyTime pausedAt, resumedAt;   // the moments the last pause and resume stood for

private:
    std::string m_name;
    CallLog& m_log;
    bool m_knowsStart;
};

class Converter : public Tolbek::RefCounted<Tolbek::Proc::IConverter>
{
public:
    explicit Converter(CallLog& log) : m_log(log) {}

    // Keeps a plain pointer without owning it. Whoever passed it must keep the object alive for as
    // long as the test calls through events.
    void SetEvents(Tolbek::Proc::IConverterEvents* e) override { events = e; }
    void SetMuxer(boost::intrusive_ptr<Tolbek::Proc::IMuxer>) override {}
    void AddStream(boost::intrusive_ptr<Tolbek::Proc::IStream>) override {}
    void Start() override
    {
        // As in Source, the attempt is logged first, so a failed start leaves an entry but running
        // stays false.
        m_log.Add("converter.start");
        if (failStart)
            throw std::runtime_error("converter cannot start");
        running = true;
    }
    void Pause() override {}
    void Resume() override {}
    void Stop() override
    {
        // Logged whether or not the converter is running, so a repeated stop shows up as a second
        // entry.
        m_log.Add("converter.stop");
        running = false;
    }
    bool IsRunning() const override { return running; }
    bool HasFailed() const override { return false; }

    bool failStart = false;
    bool running = false;
    Tolbek::Proc::IConverterEvents* events = nullptr;

private:
    CallLog& m_log;
};

class VolumeFilter : public Tolbek::RefCounted<Tolbek::Proc::IFilterAudioVolume>
{
public:
    // Stores the value without clamping, so GetLevel returns exactly what was asked for: 250 stays
    // 250.
    void SetLevel(int percent) override { level = percent; }
    int GetLevel() const override { return level; }

    boost::intrusive_ptr<Tolbek::Proc::IDataAudio> Read() override { return nullptr; }
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecAudio> GetFormatCodec() const override { return nullptr; }
    void Initialize(Tolbek::Core::Property const&) override {}
    Tolbek::Core::Property GetSettings() const override { return Tolbek::Core::Property(std::string()); }
    long long GetDuration() const override { return 0; }
    long long GetPosition() override { return 0; }
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override { return nullptr; }
    void RequestSeek(long long, boost::intrusive_ptr<Tolbek::Proc::IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    Tolbek::Core::Property GetStatistic() const override { return Tolbek::Core::Property(std::string()); }
    void Terminate() override {}
    bool IsTerminated() const override { return false; }
    void ReleaseInternalData() override {}

    int level = Tolbek::Proc::IFilterAudioVolume::DEFAULT_LEVEL;
};

// Hands out a prepared graph, as the builder of one Initialize would.
class Builder : public ICaptureGraphBuilder
{
public:
    struct Graph
    {
        std::vector<boost::intrusive_ptr<ICaptureSource>> sources;
        std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>> converters;
        std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>> filters;
        bool fail = false;
        // A counted reference, so the handler lives at least as long as the graph holds it. The
        // events pointer below is not counted and is valid only while its owner exists.
        boost::intrusive_ptr<ICaptureEventHandler> handler;   // what the controller handed over
        Tolbek::Proc::IConverterEvents* events = nullptr;
    };

    // Ownership of the graph is shared. A test that keeps its own pointer can change the graph
    // after handing over the builder, and can read handler and events after the builder is gone.
    explicit Builder(std::shared_ptr<Graph> graph) : m_graph(std::move(graph)) {}

    void BuildCaptureGraph(Tolbek::Core::Property, Tolbek::Core::Property,
                           boost::intrusive_ptr<ICaptureEventHandler> handler,
                           Tolbek::Proc::IConverterEvents* events) override
    {
        // Both are recorded before the failure check, so they can be inspected even when the build
        // throws.
        m_graph->handler = handler;
        m_graph->events = events;
        if (m_graph->fail)
            throw std::runtime_error("no graph");
    }
    std::size_t GetCaptureSourceList(std::vector<boost::intrusive_ptr<ICaptureSource>>& out) override
    {
        // Replaces whatever the caller had in out rather than appending. The pointers are copied,
        // so the caller and the test work on the same source objects.
        out = m_graph->sources;
        return out.size();
    }
    std::size_t GetConverterList(std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>>& out) override
    {
        out = m_graph->converters;
        return out.size();
    }
    std::size_t GetAudioVolumeFilterList(std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>>& out) override
    {
        out = m_graph->filters;
        return out.size();
    }

private:
    std::shared_ptr<Graph> m_graph;
};

// Counts the capture events that reach the application.
class AppController : public IVistrelAppController
{
public:
    void ProcessCaptureEvent(ICaptureEvent const& event) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            codes.push_back(event.GetCaptureEventCode());
        }
        // Runs on the calling thread after the lock is released. The callback may therefore call
        // Codes() or cause another event; with the non-recursive mutex still held, either would
        // deadlock. The code is already in the list by then.
        if (onEvent)
            onEvent(event.GetCaptureEventCode());
    }
    // Called after an event was counted, as the application reacts to it.
    std::function<void(int)> onEvent;
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }

    void Quit() override {}
    void CheckForUpdates(bool) override {}
    void ShowAboutDialog() override {}
    void ShowSettingsDialog() override {}
    void ShowMainWindow() override {}
    // Fixed answer that does not follow the events received or the empty StartCapture and
    // StopCapture below.
    bool IsCapturing() const override { return false; }
    bool IsPaused() const override { return false; }
    void StartCapture(ActionSender) override {}
    void PauseCapture(ActionSender) override {}
    void ResumeCapture(ActionSender) override {}
    void StopCapture(bool, ActionSender) override {}
    void LoadProject(std::string const&) override {}
    void LoadProject(boost::shared_ptr<Tolbek::Vistrel::IProject> const&) override {}
    void SetCaptureVolume(int) override {}
    void DeleteCurrentProject() override {}
    QString GetBundlePath() override { return QString(); }
    QString GetProjectsDirectory() override { return QString(); }
    boost::shared_ptr<Tolbek::Vistrel::IUserSettingsController> GetUserSettingsController() override { return {}; }
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> GetLookAndFeelManager() override { return {}; }
    // A reference must be returned and there is no object to refer to, so a call ends the whole
    // test process instead of failing one check.
    StatisticsHandler& GetStatisticsHandler() override { std::abort(); }
    AbstractCaptureTrayMenu& GetCaptureTrayMenu() override { std::abort(); }
    QString GetHomeURL(QString const&) const override { return QString(); }
    QString GetHelpURL(QString const&) const override { return QString(); }
    QString GetSoundflowerHelpURL() const override { return QString(); }
    GlobalHotkeyManager& GetGlobalHotkeyManager() override { std::abort(); }

    std::mutex mutex;
    std::vector<int> codes;
};

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
