/*
 * Implements the controller's view, capture and tracker interfaces with classes that do no real
 * work. A test builds the doubles around one CallLog, sets their public fields to the answers they
 * should give, runs the controller, and then reads the log and the fields. The views and the
 * capture controller hold only a reference to the log, so it has to outlive them. Function fields
 * such as onExec run inside the logged call, which lets a test act in the middle of a controller's
 * step. The tracker stays out of the log and keeps lists of its own.
 */
#pragma once

// Recording stand-ins for what the application controller owns: its windows, the status items, the
// capture controller with its sources, and the usage tracker. Every call lands in one shared log
// ("main.SetMainWindowMode(1)", "frame.show", "capture.StartCapture") so that tests can check order.

#include <QRect>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationController/ControllerParts.h"
#include "CaptureProject/IProject.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/ICaptureController.h"
#include "UI/Menus/AbstractCaptureTrayMenu.h"
#include "sdk/core/RefCount.h"
#include "sdk/tracking/ApplicationTracker.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

struct CallLog
{
    // In order of arrival. Entries are added without a lock, so the doubles that share a log
    // belong on one thread.
    std::vector<std::string> calls;
    void Add(std::string const& call) { calls.push_back(call); }
    // Compares the whole text, arguments included: "main.setVisible" does not find an entry
    // "main.setVisible(true)".
    bool Has(std::string const& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    int Count(std::string const& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    // Position of the first such call, or -1.
    int IndexOf(std::string const& call) const
    {
        // When two positions are compared for order, a call that never came gives -1 and so looks
        // earlier than one at 0; check its presence as well.
        auto const found = std::find(calls.begin(), calls.end(), call);
        return found == calls.end() ? -1 : int(found - calls.begin());
    }
};

class FakeMainWindow : public IMainWindowView
{
public:
    explicit FakeMainWindow(CallLog& log) : m_log(log) {}

    int mode = 0;
    bool visible = false;
    bool minimized = false;
    QRect frame = QRect(0, 0, 300, 200);
    int screenTypeId = 3, width = 640, height = 480;
    int soundDeviceId = 8;
    long long durationMs = 0;
    // Runs after "main.PerformStopCapture" is logged, so whatever it sets off appears behind that
    // entry. Left empty, the call is only logged.
    std::function<void()> onPerformStopCapture;
    // Not owned by the double. Widget() hands it out as it is, so callers get null unless a test
    // sets it.
    QWidget* widget = nullptr;

    void SetMainWindowMode(int newMode) override { mode = newMode; m_log.Add("main.SetMainWindowMode(" + std::to_string(newMode) + ")"); }
    void OnPause() override { m_log.Add("main.OnPause"); }
    void OnResume() override { m_log.Add("main.OnResume"); }
    void UpdateShortcuts() override { m_log.Add("main.UpdateShortcuts"); }
    void PerformStopCapture() override
    {
        m_log.Add("main.PerformStopCapture");
        if (onPerformStopCapture)
            onPerformStopCapture();
    }
    // Queries like this one leave no entry, so the expected logs do not depend on how often the
    // controller asks.
    void GetScreenTypeIdAndWindowSize(int& type, int& w, int& h) const override
    {
        type = screenTypeId;
        w = width;
        h = height;
    }
    int GetSoundDeviceId() const override { return soundDeviceId; }
    long long GetDurationMilliseconds() const override { return durationMs; }
    void setVisible(bool v) override { visible = v; m_log.Add(std::string("main.setVisible(") + (v ? "true" : "false") + ")"); }
    bool isMinimized() const override { return minimized; }
    // Touches only the minimized flag; visible follows setVisible and close alone.
    void showNormal() override { minimized = false; m_log.Add("main.showNormal"); }
    void showMinimized() override { minimized = true; m_log.Add("main.showMinimized"); }
    QRect frameGeometry() const override { return frame; }
    void activateWindow() override { m_log.Add("main.activateWindow"); }
    // Nothing is destroyed here: the double stays usable and only counts as hidden.
    void close() override { visible = false; m_log.Add("main.close"); }
    void ShareMenusWith(IPlayerView&) override { m_log.Add("main.ShareMenusWith"); }
    QWidget* Widget() override { return widget; }

private:
    CallLog& m_log;
};

class FakeAreaFrame : public IAreaFrameView
{
public:
    explicit FakeAreaFrame(CallLog& log) : m_log(log) {}
    bool visible = false;
    // Only the device type reaches the log: a value of 3 becomes
    // "frame.SetCurrentVideoProvider(3)". A provider without that child is logged as 0, just like
    // one whose value is 0.
    void SetCurrentVideoProvider(Tolbek::Core::Property const& provider) override
    {
        m_log.Add("frame.SetCurrentVideoProvider(" +
                  std::to_string(provider.ChildExists("device_type") ? provider["device_type"].GetInt64() : 0) + ")");
    }
    void show() override { visible = true; m_log.Add("frame.show"); }
    void hide() override { visible = false; m_log.Add("frame.hide"); }
    void OnPause() override { m_log.Add("frame.OnPause"); }
    void OnResume() override { m_log.Add("frame.OnResume"); }

private:
    CallLog& m_log;
};

class FakeCountdown : public ICountdownView
{
public:
    // Creation and destruction are logged too, so a test can see when the controller makes the
    // countdown and when it lets go of it. close() adds its own entry but deletes nothing.
    explicit FakeCountdown(CallLog& log) : m_log(log) { m_log.Add("countdown.new"); }
    ~FakeCountdown() override { m_log.Add("countdown.delete"); }
    void UpdateText(IGeneralSettingsController const&) override { m_log.Add("countdown.UpdateText"); }
    // The argument is dropped: showing and hiding leave the same entry.
    void setVisible(bool) override { m_log.Add("countdown.setVisible"); }
    void StartCountdown() override { m_log.Add("countdown.StartCountdown"); }
    void close() override { m_log.Add("countdown.close"); }

private:
    CallLog& m_log;
};

class FakePlayer : public IPlayerView
{
public:
    explicit FakePlayer(CallLog& log) : m_log(log) { m_log.Add("player.new"); }
    // Shares ownership, so the last project set stays alive until another one, or null, replaces
    // it or the player goes.
    boost::shared_ptr<IProject> project;
    bool visible = false;
    void SetMediaProject(boost::shared_ptr<IProject> const& p) override
    {
        project = p;
        // A null project is accepted and logged as "null"; otherwise the entry carries the
        // project's path.
        m_log.Add("player.SetMediaProject(" + (p ? p->GetProjectPath() : std::string("null")) + ")");
    }
    void SetConvertationSettingsController(boost::shared_ptr<IConvertationSettingsController> const&) override
    {
        m_log.Add("player.SetConvertationSettingsController");
    }
    void show() override { visible = true; m_log.Add("player.show"); }
    void hide() override { visible = false; m_log.Add("player.hide"); }
    void StopConversion() override { m_log.Add("player.StopConversion"); }
    QMenuBar* MenuBar() override { return nullptr; }

private:
    CallLog& m_log;
};

class FakeSettingsDialog : public ISettingsDialogView
{
public:
    explicit FakeSettingsDialog(CallLog& log) : m_log(log) {}
    // Stands for what happens while the dialog is open. It runs inside exec(), after the log entry
    // and before exec() returns.
    std::function<void()> onExec;
    void setModal(bool) override { m_log.Add("settings.setModal"); }
    int exec() override
    {
        m_log.Add("settings.exec");
        if (onExec)
            onExec();
        // The result is 0 whatever onExec did, which is QDialog's value for a rejected dialog.
        return 0;
    }

private:
    CallLog& m_log;
};

class FakeTrayMenu : public AbstractCaptureTrayMenu
{
public:
    explicit FakeTrayMenu(CallLog& log) : m_log(log) {}
    bool shown = false;
    void Show() override { shown = true; m_log.Add("tray.Show"); }
    void Hide() override { shown = false; m_log.Add("tray.Hide"); }
    void SetText(std::string const&) override {}
    // The state is logged as the number of its enumerator, so reordering CaptureState changes the
    // texts that tests expect.
    void SetCaptureState(CaptureState state) override { m_log.Add("tray.SetCaptureState(" + std::to_string(int(state)) + ")"); }

private:
    CallLog& m_log;
};

// A source that only reports how fast it was read.
class RateSource : public ICaptureSource
{
public:
    explicit RateSource(double rate) : m_rate(rate) {}
    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override
    {
        // The count is kept in a local because m_refCount is gone once the object has deleted
        // itself. For the same reason an instance must come from new and never live on the stack.
        long const left = m_refCount.ReleaseImpl();
        if (left == 0)
            delete this;
        return left;
    }
    void StartCapture() override {}
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override {}
    bool IsCapturing() const override { return false; }
    SteadyTime GetCaptureStartTime() const override { return SteadyTime(); }
    void SetCaptureStartTime(SteadyTime const&) override {}
    DeviceTypeId GetDeviceType() const override { return SCREEN; }
    void SetSettings(Tolbek::Core::Property const&) override {}
    double GetAverageNumReadsPerSecond() const override { return m_rate; }

private:
    Tolbek::RefCountImpl m_refCount;
    double m_rate;
};

// The capture engine's answers, set by the test; the recording "writes" its one file at Initialize.
class FakeCaptureController : public ICaptureController
{
public:
    explicit FakeCaptureController(CallLog& log) : m_log(log) {}

    bool capturing = false;
    bool paused = false;
    bool graphReady = true;
    bool failInitialize = false;
    bool failStart = false;
    bool failStop = false;
    // When set, thrown from Initialize or StartCapture instead of the plain failures above.
    std::function<void()> initializeFailure;
    // The function has to throw by itself. If it returns, StartCapture goes on to failStart and,
    // with that unset, succeeds.
    std::function<void()> startFailure;
    // Each entry becomes one source: {25.0, 30.0} gives two in that order, and an empty list gives
    // none.
    std::vector<double> sourceRates{-1.0};
    boost::shared_ptr<IProject> project;

    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override
    {
        long const left = m_refCount.ReleaseImpl();
        if (left == 0)
            delete this;
        return left;
    }
    bool IsCapturing() const override { return capturing; }
    bool IsPaused() const override { return paused; }
    bool StartCapture() override
    {
        // Logged before the failures are tried, so an attempt that throws still shows in the log.
        m_log.Add("capture.StartCapture");
        if (startFailure)
            startFailure();
        if (failStart)
            throw std::runtime_error("the display cannot be grabbed");
        // Reached only when nothing threw; after a failed start IsCapturing() keeps its earlier
        // value.
        capturing = true;
        return true;
    }
    void PauseCapture() override { paused = true; m_log.Add("capture.PauseCapture"); }
    void ResumeCapture() override { paused = false; m_log.Add("capture.ResumeCapture"); }
    void StopCapture() override
    {
        m_log.Add("capture.StopCapture");
        // Both flags are cleared before failStop is looked at, so even a stop that throws leaves
        // the controller neither capturing nor paused.
        capturing = false;
        paused = false;
        if (failStop)
            throw std::runtime_error("a source failed to stop");
    }
    void SetAudioVolume(int volume) override { m_log.Add("capture.SetAudioVolume(" + std::to_string(volume) + ")"); }
    void Initialize(boost::shared_ptr<IProject> p, Tolbek::Core::Property, Tolbek::Core::Property) override
    {
        m_log.Add("capture.Initialize");
        if (initializeFailure)
            initializeFailure();
        if (failInitialize)
            throw std::runtime_error("no graph for these devices");
        // Set only after both failure checks, so a failed Initialize leaves GetCurrentProject()
        // with what it had before, null in a fresh controller. The project must not be null, as
        // the next step uses it.
        project = p;
        project->AddVideoSourcePath("video_1.mp4");
    }
    // Answers at once and ignores the timeout; a graph that never gets ready costs a test no
    // waiting.
    bool WaitForInitializationComplete(long long) override { return graphReady; }
    boost::shared_ptr<IProject> GetCurrentProject() const override { return project; }
    // Builds new sources on every call, so two calls never return the same objects. Each raw
    // pointer becomes an intrusive_ptr as it is pushed, and the source lives as long as such
    // pointers hold it.
    std::vector<boost::intrusive_ptr<ICaptureSource>> GetCaptureSources() override
    {
        std::vector<boost::intrusive_ptr<ICaptureSource>> sources;
        for (double rate : sourceRates)
            sources.push_back(new RateSource(rate));
        return sources;
    }

private:
    Tolbek::RefCountImpl m_refCount;
    CallLog& m_log;
};

// Records every event and exception report, started or not.
class RecordingTracker : public Tolbek::Tracking::IApplicationTracker
{
public:
    struct Event
    {
        std::string name;
        Tolbek::Tracking::EventParameters parameters;
    };
    std::vector<Event> events;
    std::vector<std::pair<std::string, std::string>> exceptions;  // (text, details)
    bool started = false;
    std::string initialization;
    std::vector<int> version;

    void Start(std::string const& init, int major, int minor, int build, int revision) override
    {
        started = true;
        initialization = init;
        version = {major, minor, build, revision};
    }
    // Clears only the flag. The initialization text and the version remain, which tells a tracker
    // that was started and stopped from one that never started.
    void Stop() override { started = false; }
    bool IsStarted() const override { return started; }
    void TrackEvent(std::string const& name, Tolbek::Tracking::EventParameters const& parameters) override
    {
        events.push_back({name, parameters});
    }
    void TrackException(std::string const&, std::string const& text, std::string const& details) override
    {
        exceptions.emplace_back(text, details);
    }
    // Keeps the order of tracking and repeats a name for each time it was tracked.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (Event const& e : events)
            names.push_back(e.name);
        return names;
    }
};

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
