#include "DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

namespace holm {

DesktopWorkspace::DesktopWorkspace()
    : DesktopWorkspace(Endpoints {})
{
}

DesktopWorkspace::DesktopWorkspace(Endpoints endpoints)
    : m_endpoints(std::move(endpoints))
{
}

bool DesktopWorkspace::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::reveal(const QString &path, Failure failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_endpoints.fileManagerService,
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    // Asynchronous: a file browser that is slow to start must not hold the
    // window meanwhile.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, m_endpoints.replyTimeoutMs), &m_pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_pending, [this, watcher, path, failed] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolder(path, failed);
    });
}

void DesktopWorkspace::openFolder(const QString &path, const Failure &failed)
{
    // Run and watched rather than started detached: xdg-open exits with a
    // failure status when no program on the desktop opens folders, and that
    // must reach the user.
    auto *opener = new QProcess(&m_pending);
    opener->setProgram(m_endpoints.folderOpener);
    opener->setArguments({ QFileInfo(path).absolutePath() });
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(
        opener, &QProcess::finished, &m_pending, [opener, failed](int exitCode, QProcess::ExitStatus exitStatus) {
            opener->deleteLater();
            if ((exitStatus != QProcess::NormalExit || exitCode != 0) && failed)
                failed();
        });
    QObject::connect(opener, &QProcess::errorOccurred, &m_pending, [opener, failed](QProcess::ProcessError error) {
        // Only a program that never started ends here without finishing.
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        if (failed)
            failed();
    });
    opener->start();
}

QString DesktopWorkspace::prettyHostName(const QByteArray &machineInfo)
{
    for (const QByteArray &rawLine : machineInfo.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("PRETTY_HOSTNAME="))
            continue;
        QByteArray value = line.mid(int(sizeof("PRETTY_HOSTNAME=") - 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style escapes as hostnamectl writes them.
        QByteArray unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.append(value[i]);
        }
        return QString::fromUtf8(unescaped).trimmed();
    }
    return {};
}

QString DesktopWorkspace::computerName() const
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString pretty = prettyHostName(file.read(64 * 1024));
        if (!pretty.isEmpty())
            return pretty;
    }
    return QSysInfo::machineHostName();
}

} // namespace holm
