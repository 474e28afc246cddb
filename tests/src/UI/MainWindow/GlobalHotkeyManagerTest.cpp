/*
 * Exercises the capture hot keys from end to end: key presses on the test X server reach a
 * GlobalHotkeyManager, which looks at the controller's state and calls a capture action on it. The
 * fake controller logs starts, pauses, resumes and stops as text and updates its flags, so the
 * next press of the same key takes another branch. The settings live in the controller, so a
 * sequence stored through one manager is read by the next. A call that should come is awaited
 * until the log grows; one that should not come is given a fixed time to show up.
 */
#include "UI/MainWindow/GlobalHotkeyManager.h"

#include "ApplicationController/IVistrelAppController.h"
#include "Settings/IUserSettingsController.h"
#include "tests/src/Tracking/FakeGeneralSettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "tests/sdk/gui/XKeys.h"

using namespace Tolbek::Vistrel;
using Tolbek::Testing::Spin;
using Tolbek::Testing::SpinUntil;
using Tolbek::Testing::XKeys;

namespace {

class FakeUserSettings : public IUserSettingsController
{
public:
    boost::shared_ptr<IConvertationSettingsController> GetConvertationSettingsController() override { return nullptr; }
    // Returns the same object each time, so what one manager stores is still there when another is
    // built on the same controller.
    boost::shared_ptr<IGeneralSettingsController> GetGeneralSettingsController() override { return general; }
    void SetWorkMode(AppMode) override {}
    AppMode GetWorkMode() const override { return APP_MODE_DEFAULT; }
    boost::shared_ptr<FakeGeneralSettings> general{new FakeGeneralSettings};
};

// Records the capture actions; capturing and paused follow them like the real controller.
class FakeController : public IVistrelAppController
{
public:
    void Quit() override {}
    void CheckForUpdates(bool) override {}
    void ShowAboutDialog() override {}
    void ShowSettingsDialog() override {}
    void ShowMainWindow() override {}
    bool IsCapturing() const override { return capturing; }
    bool IsPaused() const override { return paused; }
    void StartCapture(ActionSender sender) override
    {
        // The sender is logged as its enum number, which gives entries such as "start:3".
        calls.push_back("start:" + std::to_string(sender));
        // Makes the next press of the start/stop key a stop. The flags must change inside the
        // call, as the manager decides by them at each press.
        capturing = true;
    }
    void PauseCapture(ActionSender sender) override
    {
        calls.push_back("pause:" + std::to_string(sender));
        paused = true;
    }
    void ResumeCapture(ActionSender sender) override
    {
        calls.push_back("resume:" + std::to_string(sender));
        paused = false;
    }
    void StopCapture(bool cancel, ActionSender sender) override
    {
        calls.push_back(std::string(cancel ? "cancel:" : "stop:") + std::to_string(sender));
        // Clears the pause as well, so a stop while paused leads back to idle.
        capturing = paused = false;
    }
    void LoadProject(std::string const&) override {}
    void LoadProject(boost::shared_ptr<IProject> const&) override {}
    void SetCaptureVolume(int) override {}
    void ProcessCaptureEvent(ICaptureEvent const&) override {}
    void DeleteCurrentProject() override {}
    QString GetBundlePath() override { return QString(); }
    QString GetProjectsDirectory() override { return QString(); }
    boost::shared_ptr<IUserSettingsController> GetUserSettingsController() override { return user; }
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> GetLookAndFeelManager() override { return nullptr; }
    // These two references have no object to refer to here. Throwing makes a test fail if the code
    // under test reaches for them.
    StatisticsHandler& GetStatisticsHandler() override { throw std::logic_error("Not initialized handler"); }
    AbstractCaptureTrayMenu& GetCaptureTrayMenu() override { throw std::logic_error("Not initialized tray menu"); }
    QString GetHomeURL(QString const&) const override { return QString(); }
    QString GetHelpURL(QString const&) const override { return QString(); }
    QString GetSoundflowerHelpURL() const override { return QString(); }
    GlobalHotkeyManager& GetGlobalHotkeyManager() override { throw std::logic_error("not here"); }

    boost::shared_ptr<FakeUserSettings> user{new FakeUserSettings};
    bool capturing = false;
    bool paused = false;
    std::vector<std::string> calls;
};

class AppHotkeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv for as long as it lives, so they must
        // be static and not locals of this function.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // A process may hold one application object. It is created when there is none yet and is
        // left alive for the suites that follow.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    // A fatal failure in SetUp keeps the test body from running without a server.
    void SetUp() override { ASSERT_TRUE(keys.IsOpen()) << "needs the test X server (DISPLAY)"; }

    FakeController controller;
    Tolbek::Testing::KeyboardLock lock;  // first: held for the whole test
    // Declared after the lock, so the connection is opened once the keyboard is held and is closed
    // before the lock is released.
    XKeys keys;
};

TEST_F(AppHotkeysTest, NullControllerIsRefused)
{
    try {
        GlobalHotkeyManager manager(nullptr);
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        // Position 0 means that the message starts with this text; further details may follow it.
        EXPECT_EQ(0u, std::string(e.what()).find("Invalid application controller"));
    }
}

TEST_F(AppHotkeysTest, PressingTheStoredHotKeysDrivesTheCapture)
{
    GlobalHotkeyManager manager(&controller);
    // Both sequences come from the fake settings, which no one has changed at this point.
    EXPECT_EQ(QKeySequence("Ctrl+Alt+2"), manager.GetStartStopKeySequence());
    EXPECT_EQ(QKeySequence("Ctrl+Alt+1"), manager.GetPauseResumeKeySequence());

    keys.Press({XK_Control_L, XK_Alt_L, XK_1});  // pause/resume while idle: nothing
    // There is no event to wait for when nothing should happen, so the loop runs for a while to
    // let an unwanted call arrive.
    Spin(150);
    EXPECT_TRUE(controller.calls.empty());

    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    // Each press must be handled before the next is sent, since the state left by one action
    // selects the following one: start sets capturing, pause sets paused, resume clears it and
    // stop ends the capture.
    ASSERT_TRUE(SpinUntil([&] { return controller.calls.size() == 1; }));
    keys.Press({XK_Control_L, XK_Alt_L, XK_1});
    ASSERT_TRUE(SpinUntil([&] { return controller.calls.size() == 2; }));
    keys.Press({XK_Control_L, XK_Alt_L, XK_1});
    ASSERT_TRUE(SpinUntil([&] { return controller.calls.size() == 3; }));
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    ASSERT_TRUE(SpinUntil([&] { return controller.calls.size() == 4; }));
    EXPECT_EQ((std::vector<std::string>{"start:3", "pause:3", "resume:3", "stop:3"}), controller.calls);

    manager.DisableHotkeys();
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    Spin(200);
    EXPECT_EQ(4u, controller.calls.size()) << "disabled hot keys do not fire";
    // The stop above left the controller idle, so the press after enabling is a new start and
    // becomes the fifth entry.
    manager.EnableHotkeys();
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    EXPECT_TRUE(SpinUntil([&] { return controller.calls.size() == 5; }));
}

TEST_F(AppHotkeysTest, HandlersIgnoreOtherHotKeys)
{
    GlobalHotkeyManager manager(&controller);
    // Has the right name but another key sequence. The next call pairs the pause name with the
    // start/stop sequence, so neither handler may go by the name alone.
    Tolbek::Gui::GlobalHotkey const stranger("captureStartStop", QKeySequence("Ctrl+Alt+9"));
    manager.TriggeredStartStopHandler(stranger);
    manager.TriggeredPauseResumeHandler(Tolbek::Gui::GlobalHotkey("capturePauseResume", QKeySequence("Ctrl+Alt+2")));
    EXPECT_TRUE(controller.calls.empty());
    // The matching pair does fire, which shows that the silence above came from the sequence and
    // not from a dead handler.
    manager.TriggeredStartStopHandler(Tolbek::Gui::GlobalHotkey("captureStartStop", QKeySequence("Ctrl+Alt+2")));
    EXPECT_EQ(std::vector<std::string>{"start:3"}, controller.calls);
}

TEST_F(AppHotkeysTest, NewSequenceIsStoredAndRegisteredByTheNextManager)
{
    {
        // The inner scope destroys this manager, and with it its registrations, before the second
        // one registers the stored sequences.
        GlobalHotkeyManager manager(&controller);
        manager.SetStartStopKeySequence(QKeySequence("Ctrl+Shift+F5"));
        EXPECT_EQ("Ctrl+Shift+F5", controller.user->general->hotkeyStartStop);
        manager.SetPauseResumeKeySequence(QKeySequence("Meta+P"));
        EXPECT_EQ("Meta+P", controller.user->general->hotkeyPauseResume);
    }
    GlobalHotkeyManager manager(&controller);
    EXPECT_EQ(QKeySequence("Ctrl+Shift+F5"), manager.GetStartStopKeySequence());
    // The former start/stop keys must do nothing now. This is checked before the new keys are
    // pressed, while the log is still empty.
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    Spin(150);
    EXPECT_TRUE(controller.calls.empty()) << "the old sequence is released";
    keys.Press({XK_Control_L, XK_Shift_L, XK_F5});
    EXPECT_TRUE(SpinUntil([&] { return controller.calls.size() == 1; }));
}

TEST_F(AppHotkeysTest, CollisionsAreKeyedBySequence)
{
    GlobalHotkeyManager manager(&controller);
    // The manager's own registered keys do not count as collisions.
    EXPECT_TRUE(manager.CheckCollision().empty());
    EXPECT_TRUE(manager.CheckCollision(QKeySequence("Ctrl+Alt+5"), QKeySequence("Ctrl+Alt+6")).empty());

    // Both actions ask for the same sequence. The map is keyed by sequence, so the clash gives one
    // entry and not one for each action.
    GlobalHotkeyManager::CollisionMap own = manager.CheckCollision(QKeySequence("Ctrl+Alt+5"), QKeySequence("Ctrl+Alt+5"));
    ASSERT_EQ(1u, own.size());
    EXPECT_EQ(Tolbek::Gui::GlobalHotkeyManager::COLLISION_OWN, own.at(QKeySequence("Ctrl+Alt+5")));

    keys.Grab(XK_8, ControlMask | Mod1Mask);
    // Ctrl+Alt+8 is grabbed outside the manager and is reported as taken by the system. Ctrl+Alt+1
    // is the manager's own pause key and stays out of the map, hence the size of 1.
    GlobalHotkeyManager::CollisionMap system =
        manager.CheckCollision(QKeySequence("Ctrl+Alt+8"), QKeySequence("Ctrl+Alt+1"));
    // Released before the assertions, because a failing ASSERT returns at once and would skip this
    // line.
    keys.Ungrab(XK_8, ControlMask | Mod1Mask);
    ASSERT_EQ(1u, system.size());
    EXPECT_EQ(Tolbek::Gui::GlobalHotkeyManager::COLLISION_SYSTEM, system.at(QKeySequence("Ctrl+Alt+8")));
}

}  // namespace
