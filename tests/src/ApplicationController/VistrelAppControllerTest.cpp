// The application controller with recording windows and a scripted capture engine: start checks,
// countdown, pause, resume, stop, cancel, failures, capture events, file-open requests and quit.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationController/ApplicationEventFilter.h"
#include "ApplicationController/VistrelAppController.h"
#include "CaptureProject/Project.h"
#include "Core/Base/VistrelException.h"
#include "Core/CaptureSourceCreators.h"
#include "sdk/proc/ProcessingError.h"
#include "ControllerDoubles.h"
#include "Core/Interfaces/Property.h"
#include "FakeSettings.h"
#include "GuiTestEnvironment.h"
#include "LogCapture.h"
#include "RecordingPresenter.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/GlobalHotkeyManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "tests/sdk/gui/XKeys.h"

extern "C" {
#include <libavutil/error.h>
}

namespace Tolbek {
namespace Vistrel {
namespace Testing {
namespace {

// Drives the real VistrelAppController with windows, an engine and a countdown that write their
// calls into one log, so that a test can compare the exact order of what the controller does. The
// fixture's Make hands the controller a set of factories and keeps pointers to the fakes they
// produce; Record then starts a recording and ends its countdown by hand. Tests steer the fakes
// through flags and hooks and read the results from the call log, the recorded alerts, the
// tracker's events and the bundles on disk. Settings that the controller reads while it is
// constructed have to be in place before Make, while the other fakes can be changed at any time
// after it.
typedef IVistrelAppController Sender;

// Builds the subtree that describes a rectangle: left_top with x and y, and size with width and
// height, each number stored as long long. The key becomes the name of the subtree, so the same
// helper serves both the local and the global area.
Tolbek::Core::Property Area(std::string const& key, int x, int y, int width, int height)
{
    Tolbek::Core::Property area(key);
    Tolbek::Core::Property& leftTop = area.SetChild("left_top");
    leftTop.SetChildT<long long>("x", x);
    leftTop.SetChildT<long long>("y", y);
    Tolbek::Core::Property& size = area.SetChild("size");
    size.SetChildT<long long>("width", width);
    size.SetChildT<long long>("height", height);
    return area;
}

// A display source with a captured area of 640x480 at 100,100. Without the global area the
// controller finds no rectangle to capture, which the NoCapturedRectangle case uses to make a
// start fail.
Tolbek::Core::Property DisplayArea(bool withGlobalArea = true)
{
    Tolbek::Core::Property provider("root_id");
    provider.SetChildT<long long>("device_type", SCREEN);
    provider.SetChildT<long long>("device_id", 0);
    provider.SetChildT<long long>("screen_type", 3);
    provider.Add(Area("capture_area", 100, 100, 640, 480));
    if (withGlobalArea)
        provider.Add(Area("capture_area_global", 100, 100, 640, 480));
    return provider;
}

// A window source carries no area of its own. The controller has to ask for the window's
// rectangle, which the fixture answers through windowRect.
Tolbek::Core::Property WindowSource(long long number)
{
    Tolbek::Core::Property provider("root_id");
    provider.SetChildT<long long>("device_type", WINDOW);
    provider.SetChildT<long long>("device_id", number);
    return provider;
}

// Remembers whether the hot keys were on while an alert was open, and can close a box without
// clicking any of its buttons (as the window's close button does).
class AlertWatcher : public RecordingPresenter
{
public:
    bool closeWithoutClick = false;
    std::vector<bool> hotkeysEnabledDuringAlert;
    std::function<void()> whileOpen;   // what the user does while an alert is open
    int PresentAlert(Tolbek::Gui::AlertBox& box) override
    {
        // Taken before the hook and the answer run, so it shows the state the user meets when the
        // alert appears.
        hotkeysEnabledDuringAlert.push_back(Tolbek::Gui::GlobalHotkeyManager::GetInstance().AreHotkeysEnabled());
        if (whileOpen)
            whileOpen();
        if (closeWithoutClick) {
            // An empty entry keeps the number of alerts right, but its text and buttons are blank.
            // Tests that close the box this way can check how many alerts came, not what they
            // said.
            alerts.push_back(Alert());
            return -1;
        }
        return RecordingPresenter::PresentAlert(box);
    }
};

class VistrelAppControllerTest : public ::testing::Test
{
public:
    // The GUI environment is started once for the whole suite rather than for each test.
    static void SetUpTestSuite() { GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The path ends in a slash, so a bundle's name can be appended directly. The folder itself
        // is not created here.
        projects = folder.path() + "/Projects/";
        Tolbek::Core::Property tree("root_id");
        // This is the path a recording is saved under. FailedStartTest changes the same entry to
        // make the folder unwritable and later puts it back.
        tree.SetChild("general").SetChildT<std::string>("project_path", projects.toStdString());
        user->general->generalSettings = tree;
        user->general->projectsFolder = projects;
        user->general->frameRate = 30.0;
        provider->SetProvider(DisplayArea());
        Tolbek::Tracking::ApplicationTrackerFactory::SetApplicationTracker(tracker);
    }

    void TearDown() override
    {
        // The controller goes first, while the fakes it works with and the tracker it reports to
        // are still in place.
        controller.reset();
        Tolbek::Tracking::ApplicationTrackerFactory::ResetApplicationTracker();
    }

    // Builds the controller from factories that each note the fake they hand out. Settings read
    // during construction, such as autoUpdateCheck for the automatic check, must be set before
    // this call. The log is emptied at the end, so a test sees only what happens after
    // construction.
    VistrelAppController& Make()
    {
        ControllerParts parts;
        parts.userSettings = [this] { return boost::shared_ptr<IUserSettingsController>(user); };
        parts.captureSourceSettings = [this] { return boost::shared_ptr<ICaptureSourceSettingsProvider>(provider); };
        parts.areaFrame = [this] {
            std::unique_ptr<FakeAreaFrame> made(new FakeAreaFrame(log));
            // The controller owns the frame; this pointer is only a view of it and is valid until
            // the controller is destroyed. The same holds for the tray menu, the settings dialog
            // and the player.
            frame = made.get();
            return std::unique_ptr<IAreaFrameView>(std::move(made));
        };
        parts.trayMenu = [this] {
            std::unique_ptr<FakeTrayMenu> made(new FakeTrayMenu(log));
            tray = made.get();
            return std::unique_ptr<AbstractCaptureTrayMenu>(std::move(made));
        };
        parts.settingsDialog = [this](boost::shared_ptr<IGeneralSettingsController> const&,
                                      boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const&, IVistrelAppController*) {
            std::unique_ptr<FakeSettingsDialog> made(new FakeSettingsDialog(log));
            settingsDialog = made.get();
            return std::unique_ptr<ISettingsDialogView>(std::move(made));
        };
        parts.mainWindow = [this](boost::shared_ptr<ICaptureSourceSettingsProvider> const&, IVistrelAppController*) {
            mainWindow = boost::shared_ptr<FakeMainWindow>(new FakeMainWindow(log));
            // The controller can use this as the parent for what it opens, although the fake main
            // window is no real one.
            mainWindow->widget = &mainWidget;
            return boost::shared_ptr<IMainWindowView>(mainWindow);
        };
        parts.captureController = [this](IVistrelAppController*) { return boost::intrusive_ptr<ICaptureController>(capture); };
        // The seconds are only logged and the handler is not kept, so this countdown never ends by
        // itself. A test ends it by calling ProcessCountdownNotification.
        parts.countdown = [this](int seconds, ICountdownNotificationHandler*) {
            log.Add("countdown(" + std::to_string(seconds) + ")");
            return std::unique_ptr<ICountdownView>(new FakeCountdown(log));
        };
        parts.player = [this](IVistrelAppController*) {
            std::unique_ptr<FakePlayer> made(new FakePlayer(log));
            // Set only when the controller asks for a player, so a null pointer proves that none
            // has been made so far. Once set it stays set, and later checks have to look at the
            // player's visibility or project as well.
            player = made.get();
            return std::unique_ptr<IPlayerView>(std::move(made));
        };
        parts.checkForUpdates = [this](QWidget*, bool automatic) {
            log.Add(std::string("checkForUpdates(") + (automatic ? "true" : "false") + ")");
        };
        // Each window gets the same rectangle, x from 1000 to 1199 and y from 500 to 599, whatever
        // its number.
        parts.windowRect = [](long long) { return QRect(1000, 500, 200, 100); };
        // Reads the member at each call, so a test can let the sound server hang and answer again
        // while the controller runs.
        parts.soundServerAnswers = [this] { return soundServerAnswers; };
        controller.reset(new VistrelAppController(boost::shared_ptr<Tolbek::Gui::LookAndFeelManager>(), parts));
        // The fake main window answers a request to stop at once, on the same call, and names BAR
        // as the sender. That is why recordings ended by a capture event report BAR. The check
        // keeps a request that comes after the end from stopping twice. The factory for the window
        // has run by now, since the controller makes it during construction.
        mainWindow->onPerformStopCapture = [this] {
            if (controller->IsCapturing())
                controller->StopCapture(false, Sender::BAR);
        };
        log.calls.clear();
        return *controller;
    }

    // Starts a recording and lets its countdown end.
    void Record(Sender::ActionSender sender = Sender::BAR)
    {
        controller->StartCapture(sender);
        // Ends the countdown in place of a timer; the engine is started inside this call.
        controller->ProcessCountdownNotification();
        ASSERT_TRUE(controller->IsCapturing());
    }

    // Counts only folders whose name ends in .tvlproj, so a plain file of that name is left out. A
    // projects folder that does not exist yet gives an empty list.
    QStringList Bundles() const
    {
        return QDir(projects).entryList(QStringList() << "*.tvlproj", QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Returns the first event of that name, or null. In a test with several recordings this is the
    // event of the earliest one, and later ones of the same name are not seen.
    RecordingTracker::Event const* Event(std::string const& name) const
    {
        for (RecordingTracker::Event const& e : tracker->events) {
            if (e.name == name)
                return &e;
        }
        return nullptr;
    }
    // A missing event and a missing parameter give different texts, "<no CAPTURE_FINISH>" and
    // "<absent>", so a comparison can ask for either and a failed one shows which of them was
    // missing.
    std::string Parameter(std::string const& event, std::string const& key) const
    {
        RecordingTracker::Event const* e = Event(event);
        if (!e)
            return "<no " + event + ">";
        auto const found = e->parameters.find(key);
        return found == e->parameters.end() ? "<absent>" : found->second;
    }

    Tolbek::Testing::KeyboardLock keyboard;  // the controller's hot keys grab the shared test keyboard
    QTemporaryDir folder;
    QString projects;
    CallLog log;
    AlertWatcher presenter;
    LogCapture logged;
    boost::shared_ptr<FakeUserSettingsController> user{new FakeUserSettingsController};
    boost::shared_ptr<FakeCaptureSourceSettingsProvider> provider{new FakeCaptureSourceSettingsProvider};
    boost::shared_ptr<RecordingTracker> tracker{new RecordingTracker};
    boost::intrusive_ptr<FakeCaptureController> capture{new FakeCaptureController(log)};
    QWidget mainWidget;  // what the main window is as a parent
    boost::shared_ptr<FakeMainWindow> mainWindow;
    FakeAreaFrame* frame = nullptr;
    FakeTrayMenu* tray = nullptr;
    FakeSettingsDialog* settingsDialog = nullptr;
    FakePlayer* player = nullptr;
    // True by default, so that a kept recording opens in the player as soon as it is stopped.
    bool soundServerAnswers = true;
    // Declared last and so destroyed first, before the log, the presenter and the other members
    // that its fakes write to.
    std::unique_ptr<VistrelAppController> controller;
};

TEST_F(VistrelAppControllerTest, StartPreparesTheRecordingAndTheCountdownEndStartsIt)
{
    Make();
    controller->StartCapture(Sender::MENU);

    ASSERT_EQ(QStringList() << "VistrelProject1.tvlproj", Bundles());
    // The engine gets the path with a slash at its end, while the folder listing above gives the
    // bare name.
    EXPECT_EQ(projects.toStdString() + "VistrelProject1.tvlproj/", capture->project->GetProjectPath());
    EXPECT_EQ("MENU", Parameter("CAPTURE_START", "METHOD"));
    // The engine is initialised before any window changes, so a failure there leaves nothing to
    // undo on the screen. The frame and the countdown come next, and the main window is minimised
    // last.
    EXPECT_EQ((std::vector<std::string>{"capture.Initialize", "main.SetMainWindowMode(1)", "frame.SetCurrentVideoProvider(1)",
                                        "frame.OnPause", "frame.show", "countdown(5)", "countdown.new", "countdown.UpdateText",
                                        "countdown.setVisible", "countdown.StartCountdown", "main.showMinimized"}),
              log.calls)
        << "the main window overlaps the captured area, so it is minimised";
    EXPECT_FALSE(controller->IsCapturing());

    log.calls.clear();
    controller->ProcessCountdownNotification();
    // The countdown is gone before the engine starts, so it cannot appear in the recording. The
    // tray and the main window change to their recording state only after the engine has started
    // without throwing.
    EXPECT_EQ((std::vector<std::string>{"countdown.close", "countdown.delete", "frame.OnResume", "capture.StartCapture",
                                        "tray.SetCaptureState(0)", "tray.Show", "main.SetMainWindowMode(2)",
                                        "main.activateWindow"}),
              log.calls);
    EXPECT_TRUE(controller->IsCapturing());
}

TEST_F(VistrelAppControllerTest, AWindowSourceIsFramedAtTheWindowsRectangle)
{
    provider->SetProvider(WindowSource(77));
    Make();
    // 50x50 at 1100,550 lies within the 200x100 rectangle at 1000,500, so the main window would
    // cover what is being recorded and has to be minimised.
    mainWindow->frame = QRect(1100, 550, 50, 50);  // inside the window's rectangle
    controller->StartCapture(Sender::BAR);
    EXPECT_TRUE(log.Has("frame.SetCurrentVideoProvider(2)"));
    EXPECT_TRUE(log.Has("main.showMinimized"));
    EXPECT_TRUE(presenter.alerts.empty());
}

TEST_F(VistrelAppControllerTest, NothingChangesDuringTheCountdown)
{
    Make();
    controller->StartCapture(Sender::BAR);
    boost::shared_ptr<IProject> const prepared = capture->project;
    // This bundle lies outside the projects folder. Bundles() therefore keeps listing just the
    // prepared one, and the check further down shows separately that this one was left alone.
    boost::shared_ptr<IProject> const other = Project::CreateProject(folder.path().toStdString() + "/Other.tvlproj");
    log.calls.clear();

    // The controller is not capturing yet but is no longer idle either. Each of these calls would
    // disturb the prepared bundle or begin a second start, so each must return without touching a
    // window, the engine or the disk.
    controller->StartCapture(Sender::HOTKEY);
    controller->PauseCapture(Sender::HOTKEY);
    controller->ResumeCapture(Sender::HOTKEY);
    controller->StopCapture(false, Sender::BAR);
    controller->StopCapture(true, Sender::BAR);
    controller->LoadProject(other);
    controller->LoadProject(folder.path().toStdString() + "/Other.tvlproj");
    controller->DeleteCurrentProject();  // the player's Delete

    // The text after the check is evaluated only when the check fails, that is, when there is a
    // first call to show.
    EXPECT_TRUE(log.calls.empty()) << log.calls.front();
    EXPECT_EQ(QStringList() << "VistrelProject1.tvlproj", Bundles());
    EXPECT_TRUE(QFileInfo(folder.path() + "/Other.tvlproj").isDir());
    EXPECT_EQ(std::vector<std::string>{"CAPTURE_START"}, tracker->Names());

    // The recording that follows is still the prepared one.
    controller->ProcessCountdownNotification();
    controller->StopCapture(false, Sender::BAR);
    // The pointers are compared, not the paths: the player gets the very project that was prepared
    // before the ignored calls.
    EXPECT_EQ(prepared, player->project);
}

struct CollisionCase
{
    char const* answer;  // the button clicked; null closes the box without a click
    bool starts;
};

class CollisionAlertTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<CollisionCase>
{
};

TEST_P(CollisionAlertTest, ChangeShortcutsOpensTheSettingsInsteadOfStarting)
{
    VISTREL_REQUIRE_DISPLAY();
    Tolbek::Testing::XKeys keys;
    ASSERT_TRUE(keys.IsOpen());
    // The key has to be taken before Make, so that the controller finds it occupied when it
    // registers its own hot keys.
    keys.Grab(XK_2, ControlMask | Mod1Mask);  // another program holds the start/stop hot key
    Make();
    bool hotkeysOffInSettings = false;
    // Runs while the settings dialog is open. Hot keys must be off then too, or typing a new
    // shortcut could start a recording.
    settingsDialog->onExec = [&] {
        hotkeysOffInSettings = !Tolbek::Gui::GlobalHotkeyManager::GetInstance().AreHotkeysEnabled();
    };
    if (GetParam().answer)
        presenter.AnswerAlertWith(QString::fromUtf8(GetParam().answer));
    else
        presenter.closeWithoutClick = true;

    controller->StartCapture(Sender::BAR);
    // Released before the checks, so a failed one cannot leave the key taken for the tests that
    // follow.
    keys.Ungrab(XK_2, ControlMask | Mod1Mask);

    ASSERT_EQ(1u, presenter.alerts.size());
    // A box closed without a click was recorded as an empty entry, so its buttons and text can be
    // checked only when an answer was given.
    if (GetParam().answer) {
        EXPECT_EQ(QStringList() << "Continue" << "Change Shortcuts", presenter.alerts[0].buttons);
        EXPECT_TRUE(presenter.alerts[0].text.startsWith("You have set a custom keyboard shortcut"));
    }
    EXPECT_EQ(std::vector<bool>{false}, presenter.hotkeysEnabledDuringAlert) << "no nested start from a hot key";
    EXPECT_TRUE(Tolbek::Gui::GlobalHotkeyManager::GetInstance().AreHotkeysEnabled());
    EXPECT_EQ(GetParam().starts, log.Has("countdown.StartCountdown"));
    // No bundle exists after "Change Shortcuts", so the collision is checked before anything is
    // created on disk.
    EXPECT_EQ(GetParam().starts ? 1 : 0, Bundles().size());
    EXPECT_EQ(!GetParam().starts, log.Has("settings.exec"));
    if (!GetParam().starts) {
        EXPECT_TRUE(hotkeysOffInSettings);
        EXPECT_TRUE(log.Has("main.UpdateShortcuts"));
    }
}

// Closing the box without a choice counts as "Continue": only an explicit click on "Change
// Shortcuts" gives up the start.
INSTANTIATE_TEST_SUITE_P(Answers, CollisionAlertTest,
                         ::testing::Values(CollisionCase{"Change Shortcuts", false}, CollisionCase{"Continue", true},
                                           CollisionCase{nullptr, true}));

struct FailureCase
{
    char const* name;
    // Called after Make, so it changes the fakes of a controller that is already running.
    std::function<void(VistrelAppControllerTest&)> arrange;
    bool reachesCountdown;  // the failure comes when the countdown ends
    // The cause under the alert's own text; "%1" stands for the projects folder.
    char const* informative;
    // Looked for in the log and not in the alert, whose text is the informative one above.
    char const* logged;  // the failure's own words, which the error log holds
};

class FailedStartTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(FailedStartTest, IsLoggedReportedShownAndLeavesTheWindowsIdle)
{
    Make();
    GetParam().arrange(*this);
    controller->StartCapture(Sender::HOTKEY);
    if (GetParam().reachesCountdown) {
        ASSERT_TRUE(log.Has("countdown.StartCountdown"));
        // For these cases the checks and the countdown have passed, and the failure comes from the
        // engine's start. Frame and countdown are already on the screen and have to be taken away
        // again.
        controller->ProcessCountdownNotification();
    } else {
        EXPECT_FALSE(log.Has("main.SetMainWindowMode(1)")) << "nothing shows before the checks pass";
        EXPECT_FALSE(log.Has("countdown.new"));
    }

    // When there is no such line the search runs on an empty string and finds nothing, so this one
    // check covers both that the line exists and that it names the cause.
    EXPECT_NE(std::string::npos, logged.ErrorStartingWith("Vistrel capture error:").find(GetParam().logged));
    ASSERT_EQ(1u, presenter.alerts.size());
    EXPECT_EQ("Invalid destination path. Can't access the specified output folder", presenter.alerts[0].text);
    EXPECT_TRUE(presenter.alerts[0].title.isEmpty());
    // The alert shows the folder without the slash at its end that the setting has.
    EXPECT_EQ(QString::fromUtf8(GetParam().informative).replace("%1", QDir::cleanPath(projects)),
              presenter.alerts[0].informativeText);
    // A failure is reported with its error but without the way the start was asked for.
    EXPECT_EQ("<absent>", Parameter("CAPTURE_FAILED", "METHOD"));
    EXPECT_FALSE(Parameter("CAPTURE_FAILED", "ERROR").empty());
    // Mode 0 is the idle window. Cases that failed before the countdown never left it, while those
    // that failed after it had reached mode 1 and must come back.
    EXPECT_EQ(0, mainWindow->mode);
    EXPECT_FALSE(frame->visible);
    EXPECT_FALSE(controller->IsCapturing());
    EXPECT_FALSE(tray->shown);

    // No countdown is left that would start a recording behind the alert; the next start works.
    log.calls.clear();
    // Takes back whatever any of the cases arranged, so that the second start meets working fakes
    // and can fail only because of something the first one left behind in the controller.
    capture->failStart = false;
    capture->failInitialize = false;
    capture->initializeFailure = nullptr;
    capture->startFailure = nullptr;
    capture->graphReady = true;
    provider->SetProvider(DisplayArea());
    user->general->generalSettings["general"]["project_path"] = projects.toStdString();
    controller->StartCapture(Sender::BAR);
    EXPECT_TRUE(log.Has("countdown.StartCountdown"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedStartTest,
    ::testing::Values(
        FailureCase{"UnwritableFolder",
                    [](VistrelAppControllerTest& t) {
                        // The kernel does not let folders be created under /proc, not even by
                        // root, so this path fails on any Linux account. The log names it with the
                        // slash at the end and the alert without it.
                        t.user->general->generalSettings["general"]["project_path"] = std::string("/proc/vistrel/");
                    },
                    false, "The folder \"/proc/vistrel\" cannot be written to.",
                    "Could not create project file with path /proc/vistrel/"},
        FailureCase{"GraphNotBuilt", [](VistrelAppControllerTest& t) { t.capture->failInitialize = true; }, false,
                    "The recording could not be started because of an unexpected error.", "no graph for these devices"},
        FailureCase{"NoCapturedRectangle", [](VistrelAppControllerTest& t) { t.provider->SetProvider(DisplayArea(false)); },
                    false, "The recording could not be started because of an unexpected error.",
                    "The chosen capture area has no rectangle."},
        FailureCase{"EngineStartFails", [](VistrelAppControllerTest& t) { t.capture->failStart = true; }, true,
                    "The recording could not be started because of an unexpected error.",
                    "the display cannot be grabbed"},
        FailureCase{"GraphNotReady", [](VistrelAppControllerTest& t) { t.capture->graphReady = false; }, true,
                    "The recording could not be started because of an unexpected error.",
                    "The capture graph was not ready in time"},
        FailureCase{"MicrophoneMissing",
                    [](VistrelAppControllerTest& t) {
                        // Runs when the engine is started. The kind attached to the exception
                        // chooses the sentence and the device name fills it, while the description
                        // goes to the log.
                        t.capture->startFailure = [] {
                            VistrelException e;
                            e << ErrDescription("Failed to open the audio input device") << CapDeviceTypeId(MICROPHONE)
                              << CapFailureKind(FAILURE_DEVICE_MISSING) << CapDeviceName("USB Headset");
                            BOOST_THROW_EXCEPTION(e);
                        };
                    },
                    true, "The audio input device \"USB Headset\" is not connected.",
                    "Failed to open the audio input device"},
        FailureCase{"SoundServerSilent",
                    [](VistrelAppControllerTest& t) {
                        // Differs from the case before only in the kind. The sentence now blames
                        // the sound server, and the device name that is still attached is not
                        // shown.
                        t.capture->startFailure = [] {
                            VistrelException e;
                            e << ErrDescription("Failed to open the audio input device") << CapDeviceTypeId(MICROPHONE)
                              << CapFailureKind(FAILURE_SOUND_SERVER_SILENT) << CapDeviceName("USB Headset");
                            BOOST_THROW_EXCEPTION(e);
                        };
                    },
                    true, "The sound server does not answer.", "Failed to open the audio input device"},
        FailureCase{"DiskFull",
                    [](VistrelAppControllerTest& t) {
                        // No failure kind is attached here. The disk-full sentence has to come
                        // from FFmpeg's error code, which AVERROR makes from the system's ENOSPC.
                        t.capture->startFailure = [] { TOLBEK_PROC_FAIL_FF("Writing the header failed", AVERROR(ENOSPC)); };
                    },
                    true, "The disk is full: no space is left in \"%1\".", "Writing the header failed"},
        FailureCase{"FrameSizeTooSmall",
                    [](VistrelAppControllerTest& t) {
                        // Calls the program's own size check with 1x1 instead of throwing a
                        // made-up exception, so the case also shows that this check refuses the
                        // size and marks the failure so that it gets its own sentence.
                        t.capture->initializeFailure = [] {
                            Tolbek::Core::Property settings("root_id");
                            Tolbek::Core::Property& size = settings.SetChild("video").SetChild("frame_size");
                            size.SetChildT<long long>("width", 1);
                            size.SetChildT<long long>("height", 1);
                            CheckOutputFrameSize(settings);
                        };
                    },
                    false, "The output frame size in the settings cannot be recorded. Choose another one in the settings.",
                    "The output frame size 1x1"}),
    [](::testing::TestParamInfo<FailureCase> const& info) { return std::string(info.param.name); });

struct RatioCase
{
    std::vector<double> rates;
    // The measured rate as a percentage of the wanted one, written as text the way the tracker
    // receives it.
    char const* framePercent;  // at a frame rate of 30
};

class FrameRateRatioTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<RatioCase>
{
};

TEST_P(FrameRateRatioTest, FirstSourceThatMeasuresItsRateGivesTheRatio)
{
    Make();
    // Has to be set before the stop, which is when the ratio is reported.
    capture->sourceRates = GetParam().rates;
    Record();
    controller->StopCapture(false, Sender::TRAY);
    EXPECT_EQ(GetParam().framePercent, Parameter("CAPTURE_FINISH", "FRAME_PERCENT"));
}

// NaN is neither below nor above 0, so a check such as "rate < 0" alone would take it for a
// measured rate.
double const NaN = std::numeric_limits<double>::quiet_NaN();

// 15 of 30 frames is 0.5 and gives "50". Sources that report -1 or NaN are passed over, so in the
// fourth case 15 is used and the 30 after it is not looked at. A rate of 0 counts as measured and
// gives "0" although 15 follows. With no usable source the ratio is -1.0, hence "-100".
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateRatioTest,
                         ::testing::Values(RatioCase{{-1.0, -1.0}, "-100"},  // ratio -1.0
                                           RatioCase{{}, "-100"},
                                           RatioCase{{15.0}, "50"},          // ratio 0.5
                                           RatioCase{{-1.0, NaN, 15.0, 30.0}, "50"},
                                           RatioCase{{0.0, 15.0}, "0"}));

TEST_F(VistrelAppControllerTest, StopFactsComeFromTheMainWindow)
{
    Make();
    mainWindow->screenTypeId = 1;
    mainWindow->width = 1280;
    mainWindow->height = 720;
    mainWindow->soundDeviceId = 16;
    Record(Sender::HOTKEY);
    // Changed only after the recording has begun, so the reported duration must have been read at
    // the stop. 12345 ms is reported as "20", not as the plain number of seconds.
    mainWindow->durationMs = 12345;
    controller->StopCapture(false, Sender::HOTKEY);
    EXPECT_EQ("HOTKEY", Parameter("CAPTURE_START", "METHOD"));
    EXPECT_EQ("HOTKEY", Parameter("CAPTURE_FINISH", "METHOD"));
    EXPECT_EQ("20", Parameter("CAPTURE_FINISH", "DURATION"));
    EXPECT_EQ("SYSTEM_SOUND", Parameter("CAPTURE_FINISH", "AUDIO_SOURCE"));
    // The area is described in the same words at both ends, so the two events of one recording can
    // be matched.
    EXPECT_EQ(Parameter("CAPTURE_START", "CAPTURE_AREA"), Parameter("CAPTURE_FINISH", "CAPTURE_AREA"));
    // The window goes back to its idle mode before it is hidden, so it is in the right state when
    // it is shown again.
    EXPECT_LT(log.IndexOf("main.SetMainWindowMode(0)"), log.IndexOf("main.setVisible(false)"));
}

struct StopCase
{
    // True is the user's cancel, which removes the bundle; false keeps it and opens it in the
    // player.
    bool cancel;
};

class StopTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StopTest, KeptRecordingOpensInThePlayerCancelledOneIsRemoved)
{
    Make();
    Record();
    // A minimised window makes the controller restore it first. If it were hidden while minimised,
    // it would come back minimised the next time it is shown.
    mainWindow->minimized = true;
    // Taken before the stop, while the engine's project is certain to be the one being recorded.
    std::string const bundle = capture->project->GetProjectPath();
    log.calls.clear();
    controller->StopCapture(GetParam().cancel, Sender::BAR);

    EXPECT_FALSE(controller->IsCapturing());
    EXPECT_FALSE(frame->visible);
    EXPECT_FALSE(tray->shown);
    EXPECT_EQ(0, mainWindow->mode);
    EXPECT_LT(log.IndexOf("main.showNormal"), log.IndexOf("main.setVisible(false)")) << "restored, then hidden";
    if (GetParam().cancel) {
        EXPECT_TRUE(Bundles().isEmpty());
        EXPECT_TRUE(mainWindow->visible);
        // Nothing is left to play after a cancel, so no player may even be made, and the main
        // window stays in view for the next recording.
        EXPECT_EQ(nullptr, player);
        EXPECT_NE(nullptr, Event("CAPTURE_CANCEL"));
    } else {
        EXPECT_TRUE(QFileInfo(QString::fromStdString(bundle)).isDir());
        EXPECT_FALSE(mainWindow->visible);
        ASSERT_NE(nullptr, player);
        EXPECT_TRUE(player->visible);
        EXPECT_EQ(bundle, player->project->GetProjectPath());
        EXPECT_NE(nullptr, Event("CAPTURE_FINISH"));

        // The player's Delete removes the recording shown.
        controller->DeleteCurrentProject();
        EXPECT_TRUE(Bundles().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopTest, ::testing::Values(StopCase{false}, StopCase{true}));

TEST_F(VistrelAppControllerTest, EngineThatFailsToStopStillEndsTheRecording)
{
    Make();
    Record();
    // Set after the start, so that only the stop fails. The error is logged, and the remaining
    // steps must still run; otherwise the tray and the window would stay in their recording state
    // with no recording behind them.
    capture->failStop = true;
    controller->StopCapture(false, Sender::BAR);
    EXPECT_FALSE(logged.ErrorStartingWith("Vistrel capture error:").empty());
    ASSERT_NE(nullptr, player);
    EXPECT_TRUE(player->visible);
    EXPECT_FALSE(tray->shown);
    EXPECT_EQ(0, mainWindow->mode);
}

TEST_F(VistrelAppControllerTest, PauseAndResumeFromTheStatusItems)
{
    Make();
    Record();
    log.calls.clear();
    // Calls what the menu item would call, so the test also shows that the controller has
    // connected the items and passes TRAY as the sender.
    tray->m_pauseCallback();
    EXPECT_TRUE(controller->IsPaused());
    // The engine comes first and the windows follow, so they show a pause only after the engine
    // has accepted it. The resume below keeps the same order.
    EXPECT_EQ((std::vector<std::string>{"capture.PauseCapture", "main.OnPause", "frame.OnPause", "tray.SetCaptureState(1)"}),
              log.calls);
    EXPECT_EQ("TRAY", Parameter("CAPTURE_PAUSED", "METHOD"));

    log.calls.clear();
    tray->m_resumeCallback();
    EXPECT_FALSE(controller->IsPaused());
    EXPECT_EQ((std::vector<std::string>{"capture.ResumeCapture", "main.OnResume", "frame.OnResume", "tray.SetCaptureState(0)"}),
              log.calls);
    EXPECT_EQ((std::vector<std::string>{"CAPTURE_START", "CAPTURE_PAUSED"}), tracker->Names()) << "a resume reports nothing";

    tray->m_stopCallback();
    EXPECT_EQ("TRAY", Parameter("CAPTURE_FINISH", "METHOD"));
}

class CaptureEventTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(CaptureEventTest, NonZeroCodeStopsAndKeepsTheRecording)
{
    Make();
    Record();
    // A code other than 0 makes the controller ask the main window to stop; the fixture's hook
    // then calls StopCapture with BAR. Code 0 is no failure and must leave the recording running.
    controller->ProcessCaptureEvent(CaptureEvent(CaptureEventCode(GetParam())));
    bool const stops = GetParam() != 0;
    EXPECT_EQ(!stops, controller->IsCapturing());
    EXPECT_EQ(stops, player != nullptr);
    // For code 0 the expected text is the one Parameter gives when there was no such event.
    EXPECT_EQ(stops ? "BAR" : "<no CAPTURE_FINISH>", Parameter("CAPTURE_FINISH", "METHOD"));
    EXPECT_FALSE(Bundles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Codes, CaptureEventTest, ::testing::Values(0, int(CAPTURE_STREAM_FAILED), int(CAPTURED_WINDOW_CLOSED)));

// Fills a cause in one expression, so that it can stand inside the tables below. A device type of
// 0 with an empty name is used where no device is to blame.
CaptureEventCause Cause(CaptureFailureKind kind, int deviceType, std::string const& name, std::string const& text)
{
    CaptureEventCause cause;
    cause.kind = kind;
    cause.deviceType = deviceType;
    cause.deviceName = name;
    cause.description = text;
    return cause;
}

struct EndedCase
{
    char const* name;
    // Tells what kind of end it was, while the cause gives the details. A closed window needs no
    // cause at all.
    CaptureEventCode code;
    CaptureEventCause cause;
    char const* text;  // "%1" stands for the projects folder
};

class EndedByItselfTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<EndedCase>
{
};

TEST_P(EndedByItselfTest, StopsKeepsOpensThePlayerAndSaysWhy)
{
    Make();
    Record();
    std::string const bundle = capture->project->GetProjectPath();
    // The fixture's hook stops the recording within this call, so the player and the alert can be
    // checked right after it.
    controller->ProcessCaptureEvent(CaptureEvent(GetParam().code, GetParam().cause));

    EXPECT_FALSE(controller->IsCapturing());
    ASSERT_NE(nullptr, player);
    EXPECT_TRUE(player->visible);
    EXPECT_EQ("BAR", Parameter("CAPTURE_FINISH", "METHOD"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(bundle)).isDir());
    ASSERT_EQ(1u, presenter.alerts.size());
    EXPECT_EQ(QString::fromUtf8(GetParam().text).replace("%1", QDir::cleanPath(projects)), presenter.alerts[0].text);
    // The alert names the bundle that was kept, without a slash at its end. The disk-full text
    // above names the projects folder instead, since that is where space is missing.
    EXPECT_EQ(QString("The recording up to that moment was kept in \"%1\".").arg(QDir::cleanPath(QString::fromStdString(bundle))),
              presenter.alerts[0].informativeText);
    // A search for an empty text would match any warning, so the check makes sense only when the
    // failure has words of its own.
    if (!GetParam().cause.description.empty()) {
        EXPECT_FALSE(logged.WarningContaining(GetParam().cause.description).empty()) << "the failure's own words";
    }
}

// The kind chooses the sentence, and only the lost device also puts its name into it. In
// "WindowClosed" the cause is left at its defaults, so that sentence comes from the event code.
// "OtherFailure" has a description, but the alert gives the general sentence and leaves the
// description to the log.
INSTANTIATE_TEST_SUITE_P(
    Causes, EndedByItselfTest,
    ::testing::Values(
        EndedCase{"MicrophoneLost", CAPTURE_STREAM_FAILED,
                  Cause(FAILURE_DEVICE_LOST, MICROPHONE, "Test Microphone", "The audio input device was lost"),
                  "The recording stopped because the audio input device \"Test Microphone\" was disconnected."},
        EndedCase{"SoundServerGone", CAPTURE_STREAM_FAILED, Cause(FAILURE_SOUND_SERVER_GONE, MICROPHONE, "Mic", ""),
                  "The recording stopped because the sound server stopped running."},
        EndedCase{"SoundServerSilent", CAPTURE_STREAM_FAILED, Cause(FAILURE_SOUND_SERVER_SILENT, MICROPHONE, "Mic", ""),
                  "The recording stopped because the sound server does not answer."},
        EndedCase{"DiskFull", CAPTURE_STREAM_FAILED, Cause(FAILURE_DISK_FULL, 0, "", "No space left on device"),
                  "The recording stopped because the disk is full: no space is left in \"%1\"."},
        EndedCase{"WindowClosed", CAPTURED_WINDOW_CLOSED, CaptureEventCause(),
                  "The recording stopped because the window being recorded was closed."},
        EndedCase{"OtherFailure", CAPTURE_STREAM_FAILED, Cause(FAILURE_OTHER, SCREEN, "", "Failed to make screenshot"),
                  "The recording stopped because of an error."}),
    [](::testing::TestParamInfo<EndedCase> const& info) { return std::string(info.param.name); });

// The cause in the words of each language the program ships, under the start-failure alert and in
// the "Recording Stopped" alert. A cause the program has no words of its own for gets a general
// sentence: the failure's English stays in the log.
struct CauseWordsCase
{
    char const* name;
    CaptureEventCause cause;
    // The order must match the list of languages in the test, because both are read with the same
    // index.
    std::array<char const*, 3> start;  // English, German, French; "%1" stands for the folder
    std::array<char const*, 3> ended;
};

class CauseWordsTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<CauseWordsCase>
{
};

TEST_P(CauseWordsTest, AreTheLanguagesOwnWords)
{
    QString const folder = "/home/user/Videos";
    std::array<char const*, 3> const languages = {"en", "de", "fr"};
    Tolbek::Gui::LookAndFeelManager looks(VISTREL_APP_RESOURCES_DIR, {"qt", "Vistrel", "tbguiqt"});
    QString const failureWords = QString::fromUtf8(GetParam().cause.description.c_str());
    QString english[2];
    for (size_t i = 0; i < languages.size(); ++i) {
        SCOPED_TRACE(languages[i]);
        looks.SetLocale(languages[i]);
        // If the language did not load, the texts would stay as they were and the comparisons
        // below would blame the wording, so the test stops here instead.
        ASSERT_EQ(languages[i], looks.GetCurrentLocale());
        // Both functions are called on the class, without a controller, and take the cause and
        // folder as arguments. They use the language set at the moment of the call.
        QString const texts[2] = {VistrelAppController::StartFailureText(GetParam().cause, folder),
                                  VistrelAppController::EndedByItselfText(CAPTURE_STREAM_FAILED, GetParam().cause, folder)};
        EXPECT_EQ(QString::fromUtf8(GetParam().start[i]).replace("%1", folder), texts[0]);
        EXPECT_EQ(QString::fromUtf8(GetParam().ended[i]).replace("%1", folder), texts[1]);
        for (int which = 0; which < 2; ++which) {
            // Each text contains the empty string, so a cause without words has to skip this
            // check.
            if (!failureWords.isEmpty()) {
                EXPECT_FALSE(texts[which].contains(failureWords)) << texts[which].toStdString();
            }
            // English comes first in the list, so its texts are stored before the other languages
            // are compared with them. A missing translation falls back to English and is caught
            // here even if the table has the same slip.
            if (i == 0) {
                english[which] = texts[which];
            } else {
                EXPECT_NE(english[which], texts[which]) << "left in English";
            }
        }
    }
}

// A cause can have words for one alert and not for the other. The frame size has its own sentence
// at the start but the general one at the end, and a closed window is the reverse. The window's
// sentence here follows from the kind alone, since the test passes CAPTURE_STREAM_FAILED as the
// code for each case.
INSTANTIATE_TEST_SUITE_P(
    Causes, CauseWordsTest,
    ::testing::Values(
        CauseWordsCase{"MicrophoneMissing",
                       Cause(FAILURE_DEVICE_MISSING, MICROPHONE, "USB Headset", "Failed to open the audio input device"),
                       {"The audio input device \"USB Headset\" is not connected.",
                        "Das Audio-Eingabegerät „USB Headset“ ist nicht angeschlossen.",
                        "Le périphérique d’entrée audio « USB Headset » n’est pas connecté."},
                       {"The recording stopped because the audio input device \"USB Headset\" was disconnected.",
                        "Die Aufnahme wurde beendet, weil das Audio-Eingabegerät „USB Headset“ getrennt wurde.",
                        "L’enregistrement s’est arrêté car le périphérique d’entrée audio « USB Headset » a été déconnecté."}},
        CauseWordsCase{"SoundServerGone", Cause(FAILURE_SOUND_SERVER_GONE, MICROPHONE, "", "Connection terminated"),
                       {"The sound server is not running.", "Der Soundserver läuft nicht.",
                        "Le serveur de son ne fonctionne pas."},
                       {"The recording stopped because the sound server stopped running.",
                        "Die Aufnahme wurde beendet, weil der Soundserver nicht mehr läuft.",
                        "L’enregistrement s’est arrêté car le serveur de son ne fonctionne plus."}},
        CauseWordsCase{"DiskFull", Cause(FAILURE_DISK_FULL, 0, "", "Writing a packet failed: No space left on device"),
                       {"The disk is full: no space is left in \"%1\".",
                        "Der Datenträger ist voll: In „%1“ ist kein Platz mehr frei.",
                        "Le disque est plein : il ne reste plus de place dans « %1 »."},
                       {"The recording stopped because the disk is full: no space is left in \"%1\".",
                        "Die Aufnahme wurde beendet, weil der Datenträger voll ist: In „%1“ ist kein Platz mehr frei.",
                        "L’enregistrement s’est arrêté car le disque est plein : il ne reste plus de place dans « %1 »."}},
        CauseWordsCase{"FolderNotWritable", Cause(FAILURE_FOLDER_NOT_WRITABLE, 0, "", "Permission denied"),
                       {"The folder \"%1\" cannot be written to.", "In den Ordner „%1“ kann nicht geschrieben werden.",
                        "Le dossier « %1 » n’est pas accessible en écriture."},
                       {"The recording stopped because the folder \"%1\" cannot be written to.",
                        "Die Aufnahme wurde beendet, weil in den Ordner „%1“ nicht geschrieben werden kann.",
                        "L’enregistrement s’est arrêté car le dossier « %1 » n’est pas accessible en écriture."}},
        CauseWordsCase{"FrameSize", Cause(FAILURE_FRAME_SIZE, SCREEN, "", "The output frame size 1x1 cannot be encoded"),
                       {"The output frame size in the settings cannot be recorded. Choose another one in the settings.",
                        "Die Ausgabebildgröße in den Einstellungen kann nicht aufgenommen werden. Wählen Sie in den "
                        "Einstellungen eine andere.",
                        "La taille d’image de sortie choisie dans les réglages ne peut pas être enregistrée. "
                        "Choisissez-en une autre dans les réglages."},
                       {"The recording stopped because of an error.", "Die Aufnahme wurde wegen eines Fehlers beendet.",
                        "L’enregistrement s’est arrêté à cause d’une erreur."}},
        CauseWordsCase{"WindowClosed", Cause(FAILURE_WINDOW_CLOSED, WINDOW, "", "The window is gone"),
                       {"The recording could not be started because of an unexpected error.",
                        "Die Aufnahme konnte wegen eines unerwarteten Fehlers nicht gestartet werden.",
                        "L’enregistrement n’a pas pu démarrer à cause d’une erreur inattendue."},
                       {"The recording stopped because the window being recorded was closed.",
                        "Die Aufnahme wurde beendet, weil das aufgenommene Fenster geschlossen wurde.",
                        "L’enregistrement s’est arrêté car la fenêtre enregistrée a été fermée."}},
        CauseWordsCase{"Other", Cause(FAILURE_OTHER, 0, "", "The capture graph was not ready in time"),
                       {"The recording could not be started because of an unexpected error.",
                        "Die Aufnahme konnte wegen eines unerwarteten Fehlers nicht gestartet werden.",
                        "L’enregistrement n’a pas pu démarrer à cause d’une erreur inattendue."},
                       {"The recording stopped because of an error.", "Die Aufnahme wurde wegen eines Fehlers beendet.",
                        "L’enregistrement s’est arrêté à cause d’une erreur."}},
        CauseWordsCase{"OtherWithoutWords", Cause(FAILURE_OTHER, SCREEN, "", ""),
                       {"The recording could not be started because of an unexpected error.",
                        "Die Aufnahme konnte wegen eines unerwarteten Fehlers nicht gestartet werden.",
                        "L’enregistrement n’a pas pu démarrer à cause d’une erreur inattendue."},
                       {"The recording stopped because of an error.", "Die Aufnahme wurde wegen eines Fehlers beendet.",
                        "L’enregistrement s’est arrêté à cause d’une erreur."}}),
    [](::testing::TestParamInfo<CauseWordsCase> const& info) { return std::string(info.param.name); });

// A player made while the sound server hangs would hold the window for as long: the recording ends
// as any other (kept, one alert), the main window stays, and the player comes once the server
// answers again, unless a new recording has begun meanwhile.
TEST_F(VistrelAppControllerTest, WhileTheSoundServerHangsThePlayerWaitsForIt)
{
    Make();
    // The player made in the first round is reused later, so it is not enough that one exists: it
    // must be visible and hold this very bundle.
    auto const shows = [this](std::string const& bundle) {
        return player && player->visible && player->project && player->project->GetProjectPath() == bundle;
    };
    for (bool const endedByItself : {true, false}) {
        SCOPED_TRACE(endedByItself ? "ended by itself" : "stopped by the user");
        soundServerAnswers = false;
        // Alerts add up over both rounds, so each round counts from where it began: one more when
        // the recording ended by itself, none when the user stopped it.
        std::size_t const alertsBefore = presenter.alerts.size();
        Record();
        std::string const bundle = capture->project->GetProjectPath();
        if (endedByItself)
            controller->ProcessCaptureEvent(
                CaptureEvent(CAPTURE_STREAM_FAILED, Cause(FAILURE_SOUND_SERVER_SILENT, MICROPHONE, "Mic", "")));
        else
            controller->StopCapture(false, Sender::HOTKEY);
        EXPECT_FALSE(controller->IsCapturing());
        EXPECT_TRUE(QFileInfo(QString::fromStdString(bundle)).isDir());
        // With no player to take its place, the main window has to stay, or the user would be left
        // with no window at all.
        EXPECT_TRUE(mainWindow->visible);
        EXPECT_FALSE(shows(bundle));
        ASSERT_EQ(alertsBefore + (endedByItself ? 1 : 0), presenter.alerts.size());
        if (endedByItself) {
            EXPECT_EQ("The recording stopped because the sound server does not answer.",
                      presenter.alerts.back().text.toStdString());
        }
        // Asked again meanwhile: still no player of it.
        GuiTestEnvironment::WaitFor([] { return false; }, 1500);
        EXPECT_FALSE(shows(bundle));

        // Nothing tells the controller that the server is back. It has to find out by asking
        // again, so the test serves events until the player appears, for at most 10 seconds.
        soundServerAnswers = true;
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return shows(bundle); }, 10000));
        EXPECT_FALSE(mainWindow->visible);
    }

    // A new recording comes first: the waiting player gives way to it.
    soundServerAnswers = false;
    Record();
    std::string const waiting = capture->project->GetProjectPath();
    controller->StopCapture(false, Sender::HOTKEY);
    // Begun while the first bundle still waits for its player. From here on that bundle must not
    // be opened, even though the server answers again.
    Record();
    std::string const second = capture->project->GetProjectPath();
    soundServerAnswers = true;
    // The condition is never true, so this simply serves events for 2.5 seconds and gives a
    // waiting player the time to appear if it had not been dropped.
    GuiTestEnvironment::WaitFor([] { return false; }, 2500);
    EXPECT_FALSE(shows(waiting)) << "no player of the old bundle over a running recording";
    controller->StopCapture(false, Sender::HOTKEY);
    // The server answers now, so this recording opens directly at the stop and needs no waiting.
    EXPECT_TRUE(shows(second));
}

TEST_F(VistrelAppControllerTest, OneAlertPerEndedRecordingNamingWhatFailedFirst)
{
    Make();
    // The stop comes later on the main thread, as the main window's queued signal brings it.
    mainWindow->onPerformStopCapture = nullptr;
    Record();
    // Three reports arrive before the recording is stopped. Each asks the main window for a stop,
    // but the cause of the first has to be kept, as the later ones may only be its consequences.
    controller->ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED, Cause(FAILURE_DEVICE_LOST, MICROPHONE, "Mic", "")));
    controller->ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED, Cause(FAILURE_DISK_FULL, 0, "", "")));
    controller->ProcessCaptureEvent(CaptureEvent(CAPTURED_WINDOW_CLOSED));
    EXPECT_EQ(3, log.Count("main.PerformStopCapture"));
    // Three requests bring three stops. The first ends the recording and shows the alert; the
    // other two find no recording and must not show it again.
    controller->StopCapture(false, Sender::BAR);
    controller->StopCapture(false, Sender::BAR);
    controller->StopCapture(false, Sender::BAR);
    ASSERT_EQ(1u, presenter.alerts.size());
    EXPECT_TRUE(presenter.alerts[0].text.contains("\"Mic\"")) << presenter.alerts[0].text.toStdString();

    // The next recording, stopped by the user, ends without an alert.
    Record();
    // The cause kept from the earlier recording must be gone by now, or this ordinary stop would
    // show the old alert.
    controller->StopCapture(false, Sender::HOTKEY);
    EXPECT_EQ(1u, presenter.alerts.size());

    // A recording that Quit cancels after a failure is removed, and nobody is told it was kept.
    Record();
    controller->ProcessCaptureEvent(CaptureEvent(CAPTURE_STREAM_FAILED, Cause(FAILURE_DEVICE_LOST, MICROPHONE, "Mic", "")));
    // The hook is off, so the failed recording still counts as running here, and Quit cancels it
    // instead of finding it already stopped.
    controller->Quit();
    EXPECT_EQ(1u, presenter.alerts.size());
}

TEST_F(VistrelAppControllerTest, StartsAskedForWhileTheFailureAlertIsOpenAreIgnored)
{
    Make();
    capture->failInitialize = true;
    presenter.whileOpen = [this] {
        presenter.whileOpen = nullptr;
        for (Sender::ActionSender sender : {Sender::HOTKEY, Sender::MENU, Sender::TRAY, Sender::HOTKEY})
            controller->StartCapture(sender);
    };
    controller->StartCapture(Sender::HOTKEY);
    EXPECT_EQ(1u, presenter.alerts.size());
    // A single call to the engine shows that the four starts asked for inside the alert were
    // turned away before they reached it.
    EXPECT_EQ(1, log.Count("capture.Initialize"));
    // The bundle was created before the engine failed and is still there. A second start taken
    // meanwhile would have added another.
    EXPECT_EQ(1, Bundles().size());

    // Once the alert is closed a start is taken again.
    capture->failInitialize = false;
    controller->StartCapture(Sender::HOTKEY);
    EXPECT_TRUE(log.Has("countdown.StartCountdown"));
}

// How the program ends while a recording runs. The user's Quit cancels it; the end of the session
// (a signal) or a failure that escapes a slot keeps it: stopped, its file finished, no player.
struct EndingCase
{
    char const* name;
    std::function<void()> inLoop;
    // Application::exec returns the code given to exit. Ends caused by a signal are expected to
    // return 0, like a normal quit.
    int exitCode;   // -1: the loop's failure is thrown to the caller
    // True for a recording that is finished and stays on disk, false for one that is cancelled and
    // removed.
    bool kept;
    // Runs when the loop has ended, before the recording is stopped: signals that come while the
    // program ends (a logout sends SIGTERM and SIGHUP together) must not end the process.
    std::function<void()> whileEnding = [] {};
};

class ProgramEndTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P(ProgramEndTest, WhileRecording)
{
    Make();
    Record();
    std::string const bundle = capture->project->GetProjectPath();
    Tolbek::Gui::Application* const application = Tolbek::Gui::Application::Instance();
    ASSERT_NE(nullptr, application);
    // As the main window does in the program.
    QMetaObject::Connection const quit =
        QObject::connect(application, &QCoreApplication::aboutToQuit, [this] {
            // The extra signals come first, while the recording still runs and its file is not
            // finished yet. That is the moment when a signal that ended the process would lose the
            // recording.
            GetParam().whileEnding();
            controller->Quit();
        });
    // From here on the signals end the event loop instead of the process. Without this call the
    // first raise would kill the test program.
    application->HandleTerminationSignals();
    // Fires once the loop runs, so an exit or a signal meets a running loop and the exception is
    // thrown from inside it.
    QTimer::singleShot(0, GetParam().inLoop);
    int result = -1;
    try {
        result = Tolbek::Gui::Application::exec();
    } catch (std::runtime_error const&) {
        // Matches the exitCode of the "SlotThrows" case, which expects the exception to come out
        // of exec.
        result = -1;
    }
    // The application object outlives this test. If the connection stayed, a later aboutToQuit
    // would call into a fixture that no longer exists.
    QObject::disconnect(quit);
    application->StopHandlingTerminationSignals();

    EXPECT_EQ(GetParam().exitCode, result);
    EXPECT_FALSE(controller->IsCapturing());
    EXPECT_TRUE(log.Has("capture.StopCapture"));
    // The three checks go together: a kept recording has its bundle and a CAPTURE_FINISH event, a
    // cancelled one has neither and reports CAPTURE_CANCEL instead.
    EXPECT_EQ(GetParam().kept, QFileInfo(QString::fromStdString(bundle)).isDir());
    EXPECT_EQ(GetParam().kept, Event("CAPTURE_FINISH") != nullptr);
    EXPECT_EQ(!GetParam().kept, Event("CAPTURE_CANCEL") != nullptr);
    EXPECT_EQ(nullptr, player) << "no player opens while the program ends";
    EXPECT_TRUE(presenter.alerts.empty());
}

// Only "UserQuits" gives the recording up; the other ways keep it. The last three send more
// signals while the program is already ending, including the same signal twice.
INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramEndTest,
    ::testing::Values(EndingCase{"UserQuits", [] { QCoreApplication::exit(0); }, 0, false},
                      EndingCase{"SlotThrows", [] { throw std::runtime_error("a slot failed"); }, -1, true},
                      EndingCase{"Terminate", [] { ::raise(SIGTERM); }, 0, true},
                      EndingCase{"Interrupt", [] { ::raise(SIGINT); }, 0, true},
                      EndingCase{"HangUp", [] { ::raise(SIGHUP); }, 0, true},
                      EndingCase{"TerminateThenHangUp", [] { ::raise(SIGTERM); }, 0, true,
                                 [] {
                                     ::raise(SIGHUP);
                                     ::raise(SIGTERM);
                                 }},
                      EndingCase{"HangUpTwice", [] { ::raise(SIGHUP); }, 0, true, [] { ::raise(SIGHUP); }},
                      EndingCase{"TerminateThenOneInterrupt", [] { ::raise(SIGTERM); }, 0, true,
                                 [] { ::raise(SIGINT); }}),
    [](::testing::TestParamInfo<EndingCase> const& info) { return std::string(info.param.name); });

TEST_F(VistrelAppControllerTest, FileOpenRequestsReuseOnePlayerAndWaitForTheRecordingToEnd)
{
    Make();
    std::string const base = folder.path().toStdString();
    Project::CreateProject(base + "/First.tvlproj");
    Project::CreateProject(base + "/Second.tvlproj");
    // The fixture's unique_ptr owns the controller, so this shared pointer gets a deleter that
    // does nothing. Otherwise the filter would destroy the controller a second time.
    ApplicationEventFilter filter(boost::shared_ptr<IVistrelAppController>(controller.get(), [](IVistrelAppController*) {}),
                                  nullptr);
    QObject* const application = GuiTestEnvironment::App();

    QFileOpenEvent first(QString::fromStdString(base + "/First.tvlproj"));
    // The filter is called directly and not through the application. True means that the event is
    // dealt with and goes no further.
    EXPECT_TRUE(filter.eventFilter(application, &first));
    FakePlayer* const firstPlayer = player;
    QFileOpenEvent second(QString::fromStdString(base + "/Second.tvlproj/"));
    EXPECT_TRUE(filter.eventFilter(application, &second));
    EXPECT_EQ(firstPlayer, player) << "one player for both";
    // The second request makes no new player: the first one is hidden, given the other project and
    // shown again. Its path already ended in a slash, so the log shows two.
    EXPECT_EQ((std::vector<std::string>{"main.setVisible(false)", "player.new", "main.ShareMenusWith",
                                        "player.SetMediaProject(" + base + "/First.tvlproj/)",
                                        "player.SetConvertationSettingsController", "player.show", "main.setVisible(false)",
                                        "player.hide", "player.SetMediaProject(" + base + "/Second.tvlproj//)",
                                        "player.SetConvertationSettingsController", "player.show"}),
              log.calls)
        << "\"/\" is appended to every path";

    controller->ShowMainWindow();
    Record();
    log.calls.clear();
    EXPECT_TRUE(filter.eventFilter(application, &first));
    // The request is still reported as handled, but nothing is opened and the running recording is
    // not disturbed. It also brings no alert, as the check at the end shows.
    EXPECT_TRUE(log.calls.empty()) << "ignored while recording";

    // Events of other types must be passed on with false, or the application would no longer
    // receive them.
    QEvent other(QEvent::User);
    EXPECT_FALSE(filter.eventFilter(application, &other));
    EXPECT_TRUE(presenter.alerts.empty());
}

TEST_F(VistrelAppControllerTest, FileOpenRequestForSomethingElseIsToldAndChangesNothing)
{
    Make();
    QDir(folder.path()).mkpath("Empty.tvlproj");
    QFile file(folder.path() + "/notes.tvlproj");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ApplicationEventFilter filter(boost::shared_ptr<IVistrelAppController>(controller.get(), [](IVistrelAppController*) {}),
                                  nullptr);
    // An empty folder with a bundle's name, a plain file and a path that does not exist. The
    // filter answers true for each, because a refused request has been dealt with too.
    for (QString const& name : {QString("Empty.tvlproj"), QString("notes.tvlproj"), QString("Missing.tvlproj")}) {
        QFileOpenEvent open(folder.path() + "/" + name);
        EXPECT_TRUE(filter.eventFilter(GuiTestEnvironment::App(), &open)) << name.toStdString();
    }
    ASSERT_EQ(3u, presenter.alerts.size());
    EXPECT_EQ("\"" + folder.path() + "/Empty.tvlproj\" is not a recording project.", presenter.alerts[0].text);
    EXPECT_EQ(nullptr, player);
    // The missing bundle is not in the list, so the refused request did not create it, and the two
    // others are still there.
    EXPECT_EQ((QStringList() << "Empty.tvlproj" << "notes.tvlproj"),
              QDir(folder.path()).entryList(QStringList() << "*.tvlproj", QDir::AllEntries | QDir::NoDotAndDotDot));
    // Opening must not write anything into a folder that only has the name of a bundle.
    EXPECT_TRUE(QDir(folder.path() + "/Empty.tvlproj").isEmpty());
}

TEST_F(VistrelAppControllerTest, QuitDuringTheCountdownKeepsThePreparedBundle)
{
    Make();
    controller->StartCapture(Sender::BAR);
    log.calls.clear();
    controller->Quit();
    // No call to the engine appears here: it was initialised but not started, so there is no
    // recording to stop. The frame is hidden before the main window closes.
    EXPECT_EQ((std::vector<std::string>{"countdown.close", "countdown.delete", "frame.hide", "main.close"}), log.calls);
    // Quitting during a countdown leaves the prepared bundle in place, unlike a cancelled
    // recording, whose bundle is removed.
    EXPECT_EQ(QStringList() << "VistrelProject1.tvlproj", Bundles());
    EXPECT_FALSE(controller->IsCapturing());
}

TEST_F(VistrelAppControllerTest, QuitWhileRecordingCancelsItAndStopsAConversionFirst)
{
    Make();
    Record();
    controller->StopCapture(false, Sender::BAR);  // a player exists from now on
    controller->ShowMainWindow();
    Record();
    log.calls.clear();
    controller->Quit();
    EXPECT_NE(nullptr, Event("CAPTURE_CANCEL"));
    // The bundle left is the one from the first recording, which had been stopped normally. Only
    // the recording that was running is cancelled.
    EXPECT_EQ(QStringList() << "VistrelProject1.tvlproj", Bundles()) << "the second recording is removed";
    // The conversion is stopped while its player is still open, and the main window closes last.
    EXPECT_LT(log.IndexOf("player.StopConversion"), log.IndexOf("player.hide"));
    EXPECT_LT(log.IndexOf("player.hide"), log.IndexOf("main.close"));
}

struct UpdateCase
{
    bool automatic;
    bool settingOn;
    char const* check;  // the check that runs, or "" for none
};

class UpdateCheckTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateCheckTest, AutomaticCheckFollowsTheSetting)
{
    Make();
    // Set after Make: this check reads the setting when it is called. The automatic check at the
    // start, tested below, has been decided by then.
    user->general->autoUpdateCheck = GetParam().settingOn;
    controller->CheckForUpdates(GetParam().automatic);
    std::vector<std::string> const expected =
        *GetParam().check ? std::vector<std::string>{GetParam().check} : std::vector<std::string>();
    EXPECT_EQ(expected, log.calls);
}

class AutomaticCheckTest : public VistrelAppControllerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AutomaticCheckTest, RunsOnceWhenTheApplicationAsksAndTheSettingWasOnAtTheStart)
{
    // Set before Make, because the controller decides during construction whether it will answer
    // the application's request.
    user->general->autoUpdateCheck = GetParam();
    Make();
    user->general->autoUpdateCheck = true;  // switched on later: too late for this run
    for (int i = 0; i < 2; ++i) {
        // The request comes twice, yet at most one check may be in the log.
        emit GuiTestEnvironment::App()->AutoUpdateCheckRequested();
        // No event loop runs here, so anything the controller marked for later deletion is deleted
        // now, before the second request arrives.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> const expected =
        GetParam() ? std::vector<std::string>{"checkForUpdates(true)"} : std::vector<std::string>();
    EXPECT_EQ(expected, log.calls);
}

INSTANTIATE_TEST_SUITE_P(SettingAtTheStart, AutomaticCheckTest, ::testing::Values(false, true));

// The setting governs only the automatic check. One that the user asks for runs even when the
// setting is off, and the value passed on tells the two apart.
INSTANTIATE_TEST_SUITE_P(Rule, UpdateCheckTest,
                         ::testing::Values(UpdateCase{true, false, ""}, UpdateCase{true, true, "checkForUpdates(true)"},
                                           UpdateCase{false, false, "checkForUpdates(false)"},
                                           UpdateCase{false, true, "checkForUpdates(false)"}));

} // namespace
} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
