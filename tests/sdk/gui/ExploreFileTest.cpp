// Showing a file in the file manager: the FileManager1 call on a private session bus, and the folder
// opened by the desktop when no file manager answers.

#include "sdk/gui/WindowHelpers.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Answers org.freedesktop.FileManager1.ShowItems on its own thread (the caller blocks on the reply).
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The lock is needed because ShowItems writes on the manager's thread while the test reads
    // from its own.
    QStringList Shown() const
    {
        QMutexLocker lock(&m_mutex);
        return m_shown;
    }
    QString StartupId() const
    {
        QMutexLocker lock(&m_mutex);
        return m_startupId;
    }

public slots:
    void ShowItems(QStringList const& uris, QString const& startupId)
    {
        QMutexLocker lock(&m_mutex);
        // Appends to the list, so a repeated call would show up as extra entries in the
        // comparison.
        m_shown << uris;
        m_startupId = startupId;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_shown;
    QString m_startupId;
};

// Catches what the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices invokes this by its name, "Open", through the meta-object system, so it has
    // to stay a slot taking one QUrl.
    void Open(QUrl const& url) { opened << url; }
};

// Starts one bus daemon and one QApplication for the whole suite, while each test gets its own
// catcher for file URLs. The order in SetUpTestSuite matters: the daemon must have printed its
// address, and the environment must hold it, before anything opens the session connection.
class ExploreFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        // A private session bus; the application's session connection is made on first use, after this.
        // Its own configuration: no service files, so no file manager installed here gets started.
        QFile config(s_dir->filePath("bus.conf"));
        config.open(QIODevice::WriteOnly);
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=" +
                     QFile::encodeName(s_dir->filePath("bus")) +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                     "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        s_bus = new QProcess();
        // --nofork keeps the daemon as the direct child, so that kill() reaches it later, and
        // --print-address=1 writes its address to standard output, where the loop below reads it.
        s_bus->start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        QElapsedTimer timer;
        timer.start();
        QByteArray address;
        // The address may arrive in pieces, so reading goes on until the newline. The loop also
        // ends after 10 seconds or when the process is gone; if nothing was read, the address
        // stays empty and SetUp fails each test.
        while (!address.contains('\n') && timer.elapsed() < 10000 && s_bus->state() != QProcess::NotRunning) {
            s_bus->waitForReadyRead(200);
            address += s_bus->readAllStandardOutput();
        }
        s_address = QString::fromUtf8(address).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_address.toUtf8());
        // The offscreen platform lets the application run without a display, and has to be chosen
        // before QApplication is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and the argv pointer, so both must outlive this
        // function.
        static int argc = 1;
        static char name[] = "explore-test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        s_bus->kill();
        // Waits for the daemon to end before the directory that holds its socket and configuration
        // is deleted.
        s_bus->waitForFinished();
        delete s_bus;
        delete s_dir;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_address.isEmpty()) << "dbus-daemon did not start";
        // Redirects file URLs from the real desktop to the catcher. TearDown removes the handler
        // again, because the catcher is a member of the fixture and dies with each test.
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        file = s_dir->filePath("Recording 1.mov");
        other = s_dir->filePath("Recording 2.mov");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    UrlCatcher catcher;
    QString file;
    QString other;

    static QTemporaryDir* s_dir;
    static QProcess* s_bus;
    static QString s_address;
    static QApplication* s_app;
};

QTemporaryDir* ExploreFileTest::s_dir = nullptr;
QProcess* ExploreFileTest::s_bus = nullptr;
QString ExploreFileTest::s_address;
QApplication* ExploreFileTest::s_app = nullptr;

TEST_F(ExploreFileTest, AnsweringFileManagerShowsTheItems)
{
    QThread thread;
    FakeFileManager manager;
    manager.moveToThread(&thread);
    thread.start();
    // A second, separately named connection to the same daemon plays the file manager, so the call
    // crosses the bus as it would between two programs.
    QDBusConnection service = QDBusConnection::connectToBus(s_address, "file-manager");
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    Tolbek::Gui::ExploreFile(file, {other.toStdString()});
    // The main file comes first and the others follow, each as a file URL and not as a plain path.
    EXPECT_EQ((QStringList{QUrl::fromLocalFile(file).toString(), QUrl::fromLocalFile(other).toString()}),
              manager.Shown());
    EXPECT_EQ("", manager.StartupId());
    EXPECT_TRUE(catcher.opened.isEmpty()) << "the folder is not opened as well";

    // The name is given up so that the next test finds no file manager. The thread must have
    // stopped before manager and thread are destroyed at the end of the scope.
    service.unregisterService("org.freedesktop.FileManager1");
    service.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
    thread.quit();
    thread.wait();
}

TEST_F(ExploreFileTest, WithoutAFileManagerTheFolderOpens)
{
    // Confirms the starting condition: with the service still registered, the fallback below would
    // not be exercised.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
    struct Case
    {
        QString path;
        QString folder;
    };
    // Creates the project as a real directory. A directory is expected to be opened itself, while
    // for a recording the folder that contains it is opened.
    QDir(s_dir->path()).mkpath("Project.tvlproj");
    for (Case const& test : {Case{file, s_dir->path()},
                             Case{s_dir->filePath("Project.tvlproj"), s_dir->filePath("Project.tvlproj")}}) {
        // The catcher collects URLs across calls, so it is emptied to leave just the one from this
        // case.
        catcher.opened.clear();
        Tolbek::Gui::ExploreFile(test.path, {});
        EXPECT_EQ(QList<QUrl>{QUrl::fromLocalFile(test.folder)}, catcher.opened) << test.path.toStdString();
    }
    catcher.opened.clear();
    Tolbek::Gui::ExploreFile("", {});
    EXPECT_TRUE(catcher.opened.isEmpty()) << "an empty path opens nothing";
}

}  // namespace

#include "ExploreFileTest.moc"
