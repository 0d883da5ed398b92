#pragma once

#include "Sharing.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>

class QDBusMessage;
class QMimeData;

namespace holm {

// The Linux desktop: mail through the desktop portal's Email interface
// (org.freedesktop.portal.Email, which the desktop's mail program answers),
// or `xdg-email --attach` where no portal takes the request; the clipboard
// with the file's address in the forms file managers and chat windows paste.
// The portal takes a request at once and tells its end later, through the
// Response signal of the request object it names (0 sent on, 1 cancelled by
// the user, 2 failed otherwise); that end is what counts.
class DesktopSharing final : public QObject, public Sharing {
    Q_OBJECT
public:
    struct Endpoints {
        // Bus name of the portal on the session bus.
        QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
        // What runs when the portal is missing or refuses.
        QString mailProgram = QStringLiteral("xdg-email");
    };

    explicit DesktopSharing(QObject *parent = nullptr);
    explicit DesktopSharing(Endpoints endpoints, QObject *parent = nullptr);

    void emailFile(const QString &path, Failure failed) override;
    void copyFileToClipboard(const QString &path) override;

    // The clipboard contents for a file: text/uri-list, and the GNOME file
    // managers' own list ("copy" and the address, one a line).
    static QMimeData *fileMimeData(const QString &path);

Q_SIGNALS:
    // The portal could not take the mail request and the mail program was
    // started instead (started false: it could not be started either).
    void mailProgramStarted(bool started);
    // The portal ended a mail request it had taken, with its response code.
    void portalAnswered(uint response);

private Q_SLOTS:
    // Connected by name, as the bus connects signals; the message tells
    // which request ended.
    void portalResponse(uint response, const QVariantMap &results, const QDBusMessage &message);

private:
    void startMailProgram(const QString &path, const Failure &failed);
    void listenForResponse(const QString &handle);
    void stopListening(const QString &handle);

    Endpoints m_endpoints;
    // What to tell when each request the portal took ends, by its object path.
    QHash<QString, Failure> m_requests;
};

} // namespace holm
