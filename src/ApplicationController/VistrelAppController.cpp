/*
 * Runs the capture cycle of the program: it prepares a recording, counts down, records, pauses and
 * stops, then opens the result in the player. StartCapture sets up the project and the engine and
 * shows the countdown, whose notification starts the engine; StopCapture ends the recording and
 * hands its project to LoadProject. A failing stream reports through ProcessCaptureEvent, which
 * stores the cause under a mutex until StopCapture takes it for the alert. The windows, the engine
 * and the settings come from the factories in ControllerParts, and the public operations first
 * check the countdown and capture state, because buttons, menus, hot keys and status items can ask
 * at the same time.
 */
#include "ApplicationController/VistrelAppController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include <cmath>
#include <new>
#include <stdexcept>

#include "CaptureProject/IProject.h"
#include "CaptureProject/Project.h"
#include "Core/CaptureController.h"
#include "Core/Base/CaptureFailure.h"
#include "Core/ICaptureController.h"
#include "Core/Interfaces/Keys.h"
#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"
#include "Settings/CaptureSourceSettingsProvider.h"
#include "Settings/ICaptureSourceSettingsProvider.h"
#include "Settings/IUserSettingsController.h"
#include "Settings/UserSettingsController.h"
#include "UI/Menus/AbstractCaptureTrayMenu.h"
#include "sdk/core/Exception.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/LinksManager.h"
#include "sdk/gui/Utils.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// Values for IMainWindowView::SetMainWindowMode. A recording goes from idle to countdown in
// StartCapture and to capturing in ProcessCountdownNotification; StopCapture and HandleFailedStart
// both lead back to idle.
enum { MODE_IDLE = 0, MODE_COUNTDOWN = 1, MODE_CAPTURING = 2 };
int const COUNTDOWN_SECONDS = 5;
// The longest wait for the capture graph after the countdown has ended. The graph is initialized
// before the countdown begins, so it has those five seconds as well before this limit starts to
// run.
long long const GRAPH_READY_TIMEOUT_MS = 5000;

// Deleted on the event loop's pass after the application asks for the automatic update check; its
// destructor then runs that check over the main window once. Going with the main window before the
// application asked, it checks nothing.
class CheckForUpdatesHandler : public QObject
{
public:
    // The window is also the QObject parent, so it deletes a handler that was never asked.
    CheckForUpdatesHandler(QWidget* window, std::function<void(QWidget*, bool)> check)
        : QObject(window), m_window(window), m_check(std::move(check))
    {
    }
    ~CheckForUpdatesHandler() override
    {
        // An empty std::function would throw when called, so it is tested together with the
        // request.
        if (!m_asked || !m_check)
            return;
        // A destructor is noexcept by default: an exception leaving it would end the program, so a
        // failed check ends in the log.
        try {
            m_check(m_window, true);
        } catch (...) {
            LOG(ERROR) << "Vistrel error: the automatic update check failed: "
                       << boost::current_exception_diagnostic_information();
        }
    }
    // The check is put off to the destructor. deleteLater returns at once, so the code that
    // emitted the signal finishes before the check begins; asking again before the deletion still
    // gives one check.
    void Ask()
    {
        m_asked = true;
        deleteLater();
    }

private:
    QWidget* m_window;
    std::function<void(QWidget*, bool)> m_check;
    bool m_asked = false;
};

// The parts that need no window of the program.
void FillCoreParts(ControllerParts& parts)
{
    // Only empty entries get a default, so a caller such as a test can replace a single part and
    // keep the rest. The window factories have no default here; the constructor checks them with
    // Require.
    if (!parts.userSettings)
        parts.userSettings = [] { return boost::shared_ptr<IUserSettingsController>(new UserSettingsController); };
    if (!parts.captureSourceSettings)
        parts.captureSourceSettings = [] {
            return boost::shared_ptr<ICaptureSourceSettingsProvider>(new CaptureSourceSettingsProvider);
        };
    if (!parts.captureController)
        parts.captureController = [](IVistrelAppController* controller) {
            return boost::intrusive_ptr<ICaptureController>(new CaptureController(controller));
        };
    if (!parts.checkForUpdates)
        parts.checkForUpdates = [](QWidget* parent, bool automatic) {
            Tolbek::Gui::UpdateManager::CheckForUpdates(parent, automatic);
        };
    if (!parts.windowRect)
        parts.windowRect = [](long long windowNumber) {
            return CaptureWindowRectProvider(windowNumber).GetCaptureQRect();
        };
    if (!parts.soundServerAnswers)
        parts.soundServerAnswers = [] { return MacMicrophoneCaptureSource::SoundServerAnswers(); };
}

// Turns an empty factory into an error that names the part. Calling the empty std::function would
// throw as well, but without saying which one was not given.
template <class T>
void Require(T const& part, char const* name)
{
    if (!part)
        BOOST_THROW_EXCEPTION(std::logic_error(std::string("No part given to make the ") + name));
}

} // namespace

// The comma expression fills the defaults into the by-value argument before it is moved into
// m_parts, which the later initializers call. The parts made here receive a controller that is
// still being built, so their factories may keep the pointer but cannot count on members that are
// set further down.
VistrelAppController::VistrelAppController(boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel,
                                           ControllerParts parts)
    : m_parts((FillCoreParts(parts), std::move(parts)))
    , m_userSettings(m_parts.userSettings())
    , m_areaFrame((Require(m_parts.areaFrame, "area frame"), m_parts.areaFrame()))
    , m_trayMenu((Require(m_parts.trayMenu, "status items"), m_parts.trayMenu()))
    , m_captureSourceSettings(m_parts.captureSourceSettings())
    , m_lookAndFeel(lookAndFeel)
    , m_statisticsHandler(new StatisticsHandler)
    , m_settingsDialog((Require(m_parts.settingsDialog, "settings dialog"),
                        m_parts.settingsDialog(m_userSettings->GetGeneralSettingsController(), m_lookAndFeel, this)))
    , m_hotkeys(this)
{
    // The countdown and the player are made much later, at the first recording or project.
    // Checking their factories now makes an incomplete set fail at start-up and not in the middle
    // of a recording.
    Require(m_parts.mainWindow, "main window");
    Require(m_parts.countdown, "countdown window");
    Require(m_parts.player, "player");

    m_statisticsHandler->SetGeneralSettingsController(GeneralSettings());
    // The main window is made before the capture engine. If it asks for the capture state while it
    // is being built, IsCapturing and IsPaused find a null engine and answer false.
    m_mainWindow = m_parts.mainWindow(m_captureSourceSettings, this);
    m_dock.reset(new Tolbek::Gui::Dock);
    m_captureController = m_parts.captureController(this);
    if (boost::shared_ptr<IConvertationSettingsController> const conversion =
            m_userSettings->GetConvertationSettingsController())
        conversion->LoadSettings(Tolbek::Gui::GetPathToResources());
    if (m_settingsDialog)
        m_settingsDialog->setModal(true);

    // The status items act through the same guarded operations as the other senders, so a click
    // that comes too late, such as Pause after the recording has ended, does nothing.
    m_trayMenu->m_stopCallback = [this] { StopCapture(false, TRAY); };
    m_trayMenu->m_pauseCallback = [this] { PauseCapture(TRAY); };
    m_trayMenu->m_resumeCallback = [this] { ResumeCapture(TRAY); };

    // The setting is read once here: when it is off, no handler exists and a later request from
    // the application reaches nobody. Without a main window or an application object there is
    // nothing to attach the check to.
    if (GeneralSettings()->IsAutoUpdateCheckEnabled()) {
        QWidget* const window = m_mainWindow ? m_mainWindow->Widget() : nullptr;
        Tolbek::Gui::Application* const application = Tolbek::Gui::Application::Instance();
        if (window && application) {
            CheckForUpdatesHandler* const handler = new CheckForUpdatesHandler(window, m_parts.checkForUpdates);
            // The handler is the context object of the connection, so Qt drops the connection when
            // the handler is deleted, and the lambda cannot run with a dangling pointer.
            QObject::connect(application, &Tolbek::Gui::Application::AutoUpdateCheckRequested, handler,
                             [handler] { handler->Ask(); });
        }
    }
}

VistrelAppController::~VistrelAppController()
{
    // The members go in reverse order; the windows first lose the countdown they may still show.
    m_countdownWindow.reset();
}

// Gives back one reference and deletes the controller with the last one. The remaining count is
// kept in a local because no member may be read after the deletion.
long VistrelAppController::Release() const
{
    long const left = m_refCount.ReleaseImpl();
    if (left == 0)
        delete this;
    return left;
}

boost::shared_ptr<IGeneralSettingsController> VistrelAppController::GeneralSettings() const
{
    return m_userSettings->GetGeneralSettingsController();
}

// Services.

void VistrelAppController::Quit()
{
    // The window is moved out of the member before it is closed, so code that runs during the
    // close no longer finds a countdown there. The frame was shown for the recording that will not
    // start now, so it goes too.
    if (m_countdownWindow) {
        std::unique_ptr<ICountdownView> countdown = std::move(m_countdownWindow);
        countdown->close();
        countdown.reset();
        m_areaFrame->hide();
    }
    if (IsCapturing()) {
        // The user's Quit cancels the recording. The end of a session (a termination signal) or a
        // failure that ends the program does not decide that for the user: the recording is kept.
        Tolbek::Gui::Application* const application = Tolbek::Gui::Application::Instance();
        // The result is negated into the cancel argument. With a termination signal of 15, keep is
        // true and StopCapture(false) finishes the file; with no signal and no exception keep is
        // false and the bundle is deleted.
        bool const keep =
            application && (application->TerminationSignal() != 0 || application->IsEndingAfterException());
        // While this is set, StopCapture leaves a kept recording where it is and opens neither the
        // player nor an alert, either of which would hold up the end of the program.
        m_quitting = true;
        StopCapture(!keep, UNKNOWN);
        m_quitting = false;
    }
    if (m_player) {
        // A conversion still running would outlive the player on the transcoding threads.
        m_player->StopConversion();
        m_player->hide();
    }
    if (m_mainWindow)
        m_mainWindow->close();
}

// The setting limits automatic checks; a check the user asks for runs even when automatic ones are
// turned off.
void VistrelAppController::CheckForUpdates(bool automatic)
{
    if (automatic && !GeneralSettings()->IsAutoUpdateCheckEnabled())
        return;
    m_parts.checkForUpdates(m_mainWindow ? m_mainWindow->Widget() : nullptr, automatic);
}

// Falls back to Qt's application name when there is no application object of the toolkit.
// GetHomeURL gives an empty link in that case.
void VistrelAppController::ShowAboutDialog()
{
    Tolbek::Gui::Application* const application = Tolbek::Gui::Application::Instance();
    QString const name = application ? application->GetFullApplicationName() : QCoreApplication::applicationName();
    Tolbek::Gui::AboutBoxDialog::ShowAbout(
        name, GetHomeURL(QString::fromStdString(Tolbek::Gui::ILinksManager::URL_SRC_MENUABOUT)),
        m_mainWindow ? m_mainWindow->Widget() : nullptr);
}

// Hot keys are off while the dialog runs, so that a combination pressed in it does not start or
// stop a recording. The main window refreshes its shortcuts before the hot keys come back, since
// the dialog may have changed them.
void VistrelAppController::ShowSettingsDialog()
{
    m_hotkeys.DisableHotkeys();
    if (m_settingsDialog)
        m_settingsDialog->exec();
    if (m_mainWindow)
        m_mainWindow->UpdateShortcuts();
    m_hotkeys.EnableHotkeys();
}

void VistrelAppController::ShowMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->setVisible(true);
}

// Drops the last two parts of the executable's folder: "/Applications/Name.app/Contents/MacOS"
// becomes "/Applications/Name.app". The result depends on the executable lying exactly two levels
// below the bundle.
QString VistrelAppController::GetBundlePath()
{
    return QCoreApplication::applicationDirPath().section('/', 0, -3);
}

QString VistrelAppController::GetProjectsDirectory()
{
    return GeneralSettings()->GetProjectsFolderPath();
}

boost::shared_ptr<IUserSettingsController> VistrelAppController::GetUserSettingsController()
{
    return m_userSettings;
}

boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> VistrelAppController::GetLookAndFeelManager()
{
    return m_lookAndFeel;
}

// Throws std::logic_error when there is no handler, so a caller can use the returned reference
// without a check. The reference is valid as long as the controller keeps the handler.
StatisticsHandler& VistrelAppController::GetStatisticsHandler()
{
    if (!m_statisticsHandler)
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Not initialized handler")));
    return *m_statisticsHandler;
}

AbstractCaptureTrayMenu& VistrelAppController::GetCaptureTrayMenu()
{
    if (!m_trayMenu)
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Not initialized tray menu")));
    return *m_trayMenu;
}

namespace {

// Looks up an address by its key, with the tag naming the place the user came from. Both texts
// cross the toolkit's interface in UTF-8. Without an application object the result is an empty
// string, not an error.
QString Link(std::string const& key, QString const& tag)
{
    Tolbek::Gui::Application* const application = Tolbek::Gui::Application::Instance();
    if (!application)
        return QString();
    return Tolbek::Gui::Utf8ToQString(application->GetURL(key, Tolbek::Gui::QStringToUtf8(tag)));
}

} // namespace

QString VistrelAppController::GetHomeURL(QString const& sourceTag) const
{
    return Link(Tolbek::Gui::ILinksManager::URL_HOMEPAGE, sourceTag);
}

QString VistrelAppController::GetHelpURL(QString const& sourceTag) const
{
    return Link(Tolbek::Gui::ILinksManager::URL_HELP, sourceTag);
}

QString VistrelAppController::GetSoundflowerHelpURL() const
{
    return Link("SOUNDFLOWER_URL", QString());
}

GlobalHotkeyManager& VistrelAppController::GetGlobalHotkeyManager()
{
    return m_hotkeys;
}

// Projects.

void VistrelAppController::LoadProject(std::string const& path)
{
    // Nothing may replace the project of a recording being prepared or made.
    if (IsCapturing() || IsCountdownRunning())
        return;
    // The guard stands before the opening so that a refused request does not touch the disk. The
    // other overload checks again because it is also called directly, for example by StopCapture.
    LoadProject(Project::OpenProject(path + "/"));
}

// Makes the project current and swaps the main window for the player. The player is made at the
// first project and reused afterwards. StopCapture must have stopped the engine before it calls
// this, or the guard would turn the finished recording away.
void VistrelAppController::LoadProject(boost::shared_ptr<IProject> const& project)
{
    if (IsCapturing() || IsCountdownRunning())
        return;
    m_currentProject = project;
    if (m_mainWindow)
        m_mainWindow->setVisible(false);
    try {
        // An existing player is hidden while its project is exchanged and shown again below. Its
        // menus were shared when it was made, so that step belongs to the other branch.
        if (m_player) {
            m_player->hide();
        } else {
            m_player = m_parts.player(this);
            // The player shows the same menus as the main window (Quit, Open Captured File, ...).
            if (m_mainWindow)
                m_mainWindow->ShareMenusWith(*m_player);
        }
        m_player->SetMediaProject(project);
        m_player->SetConvertationSettingsController(m_userSettings->GetConvertationSettingsController());
        m_player->show();
    } catch (std::bad_alloc const&) {
        qCritical("Memory for MediaPlayer was not allocated!");
    }
}

void VistrelAppController::DeleteCurrentProject()
{
    // The player's Delete may come while another recording is prepared or runs: its bundle stays.
    if (IsCapturing() || IsCountdownRunning())
        return;
    // The pointer is cleared after a deletion, so a second request ends here.
    if (!m_currentProject)
        return;
    m_currentProject->DeleteProject();
    m_currentProject.reset();
}

// The capture cycle.

bool VistrelAppController::IsCapturing() const
{
    // The engine is asked each time and no state is copied, so a recording counts as running until
    // the engine itself says otherwise.
    return m_captureController && m_captureController->IsCapturing();
}

bool VistrelAppController::IsPaused() const
{
    return m_captureController && m_captureController->IsPaused();
}

void VistrelAppController::SetCaptureVolume(int volume)
{
    if (m_captureController)
        m_captureController->SetAudioVolume(volume);
}

// Called from the capture threads. It records why a stream failed and asks the main window to
// stop; the actual end runs through StopCapture, which reads the cause. An event with code 0
// carries no failure and is ignored.
void VistrelAppController::ProcessCaptureEvent(ICaptureEvent const& event)
{
    if (event.GetCaptureEventCode() == 0)
        return;
    {
        // One cause per recording: the first failing stream is what ended it.
        std::lock_guard<std::mutex> lock(m_endCauseMutex);
        if (!m_endCause)
            m_endCause = EndCause{event.GetCaptureEventCode(), event.GetCause()};
    }
    // The lock has been released by the inner block. StopCapture takes the same mutex, which is
    // not recursive, so a stop that ran within this call would deadlock if the lock were still
    // held.
    if (m_mainWindow)
        m_mainWindow->PerformStopCapture();
}

// Collects what the usage statistics say about the chosen screen and sound device. Without a main
// window the record keeps its defaults; the sender, duration and frame rate are added by the
// callers that know them.
StatisticsHandler::ExtendCaptureInfo VistrelAppController::GatherCaptureInfo() const
{
    StatisticsHandler::ExtendCaptureInfo info;
    if (!m_mainWindow)
        return info;
    int type = SCREEN_TYPE_CUSTOM;
    m_mainWindow->GetScreenTypeIdAndWindowSize(type, info.width, info.height);
    info.screenTypeId = ScreenTypeId(type);
    info.soundDeviceTypeId = DeviceTypeId(m_mainWindow->GetSoundDeviceId());
    return info;
}

// Gives the global rectangle of the chosen device. A window without a stored area is asked for its
// present rectangle, since it may have moved; a stored area wins for either kind. A left top of
// (100, 50) with a size of 640 by 480 gives QRect(100, 50, 640, 480). A device with neither
// throws, which StartCapture turns into a failed start.
QRect VistrelAppController::CapturedRect(Tolbek::Core::Property const& device) const
{
    if (device.ChildExists(Keys::DEVICE_TYPE) && device[Keys::DEVICE_TYPE].GetInt64() == WINDOW &&
        !device.ChildExists(Keys::CAPTURE_AREA_GLOBAL)) {
        return m_parts.windowRect(device[Keys::DEVICE_ID].GetInt64());
    }
    if (!device.ChildExists(Keys::CAPTURE_AREA_GLOBAL))
        BOOST_THROW_EXCEPTION(std::runtime_error("The chosen capture area has no rectangle."));
    Tolbek::Core::Property const& area = device[Keys::CAPTURE_AREA_GLOBAL];
    return QRect(int(area[Keys::LEFT_TOP][Keys::X].GetInt64()), int(area[Keys::LEFT_TOP][Keys::Y].GetInt64()),
                 int(area[Keys::SIZE][Keys::WIDTH].GetInt64()), int(area[Keys::SIZE][Keys::HEIGHT].GetInt64()));
}

// Returns true when the user chose to change the shortcuts. Without a collision no box opens and
// the result is false; closing the box in another way counts as Continue, and the recording starts
// with the colliding shortcut inactive.
bool VistrelAppController::CollisionAlertAsksForSettings()
{
    if (m_hotkeys.CheckCollision().empty())
        return false;
    Tolbek::Gui::AlertBox box(
        Tolbek::Gui::AlertBox::LEVEL_INFO, QString(),
        tr("You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot be "
           "used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom shortcut "
           "will be inactive."),
        QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.addButton(QCoreApplication::translate("Tolbek::Gui::AlertBox", "Continue"), QMessageBox::AcceptRole);
    QPushButton* const change = box.addButton(QCoreApplication::translate("Tolbek::Gui::AlertBox", "Change Shortcuts"),
                                              QMessageBox::ActionRole);
    // While the box is open a hot key must not start a second, nested start.
    m_hotkeys.DisableHotkeys();
    try {
        box.exec();
    } catch (...) {
        m_hotkeys.EnableHotkeys();
        throw;
    }
    m_hotkeys.EnableHotkeys();
    // Compared by pointer with the button added above, because a box with custom buttons is judged
    // by the button clicked and not by a standard result code.
    return box.clickedButton() == change;
}

// Prepares a recording up to the running countdown; the engine starts in
// ProcessCountdownNotification. The steps that can fail on settings, folder or devices come before
// the windows change, and a std::exception from any step ends in HandleFailedStart, which puts the
// windows back.
void VistrelAppController::StartCapture(ActionSender sender)
{
    if (IsCountdownRunning())
        return;
    // A start asked for while an alert of a start or a stop is open would stack alerts and bundles.
    if (m_alertOpen)
        return;
    // A start from a second source while a recording runs changes nothing either.
    if (IsCapturing())
        return;
    try {
        if (CollisionAlertAsksForSettings()) {
            ShowSettingsDialog();
            return;
        }
        // A hot key pressed just before the box closed may have started a recording meanwhile.
        if (IsCountdownRunning() || IsCapturing())
            return;

        Tolbek::Core::Property const devices = m_captureSourceSettings->GetCaptureSettings();
        boost::shared_ptr<IGeneralSettingsController> const general = GeneralSettings();
        Tolbek::Core::Property const settings = general->GetGeneralSettings(m_captureSourceSettings);

        // The area frame's device: the chosen display area, else the chosen window. Its rectangle is
        // read before anything shows, so that a tree without one fails while the window is still idle.
        Tolbek::Core::Property video = m_captureSourceSettings->providerByType(SCREEN);
        // A display area takes precedence; the window provider is asked when no display area is
        // chosen.
        if (video.IsEmpty())
            video = m_captureSourceSettings->providerByType(WINDOW);
        QRect const captured = CapturedRect(video);

        std::string const folder = settings[Keys::GENERAL][Keys::PROJECT_PATH].GetString();
        std::string const path = Project::GenerateProjectPath(folder, 0);
        // The kind is added to the exception in flight and travels with the rethrow to the outer
        // handler, where it selects the text of the alert. A kind already attached is more exact
        // and stays.
        try {
            m_currentProject = Project::CreateProject(path);
        } catch (boost::exception& e) {
            // A bundle that cannot be made: the folder refuses it, unless the disk is full.
            if (!boost::get_error_info<CapFailureKind>(e) &&
                DescribeFailure(std::current_exception()).kind != FAILURE_DISK_FULL)
                e << CapFailureKind(FAILURE_FOLDER_NOT_WRITABLE);
            throw;
        }
        {
            std::lock_guard<std::mutex> lock(m_endCauseMutex);
            // ProcessCaptureEvent keeps the first cause it gets, so one left from an earlier
            // recording would hide the real cause of this one. It must be cleared before the
            // engine is initialized, because streams may report from then on.
            m_endCause.reset();
        }
        m_captureController->Initialize(m_currentProject, settings, devices);

        StatisticsHandler::ExtendCaptureInfo info = GatherCaptureInfo();
        info.actionSender = sender;
        GetStatisticsHandler().TrackCaptureStarted(general, info);

        m_mainWindow->SetMainWindowMode(MODE_COUNTDOWN);
        m_areaFrame->SetCurrentVideoProvider(video);
        // The frame keeps its paused look during the countdown; ProcessCountdownNotification calls
        // OnResume when recording is about to begin.
        m_areaFrame->OnPause();
        m_areaFrame->show();

        // An old countdown window is destroyed before the next is made, so two never exist side by
        // side.
        m_countdownWindow.reset();
        m_countdownWindow = m_parts.countdown(COUNTDOWN_SECONDS, this);
        m_countdownWindow->UpdateText(*general);
        m_countdownWindow->setVisible(true);
        m_countdownWindow->StartCountdown();

        // The program's own window would appear in the picture. With its frame at (0, 0) sized 300
        // by 200 and a captured area starting at (100, 50) the two overlap and it is minimized; a
        // window beside the area stays. StopCapture and HandleFailedStart restore it.
        if (m_mainWindow->frameGeometry().intersects(captured))
            m_mainWindow->showMinimized();
    } catch (std::exception const& e) {
        HandleFailedStart(e.what(), std::current_exception());
    }
}

// Shows a box while m_alertOpen makes StartCapture refuse. The former value is put back instead of
// false, so when a second alert opens over a first, closing the inner one leaves the flag set for
// the outer one.
void VistrelAppController::RunAlert(Tolbek::Gui::AlertBox& box)
{
    bool const wasOpen = m_alertOpen;
    m_alertOpen = true;
    try {
        box.exec();
    } catch (...) {
        m_alertOpen = wasOpen;
        throw;
    }
    m_alertOpen = wasOpen;
}

// Must be called from inside a catch block, as both callers do: the log line reads the exception
// being handled. It reports the failure, sets the windows back and then tells the user, in that
// order, because the alert blocks until it is closed.
void VistrelAppController::HandleFailedStart(std::string const& what, std::exception_ptr const& failure)
{
    LOG(ERROR) << "Vistrel capture error:" << boost::current_exception_diagnostic_information();
    // The report is an extra: an exception from it is dropped so that the windows are still set
    // back and the user still learns of the failure.
    try {
        StatisticsHandler::ExtendCaptureInfo info = GatherCaptureInfo();
        if (m_mainWindow)
            info.durationMs = m_mainWindow->GetDurationMilliseconds();
        GetStatisticsHandler().TrackCaptureFailed(GeneralSettings(), info, what);
    } catch (...) {
    }
    // Nothing of the failed start may go on: no countdown that would start a recording behind the
    // alert, no frame, the main window back to idle.
    try {
        if (m_countdownWindow) {
            std::unique_ptr<ICountdownView> countdown = std::move(m_countdownWindow);
            countdown->close();
        }
        m_areaFrame->hide();
        if (m_trayMenu)
            m_trayMenu->Hide();
        if (m_mainWindow) {
            m_mainWindow->SetMainWindowMode(MODE_IDLE);
            if (m_mainWindow->isMinimized())
                m_mainWindow->showNormal();
        }
    } catch (...) {
        LOG(ERROR) << "Vistrel capture error: the windows could not be set back after a failed start: "
                   << boost::current_exception_diagnostic_information();
    }
    CaptureEventCause const cause = DescribeFailure(failure);
    // The folder that refused the bundle or is full: the one of the path that failed, else the
    // projects folder.
    QString folder;
    if (!cause.path.empty()) {
        // Takes the parent of the failed path. cleanPath removes a trailing slash first:
        // "/data/Projects/One/" gives "/data/Projects", while with the slash left on the result
        // would be the bundle itself.
        folder = QFileInfo(QDir::cleanPath(QString::fromUtf8(cause.path.c_str()))).absolutePath();
    } else {
        try {
            folder = QDir::cleanPath(GeneralSettings()->GetProjectsFolderPath());
        } catch (...) {
        }
    }
    Tolbek::Gui::AlertBox box(Tolbek::Gui::AlertBox::LEVEL_WARNING, QString(),
                              tr("Invalid destination path. Can't access the specified output folder"),
                              QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setInformativeText(StartFailureText(cause, QDir::toNativeSeparators(folder)));
    RunAlert(box);
}

// Tells the user why a recording ended without a request and where it was kept. StopCapture calls
// it after the windows have settled, since the alert blocks. The cause's own description goes to
// the log line and not into the box.
void VistrelAppController::ShowEndedByItselfAlert(CaptureEventCode code, CaptureEventCause const& cause,
                                                  boost::shared_ptr<IProject> const& recorded)
{
    QString folder;
    if (recorded)
        folder = QDir::toNativeSeparators(QFileInfo(QDir::cleanPath(QString::fromStdString(recorded->GetProjectPath())))
                                              .absolutePath());
    QString const text = EndedByItselfText(code, cause, folder);
    LOG(WARNING) << "Vistrel: the recording ended by itself and was kept: " << text.toUtf8().constData()
                 << (cause.description.empty() ? "" : " (") << cause.description
                 << (cause.description.empty() ? "" : ")");
    Tolbek::Gui::AlertBox box(Tolbek::Gui::AlertBox::LEVEL_WARNING, tr("Recording Stopped"), text, QMessageBox::Ok,
                              nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QString const bundle =
        recorded ? QDir::toNativeSeparators(QDir::cleanPath(QString::fromStdString(recorded->GetProjectPath())))
                 : QString();
    box.setInformativeText(bundle.isEmpty() ? tr("The recording up to that moment was kept.")
                                            : tr("The recording up to that moment was kept in \"%1\".").arg(bundle));
    RunAlert(box);
}

QString VistrelAppController::EndedByItselfText(CaptureEventCode code, CaptureEventCause const& cause,
                                                QString const& folder)
{
    QString const device = QString::fromUtf8(cause.deviceName.c_str());
    // A closed window can be told by the event code or by the kind of the cause; either is enough,
    // so it is tested ahead of the switch, which looks at the kind alone.
    if (code == CAPTURED_WINDOW_CLOSED || cause.kind == FAILURE_WINDOW_CLOSED)
        return tr("The recording stopped because the window being recorded was closed.");
    switch (cause.kind) {
    // During a recording a missing device means that it went away, so both kinds share one text.
    // The name is left out when the cause has none, to avoid empty quotation marks.
    case FAILURE_DEVICE_LOST:
    case FAILURE_DEVICE_MISSING:
        return device.isEmpty() ? tr("The recording stopped because the audio input device was disconnected.")
                                : tr("The recording stopped because the audio input device \"%1\" was disconnected.")
                                      .arg(device);
    case FAILURE_SOUND_SERVER_GONE:
        return tr("The recording stopped because the sound server stopped running.");
    case FAILURE_SOUND_SERVER_SILENT:
        return tr("The recording stopped because the sound server does not answer.");
    case FAILURE_DISK_FULL:
        return folder.isEmpty() ? tr("The recording stopped because the disk is full.")
                                : tr("The recording stopped because the disk is full: no space is left in \"%1\".")
                                      .arg(folder);
    case FAILURE_FOLDER_NOT_WRITABLE:
        return tr("The recording stopped because the folder \"%1\" cannot be written to.").arg(folder);
    default:
        break;
    }
    // The failure's own words are the program's, in English: they go to the log, not to the user.
    return tr("The recording stopped because of an error.");
}

// Words for a recording that never began. They differ from EndedByItselfText, which speaks of one
// that was running; the frame size case exists here alone. Kinds without a case of their own get
// the general sentence at the end.
QString VistrelAppController::StartFailureText(CaptureEventCause const& cause, QString const& folder)
{
    QString const device = QString::fromUtf8(cause.deviceName.c_str());
    switch (cause.kind) {
    case FAILURE_DEVICE_MISSING:
    case FAILURE_DEVICE_LOST:
        return device.isEmpty() ? tr("The chosen audio input device is not connected.")
                                : tr("The audio input device \"%1\" is not connected.").arg(device);
    case FAILURE_SOUND_SERVER_GONE:
        return tr("The sound server is not running.");
    case FAILURE_SOUND_SERVER_SILENT:
        return tr("The sound server does not answer.");
    case FAILURE_DISK_FULL:
        return tr("The disk is full: no space is left in \"%1\".").arg(folder);
    case FAILURE_FOLDER_NOT_WRITABLE:
        return tr("The folder \"%1\" cannot be written to.").arg(folder);
    case FAILURE_FRAME_SIZE:
        return tr("The output frame size in the settings cannot be recorded. Choose another one in the settings.");
    default:
        break;
    }
    // The failure's own words are the program's, in English: they go to the log, not to the user.
    return tr("The recording could not be started because of an unexpected error.");
}

// Called by the countdown window when its count reaches zero. The window is deleted within this
// call, at the end of the first block, which the handler interface allows.
void VistrelAppController::ProcessCountdownNotification()
{
    if (m_countdownWindow) {
        std::unique_ptr<ICountdownView> countdown = std::move(m_countdownWindow);
        countdown->close();
    }
    m_areaFrame->OnResume();
    // The engine's start stops what it started before it throws; the windows must not stay in the
    // countdown with the frame blinking.
    try {
        // Blocks the calling thread until the graph is ready, at most 5000 milliseconds. Running
        // out of time is treated like a failed start.
        if (!m_captureController->WaitForInitializationComplete(GRAPH_READY_TIMEOUT_MS))
            BOOST_THROW_EXCEPTION(std::runtime_error("The capture graph was not ready in time"));
        m_captureController->StartCapture();
    } catch (std::exception const& e) {
        HandleFailedStart(e.what(), std::current_exception());
        return;
    }
    // Reached after a successful engine start, so the status items and the capturing mode never
    // announce a recording that failed to begin.
    m_trayMenu->SetCaptureState(AbstractCaptureTrayMenu::RECORDING);
    m_trayMenu->Show();
    m_mainWindow->SetMainWindowMode(MODE_CAPTURING);
    m_mainWindow->activateWindow();
}

// The engine pauses first and the windows follow, so if it throws they still show a running
// recording. A request during the countdown, without a recording or in a pause already begun
// changes nothing.
void VistrelAppController::PauseCapture(ActionSender sender)
{
    if (IsCountdownRunning() || !IsCapturing() || IsPaused())
        return;
    m_captureController->PauseCapture();
    m_mainWindow->OnPause();
    m_areaFrame->OnPause();
    m_trayMenu->SetCaptureState(AbstractCaptureTrayMenu::PAUSED);
    GetStatisticsHandler().TrackCapturePaused(sender);
}

// The mirror of PauseCapture, acting on a paused recording alone. The sender has no name because
// resuming is not reported to the statistics.
void VistrelAppController::ResumeCapture(ActionSender)
{
    if (IsCountdownRunning() || !IsCapturing() || !IsPaused())
        return;
    m_captureController->ResumeCapture();
    m_mainWindow->OnResume();
    m_areaFrame->OnResume();
    m_trayMenu->SetCaptureState(AbstractCaptureTrayMenu::RECORDING);
}

// Ends the recording: it gathers the figures, stops the engine, sets the windows back and then
// decides what becomes of the project. The cancel flag deletes the recording; otherwise it is
// kept. A repeated request finds no recording and returns.
void VistrelAppController::StopCapture(bool cancel, ActionSender sender)
{
    if (IsCountdownRunning() || !IsCapturing())
        return;

    // The recording's own project, whatever became current meanwhile.
    boost::shared_ptr<IProject> const recorded = m_captureController->GetCurrentProject();
    boost::shared_ptr<IGeneralSettingsController> const general = GeneralSettings();

    // The duration and the source rates are collected while the recording still runs, before the
    // engine is stopped below.
    StatisticsHandler::ExtendCaptureInfo info = GatherCaptureInfo();
    info.durationMs = m_mainWindow->GetDurationMilliseconds();
    info.actionSender = sender;
    // Stays at -1 when no source reports a rate. Otherwise the first rate that is not negative is
    // divided by the frame rate in the settings: 24 reads per second against a setting of 30 give
    // 0.8.
    info.frameRateRatio = -1.0;
    for (boost::intrusive_ptr<ICaptureSource> const& source : m_captureController->GetCaptureSources()) {
        double const rate = source->GetAverageNumReadsPerSecond();
        if (rate >= 0) {  // false for NaN as well
            info.frameRateRatio = rate / general->GetFrameRate();
            break;
        }
    }
    // A failed report must not keep the recording from being stopped, so the exception ends here.
    try {
        if (cancel)
            GetStatisticsHandler().TrackCaptureCanceled(general, info);
        else
            GetStatisticsHandler().TrackCaptureFinished(recorded, general, info);
    } catch (...) {
        LOG(ERROR) << "Vistrel error: the end of the recording could not be reported: "
                   << boost::current_exception_diagnostic_information();
    }

    try {
        m_captureController->StopCapture();
    } catch (...) {
        // The engine stops everything and finishes the file before it reports a failure: the
        // recording has stopped all the same.
        LOG(ERROR) << "Vistrel capture error: the recording did not stop cleanly: "
                   << boost::current_exception_diagnostic_information();
    }

    // What ended the recording by itself, also when it failed while the file was being finished.
    boost::optional<EndCause> ended;
    {
        std::lock_guard<std::mutex> lock(m_endCauseMutex);
        // The swap leaves the member empty, so the cause is told once. It is taken out under the
        // lock and used after it, because the alert would otherwise block a capture thread in
        // ProcessCaptureEvent.
        ended.swap(m_endCause);
    }

    m_areaFrame->hide();
    m_trayMenu->Hide();
    m_mainWindow->SetMainWindowMode(MODE_IDLE);
    // The window is restored before it is hidden, so that showing it again later does not bring
    // back a minimized window. The branches below decide whether it returns or the player takes
    // its place.
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    m_mainWindow->setVisible(false);

    if (cancel) {
        // DeleteCurrentProject works on the current project, which may have changed during the
        // recording, so the recorded one is set first. It also refuses while the engine is
        // capturing and therefore has to follow the stop. A cause of failure is not shown for a
        // cancelled recording.
        m_currentProject = recorded;
        DeleteCurrentProject();
        m_mainWindow->setVisible(true);
    } else if (m_quitting) {
        // The program ends: the recording stays where it is, without a player.
        m_currentProject = recorded;
    } else if (!m_parts.soundServerAnswers()) {
        // The player would hold the window until the sound server answers: the main window stays,
        // and the player comes once the server answers again.
        m_currentProject = recorded;
        m_mainWindow->setVisible(true);
        OpenPlayerOnceTheSoundServerAnswers(recorded);
        if (ended)
            ShowEndedByItselfAlert(ended->code, ended->cause, recorded);
    } else {
        // The player is opened first and the alert follows, so the user sees the kept recording
        // behind the explanation.
        LoadProject(recorded);
        if (ended)
            ShowEndedByItselfAlert(ended->code, ended->cause, recorded);
    }
}

// Asks the sound server at intervals and opens the recording once it answers. StopCapture must
// have made the recording current beforehand, or the first tick would take it for replaced and
// give up.
void VistrelAppController::OpenPlayerOnceTheSoundServerAnswers(boost::shared_ptr<IProject> const& recorded)
{
    LOG(WARNING) << "Vistrel: the sound server does not answer; the player opens once it does";
    // Assigning a new timer destroys an earlier one, so the latest recording is the one waited
    // for. The controller owns the timer, which ends the ticks with it; the lambda holds its own
    // reference to the project.
    m_playerWaiting.reset(new QTimer);
    m_playerWaiting->setInterval(PLAYER_WAIT_INTERVAL_MS);
    QObject::connect(m_playerWaiting.get(), &QTimer::timeout, [this, recorded] {
        // Another recording, or another bundle opened meanwhile, has the player's place.
        bool const replaced = IsCapturing() || IsCountdownRunning() || m_currentProject != recorded;
        if (!replaced && !m_parts.soundServerAnswers())
            return;
        // The timer stops before the project is loaded, so no further tick can load it again while
        // the player is being made. It is stopped and not deleted, since this code runs inside its
        // own signal.
        m_playerWaiting->stop();
        if (!replaced)
            LoadProject(recorded);
    });
    m_playerWaiting->start();
}

} // namespace Vistrel
} // namespace Tolbek
