#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QWidget;

namespace holm {

// One running copy per user. Two copies over the same vault each keep their
// own inventory in memory and save it over the other's, and the next start
// then sweeps sealed copies no record names: files are lost. So the first
// copy holds a lock file in the user's private runtime folder and listens
// on a local socket beside it; a later launch finds the lock taken, asks the
// running copy to bring its window forward and ends before it builds any
// service.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This process holds the lock and serves hand-overs: start normally.
        Primary,
        // The running copy took over the launch: end this process.
        HandedOver,
        // Neither: no lock could be taken and no running copy answered. Do
        // not start, since a copy may still be running (see errorString()).
        Failed,
    };

    // folder: a folder private to this user (created 0700 when missing);
    // name: the stem of the lock and socket files inside it.
    SingleInstance(QString folder, QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user runtime folder the application's instance files live in.
    static QString defaultFolder();

    QString lockPath() const;
    QString socketPath() const;

    // Takes the lock (recovering one left by a copy that died), or hands the
    // launch over to the copy that holds it. activationToken is the
    // desktop's startup token of this launch, passed on so the running copy
    // may take the focus. The running copy may still be starting; it is
    // given until the timeout to answer.
    Outcome claim(
        const QString &activationToken = {}, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    QString errorString() const { return m_error; }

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
    bool handOver(const QString &activationToken, int msecs);
    void serveConnection();

    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_error;
};

} // namespace holm
