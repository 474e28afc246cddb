/*
 * Checks the GUI framework's settings store, product customization and links, look and language
 * selection, event loop, termination signals and dialogs. Most tests write small files into a
 * temporary folder and point a fresh manager at it, so they share no stored state. Tests that need
 * a running Qt application take it from App(), which builds one object on first use and hands the
 * same one to later tests in the process. The signal cases delete that object, which is why each
 * runs in a child process.
 */
#include "sdk/gui/Application.h"
#include "sdk/gui/CodecPolicyController.h"
#include "sdk/proc/Policy.h"
#include "sdk/gui/CustomizationManager.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/LinksManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/SettingsManager.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

using namespace Tolbek::Gui;

namespace {

// Creates or overwrites the file. The temporary stream is closed at the end of the statement, so
// the text is on disk before the caller opens the file. The folder must exist, as a failed open is
// not reported.
void Write(QString const& path, std::string const& text)
{
    std::ofstream(path.toStdString()) << text;
}

// Turns each typed notification into one line of text, so a test can compare the order, values and
// previous values of all changes at once. A setting that had no value before is logged as "-": a
// first write gives "use_yuv=false (was -)", the next "use_yuv=true (was false)".
class Observer : public ISettingsManagerObserver
{
public:
    void SettingChangedBool(std::string const& key, bool value, boost::optional<bool> const& previous) override
    {
        Log(key, value ? "true" : "false", previous ? std::string(*previous ? "true" : "false") : "-");
    }
    void SettingChangedInt(std::string const& key, int value, boost::optional<int> const& previous) override
    {
        Log(key, std::to_string(value), previous ? std::to_string(*previous) : "-");
    }
    void SettingChangedString(std::string const& key, std::string const& value,
                              boost::optional<std::string> const& previous) override
    {
        Log(key, value, previous ? *previous : "-");
    }
    void SettingChangedByteArray(std::string const& key, std::vector<unsigned char> const& value,
                                 boost::optional<std::vector<unsigned char>> const& previous) override
    {
        // Only sizes are logged; the content of a byte array has to be checked by reading it back.
        Log(key, std::to_string(value.size()) + " bytes", previous ? std::to_string(previous->size()) + " bytes" : "-");
    }
    void SettingChangedInt64(std::string const& key, long long value, boost::optional<long long> const& previous) override
    {
        Log(key, std::to_string(value), previous ? std::to_string(*previous) : "-");
    }
    void SettingChangedDouble(std::string const& key, double value, boost::optional<double> const& previous) override
    {
        // std::to_string prints six decimals, so 29.97 is logged as "29.970000".
        Log(key, std::to_string(value), previous ? std::to_string(*previous) : "-");
    }
    void Log(std::string const& key, std::string const& value, std::string const& previous)
    {
        log.push_back(key + "=" + value + " (was " + previous + ")");
    }
    std::vector<std::string> log;
};

TEST(SettingsManagerTest, TypedReadsWithDefaultsWritesAtOnceAndObserversSeeThePreviousValue)
{
    QTemporaryDir folder;
    QString const file = folder.filePath("vistrel.ini");
    SettingsManager settings(file);
    EXPECT_TRUE(settings.GetBool("use_yuv", true));
    EXPECT_EQ(3, settings.GetInt("audio_quality_id", 3));
    EXPECT_DOUBLE_EQ(30.0, settings.GetDouble("frame_rate", 30.0));
    EXPECT_EQ("Ctrl+Alt+2", settings.GetString("globalhotkey_start_stop_capture", "Ctrl+Alt+2"));
    EXPECT_EQ(7, settings.GetInt64("big", 7));
    // The reads above returned their defaults without storing them, otherwise the first write
    // below would report a previous value.
    EXPECT_FALSE(settings.Contains("use_yuv"));

    Observer observer;
    settings.AddObserver(&observer);
    settings.AddObserver(&observer);  // once only
    settings.SetBool("use_yuv", false);
    settings.SetBool("use_yuv", true);
    settings.SetInt("audio_quality_id", 5);
    settings.SetDouble("frame_rate", 29.97);
    settings.SetString("project_path", "/home/u/Videos/Ünïcode, with comma/");
    // This is 2^53 + 1, the smallest positive whole number a double cannot hold. A store that went
    // through a double would give back a number ending in 992.
    settings.SetInt64("big", 9007199254740993LL);
    // The leading zero byte would cut the array short if it were handled as a C string.
    settings.SetByteArray("blob", {0, 1, 2});
    EXPECT_EQ((std::vector<std::string>{"use_yuv=false (was -)", "use_yuv=true (was false)", "audio_quality_id=5 (was -)",
                                        "frame_rate=29.970000 (was -)", "project_path=/home/u/Videos/Ünïcode, with comma/ (was -)",
                                        "big=9007199254740993 (was -)", "blob=3 bytes (was -)"}),
              observer.log);

    // Another reader of the same store sees every write at once, with its type.
    SettingsManager reader(file);
    EXPECT_TRUE(reader.GetBool("use_yuv", false));
    EXPECT_EQ(5, reader.GetInt("audio_quality_id", 0));
    EXPECT_DOUBLE_EQ(29.97, reader.GetDouble("frame_rate", 0.0));
    EXPECT_EQ("/home/u/Videos/Ünïcode, with comma/", reader.GetString("project_path", ""));
    EXPECT_EQ(9007199254740993LL, reader.GetInt64("big", 0));
    EXPECT_EQ((std::vector<unsigned char>{0, 1, 2}), reader.GetByteArray("blob", {}));

    settings.RemoveObserver(&observer);
    settings.SetInt("audio_quality_id", 1);
    // Still the seven lines from before: the write after the removal was not logged.
    EXPECT_EQ(7u, observer.log.size());
}

TEST(SettingsManagerTest, UnreadableValuesGiveTheDefaultAndTheStoreIsNamedByOrganisationAndApplication)
{
    QTemporaryDir folder;
    QString const file = folder.filePath("vistrel.ini");
    Write(file, "[General]\nframe_rate=fast\nuse_yuv=maybe\naudio_quality_id=3x\n");
    SettingsManager settings(file);
    // The key exists, but "fast" is no number, so the default is returned just as for a missing
    // key.
    EXPECT_DOUBLE_EQ(30.0, settings.GetDouble("frame_rate", 30.0));
    EXPECT_TRUE(settings.GetBool("use_yuv", true));
    EXPECT_EQ(3, settings.GetInt("audio_quality_id", 3));

    // Must be set before the manager below is built, since its file path is derived from this
    // variable. The constructor takes the application first and the organisation second, while in
    // the path the organisation is the folder and the application the file.
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    SettingsManager named("vistrel", "Tolbek");
    EXPECT_EQ(folder.path() + "/Tolbek/vistrel.conf", named.FileName());
}

TEST(SettingsManagerTest, CodecPoliciesAreFilledFromTheSettings)
{
    QTemporaryDir folder;
    SettingsManager settings(folder.filePath("vistrel.ini"));
    // Both prefixes share one store and one codec name. The two values differ, so a policy filled
    // from the wrong prefix would show up in the checks below.
    settings.SetString(CodecPolicyController::PREFIX_ENCODER + "h264", "libx264");
    settings.SetString(CodecPolicyController::PREFIX_DECODER + "h264", "h264");
    auto encoder = Tolbek::Proc::PolicyDefault::CreateEncoderPolicy();
    auto decoder = Tolbek::Proc::PolicyDefault::CreateDecoderPolicy();
    CodecPolicyController::LoadFromSettings(encoder, CodecPolicyController::PREFIX_ENCODER, settings);
    CodecPolicyController::LoadFromSettings(decoder, CodecPolicyController::PREFIX_DECODER, settings);
    EXPECT_EQ("libx264", encoder->GetCodecName("h264"));
    // A codec without a setting gets an empty name and no error.
    EXPECT_EQ("", encoder->GetCodecName("aac"));
    EXPECT_EQ("h264", decoder->GetCodecName("h264"));
}

// Supplies the file name that the base class leaves open. The values are read by InitSettings
// after construction, because a virtual call from the base's constructor would not reach this
// override.
class ProductCustomization : public CustomizationManager
{
public:
    using CustomizationManager::CustomizationManager;
    std::string GetCustomSettingsFileName() const override { return "TolbekVistrelCustom.ini"; }
};

TEST(CustomizationTest, ValuesOfTheProductFileAndLinksWithTheirSourceTag)
{
    QTemporaryDir folder;
    Write(folder.filePath("TolbekVistrelCustom.ini"),
          "[General]\nTRACKER_INITIALIZATION_STRING=abc-123\nURL_HELP=https://example.org/help\nCOUNT=12\n");
    ProductCustomization customization(folder.path().toStdString(), "vistrel");
    customization.InitSettings();
    std::string text = "unchanged";
    EXPECT_TRUE(customization.GetValue<std::string>("TRACKER_INITIALIZATION_STRING", text));
    EXPECT_EQ("abc-123", text);
    text = "unchanged";
    // A failed read returns false and leaves the caller's variable as it was, so a default can be
    // put there beforehand.
    EXPECT_FALSE(customization.GetValue<std::string>("MISSING", text));
    EXPECT_EQ("unchanged", text);
    int number = 0;
    EXPECT_TRUE(customization.GetValue<int>("COUNT", number));
    EXPECT_EQ(12, number);
    // The key is present, but its text does not convert to a number, which counts as a failure
    // like a missing key.
    EXPECT_FALSE(customization.GetValue<int>("URL_HELP", number));

    CustomizationManager plain(folder.path().toStdString(), "vistrel");
    plain.InitSettings();
    EXPECT_FALSE(plain.GetValue<std::string>("TRACKER_INITIALIZATION_STRING", text)) << "the base names no file";

    // An address from the product file wins, as for the help link; the other known names have
    // built-in ones. The source is appended as a "src" parameter and percent-encoded, so "a b&c"
    // becomes "a%20b%26c". An empty source adds no parameter, and an unknown name gives an empty
    // string even when a source is passed.
    LinksManager links(&customization);
    EXPECT_EQ("https://example.org/help?src=menu_help", links.GetURL(ILinksManager::URL_HELP, ILinksManager::URL_SRC_MENUHELP));
    EXPECT_EQ("https://www.tolbek.com/vistrel/?src=a%20b%26c", links.GetURL(ILinksManager::URL_HOMEPAGE, "a b&c"));
    EXPECT_EQ("https://www.tolbek.com/vistrel/system-sound/", links.GetURL("SOUNDFLOWER_URL", ""));
    EXPECT_EQ("", links.GetURL("NO_SUCH_LINK", "x"));

    // The file that ships with the program.
    ProductCustomization shipped(VISTREL_SOURCE_DIR "/resources", "vistrel");
    shipped.InitSettings();
    // Only the presence of the value is checked, so it may change without breaking the test.
    EXPECT_TRUE(shipped.GetValue<std::string>("TRACKER_INITIALIZATION_STRING", text));
}

TEST(LookAndFeelTest, LanguageFallsBackToEnglishAndStyleSheetsAreUnitedInOrder)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("lookandfeel/locales");
    QDir(folder.path()).mkpath("lookandfeel/LightVL");
    // Written before 10-base.qss on purpose: the sheets are joined by file name, not by creation
    // order. Later rules can override earlier ones in a style sheet, so the numbers in the names
    // decide which wins.
    Write(folder.filePath("lookandfeel/LightVL/20-buttons.qss"), "QPushButton { color: red; }");
    Write(folder.filePath("lookandfeel/LightVL/10-base.qss"), "QWidget { font-size: 12px; }\n");
    // Not a valid catalogue, yet "de" can be selected and is listed below: availability goes by
    // the file's name, not its content.
    Write(folder.filePath("lookandfeel/locales/Vistrel_de.qm"), "not a catalogue");
    LookAndFeelManager look(folder.path().toStdString(), {"qt", "Vistrel"});
    look.Select("unknown", "LightVL");
    EXPECT_EQ("LightVL", look.GetCurrentLook());
    EXPECT_NE("unknown", look.GetCurrentLocale());
    EXPECT_EQ("QWidget { font-size: 12px; }\nQPushButton { color: red; }", look.GetUnitedStylesheet());
    look.SetLocale("de");
    EXPECT_EQ("de", look.GetCurrentLocale());
    look.SetLocale("fr");
    // Asking for "fr", which has no file, does not add it to the list. English is listed although
    // the folder holds no catalogue for it.
    EXPECT_EQ((std::vector<std::string>{"de", "en"}), look.GetAvailableLocales());
    look.SetLook("Missing");
    EXPECT_EQ("", look.GetUnitedStylesheet());
}

// Declared here because the next test needs it before its definition.
Application& App();

TEST(LookAndFeelTest, TheChosenLanguagesCataloguesTranslateUntilAnotherIsChosen)
{
    // Qt installs translators on the application object, so it has to exist before a language is
    // selected.
    App();
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("lookandfeel/locales");
    ASSERT_TRUE(QFile::copy(VISTREL_TEST_CATALOGUES "/Vistrel_de.qm", folder.filePath("lookandfeel/locales/Vistrel_de.qm")));
    LookAndFeelManager look(folder.path().toStdString(), {"qt", "Vistrel", "tbguiqt"});
    look.Select("de", "LightVL");
    EXPECT_EQ("Aufnahme starten", QCoreApplication::translate("LookAndFeelTest", "Start Recording"));
    look.SetLocale("en");
    // With the German catalogue taken out again, translate returns the source text itself.
    EXPECT_EQ("Start Recording", QCoreApplication::translate("LookAndFeelTest", "Start Recording"));
}

// Builds the application on the first call and returns the same object afterwards, since Qt allows
// only one at a time. It is never deleted here, so tests must undo what they attach to it.
Application& App()
{
    // Qt keeps references to argc and argv for the application's whole life, so they and the
    // strings behind them are static.
    static int argc = 3;
    static std::string folder = QDir::tempPath().toStdString() + "/vistrel-open-test.tvlproj";
    static char name[] = "vistrel";
    static char other[] = "--not-a-project";
    static char* argv[] = {name, other, const_cast<char*>(folder.c_str()), nullptr};
    static Application* app = nullptr;
    if (!app) {
        // The project folder must exist and the platform must be chosen before the constructor
        // runs. The offscreen platform lets the tests run without a display.
        QDir().mkpath(QString::fromStdString(folder));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new Application(argc, argv);
    }
    return *app;
}

// Installed on the application object, this filter sees events for all objects of the main thread.
// It notes the file of each open request and passes the event on, so handling is not changed.
class FileOpenRecorder : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FileOpen)
            opened.push_back(static_cast<QFileOpenEvent*>(event)->file());
        return QObject::eventFilter(watched, event);
    }
    QStringList opened;
};

TEST(ApplicationTest, AnExceptionFromAnEventHandlerEndsTheLoopAndReachesTheCallerOfExec)
{
    Application& app = App();
    FileOpenRecorder recorder;
    // Set before exec so that the open request for the command line's project is caught when the
    // loop delivers it.
    app.installEventFilter(&recorder);
    bool updateAsked = false;
    QObject::connect(&app, &Application::AutoUpdateCheckRequested, [&] { updateAsked = true; });
    QTimer::singleShot(50, [] { throw std::runtime_error("from a slot"); });
    // If the exception did not end the loop, this would end it normally after five seconds, and
    // the test would fail instead of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(0); });  // never reached when all is well
    try {
        Application::exec();
        FAIL() << "exec returned normally";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ("from a slot", e.what());
    }
    EXPECT_TRUE(updateAsked);
    // Stops the test when the list is not of size one, because the next line reads its first
    // entry. The "--not-a-project" argument must produce no request.
    ASSERT_EQ(1, recorder.opened.size()) << "only the project bundle on the command line";
    EXPECT_TRUE(recorder.opened[0].endsWith("vistrel-open-test.tvlproj"));
    app.removeEventFilter(&recorder);

    // A normal run returns the loop's result.
    QTimer::singleShot(10, [] { QCoreApplication::exit(3); });
    // Also shows that the loop can be started again after an exception has ended it.
    EXPECT_EQ(3, Application::exec());
}

// The termination signals of a process that handles them, raised at three moments: before the event
// loop has taken the first, while the program ends (after the loop), and once the application
// object has gone. Each case runs in a process of its own.
struct SignalsCase
{
    // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores,
    // and it must be unique in the list.
    char const* name;
    // Must hold at least one signal, because the check at the end of the run reads the first.
    std::vector<int> beforeTheLoop;   // the first of them ends the loop
    std::vector<int> whileEnding;
    std::vector<int> afterTheObject;
    bool endsByInterrupt;   // false: the process ends itself with 0
};

class TerminationSignalsTest : public ::testing::TestWithParam<SignalsCase>
{
};

TEST_P(TerminationSignalsTest, AfterTheFirstOnlyASecondInterruptEndsTheProcess)
{
    // This style starts the test program anew for each death test, so the child builds its own
    // application and does not inherit one, or its threads, from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SignalsCase const& c = GetParam();
    auto run = [&c] {
        Application& app = App();
        app.HandleTerminationSignals();
        // raise returns only after the signal has been handled, so with two interrupts here the
        // process is gone before exec is reached.
        for (int signal : c.beforeTheLoop)
            ::raise(signal);
        // Code 5 is not 0, so a loop that missed the signal ends the child with 3 and the case
        // fails.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(5); });  // never reached when all is well
        int const result = Application::exec();
        // Read before the object is deleted below. It has to be the first signal of the case, even
        // when others followed.
        int const taken = app.TerminationSignal();
        for (int signal : c.whileEnding)
            ::raise(signal);
        // The pointer kept inside App() is not cleared, so nothing in this process may call App()
        // after this.
        delete &app;
        for (int signal : c.afterTheObject)
            ::raise(signal);
        // Leaves at once, without running static destructors or exit handlers, so the exit code
        // depends only on this comparison.
        std::_Exit(result == 0 && taken == c.beforeTheLoop.front() ? 0 : 3);
    };
    // The child must really be killed by the signal; an ordinary exit with some error code would
    // not pass.
    if (c.endsByInterrupt)
        EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGINT), "");
    else
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// In the last case SIGTERM ends the loop, the first SIGINT is survived while ending, SIGHUP
// changes nothing, and the second SIGINT kills the process after the object has gone. With one
// SIGINT after a SIGTERM the process still ends itself with 0, so interrupts are counted apart
// from other signals.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminationSignalsTest,
    ::testing::Values(SignalsCase{"TerminateAndHangUp", {SIGTERM, SIGHUP}, {SIGHUP, SIGTERM}, {SIGTERM, SIGHUP}, false},
                      SignalsCase{"HangUpThrice", {SIGHUP}, {SIGHUP}, {SIGHUP}, false},
                      SignalsCase{"OneInterruptAfterATerminate", {SIGTERM}, {SIGINT}, {SIGTERM, SIGHUP}, false},
                      SignalsCase{"InterruptTwice", {SIGINT}, {SIGINT}, {}, true},
                      SignalsCase{"InterruptTwiceBeforeTheLoopTookIt", {SIGINT, SIGINT}, {}, {}, true},
                      SignalsCase{"InterruptTwiceAfterATerminate", {SIGTERM}, {SIGINT}, {SIGHUP, SIGINT}, true}),
    [](::testing::TestParamInfo<SignalsCase> const& info) { return std::string(info.param.name); });

TEST(ApplicationTest, FirstLaunchIsTheFirstRunWithThisStore)
{
    QTemporaryDir folder;
    Application& app = App();
    boost::shared_ptr<ISettingsManager> store(new SettingsManager(folder.filePath("s.ini")));
    app.SetSettingsManager(store);
    EXPECT_TRUE(app.IsFirstLauch());
    // A new manager over the same file: the answer must come from what the first run left in the
    // store, not from the manager object.
    app.SetSettingsManager(boost::shared_ptr<ISettingsManager>(new SettingsManager(folder.filePath("s.ini"))));
    EXPECT_FALSE(app.IsFirstLauch());
    EXPECT_EQ(Application::Instance(), &app);
    // The application outlives this test, so it must not keep a manager for a file in the folder
    // about to be removed.
    app.SetSettingsManager(boost::shared_ptr<ISettingsManager>());
}

TEST(DialogsTest, UpdateCheckIsOfflineAndTheAboutTextIsEscaped)
{
    App();
    QString shown;
    QTimer watcher;
    // A modal box blocks the call that opens it, but its own loop still runs timers. This one
    // notes the text and closes the box, so the test goes on without a user.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->done(0);
        }
    });
    watcher.start(20);
    // The flag marks an automatic check. Had it opened a box, the watcher would have stored its
    // text, and the expectation below would fail.
    UpdateManager::CheckForUpdates(nullptr, true);
    EXPECT_TRUE(shown.isEmpty()) << "an automatic check shows nothing";
    UpdateManager::CheckForUpdates(nullptr, false);
    EXPECT_EQ(UpdateManager::UnreachableText(), shown);

    // The name and the address both go into rich text, so "<" has to become "&lt;" and "&" has to
    // become "&amp;" to be shown as typed.
    QString const about = AboutBoxDialog::AboutText("Vistrel <1.0>", "https://x/?a=1&b=2");
    EXPECT_NE(-1, about.indexOf("Vistrel &lt;1.0&gt;"));
    EXPECT_NE(-1, about.indexOf("https://x/?a=1&amp;b=2"));
}

TEST(DialogsTest, AnAlertIsWideEnoughForItsWholeTitleBesideTheTitleBarsButtons)
{
    App();
    // Short texts under long titles, as the conversion's error shows them; the box laid out anew
    // when a part changes after it was shown once.
    for (QString const& title : {QString("Error during converting"), QString("Fehler bei der Umwandlung"),
                                 QString("Erreur pendant la conversion")}) {
        SCOPED_TRACE(title.toStdString());
        AlertBox box(AlertBox::LEVEL_WARNING, title, "Conversion failed.", QMessageBox::NoButton);
        box.addButton("OK", QMessageBox::AcceptRole);
        QFont bold = box.font();
        bold.setBold(true);
        // The title is measured in bold, with 150 pixels added for the rest of the title bar: a
        // title 160 pixels wide asks for a box of at least 310.
        int const wanted = QFontMetrics(bold).horizontalAdvance(title) + 150;
        // The first round measures the box as built, the second after the informative text was set
        // while it was hidden.
        for (int round = 0; round < 2; ++round) {
            box.show();
            // Lets pending layout and resize events be handled before the width is read.
            QApplication::processEvents();
            EXPECT_GE(box.width(), wanted) << "round " << round;
            box.hide();
            box.setInformativeText("The disk is full.");
        }
    }
}

}  // namespace
