// The program's start-up and shut-down: exit codes and log lines of the exceptions that reach the
// top, the usage tracker's start, and the hand-over of a later start to the running program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationController/ApplicationMain.h"
#include "ApplicationController/InstanceHandOver.h"
#include "ApplicationController/StartUp.h"
#include "ControllerDoubles.h"
#include "FakeAppController.h"
#include "LogCapture.h"
#include "tests/support/core/ServeEventsUntil.h"
#include "RecordingPresenter.h"
#include "Tracking/StatisticsHandler.h"
#include "sdk/gui/Application.h"
#include "sdk/media/CoreManager.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {
namespace {

// Runs the program's main function and its hand-over between two starts inside the test process.
// MainRun puts a RecordingTracker into the process-wide tracker factory, lets main fetch a
// FakeAppController, and posts the test's own action into the event loop when main asks for the
// window; the tests then compare the exit code, the log and what the tracker recorded. The
// hand-over tests give InstanceHandOver a socket path in a temporary folder and play the later
// start on another thread while the test thread serves events. The tracker factory, the core
// manager and the Qt application object are shared by the whole process, so their state carries
// over from one test to the next unless it is reset.
class StartUpEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The settings of these runs go to a folder of their own, on Qt's offscreen platform.
        ASSERT_TRUE(m_config.isValid());
        // Googletest calls this before the first test. Both variables therefore stand before a
        // test constructs a Qt application object, which picks its platform plugin while it is
        // being constructed; set later, they would have no effect on it.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    // The folder is removed when this member is destroyed. Googletest owns the environment object
    // and keeps it until the tests are over, so the settings path stays valid for the whole run.
    QTemporaryDir m_config;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new StartUpEnvironment);

struct VersionCase
{
    char const* major;
    char const* minor;
    // The major number comes first; the minor text, split at its dots, fills the next three
    // places, and a place without a number stays 0.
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
    // The factory outlives this object, so without the reset a later test would still meet this
    // run's tracker.
    ~MainRun() { Tolbek::Tracking::ApplicationTrackerFactory::ResetApplicationTracker(); }

    static void Throw(Kind kind)
    {
        switch (kind) {
        case BAD_ALLOC:
            throw std::bad_alloc();
        case STD_EXCEPTION:
            throw std::runtime_error("a slot failed");
        case OTHER:
            // An int does not derive from std::exception, so neither a handler for std::bad_alloc
            // nor one for std::exception takes it; it needs a catch-all.
            throw 42;
        }
    }

    // Hooks the controller, builds a command line and returns main's exit code. One MainRun serves
    // one successful start, because makeController gives the held controller away and leaves
    // m_controller empty. With failInController set the exception comes out of makeController
    // instead, and inLoop is not reached.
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
        // Copied when Run is called, so a test has to set refusesToLoad before that; a change
        // during the run has no effect.
        bool const refuse = refusesToLoad;
        m_controller->onCall = [this, inLoop, refuse](std::string const& call) {
            if (call == "ShowMainWindow()") {
                // Noted at the moment the window is asked for, because the tracker is stopped
                // again by the time main returns and its flag then says nothing about the order.
                trackerStartedBeforeWindow = tracker->started;
                // A timer of 0 ms fires from the event loop, not from here. An exception thrown by
                // inLoop thus leaves through the loop, as one from a slot does, and not through
                // main's call of ShowMainWindow.
                QTimer::singleShot(0, inLoop);
            }
            // As the program's controller refuses what holds no project.
            if (refuse && call.rfind("LoadProject(", 0) == 0)
                throw std::logic_error("Project file doesn't exists!");
        };
        static char name[] = "vistrel";
        // argv needs writable characters that stay where they are, so the arguments are copied and
        // argv points into the copies. The vector must not grow after the pointers are taken.
        std::vector<std::string> texts(arguments);
        std::vector<char*> argv{name};
        for (std::string& text : texts)
            argv.push_back(&text[0]);
        // A C argument vector ends with a null pointer that argc does not count. Four arguments
        // give six entries, the name, the four and the null, and argc is 5.
        argv.push_back(nullptr);
        int argc = int(argv.size()) - 1;
        return VistrelMain(argc, argv.data(), parts);
    }

    std::vector<std::string> arguments;   // after the program's name
    bool refusesToLoad = false;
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
    // A new capture is made for each parameter, so an error line logged by one kind of exception
    // cannot satisfy the check of the next.
    LogCapture logged;
};

TEST_P(MainExceptionTest, DuringStartUpItIsLoggedAndExitsWithOne)
{
    MainRun run;
    bool loopRan = false;
    // The exception is thrown while main asks for its controller. There is no statistics handler
    // to report through yet, which is why the tracker must stay empty although the log line is
    // there.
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
    // The handler needs these settings before it can report. The test after this one leaves them
    // out to make the report itself fail.
    statistics.SetGeneralSettingsController(controller->fakeUserSettings->general);
    controller->statistics = &statistics;
    MainRun run(controller);
    MainRun::Kind const kind = GetParam().kind;
    EXPECT_EQ(1, run.Run([kind] { MainRun::Throw(kind); }));
    std::string const line = logged.ErrorStartingWith(GetParam().logLine);
    EXPECT_FALSE(line.empty());
    // Only this kind carries a text of its own into the log line; the lines of the other two are
    // fixed.
    if (kind == MainRun::STD_EXCEPTION) {
        EXPECT_NE(std::string::npos, line.find("a slot failed")) << line;
    }
    ASSERT_EQ(1u, run.tracker->exceptions.size());
    EXPECT_EQ(GetParam().reported, run.tracker->exceptions[0].first);
    EXPECT_FALSE(run.tracker->exceptions[0].second.empty());
}

// The exception thrown while reporting must neither replace the first one nor escape main: the
// exit code is still 1 and the log line still names the original kind.
TEST_P(MainExceptionTest, AReportThatFailsStillLeavesTheLogLine)
{
    // The controller's own statistics handler has no settings and throws when asked.
    MainRun run;
    MainRun::Kind const kind = GetParam().kind;
    EXPECT_EQ(1, run.Run([kind] { MainRun::Throw(kind); }));
    EXPECT_FALSE(logged.ErrorStartingWith(GetParam().logLine).empty());
}


// The log lines are compared as beginnings. The one for STD_EXCEPTION therefore stops after
// "reason - ", where the exception's own text follows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MainExceptionTest,
    ::testing::Values(ExceptionCase{MainRun::BAD_ALLOC, "Vistrel error: out of memory", "std::bad_alloc"},
                      ExceptionCase{MainRun::STD_EXCEPTION, "Vistrel error: uncaught exception, reason - ", "a slot failed"},
                      ExceptionCase{MainRun::OTHER, "Vistrel error: an unknown exception has been caught", "Unknown exception"}));

// Three kinds of wrong path are given: one that does not exist, a plain file and a folder that is
// no bundle. The controller throws for each, and the program has to turn that into an alert and
// keep running.
TEST(CommandLineTest, WhatIsNoProjectGetsTheAlertAndAnUnknownOptionALogLine)
{
    LogCapture logged;
    RecordingPresenter presenter;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const missing = folder.path() + "/Missing.tvlproj";
    QString const plain = folder.path() + "/notes.txt";
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir(folder.path()).mkpath("Folder"));
    QString const notABundle = folder.path() + "/Folder";

    MainRun run;
    run.refusesToLoad = true;
    run.arguments = {missing.toStdString(), "--no-such-option", plain.toStdString(), notABundle.toStdString()};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(0, run.Run([&] {
        QTimer* const poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            // The time limit ends main's loop even when an alert fails to come. Without it the
            // test would hang; with it the size check after the run reports what is missing.
            if (presenter.alerts.size() >= 3 || clock.elapsed() > 20000) {
                poll->stop();
                QCoreApplication::exit(0);
            }
        });
        poll->start(10);
    }));
    ASSERT_EQ(3u, presenter.alerts.size());
    QStringList const paths{missing, plain, notABundle};
    // The alerts come in the order of the command line, and the unknown option between the first
    // two paths neither gets an alert nor stops the paths after it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QString("\"%1\" is not a recording project.").arg(paths[i]), presenter.alerts[i].text);
    EXPECT_FALSE(logged.WarningContaining("--no-such-option").empty());
}

class StatisticsStartTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(StatisticsStartTest, TrackerStartsBeforeTheWindowOnlyWhenStatisticsAreAllowed)
{
    boost::shared_ptr<FakeAppController> controller = boost::make_shared<FakeAppController>();
    controller->fakeUserSettings->general->allowSendStatistics = GetParam();
    MainRun run(controller);
    // With the test's own reference gone and MainRun handing over its own, main's release of the
    // controller is the last one.
    controller.reset();
    // 3 is neither the success code nor the 1 of a failure, so it can only have come from the
    // loop's exit call.
    EXPECT_EQ(3, run.Run([] { QCoreApplication::exit(3); })) << "the event loop's result";
    EXPECT_EQ(GetParam(), run.trackerStartedBeforeWindow);
    EXPECT_FALSE(run.tracker->started) << "stopped at the very end, or never started";
    EXPECT_EQ(GetParam() ? 4u : 0u, run.tracker->version.size());
    EXPECT_FALSE(Tolbek::Core::CoreManager::Instance().IsInitialized()) << "the core goes after the loop";
}

INSTANTIATE_TEST_SUITE_P(Consent, StatisticsStartTest, ::testing::Bool());

TEST(TrackerScopeTest, WithoutATrackerBothActionsDoNothing)
{
    // The factory now hands out null. The test has no expectations: it fails by crashing if either
    // function uses the tracker unchecked.
    Tolbek::Tracking::ApplicationTrackerFactory::SetApplicationTracker(nullptr);
    InitializeApplicationTracker();
    DeinitializeApplicationTracker();
    Tolbek::Tracking::ApplicationTrackerFactory::ResetApplicationTracker();
}

// Runs HandOverOrListen of a later start on a thread of its own while this one serves.
InstanceHandOver::Outcome HandOverFromAnotherStart(QString const& name, QStringList const& paths,
                                                   int answerTimeoutMs = InstanceHandOver::DEFAULT_ANSWER_TIMEOUT_MS)
{
    // -1 means that there is no outcome yet, and the wait below takes any value from 0 up as one.
    // The variable is atomic because the other thread writes it.
    std::atomic<int> result{-1};
    std::thread later([&] {
        InstanceHandOver second(name, nullptr, answerTimeoutMs);
        result = second.HandOverOrListen(paths);
    });
    // The listening side lives on this thread, so its events must run here while the later start
    // waits for an answer. Joining straight away would block them, and the later start could only
    // time out.
    ServeEventsUntil([&] { return result >= 0; }, std::chrono::seconds(20));
    later.join();
    return static_cast<InstanceHandOver::Outcome>(result.load());
}

class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Local sockets need an application object for their events. It is made once and stays for
        // the rest of the process, and its arguments are static because Qt keeps referring to
        // them.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        // Qt takes an absolute path as the socket file itself. The folder is new for each test, so
        // no other test or running program listens there.
        name = folder.path() + "/handover.socket";
    }

    QTemporaryDir folder;
    QString name;
};

TEST_F(HandOverTest, LaterStartHandsItsBundlesToTheRunningProgram)
{
    InstanceHandOver first(name);
    ASSERT_EQ(InstanceHandOver::LISTENING, first.HandOverOrListen(QStringList())) << "nobody runs yet";
    ASSERT_TRUE(first.IsListening());
    std::vector<QStringList> received;
    QObject::connect(&first, &InstanceHandOver::PathsReceived, [&](QStringList const& paths) { received.push_back(paths); });

    // The second path holds a letter outside ASCII, to show that the names arrive unchanged on the
    // other side.
    QStringList const paths{"/home/u/Movies/VistrelProject1.tvlproj", QString::fromUtf8("/home/u/Filme/Aufnahme ä.tvlproj")};
    EXPECT_EQ(InstanceHandOver::HANDED_OVER, HandOverFromAnotherStart(name, paths));
    EXPECT_EQ(InstanceHandOver::HANDED_OVER, HandOverFromAnotherStart(name, QStringList()));
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(paths, received[0]);
    EXPECT_TRUE(received[1].isEmpty()) << "a start without bundles only brings the program to the front";
}

TEST_F(HandOverTest, SocketLeftByAProgramThatDiedIsTakenOver)
{
    // A plain file stands in for the leftover socket. Nobody accepts a connection on it, yet it
    // occupies the name, so listening works only after it has been removed.
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    InstanceHandOver first(name);
    EXPECT_EQ(InstanceHandOver::LISTENING, first.HandOverOrListen(QStringList()));
    EXPECT_TRUE(first.IsListening());
}

// A program that holds the socket but does not confirm (stopped, hung, or one that closes without
// an answer): the later start ends with NOT_CONFIRMED, neither as handed over nor as a second
// listener, and the log says that the paths were not handed over.
TEST_F(HandOverTest, WithoutAConfirmationThePathsAreNotHandedOverAndTheLaterStartDoesNotListen)
{
    for (bool const closes : {false, true}) {
        SCOPED_TRACE(closes ? "closes without an answer" : "never answers");
        QLocalServer running;
        ASSERT_TRUE(running.listen(name)) << running.errorString().toStdString();
        std::vector<QLocalSocket*> connections;
        QObject::connect(&running, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* socket = running.nextPendingConnection()) {
                connections.push_back(socket);
                if (closes)
                    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                        // The server hangs up only after a null byte has come in, so the later
                        // start has already sent data and loses the connection while it waits for
                        // the answer.
                        if (socket->readAll().contains('\0'))
                            socket->disconnectFromServer();
                    });
            }
        });
        LogCapture log;
        // The 300 ms limit keeps the silent round short. Both rounds must end alike, whether the
        // connection is lost or time runs out.
        EXPECT_EQ(InstanceHandOver::NOT_CONFIRMED, HandOverFromAnotherStart(name, QStringList{"/home/u/A.tvlproj"}, 300));
        EXPECT_EQ(1u, connections.size()) << "the later start asked the running program";
        EXPECT_NE("", log.ErrorStartingWith("Vistrel error: the running program did not confirm the hand-over; the "
                                            "paths were not handed over"));
        running.close();
        QLocalServer::removeServer(name);
    }
}

TEST_F(HandOverTest, EveryPathOfTheCommandLineIsHandedOverAndOptionsAreNot)
{
    QDir base(folder.path());
    base.mkpath("A.tvlproj");
    base.mkpath("Other");
    // The bare "A.tvlproj" among the arguments is resolved against the current folder, which
    // therefore has to be the one that holds it.
    QDir::setCurrent(folder.path());
    QStringList const arguments{base.filePath("A.tvlproj"),  // the program itself is never a path to open
                                base.filePath("A.tvlproj") + "/",
                                "A.tvlproj",
                                "--unknown-option",
                                base.filePath("Other/../A.tvlproj"),
                                "",
                                base.filePath("Missing.tvlproj"),
                                "-x",
                                "Other"};
    QString const bundle = QDir::cleanPath(base.absoluteFilePath("A.tvlproj"));
    QStringList options;
    // Nine arguments give five paths: the program's name, the two options and the empty string
    // drop out. Three spellings of the same bundle become one clean path, and the repeats are
    // kept.
    EXPECT_EQ((QStringList{bundle, bundle, bundle, QDir::cleanPath(base.absoluteFilePath("Missing.tvlproj")),
                           QDir::cleanPath(base.absoluteFilePath("Other"))}),
              Tolbek::Gui::Application::CommandLinePaths(arguments, &options))
        << "what is no bundle is the running program's to refuse";
    EXPECT_EQ((QStringList{"--unknown-option", "-x"}), options);
}

// Two starts at the same instant, sixteen times: each time exactly one listens and the other hands
// over to it and ends.
TEST_F(HandOverTest, OfTwoStartsAtTheSameInstantExactlyOneListens)
{
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        std::atomic<bool> stop{false};
        std::atomic<int> handedOver{0};
        std::atomic<int> listened{0};
        std::atomic<int> received{0};
        auto start = [&] {
            InstanceHandOver instance(name);
            QObject::connect(&instance, &InstanceHandOver::PathsReceived, [&](QStringList const&) { ++received; });
            ++ready;
            // Each thread waits here until the other has arrived, so that both ask for the name as
            // nearly at once as possible.
            while (ready.load() < 2) {
            }
            if (instance.HandOverOrListen(QStringList()) == InstanceHandOver::HANDED_OVER) {
                ++handedOver;
                return;
            }
            // Any outcome but HANDED_OVER counts as listening. A start that ended unconfirmed
            // would show up as two listeners and no hand-over, and fail the checks below.
            ++listened;
            // The running program serves until the test has seen the outcome.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (stop.load())
                    loop.quit();
            });
            poll.start(10);
            loop.exec();
        };
        std::unique_ptr<QThread> first(QThread::create(start));
        std::unique_ptr<QThread> second(QThread::create(start));
        first->start();
        second->start();
        bool const settled =
            ServeEventsUntil([&] { return handedOver.load() + listened.load() == 2; }, std::chrono::seconds(30));
        // Both threads use variables of this round, so they are told to stop and waited for before
        // a failed check can leave the loop.
        stop = true;
        first->wait();
        second->wait();
        ASSERT_TRUE(settled);
        EXPECT_EQ(1, listened.load());
        EXPECT_EQ(1, handedOver.load());
        EXPECT_EQ(1, received.load()) << "the later start reached the one that listens";
    }
}

} // namespace
} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
