#pragma once

// Drives whole recordings as the application does: the general settings and the chosen sources
// are set through their controllers, the settings tree and the devices tree are built from them,
// and the capture controller records into a fresh project bundle. A fixture window with known
// colours lies on the screen; the pointer is moved and clicked with XTest.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QRect>
#include <QTemporaryDir>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "CaptureProject/IProject.h"
#include "Core/CaptureController.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "Settings/CaptureSourceSettingsProvider.h"
#include "Settings/GeneralSettingsController.h"
#include "sdk/gui/SettingsManager.h"

typedef struct _XDisplay Display;

namespace e2e {

// A window of two colours: the left half yellow, the right half grey.
class FixtureWindow
{
public:
    FixtureWindow(Display* display, QRect const& rect);
    ~FixtureWindow();
    void Redraw();
    void Destroy();
    unsigned long Id() const { return m_window; }
    QRect Rect() const { return m_rect; }

private:
    Display* m_display;
    unsigned long m_window;
    QRect m_rect;
};

// Counts the capture events that reach the application.
// Gives the keyboard focus back to the pointer's window. A program that took the focus for a window
// of its own with no window to fall back to (an SDL player does) leaves it on none when it ends, and
// the server then drops every key, also those of the grabbed hot keys of later tests.
void GiveBackKeyboardFocus();

class EventLog;

class Harness
{
public:
    // withFixture false: no fixture window (benchmarks draw their own picture).
    explicit Harness(bool withFixture = true);
    ~Harness();

    bool Ready(std::string* why) const;

    GeneralSettingsController& Settings() { return *m_settings; }
    Tolbek::Vistrel::CaptureSourceSettingsProvider& Sources() { return *m_sources; }
    Tolbek::Vistrel::CaptureSourceProvidersController& Lists() { return *m_lists; }
    FixtureWindow& Fixture() { return *m_fixture; }
    Display* X() const { return m_display; }

    // The chosen display area (as the main window stores it) and sound sources.
    void ChooseArea(QRect const& area);
    void ChooseWindow(unsigned long window);
    // The sound input whose title contains the text; false when there is none.
    bool ChooseSoundInput(std::string const& titlePart);
    bool ChooseVirtualDevice();

    // Builds the graph from the two trees and starts it.
    void Start();
    // Runs the event loop for that long (the click listeners live on it).
    void Pump(int milliseconds);
    // Runs the event loop until done() holds or the limit has passed; true when it held.
    bool PumpUntil(std::function<bool()> const& done, int limitMilliseconds = 10000);
    void Pause();
    void Resume();
    void Stop();

    void MovePointer(int x, int y);
    // Press and release of the left button; returns the time of the press on the recording's
    // time line (seconds, paused time left out).
    double Click(int x, int y);
    double Now() const;   // the recording's time line, as Click

    // Recorded time without the pauses, as the application's clock would show it.
    double RecordedSeconds() const { return m_recorded; }
    std::string FilePath() const;
    boost::shared_ptr<Tolbek::Vistrel::IProject> Project() const { return m_project; }
    std::vector<int> EventCodes() const;
    boost::intrusive_ptr<Tolbek::Vistrel::CaptureController> Controller() const { return m_controller; }

private:
    typedef std::chrono::steady_clock Clock;

    QTemporaryDir m_dir;
    Display* m_display;
    boost::shared_ptr<Tolbek::Gui::SettingsManager> m_store;
    boost::shared_ptr<GeneralSettingsController> m_settings;
    boost::shared_ptr<Tolbek::Vistrel::CaptureSourceSettingsProvider> m_sources;
    std::unique_ptr<Tolbek::Vistrel::CaptureSourceProvidersController> m_lists;
    std::unique_ptr<FixtureWindow> m_fixture;
    std::unique_ptr<EventLog> m_events;
    boost::intrusive_ptr<Tolbek::Vistrel::CaptureController> m_controller;
    boost::shared_ptr<Tolbek::Vistrel::IProject> m_project;
    Clock::time_point m_start;
    Clock::time_point m_pauseStart;
    double m_paused = 0;
    double m_recorded = 0;
};

} // namespace e2e
