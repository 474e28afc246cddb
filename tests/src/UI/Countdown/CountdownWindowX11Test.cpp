// The countdown window as a real window on the test X server: one real-time count and the mouse
// going through it to the window below.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "ApplicationController/ICountdownNotificationHandler.h"
#include "GuiTestEnvironment.h"
#include "UI/Countdown/countdownwindow.h"
#include "XTestInput.h"

using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::XTestInput;

namespace {

class CountdownX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The display is demanded first, because the X11 application started on the next line
        // needs one.
        VISTREL_REQUIRE_DISPLAY();
        GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    }
};

class CountingHandler : public ICountdownNotificationHandler
{
public:
    void ProcessCountdownNotification() override { ++calls; }
    int calls = 0;
};

TEST_F(CountdownX11Test, CountsFiveToOneInRealTime)
{
    CountingHandler handler;
    CountdownWindow window(5, &handler);
    window.setVisible(true);
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&window));
    QLabel* label = window.findChild<QLabel*>("timeoutLabel");
    // Starts with the label before the first tick, so the loop below has to add changes alone.
    std::vector<std::string> seen{label->text().toStdString()};
    window.StartCountdown();

    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            std::string const now = label->text().toStdString();
            // The label returns to 5 when the handler is called. Without the check on calls, that
            // reset would be recorded as a sixth entry.
            if (handler.calls == 0 && now != seen.back())
                seen.push_back(now);
            return handler.calls > 0;
        },
        8000));
    EXPECT_EQ((std::vector<std::string>{"5", "4", "3", "2", "1"}), seen);
    EXPECT_EQ(1, handler.calls);
    // Nothing more comes after the handler.
    GuiTestEnvironment::WaitFor([] { return false; }, 1200);
    EXPECT_EQ(1, handler.calls);
}

// A plain window of the program under the overlay: it must still get the click.
class ClickTarget : public QWidget
{
public:
    // Keeps the press in screen coordinates, the same system in which the test places its click.
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->globalPos()); }
    std::vector<QPoint> presses;
};

TEST_F(CountdownX11Test, MouseGoesThroughToTheWindowBelow)
{
    ClickTarget target;
    // Spans x 900 to 1099 and y 500 to 619, so the click at (1000, 560) lands in its middle.
    target.setGeometry(900, 500, 200, 120);
    target.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&target));

    CountdownWindow window(5, nullptr);
    // Shown after the target is exposed, so that the overlay is the later window and lies over it.
    window.setVisible(true);
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&window));
    // Proves that the overlay covers the click point; otherwise the target would get the click
    // without anything passing through.
    ASSERT_TRUE(window.geometry().contains(QPoint(1000, 560)));

    XTestInput input;
    ASSERT_TRUE(input.IsAvailable());
    input.Click(QPoint(1000, 560));
    // The press arrives through the event loop, so the test waits for it instead of checking at
    // once.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !target.presses.empty(); }, 10000));
    window.close();
}

} // namespace
