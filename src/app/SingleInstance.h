#pragma once

#include "app/StartRefusal.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QDeadlineTimer;
class QLocalServer;
class QWidget;

namespace holm {

// One running copy per vault. Two copies over the same vault each keep their
// own inventory in memory and save it over the other's, and the next start
// then sweeps sealed copies no record names: files are lost. So the first
// copy holds a lock file in the data folder beside the vault, and listens on
// a local socket in a folder private to the user; a later launch finds the
// lock taken, asks the running copy to bring its window forward and ends
// before it builds any service. The lock sits with the vault, not with the
// socket: a launch with another runtime folder (su, cron, a home folder
// shared by two machines) reaches the same vault, so it must meet the same
// lock even though it cannot reach the socket.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This process holds the lock and serves hand-overs: start normally.
        Primary,
        // The running copy took over the launch: end this process.
        HandedOver,
        // Neither: no lock could be taken and no running copy answered. Do
        // not start, since a copy may still be running (see refusal()).
        Failed,
    };

    // lockFolder: the folder of the vault the lock guards (created 0700 when
    // missing); socketFolders: where the hand-over socket may live, in order
    // of preference (Folders::defaultPrivateFolders()); name: the stem of the lock
    // and socket files inside them.
    SingleInstance(QString lockFolder, QStringList socketFolders, QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The application's data folder, which holds the vault.
    static QString defaultLockFolder();

    QString lockPath() const;
    // The socket's name in one of the socket folders. Named after the lock
    // folder, which must exist for the name to be the one claim() listens on
    // when the folder is reached through a link.
    QString socketPath(const QString &socketFolder) const;
    // Where this copy serves hand-overs; empty when it does not.
    QString listeningPath() const { return m_listeningPath; }

    // Takes the lock (recovering one left by a copy that died), or hands the
    // launch over to the copy that holds it. activationToken is the
    // desktop's startup token of this launch, passed on so the running copy
    // may take the focus. The running copy may still be starting; it is
    // given until the timeout to answer.
    Outcome claim(
        const QString &activationToken = {}, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Why claim() failed.
    const StartRefusal &refusal() const { return m_refusal; }
    QString errorString() const { return m_refusal.consoleText(); }

    // The startup token the desktop gave this launch, empty when none.
    static QString launchActivationToken();

    // Shows the window, un-minimises it, raises it and asks for the focus,
    // with the token of the launch that asked for it when there is one.
    static void bringForward(QWidget &window, const QString &activationToken);

Q_SIGNALS:
    // Another launch asked for the window. Emitted on the running copy; the
    // launch ends once the handlers have run.
    void activationRequested(const QString &activationToken);

private:
    bool listen();
    StartRefusal heldLockRefusal() const;
    bool handOver(const QString &activationToken, int msecs);
    bool handOverAt(const QString &socketPath, const QByteArray &request, const QDeadlineTimer &deadline);
    void serveConnection();

    QString m_lockFolder;
    QStringList m_socketFolders;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_listeningPath;
    StartRefusal m_refusal;
};

} // namespace holm
