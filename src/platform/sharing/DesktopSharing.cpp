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

void DesktopSharing::emailFile(const QString &path)
{
    const QString file = absolute(path);
    // The portal runs outside any sandbox the application may be in, so it
    // takes the attachment as an open file rather than a path.
    QFile attachment(file);
    if (!QDBusConnection::sessionBus().isConnected() || !attachment.open(QIODevice::ReadOnly)) {
        startMailProgram(file);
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
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file] {
        watcher->deleteLater();
        if (watcher->isError())
            startMailProgram(file);
    });
}

void DesktopSharing::startMailProgram(const QString &path)
{
    const bool started = QProcess::startDetached(m_endpoints.mailProgram, { QStringLiteral("--attach"), path });
    Q_EMIT mailProgramStarted(started);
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
