// The window helpers on real windows of the test X server: shadow mark, mouse pass-through, input
// region, maximise button; minimising and raising the program's windows; a real alert box.

#include "GuiTestEnvironment.h"
#include "XTestInput.h"

#include "sdk/gui/DialogPresenter.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/WindowHelpers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <gtest/gtest.h>

// Xlib after everything else: its macros (None, Bool, ...) clash with later headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace Tolbek::Vistrel::Testing;
namespace Gui = Tolbek::Gui;

namespace {

// In screen coordinates. The overlay covers exactly this rectangle, and the points to click are
// worked out from it.
QRect const kArea(200, 150, 400, 300);
int const kFrame = 12;

// A plain window that counts the presses it gets.
class ClickTarget : public QWidget
{
public:
    explicit ClickTarget(Qt::WindowFlags flags) : QWidget(nullptr, flags) {}
    int presses = 0;

protected:
    // The base class is not called, so the press counts as handled here.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A full overlay over the area that paints a frame and leaves its inside transparent.
class FrameOverlay : public ClickTarget
{
public:
    // Bypassing the window manager keeps it from moving or decorating the window, so the overlay
    // stays exactly on kArea and the click points hold.
    FrameOverlay()
        : ClickTarget(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
    {
        // Has to be set before the native window exists, because the window needs a pixel format
        // with transparency from the start.
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(kArea);
    }
    // In the widget's own coordinates: the 400 by 300 rectangle less a hole of 376 by 276 that
    // starts at (12, 12).
    QRegion FrameRegion() const { return QRegion(rect()) - QRegion(rect().adjusted(kFrame, kFrame, -kFrame, -kFrame)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setClipRegion(FrameRegion());
        painter.fillRect(rect(), QColor(220, 40, 40));
    }
};

// _MOTIF_WM_HINTS as the X server has it: {flags, functions, decorations, ...}.
std::vector<unsigned long> MotifHints(WId window)
{
    std::vector<unsigned long> result;
    Display* display = QX11Info::display();
    // True asks only for an atom that already exists. If no client has ever used the name, there
    // can be no such property and the result is empty.
    Atom const atom = XInternAtom(display, "_MOTIF_WM_HINTS", True);
    if (atom == None)
        return result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads at most five items from the start. Without the property the call still succeeds, but
    // data stays null.
    if (XGetWindowProperty(display, Window(window), atom, 0, 5, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) == Success && data && format == 32) {
        // Xlib hands out 32-bit property items as an array of longs, even where a long has 64
        // bits.
        auto* values = reinterpret_cast<unsigned long*>(data);
        result.assign(values, values + count);
    }
    // Also frees data that was returned in another format and not copied.
    if (data)
        XFree(data);
    return result;
}

// Reads the property straight from the X server, so the helper's own answer is not the only
// witness. True means that the shadow is switched off.
bool HasShadowMark(WId window)
{
    Display* display = QX11Info::display();
    Atom const atom = XInternAtom(display, "_COMPTON_SHADOW", True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, Window(window), atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                       &data);
    // The mark is a single item with the value 0. A missing property leaves data null and counts
    // as unmarked.
    bool const marked = data && count == 1 && *reinterpret_cast<unsigned long*>(data) == 0;
    if (data)
        XFree(data);
    return marked;
}

// This bit in the first hint says that the second one, the list of functions, is valid; the other
// two bits are looked up in that second one.
unsigned long const kMotifFunctions = 1;      // MWM_HINTS_FUNCTIONS
unsigned long const kMotifMaximize = 1 << 4;  // MWM_FUNC_MAXIMIZE
unsigned long const kMotifClose = 1 << 5;     // MWM_FUNC_CLOSE

enum Receiver { OVERLAY, BELOW };

struct HelperCase
{
    char const* name;
    // Runs when the overlay has a native window but has not been shown yet.
    std::function<void(FrameOverlay&)> apply;
    Receiver inside;   // who gets a click in the transparent inside of the frame
    Receiver onFrame;  // who gets a click on the painted frame
    // May be null when the clicks alone decide the case.
    std::function<void(FrameOverlay&)> check;
};

void PrintTo(HelperCase const& value, std::ostream* out)
{
    *out << value.name;
}

class WindowHelpersTest : public ::testing::TestWithParam<HelperCase>
{
protected:
    static void SetUpTestSuite() { GuiTestEnvironment::Start(GuiTestEnvironment::X11); }
    void SetUp() override { VISTREL_REQUIRE_DISPLAY(); }
};

TEST_P(WindowHelpersTest, ClicksReachTheRightWindow)
{
    HelperCase const& test = GetParam();
    ClickTarget below(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    // Larger than the overlay by 50 on each side, so any click the overlay lets through lands on
    // this window.
    below.setGeometry(kArea.adjusted(-50, -50, 50, 50));
    below.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&below));

    FrameOverlay overlay;
    // Asking for the id creates the native window, so the helpers have something to work on before
    // the overlay is shown.
    overlay.winId();
    test.apply(overlay);
    overlay.show();
    overlay.raise();
    // A click sent before the overlay is on the screen would reach the window below and look like
    // a pass-through.
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&overlay));

    XTestInput input;
    ASSERT_TRUE(input.IsAvailable());
    struct Probe
    {
        char const* where;
        QPoint point;
        Receiver expected;
    };
    // The two points are (399, 299), well inside the hole, and (206, 300), the middle of the 12
    // wide left edge.
    for (Probe const& probe : {Probe{"inside", kArea.center(), test.inside},
                               Probe{"on the frame", kArea.topLeft() + QPoint(kFrame / 2, kArea.height() / 2),
                                     test.onFrame}}) {
        // The counters start again for each point, so exactly one press is expected in one window
        // and none in the other.
        overlay.presses = below.presses = 0;
        input.Click(probe.point);
        EXPECT_EQ(probe.expected == OVERLAY ? 1 : 0, overlay.presses) << probe.where;
        EXPECT_EQ(probe.expected == BELOW ? 1 : 0, below.presses) << probe.where;
    }
    if (test.check)
        test.check(overlay);
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, WindowHelpersTest,
    ::testing::Values(
        HelperCase{"NothingSetTakesEveryClick", [](FrameOverlay&) {}, OVERLAY, OVERLAY,
                   [](FrameOverlay& o) {
                       EXPECT_TRUE(Gui::hasShadow(o.winId()));
                       // With no region set, the whole window takes the input.
                       EXPECT_EQ(QRegion(o.rect()), Gui::inputRegion(&o));
                   }},
        HelperCase{"InputRegionIsTheDrawnFrame", [](FrameOverlay& o) { Gui::setInputRegion(&o, o.FrameRegion()); },
                   BELOW, OVERLAY, [](FrameOverlay& o) { EXPECT_EQ(o.FrameRegion(), Gui::inputRegion(&o)); }},
        HelperCase{"InputRegionSetWhileShown",
                   [](FrameOverlay& o) {
                       // The same region as in the case before, but set on a window that is
                       // already on the screen.
                       o.show();
                       GuiTestEnvironment::WaitForExposed(&o);
                       Gui::setInputRegion(&o, o.FrameRegion());
                   },
                   BELOW, OVERLAY, nullptr},
        HelperCase{"EmptyInputRegionClearsIt",
                   [](FrameOverlay& o) {
                       Gui::setInputRegion(&o, o.FrameRegion());
                       // An empty region means no restriction. It does not mean a window that
                       // takes no clicks, which is what ignoring the mouse is for.
                       Gui::setInputRegion(&o, QRegion());
                   },
                   OVERLAY, OVERLAY, [](FrameOverlay& o) { EXPECT_EQ(QRegion(o.rect()), Gui::inputRegion(&o)); }},
        HelperCase{"IgnoringMouseLetsEveryClickThrough",
                   [](FrameOverlay& o) { Gui::setIgnoresMouseEvents(o.winId(), true); }, BELOW, BELOW,
                   [](FrameOverlay& o) { EXPECT_TRUE(Gui::inputRegion(&o).isEmpty()); }},
        HelperCase{"NotIgnoringMouseTakesTheHoleToo",
                   [](FrameOverlay& o) {
                       // Switching the ignoring off makes the whole window take input and does not
                       // bring the earlier frame region back, so a click in the hole stays with
                       // the overlay.
                       Gui::setInputRegion(&o, o.FrameRegion());
                       Gui::setIgnoresMouseEvents(o.winId(), true);
                       Gui::setIgnoresMouseEvents(o.winId(), false);
                   },
                   OVERLAY, OVERLAY, nullptr},
        HelperCase{"NoShadowMarksTheWindowOnly", [](FrameOverlay& o) { Gui::setHasShadow(o.winId(), false); },
                   OVERLAY, OVERLAY,
                   [](FrameOverlay& o) {
                       EXPECT_FALSE(Gui::hasShadow(o.winId()));
                       EXPECT_TRUE(HasShadowMark(o.winId()));
                       // Switching the shadow on again must remove the property from the server,
                       // not only change the helper's answer.
                       Gui::setHasShadow(o.winId(), true);
                       EXPECT_TRUE(Gui::hasShadow(o.winId()));
                       EXPECT_FALSE(HasShadowMark(o.winId()));
                   }},
        HelperCase{"NoZoomButton", [](FrameOverlay& o) { Gui::disableWidgetZoomButton(o.winId()); }, OVERLAY,
                   OVERLAY,
                   [](FrameOverlay& o) {
                       EXPECT_FALSE(o.windowFlags() & Qt::WindowMaximizeButtonHint);
                       EXPECT_TRUE(o.isVisible());
                       std::vector<unsigned long> const hints = MotifHints(o.winId());
                       // Guards the two accesses below, since MotifHints returns an empty list
                       // when the property cannot be read.
                       ASSERT_GE(hints.size(), 2u);
                       EXPECT_TRUE(hints[0] & kMotifFunctions);
                       EXPECT_FALSE(hints[1] & kMotifMaximize);
                       // The close function must survive: only maximising is taken away.
                       EXPECT_TRUE(hints[1] & kMotifClose);
                   }}),
    [](::testing::TestParamInfo<HelperCase> const& info) { return std::string(info.param.name); });

TEST_F(WindowHelpersTest, DisablingTheZoomButtonOfAShownWindowKeepsItShown)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&window));
    Gui::disableWidgetZoomButton(window.winId());
    // Changing the flags of a Qt widget hides it, so the helper must show it again, and that takes
    // a while to reach the screen.
    EXPECT_TRUE(GuiTestEnvironment::WaitForExposed(&window));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The other title bar buttons must not be lost when the one flag is removed.
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(WindowHelpersTest, HideMinimisesTheProgramsWindowsAndActivateBringsThemBack)
{
    QWidget main;
    main.setGeometry(100, 100, 300, 200);
    QWidget closed;  // never shown: stays hidden throughout
    FrameOverlay overlay;
    main.show();
    overlay.show();
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&main));
    ASSERT_TRUE(GuiTestEnvironment::WaitForExposed(&overlay));

    // Nothing is checked about these two calls themselves; the windows only have to be fit for the
    // steps that follow.
    Gui::removeStandardMacApplicationMenu();
    Gui::hideOtherApplications();
    Gui::hide();
    // Minimising goes through the window manager and takes time. Waiting for the main window first
    // makes the check of the overlay after it meaningful.
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return main.isMinimized(); }));
    EXPECT_FALSE(overlay.isMinimized()) << "overlays are left alone";
    EXPECT_FALSE(closed.isVisible());

    Gui::activateIgnoringOtherApps();
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return !main.isMinimized() && main.isVisible(); }));
    // Being visible again is not enough: the window must also get the focus, which arrives
    // separately.
    EXPECT_TRUE(GuiTestEnvironment::WaitForActive(&main));
    EXPECT_FALSE(closed.isVisible()) << "a hidden window is not shown";
}

TEST_F(WindowHelpersTest, RealAlertBoxIsClosedByItsButton)
{
    // The real presenter: a modal box on the screen, closed by a click on its button.
    XTestInput input;
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    bool linksOpen = false;
    QTimer watcher;
    // ShowModalAlertDialog does not return until the box is closed, so everything about the open
    // box is read in this timer, which runs inside the dialog's own loop.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<Gui::AlertBox*>(QApplication::activeModalWidget());
        // Until the box is exposed a click would miss it, so the timer tries again 20 ms later.
        if (!box || !box->isVisible() || !box->windowHandle()->isExposed())
            return;
        // Stopped before the click so that a later tick cannot click a second time.
        watcher.stop();
        shownText = box->text();
        format = box->textFormat();
        // This is the name Qt gives the text label inside its message box. If it is not found,
        // linksOpen stays false and the test fails.
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
            linksOpen = label->openExternalLinks() && (label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        QAbstractButton* button = box->buttons().value(0);
        // The click is a real one at a point on the screen, so the button's centre is converted
        // from its own coordinates.
        input.Click(button->mapToGlobal(button->rect().center()));
    });
    // Must be started before the dialog call, which blocks.
    watcher.start(20);
    QString const text = "No audio devices are available.<br /><br /><a href=\"https://x.example/\">here</a>";
    int const result = Gui::ShowModalAlertDialog("No Audio Devices", text, false, "Close");
    EXPECT_EQ(0, result) << "the index of the one button";
    EXPECT_EQ(text, shownText);
    EXPECT_EQ(Qt::RichText, format);
    EXPECT_TRUE(linksOpen);
}

class AlertBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VISTREL_REQUIRE_DISPLAY();
        GuiTestEnvironment::Start(GuiTestEnvironment::X11);
    }
};

TEST_F(AlertBoxTest, PlainTextStaysPlain)
{
    struct Case
    {
        QString text;
        Qt::TextFormat format;
    };
    // The first text holds a "<" inside a path and must be shown literally. A line break tag or a
    // link is enough to make the text rich.
    for (Case const& test : {Case{"The folder \"/tmp/a<b\" does not exist.", Qt::PlainText},
                             Case{"Line<br />next", Qt::RichText},
                             Case{"Get it <a href=\"https://x.example/\">here</a>.", Qt::RichText}}) {
        // The box is never shown: the format is already settled by its constructor.
        Gui::AlertBox box(Gui::AlertBox::LEVEL_INFO, "", test.text);
        EXPECT_EQ(test.format, box.textFormat()) << test.text.toStdString();
    }
}

}  // namespace
