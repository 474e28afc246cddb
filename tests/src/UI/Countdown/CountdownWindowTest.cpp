// The countdown window's logic on the offscreen platform, driven through its timer slot.

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include <string>
#include <vector>

#include "ApplicationController/ICountdownNotificationHandler.h"
#include "FakeSettings.h"
#include "GuiTestEnvironment.h"
#include "UI/Countdown/countdownwindow.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Screens.h"

using Tolbek::Vistrel::Testing::FakeGeneralSettingsController;
using Tolbek::Vistrel::Testing::GuiTestEnvironment;

namespace {

// Drives a countdown window by calling its timeout slot directly, so a test passes through the
// seconds without waiting for them, and reads the remaining count back from the label. A recording
// handler stands at the other end: it notes what the label shows when the countdown ends and can
// delete the window from inside that call. The parameterised cases go through start values,
// including zero and below; the other tests cover a window without a handler, the hot key hints
// and the overlay's geometry. The GUI environment has to be started before a widget is built,
// which both fixtures do in SetUp.
QString Count(CountdownWindow& window) { return window.findChild<QLabel*>("timeoutLabel")->text(); }

// The slot is looked up by name at run time and runs directly in the calling thread, so its
// effects are in place when Tick returns. The result is dropped: a name that matches no slot shows
// up only as a label that stays the same.
void Tick(CountdownWindow& window) { QMetaObject::invokeMethod(&window, "onCountdownTimeout"); }

// Writes down what the window shows when it is called, and may delete the window, as the
// application controller does.
class RecordingHandler : public ICountdownNotificationHandler
{
public:
    void ProcessCountdownNotification() override
    {
        // Read before the deletion below, since the label goes with the window.
        shown.push_back(window ? Count(*window).toStdString() : "?");
        if (deleteWindow)
            delete window.data();
    }
    // Set after the window is built, because the window's constructor needs the handler first. It
    // turns null by itself when the window is deleted.
    QPointer<CountdownWindow> window;
    bool deleteWindow = false;
    std::vector<std::string> shown;
};

class CountdownTest : public ::testing::Test
{
protected:
    void SetUp() override { GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN); }
};

struct CountCase {
    char const* name;
    int count;
    // One entry fewer than ticksToHandler, as the last tick goes to the handler: a count of 5
    // gives 4, 3, 2, 1 and then the call.
    std::vector<std::string> labels;  // after each tick before the handler's
    int ticksToHandler;
    char const* shownAtHandler;
};

class CountdownCounts : public ::testing::TestWithParam<CountCase>
{
protected:
    void SetUp() override { GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN); }
};

TEST_P(CountdownCounts, CountsDownOnceASecondAndCallsTheHandlerOnceAtZero)
{
    CountCase const& c = GetParam();
    RecordingHandler handler;
    // Declared after the handler and so destroyed before it: the handler outlives the window that
    // points to it.
    CountdownWindow window(c.count, &handler);
    handler.window = &window;
    EXPECT_EQ(std::to_string(c.count), Count(window).toStdString());

    std::vector<std::string> labels;
    // Stops one tick short of the handler's. For a count of 5 it runs four times, for 1, 0 and -2
    // not at all.
    for (int tick = 1; tick < c.ticksToHandler; ++tick) {
        Tick(window);
        labels.push_back(Count(window).toStdString());
    }
    EXPECT_EQ(c.labels, labels);
    EXPECT_TRUE(handler.shown.empty());

    Tick(window);
    // Comparing the whole list checks the number of calls as well as the text. The label is
    // already back at the start value when the handler runs, so it reads "5" and not "0".
    EXPECT_EQ(std::vector<std::string>{c.shownAtHandler}, handler.shown);
    // The timer stopped: nothing more happens until the next start.
    EXPECT_EQ(std::to_string(c.count), Count(window).toStdString());
}

// A start value of 1 or less ends at the first tick, and a negative one is shown with its sign.
INSTANTIATE_TEST_SUITE_P(Counts, CountdownCounts,
                         ::testing::Values(CountCase{"Five", 5, {"4", "3", "2", "1"}, 5, "5"},
                                           CountCase{"One", 1, {}, 1, "1"},
                                           CountCase{"Zero", 0, {}, 1, "0"},
                                           CountCase{"Negative", -2, {}, 1, "-2"}),
                         [](::testing::TestParamInfo<CountCase> const& info) { return std::string(info.param.name); });

TEST_F(CountdownTest, HandlerMayDeleteTheWindowAsItsLastAction)
{
    RecordingHandler handler;
    handler.deleteWindow = true;
    // On the heap because the handler deletes it; the second tick destroys the window while its
    // own slot is still running, so the slot may not touch the window after the call.
    handler.window = new CountdownWindow(2, &handler);
    handler.window->show();
    handler.window->StartCountdown();
    // A second guarded pointer, which tells after the ticks whether the window is gone.
    QPointer<CountdownWindow> window = handler.window;
    Tick(*window);
    Tick(*window);
    EXPECT_EQ(std::vector<std::string>{"2"}, handler.shown);
    EXPECT_TRUE(window.isNull());
}

TEST_F(CountdownTest, WithoutAHandlerItClosesItselfAndCanCountAgain)
{
    CountdownWindow window(2, nullptr);
    window.show();
    window.StartCountdown();
    Tick(window);
    EXPECT_EQ("1", Count(window));
    Tick(window);
    EXPECT_FALSE(window.isVisible());
    // Closing also puts the count back to 2, which the second round below depends on.
    EXPECT_EQ("2", Count(window));

    window.show();
    window.StartCountdown();
    Tick(window);
    EXPECT_EQ("1", Count(window));
    Tick(window);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CountdownTest, HintsNameTheHotKeysAndSurviveALanguageChange)
{
    FakeGeneralSettingsController settings;
    settings.hotkeyStartStop = "Ctrl+Alt+2";
    settings.hotkeyPauseResume = "Ctrl+Alt+1";
    CountdownWindow window(5, nullptr);
    QLabel* stop = window.findChild<QLabel*>("labelStopRecord");
    QLabel* pause = window.findChild<QLabel*>("labelPauseRecord");
    // The form's own placeholder keys until the settings are known.
    EXPECT_EQ("Press <font color=white>Alt+F2</font> to FINISH recording", stop->text());

    window.UpdateText(settings);
    // Built with the same native formatting the hint uses, because the text of a key sequence
    // differs between platforms.
    QString const expectedStop = "Press <font color=white>" +
                                 QKeySequence("Ctrl+Alt+2").toString(QKeySequence::NativeText) +
                                 "</font> to FINISH recording";
    QString const expectedPause = "Press <font color=white>" +
                                  QKeySequence("Ctrl+Alt+1").toString(QKeySequence::NativeText) +
                                  "</font> to PAUSE recording";
    EXPECT_EQ(expectedStop, stop->text());
    EXPECT_EQ(expectedPause, pause->text());

    QEvent change(QEvent::LanguageChange);
    // Delivered before the call returns. UpdateText is not called again, so the window has to
    // remember the keys itself.
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(expectedStop, stop->text());
    EXPECT_EQ(expectedPause, pause->text());

    // An empty setting leaves an empty key; a key that is markup stays text.
    settings.hotkeyStartStop = "";
    settings.hotkeyPauseResume = "Ctrl+<";
    window.UpdateText(settings);
    EXPECT_EQ("Press <font color=white></font> to FINISH recording", stop->text());
    EXPECT_EQ("Press <font color=white>Ctrl+&lt;</font> to PAUSE recording", pause->text());
}

// The keys in the hints are named in the interface language, and named again when it changes.
TEST_F(CountdownTest, KeyNamesInTheHintsFollowTheLanguage)
{
    Tolbek::Gui::LookAndFeelManager look(VISTREL_APP_RESOURCES_DIR, {"qt", "Vistrel", "tbguiqt"});
    look.Select("en", "LightVL");
    FakeGeneralSettingsController settings;
    settings.hotkeyStartStop = "Ctrl+Alt+2";
    settings.hotkeyPauseResume = "Ctrl+Shift+5";
    CountdownWindow window(5, nullptr);
    window.UpdateText(settings);
    QLabel* stop = window.findChild<QLabel*>("labelStopRecord");
    QLabel* pause = window.findChild<QLabel*>("labelPauseRecord");
    // French leaves the stop keys as in English, so there only the pause keys prove the change.
    // The last step goes back to English to show that the names are not stuck in a translation.
    struct Step
    {
        char const* language;
        char const* stopKeys;
        char const* pauseKeys;
    } const steps[] = {{"de", "Strg+Alt+2", "Strg+Umschalt+5"},
                       {"fr", "Ctrl+Alt+2", "Ctrl+Maj+5"},
                       {"en", "Ctrl+Alt+2", "Ctrl+Shift+5"}};
    // Looks only at the key between the tags, since the sentence around it is translated as well.
    auto shows = [](QLabel* label, char const* keys) {
        return label->text().contains(QString("<font color=white>%1</font>").arg(keys));
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.language);
        look.SetLocale(step.language);
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return shows(stop, step.stopKeys) && shows(pause, step.pauseKeys); }))
            << stop->text().toStdString() << "\n" << pause->text().toStdString();
    }
}

TEST_F(CountdownTest, OverlayCoversTheDefaultScreenOnly)
{
    Tolbek::Gui::FixedScreens screens({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}, 1);
    Tolbek::Gui::SetScreens(&screens);
    CountdownWindow window(5, nullptr);
    // Put back before the local screens go out of scope. The window has to take its geometry while
    // it is being built.
    Tolbek::Gui::SetScreens(nullptr);

    EXPECT_EQ(QRect(0, 0, 1920, 1080), window.geometry());
    // The window type bits are masked out; the remaining flags must match exactly, so an
    // additional hint fails too.
    EXPECT_EQ(0x40c00, int(window.windowFlags() & ~Qt::WindowType_Mask));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.windowTitle().isEmpty());
    QLabel* count = window.findChild<QLabel*>("timeoutLabel");
    EXPECT_EQ("Verdana", count->font().family());
    EXPECT_EQ(52, count->font().pointSize());
    EXPECT_EQ(QSize(280, 160), window.findChild<QWidget*>("infoFrame")->minimumSize());
}

} // namespace
