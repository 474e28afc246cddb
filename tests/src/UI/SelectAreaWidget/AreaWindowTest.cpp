// The area windows' logic on the offscreen platform: hit test and cursors, caption and handle,
// areas taken from outside, drawing an area, moving and resizing inside the screens, the end of a
// gesture, and the blinking frame's placement and colours. Mouse events are sent to the windows
// directly; the real-window behaviour is in AreaWindowX11Test.cpp.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>

#include "AreaTestSupport.h"
#include "Core/Interfaces/Property.h"
#include "GuiTestEnvironment.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "UI/SelectAreaWidget/highlightareawindow.h"
#include "UI/SelectAreaWidget/modifyareawindow.h"
#include "UI/SelectAreaWidget/selectareawindow.h"
#include "sdk/gui/Screens.h"

using AreaTests::RecordingSubscriber;
using AreaTests::RectText;
using Tolbek::Core::Property;
using Tolbek::Gui::FixedScreens;
using Tolbek::Vistrel::SelectedAreaNotificationPublisher;
using Tolbek::Vistrel::Testing::GuiTestEnvironment;

namespace {

// The usual case: one screen at the origin, where local and global coordinates are the same.
QList<QRect> const ONE_SCREEN{QRect(0, 0, 1920, 1080)};

// The screens service for one test, and a publisher with a recording subscriber (the main window's
// place).
class AreaFixture
{
public:
    // The application is started before the screens are replaced and before a test creates its
    // window. Entries written by this subscriber begin with "M:".
    explicit AreaFixture(QList<QRect> const& screens = ONE_SCREEN)
        : screens(screens), publisher(boost::make_shared<SelectedAreaNotificationPublisher>()), main("M")
    {
        GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN);
        // The parameter hides the member of the same name and ends with the constructor. Its
        // address would soon be invalid, so the member is named through this.
        Tolbek::Gui::SetScreens(&this->screens);
        publisher->RegisterNotificationSubscriber(&main);
    }
    // The publisher and the screens service both hold plain pointers to members of this object, so
    // both are taken back before the members go.
    ~AreaFixture()
    {
        publisher->UnregisterNotificationSubscriber(&main);
        Tolbek::Gui::SetScreens(nullptr);
    }

    // Tests declare the fixture before their window. The window is then destroyed first, while the
    // screens and the publisher are still there.
    FixedScreens screens;
    boost::shared_ptr<SelectedAreaNotificationPublisher> publisher;
    RecordingSubscriber main;
};

std::unique_ptr<SelectAreaWindow> MakeSelectAreaWindow(AreaFixture& f)
{
    auto providers = boost::make_shared<Tolbek::Vistrel::CaptureSourceProvidersController>(QString(VISTREL_APP_DIR));
    return std::unique_ptr<SelectAreaWindow>(new SelectAreaWindow(providers, nullptr, f.publisher));
}

// Both labels are found by their object names in the form, and the result is null when the form
// has no such label.
QLabel* Caption(QWidget* window) { return window->findChild<QLabel*>("selectedAreaLabel"); }
QLabel* Handle(QWidget* window) { return window->findChild<QLabel*>("dragAreaLabel"); }

// "name=value" for every leaf of a tree, in order, with the path of nodes.
std::string Flatten(Property const& tree, std::string const& path = "")
{
    // The walk goes into each node before the next sibling, so the text also fixes the order of
    // the children. A nested leaf comes out as "capture_area/left_top/x=100;". Leaves are read as
    // whole numbers.
    std::string result;
    for (Property const& child : tree) {
        std::string const name = path.empty() ? child.GetName() : path + "/" + child.GetName();
        if (child.IsNode())
            result += Flatten(child, name);
        else
            result += name + "=" + std::to_string(child.GetInt64()) + ";";
    }
    return result;
}

// ---- Hit test and cursor shapes -------------------------------------------------------------------

struct PlaceCase {
    // A point and what the window must make of it. Places run clockwise from 0 at the top left
    // corner to 7 at the left edge; -1 is inside the area and -2 outside.
    char const* name;
    QPoint point;
    int place;
    Qt::CursorShape cursor;
};

class ModifyAreaPlaces : public ::testing::TestWithParam<PlaceCase>
{
};

// The area 100,100 200x150: corner point 1 at (100,100), corner point 2 at (300,250), the 32-pixel
// handle around (200,175).
TEST_P(ModifyAreaPlaces, PlaceAndCursorOfAPoint)
{
    PlaceCase const& c = GetParam();
    AreaFixture f;
    ModifyAreaWindow window(f.publisher);
    window.SetSelectedArea(QRect(100, 100, 200, 150), QString());
    // A press puts corner point 1 at the top-left corner; this one, outside the area, changes nothing.
    AreaTests::Press(&window, {1000, 1000});
    // The release ends the gesture that the press began, so the checks below run with no button
    // held.
    AreaTests::Release(&window, {1000, 1000});
    // The second corner point is left plus width and top plus height: 100 + 200 = 300 and 100 +
    // 150 = 250. That is one more than the right and bottom that QRect itself reports.
    ASSERT_EQ(QPoint(100, 100), window.CornerPointForPlace(AreaWindow::TOP_LEFT));
    ASSERT_EQ(QPoint(300, 250), window.CornerPointForPlace(AreaWindow::BOTTOM_RIGHT));

    EXPECT_EQ(c.place, int(window.AreaForMousePosition(c.point)));
    // The same point is tested twice: once for the place and once for the cursor that the window
    // derives from it.
    window.setCursorForMousePosition(c.point);
    EXPECT_EQ(c.cursor, window.cursor().shape());
}

// An edge reaches 2 pixels to either side. At the top edge, y 98 still hits, 97 is outside and 103
// is inside. Where two edges meet, the corner wins: (100,100) lies on the top and on the left edge
// and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Points, ModifyAreaPlaces,
    ::testing::Values(PlaceCase{"TopLeftCorner", {100, 100}, 0, Qt::SizeFDiagCursor},
                      PlaceCase{"OneOutsideTopLeft", {99, 99}, 0, Qt::SizeFDiagCursor},
                      PlaceCase{"TwoOutsideTopLeft", {98, 98}, 0, Qt::SizeFDiagCursor},
                      PlaceCase{"TopEdge", {200, 100}, 1, Qt::SizeVerCursor},
                      PlaceCase{"TwoAboveTopEdge", {200, 98}, 1, Qt::SizeVerCursor},
                      PlaceCase{"ThreeAboveTopEdge", {200, 97}, -2, Qt::ArrowCursor},
                      PlaceCase{"ThreeBelowTopEdge", {200, 103}, -1, Qt::ArrowCursor},
                      PlaceCase{"TopRightCorner", {301, 99}, 2, Qt::SizeBDiagCursor},
                      PlaceCase{"RightEdge", {302, 175}, 3, Qt::SizeHorCursor},
                      PlaceCase{"BottomRightCorner", {300, 250}, 4, Qt::SizeFDiagCursor},
                      PlaceCase{"BottomEdge", {150, 248}, 5, Qt::SizeVerCursor},
                      PlaceCase{"BottomLeftCorner", {98, 252}, 6, Qt::SizeBDiagCursor},
                      PlaceCase{"LeftEdge", {101, 175}, 7, Qt::SizeHorCursor},
                      PlaceCase{"Handle", {200, 175}, -1, Qt::ArrowCursor},
                      PlaceCase{"Inside", {130, 220}, -1, Qt::ArrowCursor},
                      PlaceCase{"OutsideLeft", {97, 175}, -2, Qt::ArrowCursor},
                      PlaceCase{"FarOutside", {600, 600}, -2, Qt::ArrowCursor}),
    [](::testing::TestParamInfo<PlaceCase> const& info) { return std::string(info.param.name); });

// The window as the main window relies on it: one overlay over every screen, with the form's parts.
TEST(AreaWindowForm, OverlayOverTheBoundingRectangleOfTheScreens)
{
    // The left screen starts at -1280, so local and global coordinates differ. The overlay is 1280
    // + 1920 = 3200 wide and as high as the taller screen, 1080.
    AreaFixture f({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)});
    ModifyAreaWindow window(f.publisher);
    EXPECT_EQ(QRect(-1280, 0, 3200, 1080), window.geometry());
    // The bits for the window type are masked off, so only the hints are compared.
    EXPECT_EQ(0x40c00, int(window.windowFlags() & ~Qt::WindowType_Mask));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.hasMouseTracking());
    EXPECT_EQ("AreaWindow", window.objectName());
    EXPECT_EQ(Qt::StrongFocus, window.focusPolicy());
    ASSERT_NE(nullptr, Caption(&window));
    EXPECT_EQ("Verdana", Caption(&window)->font().family());
    EXPECT_EQ(12, Caption(&window)->font().pointSize());
    // Mouse events pass through the caption to the overlay. Otherwise a drag that starts or passes
    // over the text would be lost to the window.
    EXPECT_TRUE(Caption(&window)->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_NE(nullptr, Handle(&window));
    EXPECT_EQ(QSize(32, 32), Handle(&window)->maximumSize());
    EXPECT_EQ(Qt::OpenHandCursor, Handle(&window)->cursor().shape());
    // The mapping between the two coordinate systems.
    EXPECT_EQ(QRect(-1180, 50, 300, 200), window.RectToGlobal(QRect(100, 50, 300, 200)));
    // The overlay's origin is (-1280, 0), so global -1180 becomes local 100 and y does not change.
    // Both directions must agree.
    EXPECT_EQ(QRect(100, 50, 300, 200), window.RectToLocal(QRect(-1180, 50, 300, 200)));

    auto select = MakeSelectAreaWindow(f);
    EXPECT_EQ(Qt::CrossCursor, select->cursor().shape());
    // An area is set first, since without one the handle would be hidden on either kind of window
    // and the check would prove nothing.
    select->SetSelectedArea(QRect(100, 100, 200, 200), QString());
    // The window is never shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the label would appear if the window did.
    EXPECT_FALSE(Handle(select.get())->isVisibleTo(select.get())) << "the select-area window has no handle";
}

// ---- Caption and handle -----------------------------------------------------------------------------

struct CaptionCase {
    // The expected place is a function and not a point because the caption's size depends on the
    // fonts of the machine.
    char const* name;
    QRect area;
    // Where the caption goes, given its size.
    std::function<QPoint(QRect const& area, QSize caption, int screensWidth)> expected;
};

class CaptionPlacement : public ::testing::TestWithParam<CaptionCase>
{
};

TEST_P(CaptionPlacement, CaptionSitsAboveTheAreaAndInsideTheScreens)
{
    CaptionCase const& c = GetParam();
    AreaFixture f({QRect(0, 0, 1680, 1050)});
    ModifyAreaWindow window(f.publisher);
    window.SetSelectedArea(c.area, QString());

    QLabel* caption = Caption(&window);
    ASSERT_TRUE(caption->isVisibleTo(&window));
    // The last argument is the width of the only screen above. The two must be changed together.
    EXPECT_EQ(c.expected(c.area, caption->size(), 1680), caption->pos()) << caption->size().width() << "x"
                                                                         << caption->size().height();
}

// Normally the caption stands 1 pixel right of the area's left side and 3 pixels above its top.
// Near the top of the screen it moves to 4 pixels from the left and at least 22 down, and near the
// right side it is pulled back.
INSTANTIATE_TEST_SUITE_P(
    Areas, CaptionPlacement,
    ::testing::Values(
        CaptionCase{"AboveTheTopLeftCorner", QRect(100, 300, 640, 480),
                    [](QRect const& a, QSize s, int) { return QPoint(a.left() + 1, a.top() - s.height() - 3); }},
        CaptionCase{"LeavingTheTopGoesTo22", QRect(100, 10, 640, 480),
                    [](QRect const& a, QSize, int) { return QPoint(a.left() + 4, 22); }},
        CaptionCase{"WithinTheTopMarginMovesDown22", QRect(200, 30, 640, 480),
                    [](QRect const& a, QSize s, int) {
                        // With a caption 20 high, y is 30 - 20 - 3 = 7 and the caption goes to 29.
                        // With one 28 high, y is -1 and the fixed 22 applies. The test holds for
                        // either font size.
                        int const y = a.top() - s.height() - 3;
                        return y >= 0 ? QPoint(a.left() + 4, y + 22) : QPoint(a.left() + 4, 22);
                    }},
        CaptionCase{"NeverReachesTheRightSide", QRect(1500, 300, 100, 100),
                    [](QRect const& a, QSize s, int width) {
                        // A caption 200 wide would reach 1501 + 200 = 1701, past 1680, so x
                        // becomes 1680 - 200 - 2 = 1478. A caption that fits stays at 1501.
                        int const x = a.left() + 1 + s.width() >= width ? width - s.width() - 2 : a.left() + 1;
                        return QPoint(x, a.top() - s.height() - 3);
                    }}),
    [](::testing::TestParamInfo<CaptionCase> const& info) { return std::string(info.param.name); });

TEST(AreaWindowCaption, CustomAreaGivesPositionAndSizeWindowGivesItsTitle)
{
    AreaFixture f;
    ModifyAreaWindow window(f.publisher);
    // Before any area: nothing is drawn.
    EXPECT_EQ(QRect(-32000, -32000, 0, 0), window.SelectedArea());
    // Both labels stay hidden until there is an area to describe.
    EXPECT_FALSE(Caption(&window)->isVisibleTo(&window));
    EXPECT_FALSE(Handle(&window)->isVisibleTo(&window));

    window.SetSelectedArea(QRect(100, 50, 640, 480), QString());
    // The numbers are the area's own, and the text has a space at each end to keep it off the
    // label's border.
    EXPECT_EQ(" Left: 100  Top: 50  Width: 640  Height: 480 ", Caption(&window)->text());

    // A window's title arrives as UTF-8.
    Property provider("root_id");
    provider.SetChildT<long long>("device_type", 2);
    provider.SetChildT<long long>("device_id", 123456789);
    provider.SetChildT<std::string>("title", "Größe – Fenster");
    // This tree carries a title and no area. The caption text is then built by the explicit call
    // to DrawAreaLabel.
    window.SetVideoProvider(provider);
    window.DrawAreaLabel();
    EXPECT_EQ(QString::fromUtf8(" Größe – Fenster "), Caption(&window)->text());

    // A screen area makes it a custom area again.
    Property screen("root_id");
    screen.SetChildT<long long>("device_type", 1);
    // Here the tree has a capture area, which replaces the selected one and brings back the
    // caption with numbers. No separate call to draw the label is needed.
    Property& area = screen.SetChild("capture_area");
    area.SetChild("left_top").SetChildT<long long>("x", 10);
    area.SetChild("left_top").SetChildT<long long>("y", 40);
    area.SetChild("size").SetChildT<long long>("width", 20);
    area.SetChild("size").SetChildT<long long>("height", 100);
    window.SetVideoProvider(screen);
    // The old title must be gone. The handle checked next shrinks to the narrow side, 20, and is
    // centred along the height: (100 - 20) / 2 = 60 - 20 = 40, so it starts at y 80.
    EXPECT_EQ(" Left: 10  Top: 40  Width: 20  Height: 100 ", Caption(&window)->text());
    // The handle of a 20x100 area is 20x20, at the left edge, 40 below the top.
    EXPECT_EQ(QRect(10, 80, 20, 20), Handle(&window)->geometry());

    // An empty tree (no provider chosen) changes nothing.
    window.SetVideoProvider(Property(std::string()));
    // The area is still the one from the screen tree, so an empty tree neither clears nor moves
    // it.
    EXPECT_EQ(QRect(10, 40, 20, 100), window.SelectedArea());
}

// A caption made of numbers contains translated words and is built again from the area. A caption
// given by the caller, such as a window title, has nothing to translate and must survive.
TEST(AreaWindowCaption, LanguageChangeRebuildsTheCustomCaptionOnly)
{
    AreaFixture f;
    ModifyAreaWindow window(f.publisher);
    window.SetSelectedArea(QRect(100, 50, 640, 480), QString());
    // The event is sent straight to the window, so no translation has to be installed.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(" Left: 100  Top: 50  Width: 640  Height: 480 ", Caption(&window)->text());

    window.SetSelectedArea(QRect(100, 50, 640, 480), QStringLiteral(" Editor "));
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(" Editor ", Caption(&window)->text());
}

// ---- Areas set from outside ----------------------------------------------------------------------

struct TakeCase {
    // An area with its caption. The caption decides how the area is treated: an empty one means a
    // custom area, any other text a window.
    char const* name;
    QRect given;
    char const* caption;
    QRect expected;
};

class AreaTakenFromOutside : public ::testing::TestWithParam<TakeCase>
{
};

TEST_P(AreaTakenFromOutside, CustomAreasArePushedInsideTheScreens)
{
    TakeCase const& c = GetParam();
    AreaFixture f({QRect(0, 0, 1680, 1050)});
    ModifyAreaWindow window(f.publisher);
    // The clamping happens in this call, so no mouse event is needed before the area is read.
    window.SetSelectedArea(c.given, QString::fromUtf8(c.caption));
    EXPECT_EQ(RectText(c.expected), RectText(window.SelectedArea()));
}

// A custom area is moved and keeps its size: 1680 - 640 = 1040 at the right and 1050 - 480 = 570
// at the bottom. A negative left is left alone. An area with a window's caption stays where it is,
// even past the right side.
INSTANTIATE_TEST_SUITE_P(
    Areas, AreaTakenFromOutside,
    ::testing::Values(TakeCase{"Inside", QRect(100, 100, 640, 480), "", QRect(100, 100, 640, 480)},
                      TakeCase{"PastTheRight", QRect(1500, 100, 640, 480), "", QRect(1040, 100, 640, 480)},
                      TakeCase{"PastTheBottom", QRect(100, 900, 640, 480), "", QRect(100, 570, 640, 480)},
                      TakeCase{"NegativeLeftStays", QRect(-50, 100, 640, 480), "", QRect(-50, 100, 640, 480)},
                      TakeCase{"WindowIsNotMoved", QRect(1500, 100, 640, 480), " Editor ",
                               QRect(1500, 100, 640, 480)}),
    [](::testing::TestParamInfo<TakeCase> const& info) { return std::string(info.param.name); });

// The window takes part in the publisher it was given, so a change published by the main window
// reaches it. The same clamping applies: 1200 + 640 is past 1680, so the left side becomes 1040,
// and the caption shows the corrected number.
TEST(ModifyAreaWindowSubscriber, AreaChangedElsewhereBecomesTheCustomArea)
{
    AreaFixture f({QRect(0, 0, 1680, 1050)});
    ModifyAreaWindow window(f.publisher);
    f.publisher->NotifySelectedAreaChanged(&f.main, QRect(1200, 100, 640, 480));
    EXPECT_EQ(RectText(QRect(1040, 100, 640, 480)), RectText(window.SelectedArea()));
    EXPECT_EQ(" Left: 1040  Top: 100  Width: 640  Height: 480 ", Caption(&window)->text());
}

// ---- Drawing an area on the select-area window ---------------------------------------------------

struct DrawCase {
    // One drag on an empty overlay, in local coordinates, and what must be published for it.
    char const* name;
    QList<QRect> screens;
    QPoint press;
    // With no moves the case is a plain click at the press point.
    std::vector<QPoint> moves;
    Qt::MouseButton button;
    // The published areas (local and global), or "" when nothing was chosen.
    char const* local;
    // Differs from the local text only when a screen lies left of or above the origin.
    char const* global;
    // What the selection published at the release.
    char const* selected;
};

class SelectAreaDrawing : public ::testing::TestWithParam<DrawCase>
{
};

TEST_P(SelectAreaDrawing, ReleasePublishesTheDrawnArea)
{
    DrawCase const& c = GetParam();
    AreaFixture f(c.screens);
    auto window = MakeSelectAreaWindow(f);

    AreaTests::Press(window.get(), c.press, c.button);
    for (QPoint const& move : c.moves)
        AreaTests::MoveHeld(window.get(), move, c.button);
    // The release comes at the last position of the pointer, as with a real mouse, or at the press
    // point if it never moved.
    AreaTests::Release(window.get(), c.moves.empty() ? c.press : c.moves.back(), c.button);

    std::vector<std::string> const selected = f.main.Entries("selected");
    // An empty expectation means that nothing at all is published. That is different from
    // "selected(empty)", which tells the others that the selection was cancelled.
    if (!*c.selected) {
        EXPECT_TRUE(selected.empty()) << selected.front();
        return;
    }
    ASSERT_EQ(std::vector<std::string>{c.selected}, selected);
    // A cancelled selection carries no area, so there is nothing more to compare.
    if (!*c.local)
        return;
    Property const& tree = f.main.selected.back();
    // The published tree holds the area twice, in overlay and in desktop coordinates, and both are
    // read back.
    EXPECT_EQ(c.local, RectText(RecordingSubscriber::LocalArea(tree)));
    EXPECT_EQ(c.global, RectText(RecordingSubscriber::GlobalArea(tree)));
    // Every move told the others the area as the caption shows it.
    EXPECT_EQ("changed(" + std::string(c.local) + ")", f.main.Entries("changed").back());
}

// A drag from (100,100) to (105,300) is 5 wide and grows to 16, since its other side is long
// enough. One that ends 10 by 12 is short both ways and publishes nothing. A tremble of 2 pixels
// still counts as a click, which cancels. With a screen at -1280, local 100 is global -1180.
INSTANTIATE_TEST_SUITE_P(
    Drags, SelectAreaDrawing,
    ::testing::Values(
        DrawCase{"NarrowSideGrowsToTheMinimum", ONE_SCREEN, {100, 100}, {{105, 300}}, Qt::LeftButton,
                 "100,100 16x200", "100,100 16x200", "selected(100,100 16x200)"},
        DrawCase{"UpAndLeftOfThePress", ONE_SCREEN, {500, 500}, {{400, 450}, {300, 300}}, Qt::LeftButton,
                 "300,300 200x200", "300,300 200x200", "selected(300,300 200x200)"},
        DrawCase{"OnAScreenLeftOfTheFirst", {QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}, {100, 100},
                 {{250, 200}, {400, 300}}, Qt::LeftButton, "100,100 300x200", "-1180,100 300x200",
                 "selected(100,100 300x200)"},
        DrawCase{"ShorterThanTheMinimumPublishesNothing", ONE_SCREEN, {100, 100}, {{108, 110}, {110, 112}},
                 Qt::LeftButton, "", "", ""},
        DrawCase{"ClickWithoutAnyAreaCancels", ONE_SCREEN, {100, 100}, {}, Qt::LeftButton, "", "",
                 "selected(empty)"},
        DrawCase{"ClickThatTrembledIsAClick", ONE_SCREEN, {100, 100}, {{101, 102}, {102, 101}}, Qt::LeftButton, "",
                 "", "selected(empty)"},
        DrawCase{"RightButtonPublishesNothing", ONE_SCREEN, {100, 100}, {{300, 300}}, Qt::RightButton, "", "",
                 ""}),
    [](::testing::TestParamInfo<DrawCase> const& info) { return std::string(info.param.name); });

// Compares the whole tree, including the order of its children, because other code reads the
// chosen area from it.
TEST(SelectAreaWindowTree, ReleasePublishesAChosenScreenProviderTree)
{
    AreaFixture f({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)});
    auto window = MakeSelectAreaWindow(f);
    AreaTests::Press(window.get(), {100, 100});
    AreaTests::MoveHeld(window.get(), {400, 300});
    AreaTests::Release(window.get(), {400, 300});

    ASSERT_EQ(1u, f.main.selected.size());
    Property const& tree = f.main.selected.front();
    EXPECT_EQ("root_id", tree.GetName());
    // The identifier of the screen depends on the machine, so it is asked from a second controller
    // and not written down here.
    long long const display = Tolbek::Vistrel::CaptureSourceProvidersController(QString(VISTREL_APP_DIR))
                                  .GetCurrentDeviceByType(Tolbek::Vistrel::SCREEN);
    // The size is 400 - 100 = 300 by 300 - 100 = 200 in both areas. Only x differs between them:
    // 100 locally and 100 - 1280 = -1180 globally.
    EXPECT_EQ("device_type=1;device_id=" + std::to_string(display) +
                  ";screen_type=3;"
                  "capture_area/left_top/x=100;capture_area/left_top/y=100;"
                  "capture_area/size/width=300;capture_area/size/height=200;"
                  "capture_area_global/left_top/x=-1180;capture_area_global/left_top/y=100;"
                  "capture_area_global/size/width=300;capture_area_global/size/height=200;",
              Flatten(tree));
}

// A selection can end by the key or from outside, and each way must report the cancellation
// exactly once. A second report could undo what the first one led to.
TEST(SelectAreaWindowCancel, EscapeAndEndGesturePublishTheEmptyTreeOnce)
{
    AreaFixture f;
    auto window = MakeSelectAreaWindow(f);

    // Hidden: there is no selection to end.
    window->EndGesture();
    EXPECT_TRUE(f.main.Entries("selected").empty());

    window->show();
    // Another key must not end the selection.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(window.get(), &other);
    EXPECT_TRUE(f.main.Entries("selected").empty());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &escape);
    EXPECT_EQ(std::vector<std::string>{"selected(empty)"}, f.main.Entries("selected"));

    // A drag ended from outside (a recording starts): its release publishes nothing more.
    f.main.log->clear();
    AreaTests::Press(window.get(), {100, 100});
    AreaTests::MoveHeld(window.get(), {300, 300});
    // The drag already spans 200 by 200, yet the empty tree is published and not that area: ending
    // from outside cancels, it does not accept.
    window->EndGesture();
    AreaTests::MoveHeld(window.get(), {350, 350});
    // The button is still held when the gesture ends, so this late release does arrive and has to
    // be ignored.
    AreaTests::Release(window.get(), {350, 350});
    EXPECT_EQ(std::vector<std::string>{"selected(empty)"}, f.main.Entries("selected"));
    window->hide();
}

// ---- Moving and resizing on the modify-area window ------------------------------------------------

// Two screens of unequal height side by side: below the right one lies a band that belongs to no
// screen, although it is inside their bounding rectangle.
QList<QRect> const UNEQUAL_SCREENS{QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 500)};

// A drag on an existing area. Cases that move it press at its centre, where the handle is; cases
// that resize it press on an edge or a corner.
struct DragCase {
    char const* name;
    QList<QRect> screens;
    QRect area;
    QPoint press;                // local
    // At least one move is needed, because the release is sent at the last one.
    std::vector<QPoint> moves;   // local
    QRect expected;
};

class ModifyAreaDragging : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(ModifyAreaDragging, AreaStaysOnTheScreensAndAboveTheMinimum)
{
    DragCase const& c = GetParam();
    AreaFixture f(c.screens);
    ModifyAreaWindow window(f.publisher);
    // Setting the area publishes nothing, which the check on the first log entry relies on.
    window.SetSelectedArea(c.area, QString());

    AreaTests::Press(&window, c.press);
    for (QPoint const& move : c.moves)
        AreaTests::MoveHeld(&window, move);
    AreaTests::Release(&window, c.moves.back());

    EXPECT_EQ(RectText(c.expected), RectText(window.SelectedArea()));
    std::vector<std::string> const& log = *f.main.log;
    ASSERT_FALSE(log.empty());
    // The log must open with the press and close with the final area, so a listener can tell where
    // a gesture begins and ends.
    EXPECT_EQ("M:start(" + std::to_string(c.press.x()) + "," + std::to_string(c.press.y()) + ")", log.front());
    EXPECT_EQ("M:stop(" + RectText(c.expected) + ")", log.back());
    // Each move is reported once, even one that was refused or that belongs to a press outside the
    // area.
    EXPECT_EQ(c.moves.size(), f.main.Entries("changed").size());
}

// Positions are judged by the second corner point, which must stay on a screen: 849 + 150 = 999 is
// the last column of the left screen, and 349 + 150 = 499 the last row of the right one. Resizing
// to the left stops at 200 - 15 = 185. In the case of refused travel the area follows the
// pointer's total way, 1000 + 230 = 1230, and not the way back from where it got stuck.
INSTANTIATE_TEST_SUITE_P(
    Drags, ModifyAreaDragging,
    ::testing::Values(
        DragCase{"MoveOntoTheShorterScreen", UNEQUAL_SCREENS, QRect(800, 100, 150, 150), {875, 175}, {{1175, 175}},
                 QRect(1100, 100, 150, 150)},
        DragCase{"MoveIntoTheBandIsRefused", UNEQUAL_SCREENS, QRect(800, 400, 150, 150), {875, 475}, {{1175, 475}},
                 QRect(849, 400, 150, 150)},
        DragCase{"ResizeIntoTheBandStopsAtTheScreen", UNEQUAL_SCREENS, QRect(1100, 100, 150, 150), {1175, 250},
                 {{1175, 650}}, QRect(1100, 100, 150, 399)},
        DragCase{"MovePastTheLeftStopsAtZero", UNEQUAL_SCREENS, QRect(50, 50, 100, 100), {100, 100}, {{0, 100}},
                 QRect(0, 50, 100, 100)},
        DragCase{"DiagonalIsAppliedInXThenY", UNEQUAL_SCREENS, QRect(800, 200, 150, 150), {875, 275},
                 {{1175, 575}}, QRect(1100, 349, 150, 150)},
        DragCase{"RefusedTravelIsCarriedIntoTheNextMove", {QRect(0, 0, 1440, 900)}, QRect(1000, 100, 200, 200),
                 {1100, 200}, {{1600, 200}, {1450, 200}, {1330, 200}}, QRect(1230, 100, 200, 200)},
        DragCase{"LeftEdgeStopsAtTheMinimumSide", ONE_SCREEN, QRect(100, 100, 100, 100), {100, 150}, {{190, 150}},
                 QRect(185, 100, 15, 100)},
        DragCase{"CornerResizesBothWays", ONE_SCREEN, QRect(100, 100, 100, 100), {200, 200}, {{260, 230}},
                 QRect(100, 100, 160, 130)},
        DragCase{"PressOutsideChangesNothing", ONE_SCREEN, QRect(100, 100, 100, 100), {500, 500}, {{600, 600}},
                 QRect(100, 100, 100, 100)}),
    [](::testing::TestParamInfo<DragCase> const& info) { return std::string(info.param.name); });

// Ending a drag from outside keeps the area reached so far, unlike the select-area window, which
// cancels.
TEST(ModifyAreaWindowGesture, EndGestureEndsTheDragOnce)
{
    AreaFixture f;
    ModifyAreaWindow window(f.publisher);
    window.SetSelectedArea(QRect(100, 100, 200, 200), QString());

    window.EndGesture();  // no drag: nothing to end
    EXPECT_TRUE(f.main.log->empty());

    AreaTests::Press(&window, {200, 200});
    // The pointer goes 50 to the right, so the area's left side goes from 100 to 150.
    AreaTests::MoveHeld(&window, {250, 200});
    window.EndGesture();
    // The button is still held, but the gesture is over. Without that rule this move would carry
    // the area on to 300.
    AreaTests::MoveHeld(&window, {400, 200});
    AreaTests::Release(&window, {400, 200});

    // The whole log is compared, so a second stop at the release would fail the test.
    EXPECT_EQ((std::vector<std::string>{"M:start(200,200)", "M:changed(150,100 200x200)", "M:stop(150,100 200x200)"}),
              *f.main.log);
    EXPECT_EQ(QRect(150, 100, 200, 200), window.SelectedArea());
}

// ---- The blinking frame ----------------------------------------------------------------------------

// The frame's four windows: every top-level widget that came with it.
std::vector<QWidget*> NewTopLevels(QWidgetList const& before)
{
    // The windows are not reachable through the frame object, so they are found by comparing with
    // the list taken before it was created. Other windows created in between would be counted too.
    std::vector<QWidget*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!before.contains(widget))
            result.push_back(widget);
    }
    return result;
}

// Top-level widgets come in no fixed order, so the texts are sorted. The sorting is by characters,
// not by numbers: "740,49" comes before "99,49".
std::vector<std::string> Geometries(std::vector<QWidget*> const& windows)
{
    std::vector<std::string> result;
    for (QWidget* window : windows)
        result.push_back(RectText(window->geometry()));
    std::sort(result.begin(), result.end());
    return result;
}

// A tree with only the global area. The frame consists of separate windows placed on the desktop,
// so no local coordinates are involved.
Property ScreenProvider(QRect const& global)
{
    Property tree("root_id");
    tree.SetChildT<long long>("device_type", 1);
    Property& area = tree.SetChild("capture_area_global");
    area.SetChild("left_top").SetChildT<long long>("x", global.x());
    area.SetChild("left_top").SetChildT<long long>("y", global.y());
    area.SetChild("size").SetChildT<long long>("width", global.width());
    area.SetChild("size").SetChildT<long long>("height", global.height());
    return tree;
}

TEST(HighlightAreaWindowFrame, FourOnePixelWindowsJustOutsideTheArea)
{
    GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN);
    // Has to be taken before the frame is created, or its windows would count as old ones.
    QWidgetList const before = QApplication::topLevelWidgets();
    std::unique_ptr<HighlightAreaWindow> owner(new HighlightAreaWindow(nullptr, Property(std::string())));
    HighlightAreaWindow& frame = *owner;
    std::vector<QWidget*> const borders = NewTopLevels(before);
    ASSERT_EQ(4u, borders.size());
    for (QWidget* border : borders) {
        // Creating the frame must not make it appear; that is left to show.
        EXPECT_FALSE(border->isVisible());
        EXPECT_EQ(0x40c00, int(border->windowFlags() & ~Qt::WindowType_Mask));
    }

    // The area covers x 100 to 739 and y 50 to 529, so the lines stand at x 99 and 740 and at y 49
    // and 530. The top line is 641 wide and ends at 739; the right line fills its corner. The
    // bottom line is 642 wide and closes both lower corners.
    frame.SetCurrentVideoProvider(ScreenProvider(QRect(100, 50, 640, 480)));
    EXPECT_EQ((std::vector<std::string>{"740,49 1x481", "99,49 1x481", "99,49 641x1", "99,530 642x1"}),
              Geometries(borders));

    // At the very edge of a screen the windows still go one pixel outside.
    frame.SetCurrentVideoProvider(ScreenProvider(QRect(0, 0, 1920, 1080)));
    // The lines are not pulled back onto the screen: they stand at -1, at 1920 and at 1080, so the
    // frame does not cover the recorded pixels.
    EXPECT_EQ((std::vector<std::string>{"-1,-1 1921x1", "-1,-1 1x1081", "-1,1080 1922x1", "1920,-1 1x1081"}),
              Geometries(borders));

    // Going while it shows takes the four windows with it.
    frame.show();
    // The check follows directly, with no event loop between, so the four windows must be deleted
    // at once and not later.
    owner.reset();
    EXPECT_TRUE(NewTopLevels(before).empty());
}

// Steps to run on a new frame and the style sheet that its four windows must have afterwards.
struct BlinkCase {
    char const* name;
    std::function<void(HighlightAreaWindow&)> steps;
    char const* colour;
};

class HighlightAreaWindowBlink : public ::testing::TestWithParam<BlinkCase>
{
};

// Calls the timer's slot by name, so a test can run an exact number of ticks without waiting. The
// caller is in the frame's own thread, so each call is finished before the next.
void Ticks(HighlightAreaWindow& frame, int count)
{
    for (int i = 0; i < count; ++i)
        QMetaObject::invokeMethod(&frame, "OnTimerEvent");
}

TEST_P(HighlightAreaWindowBlink, ColourAfterTheSteps)
{
    GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN);
    QWidgetList const before = QApplication::topLevelWidgets();
    HighlightAreaWindow frame(nullptr, Property(std::string()));
    std::vector<QWidget*> const borders = NewTopLevels(before);
    // The frame gets a real area before the steps, since it was created with an empty tree.
    frame.SetCurrentVideoProvider(ScreenProvider(QRect(100, 50, 640, 480)));

    GetParam().steps(frame);
    // The four windows must change together, so one that kept the old colour fails the test.
    for (QWidget* border : borders)
        EXPECT_EQ(GetParam().colour, border->styleSheet().toStdString());
}

// The comparison is by text, so even a different space in the style sheet would fail.
char const* const RED = "background-color:rgb(255,102,51)";
char const* const WHITE = "background-color:rgb(255,255,255)";

// The colour changes at every 25th tick: red up to 24, white at 25, red again at 50. In the last
// case show paints red while the stored colour is still white, so the next change goes from white
// to red and the frame looks red throughout.
INSTANTIATE_TEST_SUITE_P(
    States, HighlightAreaWindowBlink,
    ::testing::Values(
        BlinkCase{"SteadyAfterShow", [](HighlightAreaWindow& f) { f.OnPause(); f.show(); }, RED},
        BlinkCase{"RedForTheFirst24Ticks", [](HighlightAreaWindow& f) { f.show(); f.OnResume(); Ticks(f, 24); }, RED},
        BlinkCase{"WhiteAtTick25", [](HighlightAreaWindow& f) { f.show(); f.OnResume(); Ticks(f, 25); }, WHITE},
        BlinkCase{"RedAgainAtTick50", [](HighlightAreaWindow& f) { f.show(); f.OnResume(); Ticks(f, 50); }, RED},
        BlinkCase{"HiddenTicksDoNotCount",
                  [](HighlightAreaWindow& f) { f.show(); f.OnResume(); f.hide(); Ticks(f, 30); f.show(); Ticks(f, 24); },
                  RED},
        BlinkCase{"ResumeAfterPauseStartsRed",
                  [](HighlightAreaWindow& f) { f.show(); f.OnResume(); Ticks(f, 30); f.OnPause(); f.OnResume(); },
                  RED},
        BlinkCase{"ShowWhileWhiteTurnsRedThenNextToggleGoesByTheStoredColour",
                  [](HighlightAreaWindow& f) { f.show(); f.OnResume(); Ticks(f, 25); f.hide(); f.show(); Ticks(f, 25); },
                  RED}),
    [](::testing::TestParamInfo<BlinkCase> const& info) { return std::string(info.param.name); });

// Looks at the timer itself, where the tests above call its slot directly and would pass even if
// it never ran.
TEST(HighlightAreaWindowBlinkTimer, PauseFreezesAndResumeRunsTheTimer)
{
    GuiTestEnvironment::Start(GuiTestEnvironment::OFFSCREEN);
    HighlightAreaWindow frame(nullptr, Property(std::string()));
    // The timer is found as a child of the frame, so it is also destroyed with it.
    QTimer* timer = frame.findChild<QTimer*>();
    ASSERT_NE(nullptr, timer);
    frame.show();
    EXPECT_FALSE(timer->isActive()) << "steady during the countdown";
    frame.OnResume();
    EXPECT_TRUE(timer->isActive());
    // At 40 milliseconds a tick, the 25 ticks of one colour last 1000 milliseconds.
    EXPECT_EQ(40, timer->interval());
    frame.OnPause();
    EXPECT_FALSE(timer->isActive()) << "frozen while paused";
    frame.hide();
}

} // namespace
