#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Tolbek {
namespace Vistrel {

// One running program per user. The first start listens on a local socket named for the user; a
// later start hands the paths named on its command line to the running program, which
// opens them as desktop file-open requests, and then ends. Connect-or-listen runs under a lock file
// beside the socket, so that of two starts at the same instant exactly one listens.
//
// Message: each path in UTF-8 followed by '\n', then one '\0'. The running program answers with one
// '\0' once it has taken the paths. A message without paths brings the running program's windows
// to the front.
class InstanceHandOver : public QObject
{
    Q_OBJECT
public:
    // What HandOverOrListen found.
    enum Outcome {
        LISTENING,       // no program ran: this one is the running program now (or runs without the socket)
        HANDED_OVER,     // the running program confirmed it has taken the paths: this start ends
        NOT_CONFIRMED,   // a program runs but did not confirm in time, or a termination signal ended the
                         // wait: the paths were not handed over, this start ends with a failure
    };

    // answerTimeoutMs: how long a later start waits for the running program's confirmation.
    explicit InstanceHandOver(QString const& serverName = DefaultServerName(), QObject* parent = nullptr,
                              int answerTimeoutMs = DEFAULT_ANSWER_TIMEOUT_MS);
    ~InstanceHandOver() override;

    // The socket of this user: in the user's runtime folder when there is one, else in the
    // temporary folder, named with the user id.
    static QString DefaultServerName();

    // Hands the paths to a running program; when none runs, this object listens for later starts.
    // The wait for the confirmation serves this thread's events, so on the main thread a termination
    // signal taken by the application object (which ends every event loop) ends it.
    Outcome HandOverOrListen(QStringList const& paths);
    bool IsListening() const;

    static int const DEFAULT_ANSWER_TIMEOUT_MS = 10000;

signals:
    // A later start asked for these paths (empty: only to be brought to the front).
    void PathsReceived(QStringList const& paths);

private slots:
    void OnNewConnection();

private:
    // LISTENING here: nobody answers on the socket.
    Outcome HandOver(QStringList const& paths);
    void Read(QLocalSocket* socket);

    QString m_name;
    int m_answerTimeoutMs;
    std::unique_ptr<QLocalServer> m_server;
};

// What the running program does with paths a later start handed over: each becomes a file-open
// event of the application object, and the program's windows come to the front.
void OpenHandedOverPaths(QStringList const& paths);

} // namespace Vistrel
} // namespace Tolbek
