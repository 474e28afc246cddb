#include "ApplicationController/InstanceHandOver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <glog/logging.h>

#include <cstring>

#include <unistd.h>

#include "sdk/gui/Application.h"
#include "sdk/gui/WindowHelpers.h"

namespace Tolbek {
namespace Vistrel {

namespace {

int const CONNECT_TIMEOUT_MS = 2000;
// Long enough for another start to connect-or-listen and hand its paths over (it waits for an
// answer up to its answer timeout, ten seconds, while it holds the lock).
int const LOCK_TIMEOUT_MS = 20000;
// A later start names a few bundles; anything longer is not a message of this program.
qint64 const MAX_MESSAGE_BYTES = 1 << 20;
char const END_OF_MESSAGE = '\0';

} // namespace

InstanceHandOver::InstanceHandOver(QString const& serverName, QObject* parent, int answerTimeoutMs)
    : QObject(parent), m_name(serverName), m_answerTimeoutMs(answerTimeoutMs)
{
}

InstanceHandOver::~InstanceHandOver()
{
    if (m_server)
        m_server->close();
}

QString InstanceHandOver::DefaultServerName()
{
    QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QString("vistrel-%1.socket").arg(::getuid()));
}

bool InstanceHandOver::IsListening() const
{
    return m_server && m_server->isListening();
}

InstanceHandOver::Outcome InstanceHandOver::HandOverOrListen(QStringList const& paths)
{
    // Two starts at the same instant must not both find nobody and both listen (the later one
    // removing the earlier one's socket): connect-or-listen runs under a lock beside the socket.
    // A lock left by a program that died is taken over.
    QLockFile lock(m_name + ".lock");
    if (!lock.tryLock(LOCK_TIMEOUT_MS))
        LOG(ERROR) << "Vistrel error: the single-instance lock " << (m_name + ".lock").toStdString()
                   << " could not be taken (" << int(lock.error()) << "); going on without it";
    Outcome const outcome = HandOver(paths);
    if (outcome != LISTENING)
        return outcome;
    // Nobody answers: a socket left by a program that ended without closing it is removed.
    QLocalServer::removeServer(m_name);
    m_server.reset(new QLocalServer);
    // Only this user may hand paths over.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceHandOver::OnNewConnection);
    if (!m_server->listen(m_name)) {
        LOG(ERROR) << "Vistrel error: later starts cannot reach this program: "
                   << m_server->errorString().toStdString();
        m_server.reset();
    }
    return LISTENING;
}

InstanceHandOver::Outcome InstanceHandOver::HandOver(QStringList const& paths)
{
    // The loop first: on a thread that has none yet, it gives the thread the event dispatcher that
    // the socket's notifiers register with.
    QEventLoop loop;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS))
        return LISTENING;
    QByteArray message;
    for (QString const& path : paths)
        message += path.toUtf8() + '\n';
    message += END_OF_MESSAGE;
    socket.write(message);
    socket.flush();

    // The wait runs an event loop: the answer, the running program closing the connection, the
    // deadline, or a termination signal (Ctrl+C; the application object ends every event loop of the
    // main thread then) ends it.
    bool answered = false;
    auto readAnswer = [&] {
        if (socket.readAll().contains(END_OF_MESSAGE)) {
            answered = true;
            loop.quit();
        }
    };
    connect(&socket, &QLocalSocket::readyRead, &loop, readAnswer);
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_answerTimeoutMs, &loop, &QEventLoop::quit);
    readAnswer();
    if (!answered && socket.state() == QLocalSocket::ConnectedState)
        loop.exec();
    if (!answered)
        readAnswer();
    socket.disconnectFromServer();
    if (answered)
        return HANDED_OVER;

    Tolbek::Gui::Application* const application = Tolbek::Gui::Application::Instance();
    int const signal = application ? application->TerminationSignal() : 0;
    if (signal != 0)
        LOG(ERROR) << "Vistrel error: signal " << signal << " (" << strsignal(signal)
                   << ") ended the wait for the running program; the paths were not handed over";
    else
        LOG(ERROR) << "Vistrel error: the running program did not confirm the hand-over; the paths were not "
                      "handed over";
    return NOT_CONFIRMED;
}

void InstanceHandOver::OnNewConnection()
{
    while (QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        Read(socket);
    }
}

void InstanceHandOver::Read(QLocalSocket* socket)
{
    QByteArray buffered = socket->property("handOverBuffer").toByteArray();
    buffered += socket->readAll();
    int const end = buffered.indexOf(END_OF_MESSAGE);
    if (end < 0) {
        if (buffered.size() > MAX_MESSAGE_BYTES) {
            LOG(ERROR) << "Vistrel error: an oversized hand-over message was dropped";
            socket->abort();
            return;
        }
        socket->setProperty("handOverBuffer", buffered);
        return;
    }
    socket->setProperty("handOverBuffer", QByteArray());
    QStringList paths;
    for (QByteArray const& line : buffered.left(end).split('\n')) {
        if (!line.isEmpty())
            paths << QString::fromUtf8(line);
    }
    socket->write(QByteArray(1, END_OF_MESSAGE));
    socket->flush();
    socket->disconnectFromServer();
    emit PathsReceived(paths);
}

void OpenHandedOverPaths(QStringList const& paths)
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        for (QString const& path : paths)
            QCoreApplication::postEvent(application, new QFileOpenEvent(path));
    }
    Tolbek::Gui::activateIgnoringOtherApps();
}

} // namespace Vistrel
} // namespace Tolbek
