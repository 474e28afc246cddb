// The built program as a user runs it: started with settings of its own, recording with its hot
// keys through XTest, its windows seen on the test X server, its recordings read back with
// libavformat, its sound routing checked on the test sound server.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QCheckBox>
#include <QPushButton>

#include "../Media.h"
#include "CaptureProject/Project.h"
#include "FakeAppController.h"
#include "GuiTestEnvironment.h"
#include "PluggableInput.h"
#include "Settings/ConvertationSettingsController.h"
#include "UI/MediaPlayer/MediaPlayer.h"
#include "XTestInput.h"
#include "tests/support/core/FrozenSoundServer.h"
#include "sdk/gui/LookAndFeelManager.h"

// Xlib last: its macros (Bool, None, KeyPress, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Tolbek::Vistrel::Testing::GuiTestEnvironment;
using Tolbek::Vistrel::Testing::PluggableInput;
using Tolbek::Vistrel::Testing::XTestInput;

// One window as the X server reports it. An id of 0 stands for "no such window", since the server
// gives that number to none; the Find family returns it when nothing matches.
struct TopLevel
{
    unsigned long id = 0;
    std::string name;
    // In screen coordinates, because the windows listed are direct children of the root window.
    // The clicks in the tests rely on this when they add an offset to its top-left corner.
    QRect rect;
};

// The program's top-level windows that are on the screen, through a connection of the test's own.
class Windows
{
public:
    // Connects to the server that DISPLAY names. The other methods use the connection unchecked,
    // so IsOpen must hold first; the fixture's SetUp asserts it.
    Windows() : m_display(XOpenDisplay(nullptr)) {}
    ~Windows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool IsOpen() const { return m_display != nullptr; }

    // Asks the server afresh on each call, so polling it shows windows coming and going. The list
    // runs from the bottom of the stacking order to the top, as XQueryTree gives it.
    std::vector<TopLevel> Shown(qint64 pid) const
    {
        std::vector<TopLevel> shown;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query gives an empty list, which callers can't tell from a program that shows
        // nothing.
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return shown;
        Atom const pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // A window that exists but is unmapped is skipped, so a hidden player or main window
            // counts as absent in the tests.
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            // Several copies of the program can run on this display at once with the same titles;
            // the process id keeps their windows apart.
            if (Pid(children[i], pidAtom) != pid)
                continue;
            TopLevel window;
            window.id = children[i];
            window.rect = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
            char* name = nullptr;
            // A window without a name is still listed, with an empty string: the countdown, for
            // one, is recognised by its rectangle and not by a title.
            if (XFetchName(m_display, children[i], &name) && name) {
                window.name = name;
                XFree(name);
            }
            shown.push_back(window);
        }
        // The child list belongs to the caller and is null when the root has no children.
        if (children)
            XFree(children);
        return shown;
    }

    QRect Screen() const
    {
        return QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)), DisplayHeight(m_display, DefaultScreen(m_display)));
    }

    // Gives the window the keyboard, as a window manager does when the user clicks it.
    void Focus(unsigned long window) const
    {
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        // XSync returns after the server has handled the focus request, so a key sent next, even
        // over another connection, goes to this window.
        XSync(m_display, False);
    }

private:
    // Returns the process id the window declares about itself, or -1 when the property is missing
    // or has another form. -1 matches no process, nor the 0 that QProcess reports for one that
    // isn't running.
    long Pid(Window window, Atom atom) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(m_display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data) {
            // Xlib hands out items of format 32 as an array of long, which is 8 bytes wide on
            // 64-bit Linux, so the value must be read as an unsigned long and not as a 32-bit
            // integer.
            if (items == 1 && format == 32)
                pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return pid;
    }

    Display* m_display;
};

// Asks the sound server through pactl. The tests compare results taken before, during and after a
// recording to see whether the output was rerouted and given back. Without an answer within 10
// seconds the result is a text that is no sink name.
std::string DefaultSink()
{
    QProcess pactl;
    pactl.start("pactl", QStringList() << "get-default-sink");
    if (!pactl.waitForFinished(10000))
        return "<pactl did not answer>";
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed().toStdString();
}

// Runs the event loop for a while: the recording's own length, not a wait for something to be ready.
void Record(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass handles events for about 10 ms at most before the time is checked again, so the
    // wait lasts at least the given time and overruns it little.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Where the program's player, of that size and showing that bundle, has its "Convert to:" box and
// the button beside it: the same player, laid out here off the screen with the program's look.
struct PlayerPlaces
{
    // Both points count from the player's top-left corner. A point left null means that the widget
    // was not found, which the caller checks with isNull().
    QPoint convertTo;
    QPoint convert;
};

// The widgets of another process can't be looked up from here, so this builds a second player in
// the test process and reads the positions from it. They fit the program's player as long as both
// have the same size, project and style sheet.
PlayerPlaces LayOutPlayer(QString const& bundle, QSize const& size)
{
    std::string const resources = QFileInfo(VISTREL_PROGRAM).dir().filePath("../Resources").toStdString();
    Tolbek::Gui::LookAndFeelManager look(resources, {"qt", "Vistrel", "tbguiqt", "tbplayqt", "tbpresetsui", "tbupdate"});
    look.Select("unknown", "LightVL");
    // The style sheet applies to the whole test application, so it is set before the player is
    // created and cleared again at the end, or it would carry over into later tests.
    qApp->setStyleSheet(QString::fromUtf8(look.GetUnitedStylesheet().c_str()));

    boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController> presets(
        new Tolbek::Vistrel::ConvertationSettingsController);
    presets->LoadSettings(resources);
    Tolbek::Vistrel::Testing::FakeAppController controller;
    MediaPlayer player(&controller, nullptr);
    // With this attribute show() performs the layout without putting a window on the screen, where
    // it could cover the real player that is about to be clicked.
    player.setAttribute(Qt::WA_DontShowOnScreen);
    player.SetMediaProject(Tolbek::Vistrel::Project::OpenProject(bundle.toStdString() + "/"));
    player.SetConvertationSettingsController(presets);
    player.resize(size);
    player.show();
    GuiTestEnvironment::WaitFor([&] { return player.size() == size; }, 2000);

    PlayerPlaces places;
    QCheckBox* const box = player.findChild<QCheckBox*>("convertToCheckBox");
    QPushButton* const button = player.findChild<QPushButton*>("convertButton");
    // Aims at the tick mark at the left end of the box, not at the middle of the widget: for a box
    // 20 pixels high the point is (10, 10) from the box's own corner, then mapped into the player.
    if (box)
        places.convertTo = box->mapTo(&player, QPoint(box->height() / 2, box->height() / 2));
    if (button)
        places.convert = button->mapTo(&player, button->rect().center());
    player.hide();
    qApp->setStyleSheet(QString());
    return places;
}

// Counts from the clock's start in SetUp. The tests use differences between two such times, not
// the values themselves.
double Seconds(QElapsedTimer const& clock)
{
    return clock.nsecsElapsed() / 1e9;
}

// Runs the built program in a world of its own for each test: a temporary folder holds both its
// settings and its projects. Launch starts the program there, the window finders and hot keys
// drive it from outside, and Bundles and Recording look at what it left on the disk.
class ProgramTest : public ::testing::Test
{
protected:
    // The fixtures derived from this one inherit the function and gtest runs it once for each
    // suite, so Start has to cope with several calls in one process.
    static void SetUpTestSuite() { GuiTestEnvironment::Start(GuiTestEnvironment::X11); }

    void SetUp() override
    {
        // These checks come first because everything after them needs the display, the folder and
        // the key input; a failed ASSERT ends SetUp, and gtest then skips the test body.
        VISTREL_REQUIRE_DISPLAY();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(windows.IsOpen());
        ASSERT_TRUE(input.IsAvailable());
        projects = folder.path() + "/Projects/";
        ASSERT_TRUE(QDir().mkpath(projects));
        // Read before any program is launched, as a recording of the system sound changes the
        // default output.
        sinkBefore = DefaultSink();
        clock.start();
        // The microphone is the default choice. It must follow the assignment of projects, whose
        // value it writes; a test that wants another source calls it again before Launch.
        ChooseSound("source:test_mic");
    }

    // Runs even when an ASSERT has left the test body early, so a program that was never told to
    // quit doesn't stay on the display and disturb the next test.
    void TearDown() override
    {
        for (std::unique_ptr<QProcess>& program : programs) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
    }

    // The program's settings store, as the program names it (organisation "Tolbek", "vistrel").
    void ChooseSound(QString const& uid)
    {
        // This path has to agree with the XDG_CONFIG_HOME that Launch sets, or the program would
        // start without these settings.
        QSettings settings(folder.path() + "/config/Tolbek/vistrel.conf", QSettings::IniFormat);
        // The current value of projects is written, so a test that moves the projects folder must
        // assign it before this call.
        settings.setValue("project_path", projects);
        settings.setValue("user_audio_device_uid", uid);
        settings.setValue("user_audio_device_enabled", true);
        settings.sync();
    }

    // The fixture owns the process. The vector holds pointers, so a reference returned here stays
    // valid when later launches make the vector grow.
    QProcess& Launch(QStringList const& arguments = QStringList())
    {
        programs.emplace_back(new QProcess);
        QProcess& program = *programs.back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", folder.path() + "/config");
        // A Qt platform chosen for the test process, such as an offscreen one, must not be
        // inherited: the program's windows have to appear on the X server.
        environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);
        // Error output joins the standard output, so Output returns both and the tests can search
        // one text for the program's messages.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(VISTREL_PROGRAM, arguments);
        EXPECT_TRUE(program.waitForStarted(10000));
        return program;
    }

    // Takes the text out of the process: each call returns what has arrived since the one before.
    // A test that waits for a message has to collect the pieces itself.
    static std::string Output(QProcess& program) { return program.readAll().toStdString(); }

    // Waits for the program to end. -1000 means it was still running after the timeout and -2000
    // that it crashed or died from a signal; both lie outside the range 0 to 255 of real exit
    // codes.
    int ExitCode(QProcess& program, int timeoutMs = 15000)
    {
        if (!GuiTestEnvironment::WaitFor([&] { return program.state() == QProcess::NotRunning; }, timeoutMs))
            return -1000;
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2000;
    }

    // The main window is the small one titled after the program, the player the large one.
    TopLevel Find(QProcess& program, std::function<bool(TopLevel const&)> const& match) const
    {
        for (TopLevel const& window : windows.Shown(program.processId())) {
            if (match(window))
                return window;
        }
        return TopLevel();
    }
    // Both windows carry the same title, so the height decides: 299 pixels is still the main
    // window, 300 is the player.
    TopLevel MainWindow(QProcess& program) const
    {
        return Find(program, [](TopLevel const& w) { return w.name == "Tolbek Vistrel" && w.rect.height() < 300; });
    }
    TopLevel Player(QProcess& program) const
    {
        return Find(program, [](TopLevel const& w) { return w.name == "Tolbek Vistrel" && w.rect.height() >= 300; });
    }
    // Calls find again on every poll until it yields a window; false when the time runs out first.
    bool WaitForWindow(std::function<TopLevel()> const& find, int timeoutMs = 15000)
    {
        return GuiTestEnvironment::WaitFor([&] { return find().id != 0; }, timeoutMs);
    }

    // Starts a recording with the start/stop hot key; true once its countdown has shown and ended.
    bool StartRecording(QProcess& program, double* started)
    {
        // Notes what shows before the key is pressed. The countdown is then the window that covers
        // exactly the whole screen and isn't among these, so an older full-screen window isn't
        // taken for it.
        std::vector<unsigned long> before;
        for (TopLevel const& window : windows.Shown(program.processId()))
            before.push_back(window.id);
        QRect const screen = windows.Screen();
        auto countdown = [&] {
            return Find(program, [&](TopLevel const& w) {
                return w.rect == screen && std::find(before.begin(), before.end(), w.id) == before.end();
            });
        };
        EXPECT_TRUE(input.KeyCombo("Ctrl+Alt+2"));
        // The countdown is looked up once more after the wait; should it have closed in between,
        // the id is 0 and the start counts as failed.
        TopLevel const shown = GuiTestEnvironment::WaitFor([&] { return countdown().id != 0; }, 5000) ? countdown() : TopLevel();
        EXPECT_NE(0u, shown.id) << "the countdown window shows";
        // On this path *started keeps its old value, so callers must check the result before they
        // use the time.
        if (!shown.id)
            return false;
        bool const ended = GuiTestEnvironment::WaitFor([&] { return countdown().id == 0; }, 10000);
        *started = Seconds(clock);
        EXPECT_TRUE(ended) << "the countdown ends";
        return ended;
    }

    // Quits with Ctrl+Q in the window that shows: the player (which has the main window's menus) or
    // the main window. True once the program has ended; the key is pressed again while the window
    // had not yet been given the keyboard when it came.
    bool Quit(QProcess& program)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Found and focused again on every try: a player hidden and shown again since the last
            // one is a new mapping that no longer has the focus, and between the two no window
            // shows at all.
            TopLevel window;
            // The lambda leaves its last find in window, so the result of the wait isn't needed:
            // an id of 0 afterwards means that nothing showed during the whole timeout.
            WaitForWindow([&] {
                // The player is tried first because it is the window that shows while the main
                // window is hidden.
                window = Player(program);
                if (!window.id)
                    window = MainWindow(program);
                return window;
            });
            if (!window.id)
                return false;
            windows.Focus(window.id);
            if (!input.KeyCombo("Ctrl+Q"))
                return false;
            if (GuiTestEnvironment::WaitFor([&] { return program.state() == QProcess::NotRunning; }, 2000))
                return true;
        }
        return false;
    }

    // A bundle is a directory; the names come back without the projects path. The folder is read
    // anew on each call, so this can be polled.
    QStringList Bundles() const
    {
        return QDir(projects).entryList(QStringList() << "*.tvlproj", QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Takes a bundle's name, not its path, and returns the full path of its first MP4 file, or an
    // empty string while there is none.
    QString Recording(QString const& bundle) const
    {
        QStringList const files = QDir(projects + bundle).entryList(QStringList() << "*.mp4", QDir::Files);
        return files.isEmpty() ? QString() : projects + bundle + "/" + files.first();
    }

    // Declared first and so destroyed last: the directory is deleted after the process objects
    // below are gone.
    QTemporaryDir folder;
    QString projects;
    std::string sinkBefore;
    // Connects when gtest constructs the fixture object, which happens after SetUpTestSuite has
    // started the test environment.
    Windows windows;
    XTestInput input;
    QElapsedTimer clock;
    std::vector<std::unique_ptr<QProcess>> programs;
};

// Follows one recording through its whole life: recorded with a pause, shown, converted, opened
// again from the command line, and handed to a program that is already running.
TEST_F(ProgramTest, RecordsWithTheHotKeysOpensThePlayerAndQuits)
{
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);

    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(2500);
    // Each time is read just before its key is sent. The same key pauses and resumes.
    double const paused = Seconds(clock);
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+1"));
    Record(1500);
    double const resumed = Seconds(clock);
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+1"));
    Record(2500);
    double const stopped = Seconds(clock);
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+2"));

    ASSERT_TRUE(WaitForWindow([&] { return Player(program); })) << "the player shows the recording\n" << Output(program);
    EXPECT_EQ(0u, MainWindow(program).id) << "the main window is hidden meanwhile";
    // The projects folder was empty, so the first recording has the number 1.
    ASSERT_EQ(QStringList() << "VistrelProject1.tvlproj", Bundles());
    EXPECT_TRUE(QFileInfo(projects + "VistrelProject1.tvlproj/project.tvlproj").isFile());
    QString const file = Recording("VistrelProject1.tvlproj");
    ASSERT_FALSE(file.isEmpty());

    e2e::MediaInfo const info = e2e::Probe(file.toStdString());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.readToTheEnd);
    EXPECT_EQ(AV_CODEC_ID_H264, info.video.codecId);
    // The test's settings name neither an area nor a frame size, so 640 x 480 is what the program
    // uses by itself.
    EXPECT_EQ(640, info.video.width);
    EXPECT_EQ(480, info.video.height);
    ASSERT_TRUE(info.audio.present);
    EXPECT_EQ(AV_CODEC_ID_AAC, info.audio.codecId);
    // With a start at 5.0, a pause from 7.5 to 9.0 and a stop at 11.5 this gives 6.5 - 1.5 = 5.0
    // seconds. Had the pause been recorded, the file would last 6.5, outside the tolerance of 1.0.
    double const expected = (stopped - started) - (resumed - paused);
    // The test sees the keys' moments only from outside the program (a busy machine delays both
    // sides); a counted pause (1.5 s) or a lost part would still stand out.
    EXPECT_NEAR(expected, info.video.Duration(), 1.0) << "recorded time without the pause";

    // Convert with the preset the player offers: tick "Convert to:", then the button beside it.
    TopLevel const player = Player(program);
    PlayerPlaces const places = LayOutPlayer(projects + "VistrelProject1.tvlproj", player.rect.size());
    ASSERT_FALSE(places.convertTo.isNull());
    ASSERT_FALSE(places.convert.isNull());
    // The window's corner plus the offset in the player gives the screen position. The box has to
    // be ticked before the button is pressed.
    input.Click(player.rect.topLeft() + places.convertTo);
    input.Click(player.rect.topLeft() + places.convert);
    QString converted;
    EXPECT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            // The bundle's own name matches this pattern too, but it is a directory and
            // QDir::Files leaves it out.
            QStringList const outputs =
                QDir(projects).entryList(QStringList() << "VistrelProject1.*", QDir::Files | QDir::NoDotAndDotDot);
            // The file alone isn't enough, as it can exist while it is still being written; the
            // player must have closed as well.
            if (!outputs.isEmpty() && !Player(program).id)
                converted = projects + outputs.first();
            return !converted.isEmpty();
        },
        60000))
        << "the converted file is written next to the bundle and the player closes\n"
        << Output(program);
    if (!converted.isEmpty()) {
        e2e::MediaInfo const output = e2e::Probe(converted.toStdString());
        EXPECT_TRUE(output.opened) << output.error;
        EXPECT_TRUE(output.readToTheEnd);
        // The test doesn't fix which preset is offered, so one stream of either kind will do.
        EXPECT_TRUE(output.audio.present || output.video.present);
    }

    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
    EXPECT_EQ(sinkBefore, DefaultSink());

    // The bundle opens from the command line of the next start.
    QString const bundle = projects + "VistrelProject1.tvlproj";
    QProcess& second = Launch(QStringList() << bundle);
    EXPECT_TRUE(WaitForWindow([&] { return Player(second); })) << Output(second);
    EXPECT_EQ(0u, MainWindow(second).id);
    ASSERT_TRUE(Quit(second)) << Output(second);
    EXPECT_EQ(0, ExitCode(second)) << Output(second);

    // While the program runs, a later start hands the bundle over and ends.
    QProcess& running = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(running); })) << Output(running);
    QProcess& later = Launch(QStringList() << bundle);
    EXPECT_EQ(0, ExitCode(later)) << Output(later);
    // The window is searched among those of the first process, so this proves that the bundle
    // reached it and wasn't opened by the later start.
    EXPECT_TRUE(WaitForWindow([&] { return Player(running); })) << "the running program opens it";
    ASSERT_TRUE(Quit(running)) << Output(running);
    EXPECT_EQ(0, ExitCode(running)) << Output(running);
}

TEST_F(ProgramTest, QuittingWhileRecordingLeavesNoBundle)
{
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    // The bundle is there while the recording runs, which gives the empty folder at the end its
    // meaning: the program removed it.
    EXPECT_EQ(1, Bundles().size());
    Record(1500);
    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
    EXPECT_TRUE(Bundles().isEmpty()) << "the cancelled recording is removed";
    EXPECT_EQ(sinkBefore, DefaultSink());
}

TEST_F(ProgramTest, KilledWhileRecordingSystemSoundLeavesAPlayableFileAndTheOutput)
{
    ChooseSound("SYSTEM_SOUND_FAKE_UID");
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(4000);
    std::string const duringRecording = DefaultSink();
    double const killed = Seconds(clock);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(10000);

    EXPECT_NE(sinkBefore, duringRecording) << "system sound is taken from the virtual device";
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return DefaultSink() == sinkBefore; }, 15000))
        << "the watcher restores the output: " << DefaultSink();

    ASSERT_EQ(1, Bundles().size());
    QString const file = Recording(Bundles().first());
    ASSERT_FALSE(file.isEmpty());
    e2e::MediaInfo const info = e2e::Probe(file.toStdString());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_EQ(AV_CODEC_ID_H264, info.video.codecId);
    EXPECT_GT(info.video.Duration(), (killed - started) - 2.0) << "plays to within 2 s of the kill";
    // Its header states the length of what it holds, up to the fragment being written at the kill
    // (a quarter of a second, a picture and a sound packet more); a picture read back has no
    // duration of its own.
    double const held = std::max(info.video.endTime + 1.0 / 30, info.audio.endTime);
    double const stored = e2e::StoredLength(file.toStdString());
    EXPECT_LE(stored, held + 0.002);
    EXPECT_GE(stored, held - (0.25 + 1.0 / 30 + 0.025)) << "what it holds: " << held;
}

// A finished MP4 ends with its complete index (a "moov" after the data) and has no fragment left
// ("moof", "mfra": they became free boxes); a file cut off mid-recording ends with its last fragment.
bool EndsWithCompleteIndex(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 position = 0;
    QByteArray last;
    while (position + 8 <= file.size()) {
        file.seek(position);
        QByteArray const head = file.read(16);
        if (head.size() < 8)
            return false;
        auto big = [&head](int at, int bytes) {
            quint64 v = 0;
            for (int i = 0; i < bytes; ++i)
                v = (v << 8) | static_cast<unsigned char>(head[at + i]);
            return v;
        };
        quint64 size = big(0, 4);
        if (size == 1 && head.size() == 16)
            size = big(8, 8);
        last = head.mid(4, 4);
        if (size < 8 || last == "moof" || last == "mfra")
            return false;
        position += static_cast<qint64>(size);
    }
    return position == file.size() && last == "moov";
}

// A signal, and maybe a second one some milliseconds later (none: second 0).
struct SessionEnd
{
    char const* name;
    int first;
    int second;
    int apartMs;
};

class SessionEndTest : public ProgramTest, public ::testing::WithParamInterface<SessionEnd>
{
};

// A logout (SIGTERM, or SIGTERM and SIGHUP together), Ctrl+C (SIGINT) or a closed terminal (SIGHUP,
// once or twice) during a recording: the recording is stopped and kept with its file finished, the
// output comes back, the exit is clean. A second signal while the file is finished changes nothing.
TEST_P(SessionEndTest, SignalDuringARecordingKeepsItsFinishedFileAndExitsWithZero)
{
    SessionEnd const& end = GetParam();
    ChooseSound("SYSTEM_SOUND_FAKE_UID");
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(2500);
    EXPECT_NE(sinkBefore, DefaultSink()) << "system sound is taken from the virtual device";
    pid_t const pid = static_cast<pid_t>(program.processId());
    ::kill(pid, end.first);
    if (end.second != 0) {
        if (end.apartMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(end.apartMs));
        ::kill(pid, end.second);
    }

    EXPECT_EQ(0, ExitCode(program, 30000)) << Output(program);
    EXPECT_EQ(sinkBefore, DefaultSink()) << "the program gave the output back itself";
    ASSERT_EQ(1, Bundles().size());
    QString const file = Recording(Bundles().first());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(EndsWithCompleteIndex(file)) << "the file was finished";
    e2e::MediaInfo const info = e2e::Probe(file.toStdString());
    ASSERT_TRUE(info.opened) << info.error;
    EXPECT_TRUE(info.readToTheEnd);
    EXPECT_TRUE(info.audio.present);
    EXPECT_GT(info.video.Duration(), 1.5);
    double const held = std::max(info.video.endTime + 1.0 / 30, info.audio.endTime);
    EXPECT_NEAR(e2e::StoredLength(file.toStdString()), held, 1.0 / 30) << "the length the header states";
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndTest,
                         ::testing::Values(SessionEnd{"Terminate", SIGTERM, 0, 0}, SessionEnd{"Interrupt", SIGINT, 0, 0},
                                           SessionEnd{"HangUp", SIGHUP, 0, 0},
                                           SessionEnd{"TerminateAndHangUpAtOnce", SIGTERM, SIGHUP, 0},
                                           SessionEnd{"TerminateAndHangUp2msApart", SIGTERM, SIGHUP, 2},
                                           SessionEnd{"TerminateAndHangUp5msApart", SIGTERM, SIGHUP, 5},
                                           SessionEnd{"TerminateAndHangUp20msApart", SIGTERM, SIGHUP, 20},
                                           SessionEnd{"HangUpTwice", SIGHUP, SIGHUP, 5}),
                         [](::testing::TestParamInfo<SessionEnd> const& info) { return std::string(info.param.name); });

// A later start while the running program does not answer (stopped here): it says on standard
// error that the paths were not handed over and fails, at its deadline or at once on Ctrl+C.
TEST_F(ProgramTest, ALaterStartWithoutAConfirmationFailsAndEndsOnCtrlC)
{
    QProcess& running = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(running); })) << Output(running);
    pid_t const runningPid = static_cast<pid_t>(running.processId());
    ASSERT_EQ(0, ::kill(runningPid, SIGSTOP));
    struct Continue
    {
        pid_t pid;
        ~Continue() { ::kill(pid, SIGCONT); }
    } resume{runningPid};

    // The later start holds the start-up lock beside the socket (its pid in it) while it waits.
    QString const runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    ASSERT_FALSE(runtime.isEmpty());
    QString const lock = QString("%1/vistrel-%2.socket.lock").arg(runtime).arg(::getuid());
    // Without paths: a start that only asks the running program to come to the front, which it does
    // once it runs on.
    QProcess& interrupted = Launch();
    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            QFile file(lock);
            return file.open(QIODevice::ReadOnly) &&
                   file.readLine().trimmed() == QByteArray::number(interrupted.processId());
        },
        15000))
        << Output(interrupted);
    ::kill(static_cast<pid_t>(interrupted.processId()), SIGINT);
    EXPECT_EQ(1, ExitCode(interrupted, 30000));
    std::string const told = Output(interrupted);
    EXPECT_NE(std::string::npos, told.find("signal 2 (Interrupt) ended the wait for the running program; the paths "
                                           "were not handed over"))
        << told;

    QProcess& unanswered = Launch();
    EXPECT_EQ(1, ExitCode(unanswered, 60000));
    std::string const alsoTold = Output(unanswered);
    EXPECT_NE(std::string::npos,
              alsoTold.find("the running program did not confirm the hand-over; the paths were not handed over"))
        << alsoTold;

    ::kill(runningPid, SIGCONT);
    ASSERT_TRUE(Quit(running)) << Output(running);
    EXPECT_EQ(0, ExitCode(running)) << Output(running);
}

// The loudest sample of a recording's sound.
float Peak(QString const& path)
{
    // DecodeSound fills in the rate and the start, which aren't needed here. A file without
    // decoded samples gives 0.
    int rate = 0;
    double start = 0;
    float peak = 0;
    for (float sample : e2e::DecodeSound(path.toStdString(), &rate, &start))
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

// Adds the alert shown when a recording stops by itself. Its title differs from the other
// windows', so MainWindow and Player don't pick it up.
class FaultTest : public ProgramTest
{
protected:
    TopLevel Alert(QProcess& program) const
    {
        return Find(program, [](TopLevel const& w) { return w.name == "Recording Stopped"; });
    }
    // Closes the alert with its default button, as the user does with Return.
    bool CloseAlert(QProcess& program)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            TopLevel const alert = Alert(program);
            // Also true when no alert was showing in the first place, so a test that needs one has
            // to wait for it beforehand.
            if (!alert.id)
                return true;
            windows.Focus(alert.id);
            input.KeyCombo("Return");
            if (GuiTestEnvironment::WaitFor([&] { return Alert(program).id == 0; }, 2000))
                return true;
        }
        return false;
    }
};

TEST_F(FaultTest, AnInputUnpluggedMidRecordingIsNamedTheFileKeptAndItRecordsAgainOnceBack)
{
    // The first name identifies the source in the settings below, the second is the label by which
    // the program's message names the device.
    PluggableInput microphone("e2e_pluggable", "PluggableInput");
    ASSERT_TRUE(microphone.PlugIn());
    ChooseSound("source:e2e_pluggable");
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(2500);
    ASSERT_TRUE(microphone.Unplug());

    ASSERT_TRUE(WaitForWindow([&] { return Alert(program); })) << "the user is told\n" << Output(program);
    EXPECT_TRUE(WaitForWindow([&] { return Player(program); })) << "and the player shows what was kept";
    std::string log;
    EXPECT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            // The message may arrive in pieces, so the output is gathered. The Output calls in the
            // assertions above run only if those fail and have therefore taken nothing away.
            log += Output(program);
            return log.find("audio input device \"PluggableInput\" was disconnected") != std::string::npos;
        },
        10000))
        << log;
    ASSERT_EQ(1, Bundles().size());
    QString const first = Recording("VistrelProject1.tvlproj");
    ASSERT_FALSE(first.isEmpty());
    e2e::MediaInfo const kept = e2e::Probe(first.toStdString());
    ASSERT_TRUE(kept.opened) << kept.error;
    EXPECT_TRUE(kept.readToTheEnd);
    EXPECT_GT(kept.video.Duration(), 1.5);

    // Plugged in again (a new id on the server): the next recording takes its sound from it.
    ASSERT_TRUE(microphone.PlugIn());
    ASSERT_TRUE(CloseAlert(program)) << Output(program);
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(2500);
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+2"));
    // Two bundles alone could mean that the second is still empty, so its MP4 file must be there
    // too.
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return Bundles().size() == 2 && !Recording("VistrelProject2.tvlproj").isEmpty(); },
                                            15000));
    ASSERT_TRUE(WaitForWindow([&] { return Player(program); })) << Output(program);
    EXPECT_EQ(0u, Alert(program).id) << "a recording the user stopped ends without an alert";
    QString const second = Recording("VistrelProject2.tvlproj");
    e2e::MediaInfo const again = e2e::Probe(second.toStdString());
    ASSERT_TRUE(again.opened) << again.error;
    ASSERT_TRUE(again.audio.present);
    EXPECT_GT(again.audio.Duration(), 1.5);
    // A silent track would also pass the duration check; the peak shows that the input really
    // delivered its tone again.
    EXPECT_GT(Peak(second), 0.05f) << "the tone is in the sound";
    // The player of the first recording stayed up meanwhile; it is hidden and shown again with this one.
    ASSERT_TRUE(WaitForWindow([&] { return Player(program); })) << Output(program);
    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
}

// The names of the sound inputs that the process records from now, as the sound server lists its
// record streams.
std::vector<std::string> SourcesRecordedBy(qint64 pid)
{
    auto run = [](char const* command) {
        std::string text;
        if (FILE* out = popen(command, "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, out))
                text += buffer;
            pclose(out);
        }
        return QString::fromStdString(text);
    };
    QMap<QString, QString> names;   // source index -> name
    for (QString const& line : run("pactl list short sources").split('\n')) {
        QStringList const fields = line.split('\t');
        if (fields.size() > 1)
            names[fields[0]] = fields[1];
    }
    std::vector<std::string> sources;
    QString source;
    for (QString const& raw : run("pactl list source-outputs").split('\n')) {
        QString const line = raw.trimmed();
        if (line.startsWith("Source Output #"))
            source.clear();
        else if (line.startsWith("Source: "))
            source = line.mid(8);
        else if (line == QString("application.process.id = \"%1\"").arg(pid) && names.contains(source))
            sources.push_back(names[source].toStdString());
    }
    return sources;
}

TEST_F(FaultTest, ASavedInputMissingAtTheStartStaysSavedAndIsRecordedFromOnceItIsBack)
{
    PluggableInput microphone("e2e_saved", "SavedInput");
    ChooseSound("source:e2e_saved");
    auto saved = [&] {
        QSettings settings(folder.path() + "/config/Tolbek/vistrel.conf", QSettings::IniFormat);
        return settings.value("user_audio_device_uid").toString().toStdString();
    };
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    // The main window as it shows the input standing in, once it no longer changes.
    auto shown = [&] { return GuiTestEnvironment::GrabScreen().copy(MainWindow(program).rect); };
    QImage before;
    ASSERT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            QImage const now = shown();
            bool const still = !now.isNull() && now == before;
            before = now;
            return still;
        },
        10000));
    EXPECT_EQ(saved(), "source:e2e_saved") << "the input standing in is not saved over the choice";

    // Plugged in: the window shows it chosen, and a recording takes its sound from it.
    ASSERT_TRUE(microphone.PlugIn());
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return shown() != before; }, 10000)) << "the window shows the input";
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    std::vector<std::string> sources;
    EXPECT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            sources = SourcesRecordedBy(program.processId());
            return !sources.empty();
        },
        5000));
    EXPECT_EQ(sources, std::vector<std::string>{"e2e_saved"});
    Record(2500);
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+2"));
    ASSERT_TRUE(GuiTestEnvironment::WaitFor([&] { return Bundles().size() == 1 && !Recording(Bundles().first()).isEmpty(); },
                                            15000));
    ASSERT_TRUE(WaitForWindow([&] { return Player(program); })) << Output(program);
    QString const file = Recording(Bundles().first());
    e2e::MediaInfo const info = e2e::Probe(file.toStdString());
    ASSERT_TRUE(info.opened) << info.error;
    ASSERT_TRUE(info.audio.present);
    EXPECT_GT(info.audio.Duration(), 1.5);
    EXPECT_GT(Peak(file), 0.05f) << "the tone is in the sound";
    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
    EXPECT_EQ(saved(), "source:e2e_saved");
}

TEST_F(FaultTest, AFullProjectsFolderStopsTheRecordingKeepsItAndSaysTheDiskIsFull)
{
    QString const small = folder.path() + "/small";
    ASSERT_TRUE(QDir().mkpath(small));
    ASSERT_EQ(0, std::system(("mount -t tmpfs -o size=1m tmpfs '" + small.toStdString() + "'").c_str()))
        << "a small file system for the projects";
    struct Unmount
    {
        std::string path;
        ~Unmount() { std::system(("umount -l '" + path + "'").c_str()); }
    } unmount{small.toStdString()};
    projects = small + "/";
    ChooseSound("source:test_mic");
    // Moving pictures everywhere, which fill the disk fast.
    QProcess pictures;
    pictures.start("ffplay", QStringList{"-loglevel", "quiet", "-noborder", "-left", "0", "-top", "0", "-an", "-f",
                                         "lavfi", "-i", "testsrc2=size=1920x1080:rate=30"});
    ASSERT_TRUE(pictures.waitForStarted(10000));
    struct Stop
    {
        QProcess& process;
        ~Stop()
        {
            process.kill();
            process.waitForFinished(5000);
        }
    } stopPictures{pictures};

    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    ASSERT_TRUE(WaitForWindow([&] { return Alert(program); }, 60000)) << "the user is told\n" << Output(program);
    std::string log;
    std::string const told = "the disk is full: no space is left in \"" + QDir::cleanPath(small).toStdString();
    EXPECT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            log += Output(program);
            return log.find(told) != std::string::npos;
        },
        10000))
        << log;
    ASSERT_EQ(1, Bundles().size());
    QString const file = Recording(Bundles().first());
    ASSERT_FALSE(file.isEmpty());
    e2e::MediaInfo const kept = e2e::Probe(file.toStdString());
    EXPECT_TRUE(kept.opened) << kept.error << " (what fitted on the disk plays)";
    EXPECT_TRUE(kept.readToTheEnd);
    EXPECT_TRUE(kept.video.present);
    // The file was cut back to its last whole fragment: it decodes to its end without an error.
    QProcess decode;
    decode.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(60000));
    EXPECT_EQ(0, decode.exitCode());
    EXPECT_EQ("", QString::fromLocal8Bit(decode.readAllStandardError()).toStdString());
    ASSERT_TRUE(CloseAlert(program)) << Output(program);
    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
}

// The sound server hangs (stopped, as the environment lets a test do) while the program runs.
class FrozenServerTest : public FaultTest
{
protected:
    void TearDown() override
    {
        server.Continue();
        FaultTest::TearDown();
    }
    // The program's shown windows that were not there before.
    std::vector<TopLevel> NewWindows(QProcess& program, std::vector<unsigned long> const& before) const
    {
        std::vector<TopLevel> shown;
        for (TopLevel const& window : windows.Shown(program.processId())) {
            if (std::find(before.begin(), before.end(), window.id) == before.end())
                shown.push_back(window);
        }
        return shown;
    }
    std::vector<unsigned long> Ids(QProcess& program) const
    {
        std::vector<unsigned long> ids;
        for (TopLevel const& window : windows.Shown(program.processId()))
            ids.push_back(window.id);
        return ids;
    }

    // Until the program's player backend, which it loads once it is up, has connected to the
    // server: a server stopped before that would hold the program's start-up instead.
    bool WaitForItsSoundClients(QProcess& program)
    {
        std::string const pid = "application.process.id = \"" + std::to_string(program.processId()) + "\"";
        return GuiTestEnvironment::WaitFor(
            [&] {
                std::string const clients = Tolbek::Vistrel::Testing::CommandOutput("pactl list clients 2>/dev/null");
                std::size_t const at = clients.find("application.name = \"libphonon\"");
                return at != std::string::npos && clients.find(pid, at) != std::string::npos;
            },
            20000);
    }

    Tolbek::Vistrel::Testing::FrozenSoundServer server;
};

// Stop pressed while the server does not answer: the file is finished while it still hangs, the
// main window answers meanwhile, and the player comes once the server answers again.
TEST_F(FrozenServerTest, ARecordingStoppedWhileTheServerHangsIsFinishedAndItsPlayerComesLater)
{
    ASSERT_NE(0, server.Pid()) << "needs the test sound server";
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    ASSERT_TRUE(WaitForItsSoundClients(program)) << Output(program);
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(2500);
    ASSERT_TRUE(server.Freeze());
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+2"));

    QString file;
    EXPECT_TRUE(GuiTestEnvironment::WaitFor(
        [&] {
            file = Bundles().size() == 1 ? Recording(Bundles().first()) : QString();
            return !file.isEmpty() && EndsWithCompleteIndex(file);
        },
        20000))
        << "the file is finished while the server hangs\n" << Output(program);
    EXPECT_TRUE(WaitForWindow([&] { return MainWindow(program); }, 20000)) << "the main window is back";
    EXPECT_EQ(0u, Player(program).id) << "a player would wait for the server";
    e2e::MediaInfo const kept = e2e::Probe(file.toStdString());
    ASSERT_TRUE(kept.opened) << kept.error;
    EXPECT_TRUE(kept.readToTheEnd);
    EXPECT_GT(kept.video.Duration(), 1.5);

    server.Continue();
    EXPECT_TRUE(WaitForWindow([&] { return Player(program); }, 30000)) << Output(program);
    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
}

// A start while the server does not answer fails with the start's alert, before a countdown; once
// the server answers again, nothing starts by itself.
TEST_F(FrozenServerTest, AStartWhileTheServerHangsFailsWithItsAlertAndNothingStartsLater)
{
    ASSERT_NE(0, server.Pid()) << "needs the test sound server";
    QProcess& program = Launch();
    ASSERT_TRUE(WaitForWindow([&] { return MainWindow(program); })) << Output(program);
    ASSERT_TRUE(WaitForItsSoundClients(program)) << Output(program);
    std::vector<unsigned long> const before = Ids(program);
    QRect const screen = windows.Screen();
    bool countdown = false;
    auto const alert = [&] {
        for (TopLevel const& window : NewWindows(program, before)) {
            if (window.rect == screen)
                countdown = true;
            else
                return window;
        }
        return TopLevel();
    };
    ASSERT_TRUE(server.Freeze());
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+2"));
    TopLevel shown;
    EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return (shown = alert()).id != 0; }, 20000))
        << "the start's alert shows\n" << Output(program);
    EXPECT_FALSE(countdown) << "no countdown for a start that cannot record";

    server.Continue();
    if (shown.id) {
        windows.Focus(shown.id);
        input.KeyCombo("Return");
        EXPECT_TRUE(GuiTestEnvironment::WaitFor([&] { return alert().id == 0; }, 10000));
    }
    // Longer than a countdown: no recording begins by itself.
    GuiTestEnvironment::WaitFor([&] { return alert().id != 0 || countdown; }, 8000);
    EXPECT_FALSE(countdown) << Output(program);
    for (QString const& bundle : Bundles())
        EXPECT_TRUE(Recording(bundle).isEmpty() || !EndsWithCompleteIndex(Recording(bundle))) << "nothing recorded";

    // And the next start records.
    double started = 0;
    ASSERT_TRUE(StartRecording(program, &started)) << Output(program);
    Record(1500);
    ASSERT_TRUE(input.KeyCombo("Ctrl+Alt+2"));
    EXPECT_TRUE(WaitForWindow([&] { return Player(program); }, 30000)) << Output(program);
    ASSERT_TRUE(Quit(program)) << Output(program);
    EXPECT_EQ(0, ExitCode(program)) << Output(program);
}

} // namespace
