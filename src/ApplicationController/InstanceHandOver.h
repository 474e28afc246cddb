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
    explicit InstanceHandOver(QString const& serverName = DefaultServerName(), QObject* parent = nullptr);
    ~InstanceHandOver() override;

    // The socket of this user: in the user's runtime folder when there is one, else in the
    // temporary folder, named with the user id.
    static QString DefaultServerName();

    // Hands the paths to a running program and returns true; returns false when none runs, and this
    // object then listens for later starts.
    bool HandOverOrListen(QStringList const& paths);
    bool IsListening() const;

signals:
    // A later start asked for these paths (empty: only to be brought to the front).
    void PathsReceived(QStringList const& paths);

private slots:
    void OnNewConnection();

private:
    bool HandOver(QStringList const& paths);
    void Read(QLocalSocket* socket);

    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};

// What the running program does with paths a later start handed over: each becomes a file-open
// event of the application object, and the program's windows come to the front.
void OpenHandedOverPaths(QStringList const& paths);

} // namespace Vistrel
} // namespace Tolbek
