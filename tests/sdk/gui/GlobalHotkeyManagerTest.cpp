/*
 * Sends key presses to a real X server and checks which hot keys of the process-wide manager fire,
 * which are grabbed and which collide. Register() hands the manager a handler that appends to
 * fired, so a test presses keys, lets the event loop run with Spin or SpinUntil and then looks at
 * fired. Expected presses are awaited through a condition, while for presses that must do nothing
 * the loop runs for a fixed time first. The manager outlives the tests, so TearDown unregisters
 * what Register() added and enables hot keys again.
 */
#include "sdk/gui/GlobalHotkeyManager.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "XKeys.h"

using Tolbek::Gui::GlobalHotkey;
using Tolbek::Gui::GlobalHotkeyManager;
using Tolbek::Testing::Spin;
using Tolbek::Testing::SpinUntil;
using Tolbek::Testing::XKeys;

namespace {

class GlobalHotkeyManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // Another suite in the same program may have made the application already, and Qt allows
        // only one. It is never deleted, so it serves the later suites too.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so a missing display is
        // reported once and not as a row of missed keys.
        ASSERT_TRUE(keys.IsOpen()) << "needs the test X server (DISPLAY)";
        ASSERT_TRUE(manager().IsConnected());
    }

    void TearDown() override
    {
        // The list can hold a name twice or one that the test has already unregistered, so
        // unregistering has to cope with both.
        for (GlobalHotkey const& hotkey : registered)
            manager().UnregisterHotkey(hotkey);
        manager().EnableAllHotkeys();
    }

    static GlobalHotkeyManager& manager() { return GlobalHotkeyManager::GetInstance(); }

    GlobalHotkey Register(QString const& name, QString const& sequence, bool enabled = true)
    {
        // Portable text always uses the English key names, so the sequences do not depend on the
        // language of the system.
        GlobalHotkey hotkey(name, QKeySequence::fromString(sequence, QKeySequence::PortableText));
        // The handler captures this fixture, so it must be unregistered before the fixture is
        // destroyed; TearDown sees to that.
        manager().RegisterHotkey(
            hotkey, [this](GlobalHotkey const& pressed) { fired.push_back(pressed); }, enabled);
        registered.push_back(hotkey);
        return hotkey;
    }

    // Members are destroyed in reverse order, so the lock is released only after keys is gone.
    Tolbek::Testing::KeyboardLock lock;  // first: held for the whole test
    XKeys keys;
    std::vector<GlobalHotkey> registered;
    std::vector<GlobalHotkey> fired;
};

TEST_F(GlobalHotkeyManagerTest, PressedHotKeyRunsItsHandlerAlsoWithNumLockAndCapsLock)
{
    GlobalHotkey const startStop = Register("captureStartStop", "Ctrl+Alt+2");
    EXPECT_TRUE(manager().IsGrabbed("captureStartStop"));
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    ASSERT_TRUE(SpinUntil([&] { return !fired.empty(); }));
    EXPECT_EQ(startStop, fired[0]);

    // X compares the whole modifier state with a grab, and Num Lock and Caps Lock count as
    // modifiers. A grab for Ctrl+Alt alone would miss this press.
    keys.Toggle(XK_Num_Lock);
    keys.Toggle(XK_Caps_Lock);
    // Without a lock really switched on, the second press would prove nothing.
    ASSERT_NE(0u, keys.LockState());
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    EXPECT_TRUE(SpinUntil([&] { return fired.size() == 2; }));
    // The lock state belongs to the server and would carry over into the following tests.
    keys.Toggle(XK_Num_Lock);
    keys.Toggle(XK_Caps_Lock);

    // Other modifiers or another key are not the hot key.
    keys.Press({XK_Control_L, XK_2});
    keys.Press({XK_Control_L, XK_Alt_L, XK_3});
    Spin(200);
    EXPECT_EQ(2u, fired.size());
}

TEST_F(GlobalHotkeyManagerTest, HeldHotKeyFiresOnce)
{
    Register("captureStartStop", "Ctrl+Alt+2");
    keys.Hold({XK_Control_L, XK_Alt_L, XK_2}, 5);
    ASSERT_TRUE(SpinUntil([&] { return !fired.empty(); }));
    Spin(300);
    EXPECT_EQ(1u, fired.size());
    // After the release a new press fires again, so only the repeats of one hold are swallowed.
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    EXPECT_TRUE(SpinUntil([&] { return fired.size() == 2; }));
}

TEST_F(GlobalHotkeyManagerTest, DisabledHotKeysDoNotFire)
{
    Register("captureStartStop", "Ctrl+Alt+2", false);
    EXPECT_FALSE(manager().IsGrabbed("captureStartStop"));
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    Spin(200);
    EXPECT_TRUE(fired.empty());

    // The same name is registered again, this time enabled, and takes the place of the disabled
    // entry: after EnableAllHotkeys one press fires exactly once.
    Register("captureStartStop", "Ctrl+Alt+2", true);
    manager().DisableAllHotkeys();
    EXPECT_FALSE(manager().IsGrabbed("captureStartStop"));
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    Spin(200);
    EXPECT_TRUE(fired.empty());

    manager().EnableAllHotkeys();
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    EXPECT_TRUE(SpinUntil([&] { return fired.size() == 1; }));

    // A name without a sequence is enough to unregister.
    manager().UnregisterHotkey(GlobalHotkey("captureStartStop"));
    keys.Press({XK_Control_L, XK_Alt_L, XK_2});
    Spin(200);
    EXPECT_EQ(1u, fired.size());
}

TEST_F(GlobalHotkeyManagerTest, SequenceHeldByAnotherClientIsASystemCollision)
{
    // The test's own X connection takes the key here, so to the server it belongs to another
    // client than the manager. Mod1Mask stands for Alt.
    keys.Grab(XK_3, ControlMask | Mod1Mask);
    GlobalHotkey const candidate("captureStartStop", QKeySequence("Ctrl+Alt+3"));
    GlobalHotkeyManager::CollisionMap collisions = manager().CheckCollision({candidate}, {});
    ASSERT_EQ(1u, collisions.size());
    EXPECT_EQ(GlobalHotkeyManager::COLLISION_SYSTEM, collisions.at(candidate));

    // Registered anyway, the grab is refused and the check of the registered keys says so.
    GlobalHotkey const refused = Register("captureStartStop", "Ctrl+Alt+3");
    EXPECT_FALSE(manager().IsGrabbed("captureStartStop"));
    // With both lists empty the check covers the hot keys already registered.
    collisions = manager().CheckCollision({}, {});
    ASSERT_EQ(1u, collisions.size());
    EXPECT_EQ(GlobalHotkeyManager::COLLISION_SYSTEM, collisions.at(refused));
    keys.Ungrab(XK_3, ControlMask | Mod1Mask);

    // A free sequence, and one this process holds itself, collide with nothing.
    GlobalHotkey const held = Register("capturePauseResume", "Ctrl+Alt+1");
    EXPECT_TRUE(manager().CheckCollision({GlobalHotkey("captureStartStop", QKeySequence("Ctrl+Alt+5"))}, {}).empty());
    // The second list names the registered hot keys that the candidates replace, so a key does not
    // collide with its own present grab.
    EXPECT_TRUE(manager().CheckCollision({held}, {held}).empty());
    EXPECT_TRUE(manager().IsGrabbed("capturePauseResume")) << "a check leaves the registered grabs alone";
    // A real press shows that the grab still works after the checks, beyond what the manager says
    // about it.
    keys.Press({XK_Control_L, XK_Alt_L, XK_1});
    EXPECT_TRUE(SpinUntil([&] { return fired.size() == 1; }));
}

TEST_F(GlobalHotkeyManagerTest, SequenceOfTheOtherHotKeyIsAnOwnCollision)
{
    GlobalHotkey const startStop = Register("captureStartStop", "Ctrl+Alt+2");
    GlobalHotkey const pauseResume = Register("capturePauseResume", "Ctrl+Alt+1");

    // The start/stop candidate takes the pause/resume key, which stays as it is.
    GlobalHotkey const taken("captureStartStop", QKeySequence("Ctrl+Alt+1"));
    // Only the start/stop key is being replaced, so Ctrl+Alt+1 still belongs to the pause/resume
    // key and the candidate collides with it.
    GlobalHotkeyManager::CollisionMap collisions = manager().CheckCollision({taken}, {startStop});
    ASSERT_EQ(1u, collisions.size());
    EXPECT_EQ(GlobalHotkeyManager::COLLISION_OWN, collisions.at(taken));

    // Both candidates on one sequence collide with each other.
    GlobalHotkey const a("captureStartStop", QKeySequence("Ctrl+Alt+7"));
    GlobalHotkey const b("capturePauseResume", QKeySequence("Ctrl+Alt+7"));
    collisions = manager().CheckCollision({a, b}, {startStop, pauseResume});
    // Both sides of the clash are reported, each under its own candidate.
    EXPECT_EQ(2u, collisions.size());
    EXPECT_EQ(GlobalHotkeyManager::COLLISION_OWN, collisions.at(a));
    EXPECT_EQ(GlobalHotkeyManager::COLLISION_OWN, collisions.at(b));

    // Swapping the two keys is no collision.
    GlobalHotkey const swappedStart("captureStartStop", QKeySequence("Ctrl+Alt+1"));
    GlobalHotkey const swappedPause("capturePauseResume", QKeySequence("Ctrl+Alt+2"));
    // Both present keys are in the replaced list, so their old sequences no longer count, and the
    // new ones differ from each other.
    EXPECT_TRUE(manager().CheckCollision({swappedStart, swappedPause}, {startStop, pauseResume}).empty());
}

}  // namespace
