// The test kit itself: input through XTest reaches the widgets, the presenter answers as a user
// would, the fakes record calls.

#include "FakeAppController.h"
#include "FakeAudioDevices.h"
#include "GuiTestEnvironment.h"
#include "RecordingPresenter.h"
#include "XTestInput.h"

#include "sdk/gui/DialogPresenter.h"
#include "sdk/gui/Dialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tolbek::Vistrel::Testing;
using Tolbek::Gui::AlertBox;

namespace {

// Logs the mouse and key events it receives as short texts in widget coordinates, so a test can
// compare their order and positions with one list.
class Recorder : public QWidget
{
public:
    std::vector<std::string> events;

protected:
    void mousePressEvent(QMouseEvent* e) override { Log("press", e->pos()); }
    void mouseReleaseEvent(QMouseEvent* e) override { Log("release", e->pos()); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Moves without the left button are left out, so bringing the pointer to the start of a
        // click or drag adds no entry.
        if (e->buttons() & Qt::LeftButton)
            Log("drag", e->pos());
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // XTest presses each modifier as a key of its own; skipping Ctrl and Shift leaves one
        // entry per combination.
        if (e->key() == Qt::Key_Control || e->key() == Qt::Key_Shift)
            return;
        // Joined with its modifiers, the key prints in Qt's portable text, where Escape reads
        // "Esc".
        events.push_back("key " + QKeySequence(int(e->modifiers()) | e->key()).toString().toStdString());
    }

private:
    void Log(char const* what, QPoint p)
    {
        events.push_back(std::string(what) + " " + std::to_string(p.x()) + "," + std::to_string(p.y()));
    }
};

class KitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { GuiTestEnvironment::Start(GuiTestEnvironment::X11); }
    // The skip in SetUp keeps the test body from running.
    void SetUp() override { VISTREL_REQUIRE_DISPLAY(); }
};

TEST_F(KitTest, MouseAndKeysArriveBeforeTheCallReturns)
{
    Recorder window;
    // Without the window manager there is no frame or placement, so the widget's origin stays at
    // the screen position set below.
    window.setWindowFlags(Qt::Window | Qt::BypassWindowManagerHint);
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&window));
    // Key events go to the active window, so the key checks need this and the wait after it.
    window.activateWindow();
    ASSERT_TRUE(GuiTestEnvironment::WaitForActive(&window));

    XTestInput input;
    ASSERT_TRUE(input.IsAvailable());
    // Screen (110,120) less the window's origin (100,100) is (10,20) in the widget.
    input.Click(QPoint(110, 120));
    EXPECT_EQ((std::vector<std::string>{"press 10,20", "release 10,20"}), window.events);

    window.events.clear();
    // In widget coordinates the drag runs from (50,50) to (70,60), and its 2 steps give the moves
    // (60,55) and (70,60).
    input.Drag(QPoint(150, 150), QPoint(170, 160), 2);
    EXPECT_EQ((std::vector<std::string>{"press 50,50", "drag 60,55", "drag 70,60", "release 70,60"}), window.events);

    window.events.clear();
    EXPECT_TRUE(input.KeyCombo("Ctrl+Shift+R"));
    EXPECT_TRUE(input.KeyCombo("Escape"));
    // Refused with nothing pressed, so the list below holds just two keys.
    EXPECT_FALSE(input.KeyCombo("Ctrl+Shift+R, X"));
    EXPECT_EQ((std::vector<std::string>{"key Ctrl+Shift+R", "key Esc"}), window.events);
}

TEST_F(KitTest, PresenterRecordsAlertsAndClicksTheAnswer)
{
    RecordingPresenter presenter;
    presenter.AnswerAlertWith(QMessageBox::No);
    // Answers are used in order: No for the first box, "Later" for the second, and none is left
    // for the third.
    presenter.AnswerAlertWith("Later");

    AlertBox question(AlertBox::LEVEL_WARNING, "Title", "Text", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(QMessageBox::No, question.exec());
    EXPECT_EQ(question.button(QMessageBox::No), question.clickedButton());

    AlertBox custom(AlertBox::LEVEL_INFO, "Custom", "Pick", QMessageBox::NoButton);
    custom.addButton("Now", QMessageBox::AcceptRole);
    // A custom button has no standard button value of its own, so the answer names it by text.
    QPushButton* later = custom.addButton("Later", QMessageBox::RejectRole);
    custom.exec();
    EXPECT_EQ(later, custom.clickedButton());

    // Nothing queued: the accepting button.
    EXPECT_EQ(0, Tolbek::Gui::ShowModalAlertDialog("Gone", "Not there", true, "Close"));

    // The presenter kept all three alerts in the order they were shown.
    ASSERT_EQ(3u, presenter.alerts.size());
    EXPECT_EQ("Title", presenter.alerts[0].title);
    EXPECT_EQ(1, presenter.alerts[0].level);
    EXPECT_EQ("Later", presenter.alerts[1].answeredButton);
    EXPECT_EQ(QStringList{"Close"}, presenter.alerts[2].buttons);
    EXPECT_EQ(QMessageBox::Critical, presenter.alerts[2].icon);

    presenter.AnswerChooserWith("/tmp/chosen");
    EXPECT_EQ("/tmp/chosen", Tolbek::Gui::GetExistingDirectory(nullptr, "Folder", "/tmp"));
    // The one queued path went to the call above, so this chooser counts as cancelled and returns
    // an empty text.
    EXPECT_EQ("", Tolbek::Gui::GetSaveFileName(nullptr, "Save", "/tmp", "*.mov"));
    ASSERT_EQ(2u, presenter.choosers.size());
    EXPECT_EQ(Tolbek::Gui::FileChooserRequest::SAVE_FILE, presenter.choosers[1].kind);
}

TEST_F(KitTest, ExceptionInASlotReachesTheTest)
{
    // The timer fires only once events are processed, which happens inside the WaitFor below.
    QTimer::singleShot(0, [] { throw std::runtime_error("thrown in a slot"); });
    // The condition never holds, so the wait can end only by the rethrown exception or, failing
    // the test, at the deadline.
    EXPECT_THROW(GuiTestEnvironment::WaitFor([] { return false; }, 2000), std::runtime_error);
    // A second wait passes because the exception is handed over once and not kept.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([] { return true; })) << "taken once";
}

// Uses no fixture, so it also runs without a display.
TEST(KitFakesTest, ControllerAndAudioDevicesRecord)
{
    FakeAppController controller;
    controller.StartCapture(Tolbek::Vistrel::IVistrelAppController::BAR);
    controller.StopCapture(true, Tolbek::Vistrel::IVistrelAppController::TRAY);
    controller.LoadProject(std::string("/p/x.tvlproj"));
    // Recorded in the general settings fake's own list, not in the controller's.
    controller.GetUserSettingsController()->GetGeneralSettingsController()->SetFrameRate(25);
    EXPECT_EQ((std::vector<std::string>{"StartCapture(BAR)", "StopCapture(true,TRAY)", "LoadProject(/p/x.tvlproj)"}),
              controller.calls);
    EXPECT_EQ(std::vector<std::string>{"SetFrameRate(25)"}, controller.fakeUserSettings->general->calls);
    EXPECT_THROW(controller.GetCaptureTrayMenu(), std::logic_error);

    using Tolbek::Aurwick::AudioDeviceManager;
    FakeAudioDevices devices;
    AudioDeviceManager& manager = AudioDeviceManager::Instance();
    // While the fake lives, Instance() gives the manager it holds, so code under test reaches the
    // fake backend.
    EXPECT_EQ(devices.manager.get(), &manager);
    EXPECT_TRUE(manager.CanGrab());
    EXPECT_EQ(FakeAudioDevices::kVirtualId, manager.GetAurwick().id);
    manager.StartGrabbing();
    // Grabbing switches the default sink to 900102, and stopping puts 900101 back.
    EXPECT_EQ("sink-900102", devices.backend->defaultSink);
    manager.StopGrabbing();
    EXPECT_EQ("sink-900101", devices.backend->defaultSink);

    FakeAudioDevices none(FakeAudioDevices::NO_VIRTUAL_DEVICE);
    // Instance() is asked again because the reference above was bound under the first fake.
    EXPECT_FALSE(AudioDeviceManager::Instance().CanGrab());
}

}  // namespace
