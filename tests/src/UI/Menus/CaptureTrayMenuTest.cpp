// The status items on the test X server: tray icons where the tray runs, the strip where there is
// none; state, text and the click paths.

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "GuiTestEnvironment.h"
#include "UI/Menus/CaptureTrayMenu.h"
#include "XTestInput.h"
#include "sdk/gui/Screens.h"

using namespace Tolbek::Vistrel::Testing;

namespace {

// Runs the deferred deletions a running event loop would run.
bool Released(QPointer<QObject> const& object)
{
    // A QPointer turns null by itself when its object dies. The deletion event is sent on each
    // check because a test has no running event loop that would deliver it.
    return GuiTestEnvironment::WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    });
}

// Every TEST_P below runs once with tray icons and once with the strip. The helpers hide the
// difference, so a test body branches only where the two presentations really differ.
class CaptureTrayMenuTest : public ::testing::TestWithParam<CaptureTrayMenu::Presentation>
{
protected:
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        GuiTestEnvironment::Start(GuiTestEnvironment::X11);
        input.reset(new XTestInput());
        // A failed assertion here leaves SetUp before the menu exists, and the test framework then
        // skips the test body, so the null menu is not used.
        if (GetParam() == CaptureTrayMenu::TRAY_ICONS) {
            ASSERT_TRUE(GuiTestEnvironment::TrayAvailable());
        }
        menu.reset(new CaptureTrayMenu(GetParam()));
        // The three callbacks write to one list, so a test can compare the order of clicks as well
        // as their number.
        menu->m_stopCallback = [this] { clicks.push_back("stop"); };
        menu->m_pauseCallback = [this] { clicks.push_back("pause"); };
        menu->m_resumeCallback = [this] { clicks.push_back("resume"); };
    }

    // A click on the stop item or on the pause/resume item, as the user gives it.
    void Click(bool stopItem)
    {
        if (GetParam() == CaptureTrayMenu::TRAY_ICONS) {
            QSystemTrayIcon* item = stopItem ? menu->StopItem() : menu->PauseResumeItem();
            ASSERT_NE(item, nullptr);
            // A tray icon is drawn by the tray, so its click is played by emitting the signal. The
            // strip below gets a real pointer click through the X server.
            emit item->activated(QSystemTrayIcon::Trigger);
            return;
        }
        QWidget* strip = menu->Strip();
        ASSERT_NE(strip, nullptr);
        // The server gives a click to whatever window is at that point, so the strip must be on
        // the screen before the pointer is used.
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(strip));
        QToolButton* button = strip->findChild<QToolButton*>(stopItem ? "stopButton" : "pauseResumeButton");
        ASSERT_NE(button, nullptr);
        // The button's centre is local to the button, while the pointer moves in global
        // coordinates.
        input->Click(button->mapToGlobal(button->rect().center()));
    }

    // Call this only after Show: the item or the strip is used without a null check.
    QString PauseResumeToolTip() const
    {
        if (GetParam() == CaptureTrayMenu::TRAY_ICONS)
            return menu->PauseResumeItem()->toolTip();
        return menu->Strip()->findChild<QToolButton*>("pauseResumeButton")->toolTip();
    }

    QString StopText() const
    {
        // A tray icon has no text of its own, so the text is read from its tooltip. On the strip
        // it is the button's label.
        if (GetParam() == CaptureTrayMenu::TRAY_ICONS)
            return menu->StopItem()->toolTip();
        return menu->Strip()->findChild<QToolButton*>("stopButton")->text();
    }

    std::unique_ptr<CaptureTrayMenu> menu;
    std::vector<std::string> clicks;
    std::unique_ptr<XTestInput> input;
};

TEST_P(CaptureTrayMenuTest, ItemsExistOnlyWhileShown)
{
    EXPECT_FALSE(menu->IsShown());
    menu->Hide();  // before any Show: nothing
    // Text set before any item exists must be kept. The menu puts one space in front, so
    // "00:00:00" reads back as " 00:00:00", and line by line below the items show the same.
    menu->SetText("00:00:00");
    EXPECT_EQ(menu->GetText(), " 00:00:00");
    menu->Show();
    // The two getters return different pointer types, so both are cast to QObject to share one
    // expression. The QPointer later shows when the object is gone.
    QPointer<QObject> first = GetParam() == CaptureTrayMenu::TRAY_ICONS ? static_cast<QObject*>(menu->StopItem())
                                                                        : static_cast<QObject*>(menu->Strip());
    menu->Show();  // a second Show adds nothing
    ASSERT_TRUE(first);
    // The same address as before means that the second Show kept the item and did not replace it.
    EXPECT_EQ(GetParam() == CaptureTrayMenu::TRAY_ICONS ? static_cast<QObject*>(menu->StopItem())
                                                        : static_cast<QObject*>(menu->Strip()),
              first.data());
    EXPECT_EQ(StopText(), " 00:00:00");
    if (GetParam() == CaptureTrayMenu::TRAY_ICONS) {
        EXPECT_TRUE(menu->StopItem()->isVisible());
        EXPECT_TRUE(menu->PauseResumeItem()->isVisible());
        EXPECT_EQ(menu->Strip(), nullptr);
    } else {
        // The geometry is read only after the window is exposed, when its placement is settled.
        ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(menu->Strip()));
        // The strip stands at the top right of the primary screen.
        QRect const screen = Tolbek::Gui::Screens().AvailableGeometry(Tolbek::Gui::Screens().PrimaryScreen());
        QRect const strip = menu->Strip()->frameGeometry();
        EXPECT_TRUE(screen.contains(strip)) << strip.x() << "," << strip.y();
        // Together with the containment check this bounds the gap at the right and at the top to
        // between 0 and 8 pixels.
        EXPECT_LE(screen.right() - strip.right(), 8);
        EXPECT_LE(strip.top() - screen.top(), 8);
        EXPECT_EQ(menu->StopItem(), nullptr);
    }
    menu->SetText("00:01:23");
    EXPECT_EQ(StopText(), " 00:01:23");
    // The leading space stays even for an empty text, so the result is " " and not an empty
    // string.
    menu->SetText("");
    EXPECT_EQ(StopText(), " ");

    menu->Hide();
    EXPECT_FALSE(menu->IsShown());
    // Hide may put off the deletion, so the check waits for it. The text outlives the items, as
    // the next check shows.
    EXPECT_TRUE(Released(first));
    EXPECT_EQ(menu->GetText(), " ");
}

// The pause/resume item serves two callbacks and the state picks one. The clicks made here give
// resume while paused, pause while recording, pause again after the unknown value, and then stop.
TEST_P(CaptureTrayMenuTest, ClicksFollowTheState)
{
    menu->SetCaptureState(AbstractCaptureTrayMenu::PAUSED);  // while hidden: applied at Show
    menu->Show();
    EXPECT_EQ(PauseResumeToolTip(), "Resume recording");
    Click(false);
    menu->SetCaptureState(AbstractCaptureTrayMenu::RECORDING);
    EXPECT_EQ(PauseResumeToolTip(), "Pause recording");
    Click(false);
    // A value that is no state leaves the item as it was.
    menu->SetCaptureState(static_cast<AbstractCaptureTrayMenu::CaptureState>(7));
    EXPECT_EQ(PauseResumeToolTip(), "Pause recording");
    Click(false);
    menu->SetCaptureState(AbstractCaptureTrayMenu::PAUSED);
    Click(true);  // the stop item does not depend on the state
    // Clicks on the strip travel through the X server and arrive later, so the list is polled
    // until all four are in.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return clicks.size() == 4; }));
    EXPECT_EQ(clicks, (std::vector<std::string>{"resume", "pause", "pause", "stop"}));

    // Empty callbacks: a click does nothing.
    menu->m_stopCallback.clear();
    // The state is still PAUSED, so a click on the second item would go to the resume callback.
    // That is why this one is cleared and the pause callback can stay.
    menu->m_resumeCallback.clear();
    Click(true);
    Click(false);
    // The condition is never true, so this only lets the wait run out and gives a late click time
    // to show up.
    GuiTestEnvironment::WaitFor([] { return false; }, 200);
    EXPECT_EQ(clicks.size(), 4u);
}

// The callback runs while the clicked item is still emitting its signal. Hide must therefore not
// delete that item on the spot, or control would return into a dead object.
TEST_P(CaptureTrayMenuTest, AStopClickMayHideTheItemsFromInsideTheClick)
{
    menu->m_stopCallback = [this] {
        clicks.push_back("stop");
        // This Hide runs inside the click handling, unlike the Hide calls made by the other tests.
        menu->Hide();
    };
    menu->Show();
    Click(true);
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !clicks.empty(); }));
    EXPECT_FALSE(menu->IsShown());
    // The old items are destroyed before the next Show, so that Show cannot lean on what the first
    // one made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the released items go
    menu->Show();  // and come back on the next recording
    EXPECT_TRUE(menu->IsShown());
}

// No Hide comes first, so the destructor has to release the items itself.
TEST_P(CaptureTrayMenuTest, DestroyingTheMenuWhileShownTakesTheItemsAway)
{
    menu->Show();
    QPointer<QObject> item = GetParam() == CaptureTrayMenu::TRAY_ICONS ? static_cast<QObject*>(menu->StopItem())
                                                                       : static_cast<QObject*>(menu->Strip());
    menu.reset();
    EXPECT_TRUE(Released(item));
}

INSTANTIATE_TEST_SUITE_P(Presentations, CaptureTrayMenuTest,
                         ::testing::Values(CaptureTrayMenu::TRAY_ICONS, CaptureTrayMenu::STRIP),
                         [](::testing::TestParamInfo<CaptureTrayMenu::Presentation> const& info) {
                             // The names end up in the test names, so each presentation needs its
                             // own.
                             return info.param == CaptureTrayMenu::TRAY_ICONS ? "Tray" : "Strip";
                         });

// Here the menu is built without a presentation and has to choose one itself. The test follows the
// desktop it finds, so it passes with a tray and without one.
TEST(CaptureTrayMenuChoice, TheTrayIsUsedWhereTheDesktopHasOne)
{
    VISTREL_REQUIRE_DISPLAY();
    GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    CaptureTrayMenu menu;
    menu.Show();
    if (GuiTestEnvironment::TrayAvailable(0) && QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_NE(menu.StopItem(), nullptr);
        EXPECT_EQ(menu.Strip(), nullptr);
    } else {
        EXPECT_NE(menu.Strip(), nullptr);
    }
}

}  // namespace
