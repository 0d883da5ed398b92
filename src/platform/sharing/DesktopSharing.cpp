#include "DesktopSharing.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>

namespace holm {

namespace {

// How long the portal may take to start and answer before the mail program
// is tried instead.
constexpr int kPortalTimeoutMs = 10000;

// The portal's request objects and the response codes of their end.
const QString kRequestPathPrefix = QStringLiteral("/org/freedesktop/portal/desktop/request");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseCancelled = 1;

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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !attachment.open(QIODevice::ReadOnly)) {
        startMailProgram(file, failed);
        return;
    }
    // The request object's path follows from our name on the bus and a
    // token of ours, so its end is listened for before the call: a portal
    // may end the request before its reply to the call arrives.
    const QString token
        = QStringLiteral("holm_mail_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString handle = QStringLiteral("%1/%2/%3").arg(kRequestPathPrefix, sender, token);
    m_requests.insert(handle, failed);
    listenForResponse(handle);

    QDBusMessage call
        = QDBusMessage::createMethodCall(m_endpoints.portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Email"), QStringLiteral("ComposeEmail"));
    const QList<QDBusUnixFileDescriptor> fds { QDBusUnixFileDescriptor(attachment.handle()) };
    const QVariantMap options { { QStringLiteral("attachment_fds"), QVariant::fromValue(fds) },
        { QStringLiteral("handle_token"), token } };
    call << QString() << options;
    // Asynchronous: starting the portal may take a moment, and the window
    // must not wait for it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file, handle] {
        watcher->deleteLater();
        if (watcher->isError()) {
            // Nothing was taken, so no end will come.
            stopListening(handle);
            startMailProgram(file, m_requests.take(handle));
            return;
        }
        // A portal older than the predictable paths names another object;
        // its end can only be listened for from now on.
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        const QString named = reply.argumentAt<0>().path();
        if (named.isEmpty() || named == handle || !m_requests.contains(handle))
            return;
        stopListening(handle);
        m_requests.insert(named, m_requests.take(handle));
        listenForResponse(named);
    });
}

void DesktopSharing::listenForResponse(const QString &handle)
{
    // Any sender: naming the portal's well-known name would make the bus
    // library look up its owner, a call that blocks while the portal starts.
    QDBusConnection::sessionBus().connect(QString(), handle, kRequestInterface, QStringLiteral("Response"), this,
        SLOT(portalResponse(uint, QVariantMap, QDBusMessage)));
}

void DesktopSharing::stopListening(const QString &handle)
{
    QDBusConnection::sessionBus().disconnect(QString(), handle, kRequestInterface, QStringLiteral("Response"), this,
        SLOT(portalResponse(uint, QVariantMap, QDBusMessage)));
}

void DesktopSharing::portalResponse(uint response, const QVariantMap &, const QDBusMessage &message)
{
    const QString handle = message.path();
    if (!m_requests.contains(handle))
        return;
    stopListening(handle);
    const Failure failed = m_requests.take(handle);
    if (response != kResponseSuccess && failed)
        failed(response == kResponseCancelled ? FailureKind::cancelled : FailureKind::nothingTookIt);
    Q_EMIT portalAnswered(response);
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
            failed(FailureKind::nothingTookIt);
    });
    connect(mail, &QProcess::errorOccurred, this, [this, mail, failed](QProcess::ProcessError error) {
        // Only a program that never started ends here without finishing.
        if (error != QProcess::FailedToStart)
            return;
        mail->deleteLater();
        Q_EMIT mailProgramStarted(false);
        if (failed)
            failed(FailureKind::nothingTookIt);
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
