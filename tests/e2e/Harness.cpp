/*
 * Runs real recordings in a test process on an X display: it puts up a window of known colours,
 * builds the settings and source choices, drives the capture controller and plays the user's mouse
 * through XTest. A caller checks Ready, chooses an area or window and perhaps a sound input, then
 * calls Start, Pump, Stop and FilePath in that order. Start turns the choices into a project and a
 * capture graph. Waiting goes through PumpUntil, which keeps Qt events flowing, and moments are
 * given in recording time, counted from Start less the finished pauses.
 */
#include "Harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <thread>

#include <boost/make_shared.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/support/core/CaptureGraphDoubles.h"
#include "CaptureProject/Project.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"

#ifndef VISTREL_SOURCE_DIR
#error "VISTREL_SOURCE_DIR must name the checkout"
#endif

using namespace Tolbek::Vistrel;
using Tolbek::Core::Property;

namespace e2e {

class EventLog : public Testing::AppController
{
};

// Needs an open display, which has to stay open until the window is destroyed.
FixtureWindow::FixtureWindow(Display* display, QRect const& rect) : m_display(display), m_window(0), m_rect(rect)
{
    int const screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes;
    // Keeps a window manager from moving, resizing or framing the window, so its pixels stay
    // exactly at rect.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x808080;
    m_window = XCreateWindow(m_display, RootWindow(m_display, screen), rect.x(), rect.y(), rect.width(),
                             rect.height(), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
    Redraw();
}

FixtureWindow::~FixtureWindow()
{
    Destroy();
}

// Paints the left half yellow and the right half grey, then raises the window above the others.
// Does nothing once the window is destroyed.
void FixtureWindow::Redraw()
{
    if (!m_window)
        return;
    GC gc = XCreateGC(m_display, m_window, 0, nullptr);
    XSetForeground(m_display, gc, 0xFFFF00);
    XFillRectangle(m_display, m_window, gc, 0, 0, m_rect.width() / 2, m_rect.height());
    XSetForeground(m_display, gc, 0x808080);
    // The right part takes what the halving leaves over: a width of 401 gives 200 yellow and 201
    // grey columns, with no gap.
    XFillRectangle(m_display, m_window, gc, m_rect.width() / 2, 0, m_rect.width() - m_rect.width() / 2, m_rect.height());
    XFreeGC(m_display, gc);
    XRaiseWindow(m_display, m_window);
    XSync(m_display, False);
}

// May be called early by a test and again by the destructor; the zeroed id turns the second call
// into a no-op.
void FixtureWindow::Destroy()
{
    if (!m_window)
        return;
    XDestroyWindow(m_display, m_window);
    XSync(m_display, False);
    m_window = 0;
}

// Gives up early without an error when there is no DISPLAY, no valid folder or no X connection;
// the members left empty are what Ready looks at.
Harness::Harness(bool withFixture) : m_display(nullptr)
{
    // Static because QCoreApplication keeps references to argc and argv for its whole life, which
    // goes on after this constructor returns. Later harnesses reuse the same application.
    static int argc = 1;
    static char name[] = "test_e2e_recording";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (!std::getenv("DISPLAY") || !m_dir.isValid())
        return;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;

    m_store = boost::make_shared<Tolbek::Gui::SettingsManager>(m_dir.filePath("settings.ini"));
    m_settings = boost::make_shared<GeneralSettingsController>(m_store);
    m_settings->SetProjectsFolderPath(m_dir.filePath("Projects") + "/");
    m_sources = boost::make_shared<CaptureSourceSettingsProvider>();

    // An application folder of our own with the standard area sizes, as the program's has.
    QDir().mkpath(m_dir.filePath("Vistrel.app/Contents/Resources"));
    QFile::copy(QString(VISTREL_SOURCE_DIR) + "/resources/standard_providers_utf-8.json",
                m_dir.filePath("Vistrel.app/Contents/Resources/standard_providers_utf-8.json"));
    m_lists.reset(new CaptureSourceProvidersController(m_dir.filePath("Vistrel.app")));

    if (withFixture)
        m_fixture.reset(new FixtureWindow(m_display, QRect(200, 150, 400, 300)));
    // The controller gets a bare pointer to this log, so the log is made first and must outlive
    // it.
    m_events.reset(new EventLog);
    m_controller = new CaptureController(m_events.get());
    // Parks the pointer outside the fixture, which covers x 200 to 599 and y 150 to 449, so the
    // cursor is not over its colours.
    if (withFixture)
        MovePointer(1500, 900);
}

// The order matters: capture ends before its controller goes, and the fixture goes while the
// connection its destructor uses is still open.
Harness::~Harness()
{
    if (m_controller && m_controller->IsCapturing())
        m_controller->StopCapture();
    m_controller.reset();
    m_fixture.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

// Writes to why only when it returns false.
bool Harness::Ready(std::string* why) const
{
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        *why = "needs the test environment (DISPLAY and PULSE_SERVER)";
        return false;
    }
    if (!m_display || !m_lists) {
        *why = "cannot reach the X server";
        return false;
    }
    return true;
}

void Harness::ChooseArea(QRect const& area)
{
    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE, SCREEN);
    provider.SetChildT<long long>(Keys::DEVICE_ID, m_lists->GetCurrentDeviceByType(SCREEN));
    provider.SetChildT<long long>(Keys::SCREEN_TYPE, SCREEN_TYPE_CUSTOM);
    for (std::string const& name : {Keys::CAPTURE_AREA, Keys::CAPTURE_AREA_GLOBAL}) {
        Property& rect = provider.SetChild(name);
        rect.SetChild(Keys::LEFT_TOP).SetChildT<long long>(Keys::X, area.x());
        rect[Keys::LEFT_TOP].SetChildT<long long>(Keys::Y, area.y());
        rect.SetChild(Keys::SIZE).SetChildT<long long>(Keys::WIDTH, area.width());
        rect[Keys::SIZE].SetChildT<long long>(Keys::HEIGHT, area.height());
    }
    m_sources->SetProvider(provider);
}

// The X window id itself serves as the device id; no area is set.
void Harness::ChooseWindow(unsigned long window)
{
    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE, WINDOW);
    provider.SetChildT<long long>(Keys::DEVICE_ID, static_cast<long long>(window));
    m_sources->SetProvider(provider);
}

namespace {

// Both sound choices end up here, so the virtual device is also described as a microphone, at
// volume 1.0.
Property SoundProvider(long long deviceId)
{
    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE, MICROPHONE);
    provider.SetChildT<long long>(Keys::DEVICE_ID, deviceId);
    provider.SetChildT<double>(Keys::VOLUME, 1.0);
    return provider;
}

} // namespace

// Takes the first input whose title contains titlePart, case-sensitively; an empty part matches
// the first input. Without a match the earlier choice stays.
bool Harness::ChooseSoundInput(std::string const& titlePart)
{
    Property const inputs = m_lists->GetAvaliableDevicesByType(MICROPHONE);
    for (unsigned long i = 0; i < inputs.Count(); ++i) {
        if (inputs[i][Keys::TITLE].GetString().find(titlePart) != std::string::npos) {
            // Cleared before the new provider is set, since that one is of the microphone type too
            // and would be removed by a later clearing.
            m_sources->UnsetProviderByType(MICROPHONE);
            m_sources->UnsetProviderByType(SYSTEM_SOUND);
            m_sources->SetProvider(SoundProvider(inputs[i][Keys::DEVICE_ID].GetInt64()));
            return true;
        }
    }
    return false;
}

bool Harness::ChooseVirtualDevice()
{
    Tolbek::Aurwick::AudioDeviceManager& manager = Tolbek::Aurwick::AudioDeviceManager::Instance();
    manager.LoadDevices();
    auto const device = manager.GetAurwick();
    // An id of 0 means the device was not found; the sound choice is then left untouched.
    if (device.id == 0)
        return false;
    m_sources->UnsetProviderByType(MICROPHONE);
    m_sources->UnsetProviderByType(SYSTEM_SOUND);
    m_sources->SetProvider(SoundProvider(static_cast<long long>(device.id)));
    return true;
}

// Throws std::runtime_error when the graph is not ready within 5 seconds.
void Harness::Start()
{
    Property const devices = m_sources->GetCaptureSettings();
    Property const settings = m_settings->GetGeneralSettings(m_sources);
    std::string const folder = settings[Keys::GENERAL][Keys::PROJECT_PATH].GetString();
    QDir().mkpath(QString::fromStdString(folder));
    m_project = Tolbek::Vistrel::Project::CreateProject(Tolbek::Vistrel::Project::GenerateProjectPath(folder, 0));
    m_controller->Initialize(m_project, settings, devices);
    if (!m_controller->WaitForInitializationComplete(5000))
        throw std::runtime_error("the graph is not ready");
    // Taken after the wait, so the time spent building the graph does not count as recording time.
    m_start = Clock::now();
    m_paused = 0;
    m_controller->StartCapture();
}

void Harness::Pump(int milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

// Returns whether done became true within the limit. Events are handled between the checks, on the
// calling thread.
bool Harness::PumpUntil(std::function<bool()> const& done, int limitMilliseconds)
{
    auto const until = Clock::now() + std::chrono::milliseconds(limitMilliseconds);
    while (!done()) {
        // Asks once more at the limit, so a condition met during the last round still counts.
        if (Clock::now() >= until)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Harness::Pause()
{
    m_controller->PauseCapture();
    m_pauseStart = Clock::now();
}

void Harness::Resume()
{
    m_paused += std::chrono::duration<double>(Clock::now() - m_pauseStart).count();
    m_controller->ResumeCapture();
}

void Harness::Stop()
{
    // Read before stopping, so the time StopCapture takes is not added to the recorded length.
    m_recorded = Now();
    m_controller->StopCapture();
}

// Seconds since Start less the pauses added up by Resume: paused at 3 s and resumed at 5 s, the
// clock's 6 s gives 4.
double Harness::Now() const
{
    return std::chrono::duration<double>(Clock::now() - m_start).count() - m_paused;
}

void Harness::MovePointer(int x, int y)
{
    // Screen -1 means the one the pointer is on; the XSync after it makes sure the server has
    // handled the move before the caller goes on.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

// Returns the recording time just before the press. The pointer rests 60 ms first and the button
// stays down 80 ms, with events handled meanwhile.
double Harness::Click(int x, int y)
{
    MovePointer(x, y);
    Pump(60);
    double const at = Now();
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XSync(m_display, False);
    Pump(80);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
    return at;
}

// The first video file, or the first audio file of a sound-only project; empty when there is
// neither. Needs a project, so Start comes first.
std::string Harness::FilePath() const
{
    Property const videos = m_project->GetVideoSources();
    Property const audios = m_project->GetAudioSources();
    Property const& list = videos.Count() ? videos : audios;
    if (!list.Count())
        return std::string();
    return m_project->GetProjectPath() + list[0].GetString();
}

std::vector<int> Harness::EventCodes() const
{
    return m_events->Codes();
}

// Opens its own connection, so it works without a Harness, and does nothing when no display can be
// reached. With PointerRoot, keys go to whatever window is under the pointer.
void GiveBackKeyboardFocus()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace e2e
