// The program's start-up and shut-down: exit codes and log lines of the exceptions that reach the
// top, the usage tracker's start, and the hand-over of a later start to the running program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "ApplicationController/ApplicationMain.h"
#include "ApplicationController/InstanceHandOver.h"
#include "ApplicationController/StartUp.h"
#include "ControllerDoubles.h"
#include "FakeAppController.h"
#include "LogCapture.h"
#include "Tracking/StatisticsHandler.h"
#include "sdk/media/CoreManager.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {
namespace {

class StartUpEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The settings of these runs go to a folder of their own, on Qt's offscreen platform.
        ASSERT_TRUE(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    QTemporaryDir m_config;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new StartUpEnvironment);

struct VersionCase
{
    char const* major;
    char const* minor;
    std::array<int, 4> version;
};

class TrackerVersionTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(TrackerVersionTest, PartsOfTheVersionTextBecomeFourNumbers)
{
    EXPECT_EQ(GetParam().version, TrackerVersion(GetParam().major, GetParam().minor));
}

INSTANTIATE_TEST_SUITE_P(Texts, TrackerVersionTest,
                         ::testing::Values(VersionCase{"5", "1", {{5, 1, 0, 0}}}, VersionCase{"5", "0.2", {{5, 0, 2, 0}}},
                                           VersionCase{"5", "", {{5, 0, 0, 0}}},
                                           VersionCase{"5", "beta.3", {{5, 0, 3, 0}}},
                                           VersionCase{"1", "2.3.4.5", {{1, 2, 3, 4}}}));

// One run of the program's main with a recording controller.
class MainRun
{
public:
    enum Kind { BAD_ALLOC, STD_EXCEPTION, OTHER };

    explicit MainRun(boost::shared_ptr<FakeAppController> controller = boost::make_shared<FakeAppController>())
        : m_controller(controller)
    {
        Tolbek::Tracking::ApplicationTrackerFactory::SetApplicationTracker(tracker);
    }
    ~MainRun() { Tolbek::Tracking::ApplicationTrackerFactory::ResetApplicationTracker(); }

    static void Throw(Kind kind)
    {
        switch (kind) {
        case BAD_ALLOC:
            throw std::bad_alloc();
        case STD_EXCEPTION:
            throw std::runtime_error("a slot failed");
        case OTHER:
            throw 42;
        }
    }

    int Run(std::function<void()> inLoop, bool failInController = false, Kind kind = OTHER)
    {
        MainParts parts;
        parts.singleInstance = false;
        parts.makeController = [&](boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> const&)
            -> boost::shared_ptr<IVistrelAppController> {
            if (failInController)
                Throw(kind);
            // main is the only holder from here on, as in the program.
            boost::shared_ptr<FakeAppController> made;
            made.swap(m_controller);
            return made;
        };
        m_controller->onCall = [this, inLoop](std::string const& call) {
            if (call == "ShowMainWindow()") {
                trackerStartedBeforeWindow = tracker->started;
                QTimer::singleShot(0, inLoop);
            }
        };
        static char name[] = "vistrel";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        return VistrelMain(argc, argv, parts);
    }

    boost::shared_ptr<RecordingTracker> tracker{new RecordingTracker};
    bool trackerStartedBeforeWindow = false;

private:
    boost::shared_ptr<FakeAppController> m_controller;
};

struct ExceptionCase
{
    MainRun::Kind kind;
    char const* logLine;   // the line's beginning
    char const* reported;  // the first text reported to the statistics
};

class MainExceptionTest : public ::testing::TestWithParam<ExceptionCase>
{
protected:
    LogCapture logged;
};

TEST_P(MainExceptionTest, DuringStartUpItIsLoggedAndExitsWithOne)
{
    MainRun run;
    bool loopRan = false;
    EXPECT_EQ(1, run.Run([&] { loopRan = true; }, true, GetParam().kind));
    EXPECT_FALSE(logged.ErrorStartingWith(GetParam().logLine).empty());
    EXPECT_TRUE(run.tracker->exceptions.empty()) << "no controller, no report";
    EXPECT_FALSE(loopRan);
    EXPECT_TRUE(Tolbek::Core::CoreManager::Instance().IsInitialized()) << "the core is not taken down";
}

TEST_P(MainExceptionTest, InTheEventLoopItIsReportedLoggedAndExitsWithOne)
{
    boost::shared_ptr<FakeAppController> controller = boost::make_shared<FakeAppController>();
    StatisticsHandler statistics;
    statistics.SetGeneralSettingsController(controller->fakeUserSettings->general);
    controller->statistics = &statistics;
    MainRun run(controller);
    MainRun::Kind const kind = GetParam().kind;
    EXPECT_EQ(1, run.Run([kind] { MainRun::Throw(kind); }));
    std::string const line = logged.ErrorStartingWith(GetParam().logLine);
    EXPECT_FALSE(line.empty());
    if (kind == MainRun::STD_EXCEPTION) {
        EXPECT_NE(std::string::npos, line.find("a slot failed")) << line;
    }
    ASSERT_EQ(1u, run.tracker->exceptions.size());
    EXPECT_EQ(GetParam().reported, run.tracker->exceptions[0].first);
    EXPECT_FALSE(run.tracker->exceptions[0].second.empty());
}

TEST_P(MainExceptionTest, AReportThatFailsStillLeavesTheLogLine)
{
    // The controller's own statistics handler has no settings and throws when asked.
    MainRun run;
    MainRun::Kind const kind = GetParam().kind;
    EXPECT_EQ(1, run.Run([kind] { MainRun::Throw(kind); }));
    EXPECT_FALSE(logged.ErrorStartingWith(GetParam().logLine).empty());
}


INSTANTIATE_TEST_SUITE_P(
    Kinds, MainExceptionTest,
    ::testing::Values(ExceptionCase{MainRun::BAD_ALLOC, "Vistrel error: out of memory", "std::bad_alloc"},
                      ExceptionCase{MainRun::STD_EXCEPTION, "Vistrel error: uncaught exception, reason - ", "a slot failed"},
                      ExceptionCase{MainRun::OTHER, "Vistrel error: an unknown exception has been caught", "Unknown exception"}));

class StatisticsStartTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(StatisticsStartTest, TrackerStartsBeforeTheWindowOnlyWhenStatisticsAreAllowed)
{
    boost::shared_ptr<FakeAppController> controller = boost::make_shared<FakeAppController>();
    controller->fakeUserSettings->general->allowSendStatistics = GetParam();
    MainRun run(controller);
    controller.reset();
    EXPECT_EQ(3, run.Run([] { QCoreApplication::exit(3); })) << "the event loop's result";
    EXPECT_EQ(GetParam(), run.trackerStartedBeforeWindow);
    EXPECT_FALSE(run.tracker->started) << "stopped at the very end, or never started";
    EXPECT_EQ(GetParam() ? 4u : 0u, run.tracker->version.size());
    EXPECT_FALSE(Tolbek::Core::CoreManager::Instance().IsInitialized()) << "the core goes after the loop";
}

INSTANTIATE_TEST_SUITE_P(Consent, StatisticsStartTest, ::testing::Bool());

TEST(TrackerScopeTest, WithoutATrackerBothActionsDoNothing)
{
    Tolbek::Tracking::ApplicationTrackerFactory::SetApplicationTracker(nullptr);
    InitializeApplicationTracker();
    DeinitializeApplicationTracker();
    Tolbek::Tracking::ApplicationTrackerFactory::ResetApplicationTracker();
}

// Runs HandOverOrListen of a later start on a thread of its own while this one serves.
bool HandOverFromAnotherStart(QString const& name, QStringList const& paths)
{
    std::atomic<int> result{-1};
    std::thread later([&] {
        InstanceHandOver second(name);
        result = second.HandOverOrListen(paths) ? 1 : 0;
    });
    QElapsedTimer timer;
    timer.start();
    while (result < 0 && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    later.join();
    return result == 1;
}

class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        name = folder.path() + "/handover.socket";
    }

    QTemporaryDir folder;
    QString name;
};

TEST_F(HandOverTest, LaterStartHandsItsBundlesToTheRunningProgram)
{
    InstanceHandOver first(name);
    ASSERT_FALSE(first.HandOverOrListen(QStringList())) << "nobody runs yet";
    ASSERT_TRUE(first.IsListening());
    std::vector<QStringList> received;
    QObject::connect(&first, &InstanceHandOver::PathsReceived, [&](QStringList const& paths) { received.push_back(paths); });

    QStringList const paths{"/home/u/Movies/VistrelProject1.tvlproj", QString::fromUtf8("/home/u/Filme/Aufnahme ä.tvlproj")};
    EXPECT_TRUE(HandOverFromAnotherStart(name, paths));
    EXPECT_TRUE(HandOverFromAnotherStart(name, QStringList()));
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(paths, received[0]);
    EXPECT_TRUE(received[1].isEmpty()) << "a start without bundles only brings the program to the front";
}

TEST_F(HandOverTest, SocketLeftByAProgramThatDiedIsTakenOver)
{
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    InstanceHandOver first(name);
    EXPECT_FALSE(first.HandOverOrListen(QStringList()));
    EXPECT_TRUE(first.IsListening());
}

TEST_F(HandOverTest, OnlyExistingBundleFoldersOfTheCommandLineAreHandedOver)
{
    QDir base(folder.path());
    base.mkpath("A.tvlproj");
    base.mkpath("Other");
    QFile file(base.filePath("B.tvlproj"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDir::setCurrent(folder.path());
    QStringList const arguments{base.filePath("A.tvlproj"),  // the program itself is never a bundle
                                base.filePath("A.tvlproj") + "/",
                                "A.tvlproj",
                                base.filePath("Other/../A.tvlproj"),
                                base.filePath("B.tvlproj"),
                                base.filePath("Missing.tvlproj"),
                                base.filePath("Other")};
    QString const bundle = QDir::cleanPath(base.absoluteFilePath("A.tvlproj"));
    EXPECT_EQ((QStringList{bundle, bundle, bundle}), InstanceHandOver::ProjectBundlesOf(arguments));
}

} // namespace
} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
