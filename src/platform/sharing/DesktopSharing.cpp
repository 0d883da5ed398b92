#include "DesktopSharing.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

namespace holm {

namespace {

// How long the portal may take to start and answer before the mail program
// is tried instead.
constexpr int kPortalTimeoutMs = 10000;

// xdg-email's status after it handed the message to Thunderbird: Debian's
// xdg-utils reports "action failed" when Thunderbird succeeded, so this one
// status says nothing about the message.
constexpr int kMailHandedToThunderbird = 4;

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

DesktopSharing::DesktopSharing(QObject *parent)
    : DesktopSharing(Endpoints {}, parent)
{
}

DesktopSharing::DesktopSharing(Endpoints endpoints, QObject *parent)
    : QObject(parent)
    , m_endpoints(std::move(endpoints))
{
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
}

void DesktopSharing::emailFile(const QString &path, Failure failed)
{
    const QString file = absolute(path);
    // The portal runs outside any sandbox the application may be in, so it
    // takes the attachment as an open file rather than a path.
    QFile attachment(file);
    if (!QDBusConnection::sessionBus().isConnected() || !attachment.open(QIODevice::ReadOnly)) {
        startMailProgram(file, failed);
        return;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(m_endpoints.portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Email"), QStringLiteral("ComposeEmail"));
    const QList<QDBusUnixFileDescriptor> fds { QDBusUnixFileDescriptor(attachment.handle()) };
    const QVariantMap options { { QStringLiteral("attachment_fds"), QVariant::fromValue(fds) } };
    call << QString() << options;
    // Asynchronous: starting the portal may take a moment, and the window
    // must not wait for it.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file, failed] {
        watcher->deleteLater();
        if (watcher->isError())
            startMailProgram(file, failed);
    });
}

void DesktopSharing::startMailProgram(const QString &path, const Failure &failed)
{
    // Run and watched rather than started detached: xdg-email exits with a
    // failure status ("no method available") when the desktop has no mail
    // program, and that must reach the user.
    auto *mail = new QProcess(this);
    mail->setProgram(m_endpoints.mailProgram);
    mail->setArguments({ QStringLiteral("--attach"), path });
    mail->setProcessChannelMode(QProcess::ForwardedChannels);
    mail->setStandardInputFile(QProcess::nullDevice());
    connect(mail, &QProcess::started, this, [this] { Q_EMIT mailProgramStarted(true); });
    connect(mail, &QProcess::finished, this, [mail, failed](int exitCode, QProcess::ExitStatus exitStatus) {
        mail->deleteLater();
        const bool tookIt
            = exitStatus == QProcess::NormalExit && (exitCode == 0 || exitCode == kMailHandedToThunderbird);
        if (!tookIt && failed)
            failed();
    });
    connect(mail, &QProcess::errorOccurred, this, [this, mail, failed](QProcess::ProcessError error) {
        // Only a program that never started ends here without finishing.
        if (error != QProcess::FailedToStart)
            return;
        mail->deleteLater();
        Q_EMIT mailProgramStarted(false);
        if (failed)
            failed();
    });
    mail->start();
}

QMimeData *DesktopSharing::fileMimeData(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(absolute(path));
    auto *data = new QMimeData;
    data->setUrls({ url });
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    return data;
}

void DesktopSharing::copyFileToClipboard(const QString &path)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(fileMimeData(path));
}

} // namespace holm
