// The area windows and the blinking frame as real windows on the test X server with its compositor,
// driven through XTest like a user.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QUrl>
#include <QWidget>


#include <boost/make_shared.hpp>

#include <memory>

#include "AreaTestSupport.h"
#include "Core/Interfaces/Property.h"
#include "GuiTestEnvironment.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "UI/SelectAreaWidget/highlightareawindow.h"
#include "UI/SelectAreaWidget/modifyareawindow.h"
#include "UI/SelectAreaWidget/selectareawindow.h"
#include "XTestInput.h"
#include "sdk/gui/Screens.h"
#include "sdk/gui/WindowHelpers.h"

using AreaTests::RecordingSubscriber;
using AreaTests::RectText;
using Tolbek::Core::Property;
using Tolbek::Vistrel::SelectedAreaNotificationPublisher;
using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::XTestInput;

namespace {

// The desktop given to UseScreens where a test needs just one screen. Its origin is 0,0, so
// published areas and global coordinates are the same numbers.
QList<QRect> const REAL_SCREEN{QRect(0, 0, 1920, 1080)};
// Compared for exact equality with pixels read from the screen, so it has to match the colour the
// paused frame paints to the last unit.
QColor const RED(255, 102, 51);

class AreaX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        GuiTestEnvironment::Start(GuiTestEnvironment::X11);
        xtest.reset(new XTestInput);
        // A fatal failure here ends SetUp and skips the test body, but gtest still runs TearDown,
        // with publisher still null.
        ASSERT_TRUE(xtest->IsAvailable());
        publisher = boost::make_shared<SelectedAreaNotificationPublisher>();
        publisher->RegisterNotificationSubscriber(&main);
        // Out of the way of every area and window below.
        xtest->MoveTo(QPoint(1900, 1060));
    }
    void TearDown() override
    {
        // The publisher was given the address of a fixture member, so that address is taken back
        // before the fixture is destroyed. The null check covers a SetUp that ended early.
        if (publisher)
            publisher->UnregisterNotificationSubscriber(&main);
        // SetScreens was handed a raw pointer into the screens member. Clearing it here, before
        // the members are destroyed, keeps later tests from reaching a deleted object.
        Tolbek::Gui::SetScreens(nullptr);
    }

    // Replaces the screen layout the program sees by a fixed one, which the fixture owns. The
    // tests call it before they create their area window, so the window starts with that layout.
    void UseScreens(QList<QRect> const& geometries)
    {
        screens.reset(new Tolbek::Gui::FixedScreens(geometries));
        Tolbek::Gui::SetScreens(screens.get());
    }

    // Returns the window shown and ready for input; the caller owns it. The checks inside are
    // EXPECT and not ASSERT because a gtest ASSERT can only be used in a function returning void.
    std::unique_ptr<SelectAreaWindow> ShowSelectAreaWindow()
    {
        auto providers =
            boost::make_shared<Tolbek::Vistrel::CaptureSourceProvidersController>(QString(VISTREL_APP_DIR));
        std::unique_ptr<SelectAreaWindow> window(new SelectAreaWindow(providers, nullptr, publisher));
        window->show();
        EXPECT_TRUE(GuiTestEnvironment::WaitForExposed(window.get()));
        // Being exposed is not enough: a click or key sent before the window holds both grabs
        // could go to another window, and the gesture would be lost.
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] {
            return QWidget::keyboardGrabber() == window.get() && QWidget::mouseGrabber() == window.get();
        }));
        return window;
    }

    std::unique_ptr<Tolbek::Gui::FixedScreens> screens;
    boost::shared_ptr<SelectedAreaNotificationPublisher> publisher;
    RecordingSubscriber main{"M"};
    // Made once the application is there.
    std::unique_ptr<XTestInput> xtest;
};

// A window of another process, for as long as the object lives.
class ForeignWindow
{
public:
    ForeignWindow(QRect const& rect, QString const& title)
    {
        // The title travels percent-encoded, so the command line stays plain ASCII whatever the
        // locale: "ö" becomes "%C3%B6".
        m_process.start(FOREIGN_WINDOW_EXE, {QString::number(rect.x()), QString::number(rect.y()),
                                             QString::number(rect.width()), QString::number(rect.height()),
                                             QString::fromLatin1(QUrl::toPercentEncoding(title))});
        // The child reports its window id as a line of text. With no output in five seconds, or
        // with text that is no number, id stays 0, so tests assert that it is not 0 before using
        // it.
        if (m_process.waitForReadyRead(5000))
            id = m_process.readLine().trimmed().toULongLong();
    }
    ~ForeignWindow()
    {
        // Closing the pipe gives the child end-of-file on its standard input. If it still runs
        // after three seconds it is killed, and the last wait collects the process. Destroying the
        // object can therefore block for a few seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    unsigned long long id = 0;

private:
    QProcess m_process;
};

// A plain window of the program that writes down where it was clicked.
class ClickTarget : public QWidget
{
public:
    explicit ClickTarget(QRect const& rect, QColor const& colour = QColor(230, 230, 230))
    {
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setGeometry(rect);
        show();
    }
    // Records presses in screen coordinates, the same ones XTest clicks use. Releases are not
    // recorded, so one click adds one entry.
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->globalPos()); }
    std::vector<QPoint> presses;
};

// ---- Select-area window ------------------------------------------------------------------------------

struct SelectCase {
    // Becomes the last part of the gtest name, so it must be unique within the suite and free of
    // spaces and punctuation.
    char const* name;
    // The test expects the window's top left corner at that of the first screen, so the first
    // entry must be the one where the whole desktop begins.
    QList<QRect> screens;
    QPoint from;
    QPoint to;  // equal to from: a click
    // The area relative to the top left of the whole desktop, unlike the gesture points and
    // global. With a screen starting at x -1280, a drag from x 300 is published at 300 + 1280 =
    // 1580.
    char const* selected;  // "" for nothing published
    // An empty string skips this check, as for a cancelled selection, which has no area to
    // compare.
    char const* global;
};

class SelectAreaX11 : public AreaX11Test, public ::testing::WithParamInterface<SelectCase>
{
};

TEST_P(SelectAreaX11, GestureOnTheScreenPublishesTheArea)
{
    SelectCase const& c = GetParam();
    UseScreens(c.screens);
    auto window = ShowSelectAreaWindow();
    ASSERT_EQ(c.screens.front().topLeft(), window->geometry().topLeft());

    if (c.from == c.to)
        xtest->Click(c.from);
    else
        xtest->Drag(c.from, c.to, 8);
    ASSERT_TRUE(xtest->Sync());

    std::vector<std::string> const selected = main.Entries("selected");
    if (!*c.selected) {
        // The message is evaluated only when the check fails, and then the list has an entry, so
        // front() is valid.
        EXPECT_TRUE(selected.empty()) << selected.front();
    } else {
        // Comparing the whole list also catches a second publication of the same gesture. Being
        // fatal, it guarantees an entry for the back() below.
        ASSERT_EQ(std::vector<std::string>{c.selected}, selected);
        if (*c.global) {
            EXPECT_EQ(c.global, RectText(RecordingSubscriber::GlobalArea(main.selected.back())));
        }
    }
    window->hide();
    EXPECT_EQ(nullptr, QWidget::keyboardGrabber()) << "the keyboard is given back";
    EXPECT_EQ(nullptr, QWidget::mouseGrabber()) << "the mouse is given back";
}

// A drag from 300,300 to 316,300 is 16 wide and 0 high; the height is raised to 16 and grows
// upwards, so the top is 300 - 16 = 284. A drag of 10x8 publishes nothing, whereas a click on the
// bare desktop does publish: an empty area, which means cancel.
INSTANTIATE_TEST_SUITE_P(
    Gestures, SelectAreaX11,
    ::testing::Values(
        SelectCase{"DragBesideAScreenOnTheLeft", {QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}, {300, 300},
                   {700, 500}, "selected(1580,300 400x200)", "300,300 400x200"},
        SelectCase{"DragOfTheMinimumSide", REAL_SCREEN, {300, 300}, {316, 300}, "selected(300,284 16x16)",
                   "300,284 16x16"},
        SelectCase{"ShortDragPublishesNothing", REAL_SCREEN, {300, 300}, {310, 308}, "", ""},
        SelectCase{"ClickOnTheBareDesktopCancels", REAL_SCREEN, {300, 300}, {300, 300}, "selected(empty)", ""}),
    [](::testing::TestParamInfo<SelectCase> const& info) { return std::string(info.param.name); });

TEST_F(AreaX11Test, SelectAreaSnapsToTheWindowUnderTheMouse)
{
    UseScreens(REAL_SCREEN);
    auto window = ShowSelectAreaWindow();
    // The window appears while the selection shows: the list of windows is asked again soon.
    QRect const rect(400, 250, 500, 300);
    ForeignWindow foreign(rect, QString::fromUtf8("Größe – Fenster"));
    ASSERT_NE(0u, foreign.id);

    int step = 0;
    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            // Alternates between x 651 and 650, both inside the window, so every poll really moves
            // the pointer and gives the selection a new reason to look for a window.
            xtest->MoveTo(QPoint(650 + (++step % 2), 400));
            return window->SelectedArea() == rect;
        },
        3000))
        << RectText(window->SelectedArea());
    QLabel* caption = window->findChild<QLabel*>("selectedAreaLabel");
    EXPECT_TRUE(caption->isVisible());
    EXPECT_TRUE(caption->text().contains(QString::fromUtf8("[Größe – Fenster]"))) << caption->text().toStdString();

    // Where no window is, the last snapped window stays.
    xtest->MoveTo(QPoint(1500, 900));
    ASSERT_TRUE(xtest->Sync());
    EXPECT_EQ(rect, window->SelectedArea());

    // With a window snapped, a click without a drag takes that window's area, where on the bare
    // desktop it would cancel.
    xtest->Click(QPoint(650, 400));
    ASSERT_TRUE(xtest->Sync());
    ASSERT_EQ(std::vector<std::string>{"selected(400,250 500x300)"}, main.Entries("selected"));
    Property const& tree = main.selected.back();
    // The window is published as an area: device_type is 1, as in ScreenProvider, not the 2 that
    // WindowProvider pairs with a window id.
    EXPECT_EQ(1, tree["device_type"].GetInt64());
    EXPECT_EQ(3, tree["screen_type"].GetInt64());
    EXPECT_EQ("400,250 500x300", RectText(RecordingSubscriber::GlobalArea(tree)));
    window->hide();
}

TEST_F(AreaX11Test, FollowedWindowThatClosesLeavesItsLastAreaAsACustomArea)
{
    UseScreens(REAL_SCREEN);
    QRect const rect(300, 200, 400, 250);
    // Held by pointer so that the test can close the window halfway through while the area window
    // lives on.
    std::unique_ptr<ForeignWindow> foreign(new ForeignWindow(rect, "Editor"));
    ASSERT_NE(0u, foreign->id);
    Property provider("root_id");
    provider.SetChildT<long long>("device_type", 2);
    provider.SetChildT<long long>("device_id", static_cast<long long>(foreign->id));
    provider.SetChildT<std::string>("title", "Editor");

    ModifyAreaWindow window(publisher);
    window.SetVideoProvider(provider);
    window.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return window.SelectedArea() == rect; }));
    QLabel* caption = window.findChild<QLabel*>("selectedAreaLabel");
    EXPECT_EQ(" Editor ", caption->text());

    foreign.reset();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return !main.Entries("stop").empty(); }));
    // The condition never holds, so this simply lets events run for the given time. A repeated
    // "stop" would arrive in it and break the comparison below, which allows exactly one.
    GuiTestEnvironment::WaitFor([] { return false; }, 200);
    EXPECT_EQ(std::vector<std::string>{"stop(300,200 400x250)"}, main.Entries("stop"));
    EXPECT_EQ(rect, window.SelectedArea());
    // With the window gone, the caption changes from its title to the numbers of the area.
    EXPECT_EQ(" Left: 300  Top: 200  Width: 400  Height: 250 ", caption->text());
}

TEST_F(AreaX11Test, SelectAreaEscapeCancels)
{
    UseScreens(REAL_SCREEN);
    auto window = ShowSelectAreaWindow();
    // An ordinary key must neither publish nor close the selection; the list checked below may
    // hold just the one entry from Escape.
    ASSERT_TRUE(xtest->KeyPress(Qt::Key_A));
    ASSERT_TRUE(xtest->KeyPress(Qt::Key_Escape));
    ASSERT_TRUE(xtest->Sync());
    EXPECT_EQ(std::vector<std::string>{"selected(empty)"}, main.Entries("selected"));
    window->hide();
}

TEST_F(AreaX11Test, SelectAreaDimsTheScreensAroundAClearHole)
{
    UseScreens(REAL_SCREEN);
    QColor const light(220, 220, 220);
    // Puts a known colour beneath both probed points: 150,150 lies outside the selected area and
    // 400,400 inside it.
    ClickTarget below(QRect(100, 100, 800, 600), light);
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&below));
    auto window = ShowSelectAreaWindow();
    window->SetSelectedArea(QRect(300, 300, 200, 200), QString());
    GuiTestEnvironment::SyncX();

    // The limit of 180 leaves a clear gap to the undimmed 220, so the test does not depend on the
    // exact strength of the dimming. The hole, in contrast, must show the colour unchanged.
    auto dimmed = [](QColor const& c) { return c.red() < 180 && c.green() < 180 && c.blue() < 180; };
    // The compositor shows the change a moment after the paint: wait for both pixels together.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] {
        return dimmed(GuiTestEnvironment::ScreenPixel({150, 150})) && GuiTestEnvironment::ScreenPixel({400, 400}) == light;
    })) << "around the area " << GuiTestEnvironment::ScreenPixel({150, 150}).name().toStdString()
        << ", inside it (clear) " << GuiTestEnvironment::ScreenPixel({400, 400}).name().toStdString();
    window->hide();
}

// ---- Modify-area window ------------------------------------------------------------------------------

struct ModifyCase {
    char const* name;
    QPoint from;
    QPoint to;
    QRect expected;
};

class ModifyAreaX11 : public AreaX11Test, public ::testing::WithParamInterface<ModifyCase>
{
};

// The area 400,300 400x300: edges at x 400 and 800, y 300 and 600, the handle around (600, 450).
TEST_P(ModifyAreaX11, DragOnTheFrameResizesOrMoves)
{
    ModifyCase const& c = GetParam();
    UseScreens(REAL_SCREEN);
    ModifyAreaWindow window(publisher);
    window.SetSelectedArea(QRect(400, 300, 400, 300), QString());
    window.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&window));

    xtest->Drag(c.from, c.to, 10);
    ASSERT_TRUE(xtest->Sync());

    EXPECT_EQ(RectText(c.expected), RectText(window.SelectedArea()));
    // Must be fatal, since back() on an empty list is undefined. A drag may report more than one
    // stop; the last has to carry the final area.
    ASSERT_FALSE(main.Entries("stop").empty());
    EXPECT_EQ("stop(" + RectText(c.expected) + ")", main.Entries("stop").back());
}

// Each result is the start area 400,300 400x300 changed by the drag distance. The bottom left
// corner moved by -50,+50 gives x 350, width 450 and height 350. Moving up by 450 would put the
// top at -150, so it is held at 0 with the size kept. The last row ends in the screen's last
// column: 400 + 1119 = 1519 wide.
INSTANTIATE_TEST_SUITE_P(
    Drags, ModifyAreaX11,
    ::testing::Values(ModifyCase{"RightEdgeResizes", {800, 450}, {900, 450}, QRect(400, 300, 500, 300)},
                      ModifyCase{"BottomLeftCornerResizes", {400, 600}, {350, 650}, QRect(350, 300, 450, 350)},
                      ModifyCase{"HandleMoves", {600, 450}, {700, 350}, QRect(500, 200, 400, 300)},
                      ModifyCase{"MoveAboveTheScreenStopsAtItsTop", {600, 450}, {600, 0}, QRect(400, 0, 400, 300)},
                      ModifyCase{"ResizePastTheRightStopsAtTheScreen", {800, 450}, {1919, 450},
                                 QRect(400, 300, 1519, 300)}),
    [](::testing::TestParamInfo<ModifyCase> const& info) { return std::string(info.param.name); });

TEST_F(AreaX11Test, IdleModifyAreaLetsClicksThroughOutsideWhatItDraws)
{
    UseScreens(REAL_SCREEN);
    // Both targets are shown before the area window, so that it comes up over them and a click
    // reaches them only by passing through it.
    ClickTarget outside(QRect(1200, 600, 200, 150));
    ClickTarget inside(QRect(420, 320, 100, 80));
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&outside));
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&inside));

    ModifyAreaWindow window(publisher);
    window.SetSelectedArea(QRect(400, 300, 400, 300), QString());
    window.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&window));
    // Clicks fall through because the window's input region leaves such points out; the real
    // clicks below confirm it on the server.
    EXPECT_FALSE(Tolbek::Gui::inputRegion(&window).contains(QPoint(1300, 675)));

    xtest->Click(QPoint(1300, 675));
    xtest->Click(QPoint(470, 360));
    ASSERT_TRUE(xtest->Sync());
    EXPECT_EQ(1u, outside.presses.size()) << "beside the frame";
    EXPECT_EQ(1u, inside.presses.size()) << "inside the frame, away from the handle";
    EXPECT_TRUE(main.log->empty()) << main.log->front();

    // The frame itself still takes the mouse.
    xtest->Click(QPoint(800, 450));
    ASSERT_TRUE(xtest->Sync());
    // The right edge is at x 800. The log was empty until now, so this entry can only come from
    // this click.
    EXPECT_EQ(std::vector<std::string>{"start(800,450)"}, main.Entries("start"));
}

// ---- Blinking frame ----------------------------------------------------------------------------------

Property ScreenProvider(QRect const& global)
{
    // Describes an area in global desktop coordinates, in the form HighlightAreaWindow takes
    // through SetCurrentVideoProvider.
    Property tree("root_id");
    tree.SetChildT<long long>("device_type", 1);
    Property& area = tree.SetChild("capture_area_global");
    area.SetChild("left_top").SetChildT<long long>("x", global.x());
    area.SetChild("left_top").SetChildT<long long>("y", global.y());
    area.SetChild("size").SetChildT<long long>("width", global.width());
    area.SetChild("size").SetChildT<long long>("height", global.height());
    return tree;
}

Property WindowProvider(unsigned long long id)
{
    Property tree("root_id");
    tree.SetChildT<long long>("device_type", 2);
    // The property holds signed numbers. X window ids fit in 32 bits, so the cast loses nothing.
    tree.SetChildT<long long>("device_id", static_cast<long long>(id));
    return tree;
}

// The pixels of the one-pixel ring around the area, a few on each side, and one inside.
void ExpectRing(QRect const& area, QColor const& colour)
{
    // QRect::right() and bottom() are the last pixels inside, so one more is the first outside.
    // For 200,150 300x200 the ring runs through x 199 and 500 and y 149 and 350.
    QPoint const ring[] = {
        {area.left() - 1, area.top() - 1},           {area.center().x(), area.top() - 1},
        {area.right() + 1, area.center().y()},       {area.center().x(), area.bottom() + 1},
        {area.left() - 1, area.center().y()},        {area.right() + 1, area.bottom() + 1},
    };
    for (QPoint const& point : ring) {
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return GuiTestEnvironment::ScreenPixel(point) == colour; }, 10000))
            << point.x() << "," << point.y() << " is " << GuiTestEnvironment::ScreenPixel(point).name().toStdString();
    }
    // The area's own corner pixel must not have the ring's colour, which catches a frame that is
    // too thick or drawn one pixel inwards.
    EXPECT_NE(colour, GuiTestEnvironment::ScreenPixel(area.topLeft()));
}

TEST_F(AreaX11Test, BlinkingFrameAroundAScreenArea)
{
    QRect const area(200, 150, 300, 200);
    HighlightAreaWindow frame(nullptr, Property(std::string()));
    frame.SetCurrentVideoProvider(ScreenProvider(area));
    // Paused before it is shown, so the colour stands still while the ring's pixels are checked
    // one after another.
    frame.OnPause();
    frame.show();
    ExpectRing(area, RED);

    frame.OnResume();
    // Drives the blinking by hand instead of waiting for the timer. The slot is called by name, so
    // renaming it still compiles and fails only at run time.
    for (int i = 0; i < 25; ++i)
        QMetaObject::invokeMethod(&frame, "OnTimerEvent");
    ExpectRing(area, Qt::white);

    frame.OnPause();
    // Lets events run for a while: a paused frame must keep the colour it had, not go on blinking
    // or return to the first one.
    GuiTestEnvironment::WaitFor([] { return false; }, 1200);
    ExpectRing(area, Qt::white);
    frame.hide();
}

TEST_F(AreaX11Test, BlinkingFrameAroundAWindowStaysWhereTheWindowWas)
{
    QRect const rect(700, 400, 320, 240);
    ForeignWindow foreign(rect, "Editor");
    ASSERT_NE(0u, foreign.id);

    HighlightAreaWindow frame(nullptr, Property(std::string()));
    frame.SetCurrentVideoProvider(WindowProvider(foreign.id));
    // The frame starts one pixel up and left of the window but ends at its last pixel: 699,399 to
    // 1019,639, which is 321x241. ExpectRing then looks for the right and bottom lines one pixel
    // further, at x 1020 and y 640.
    EXPECT_EQ(QRect(QPoint(699, 399), rect.bottomRight()), frame.FrameRect());
    frame.OnPause();
    frame.show();
    ExpectRing(rect, RED);
    frame.hide();
}

} // namespace
