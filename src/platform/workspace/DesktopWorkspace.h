#pragma once

#include "Workspace.h"

#include <QObject>

namespace holm {

// The Linux desktop: default applications through xdg (QDesktopServices),
// the file browser through org.freedesktop.FileManager1, and the folder
// through `xdg-open` where no file browser takes the request.
class DesktopWorkspace final : public Workspace {
public:
    struct Endpoints {
        // Bus name of the file browser on the session bus.
        QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
        // What opens the folder when no file browser shows the file.
        QString folderOpener = QStringLiteral("xdg-open");
        // How long the file browser may take to start and answer, in
        // milliseconds, before the folder is opened instead; -1 is the bus's
        // own limit for any reply (25 s), as a file browser that starts
        // slowly still shows the file.
        int replyTimeoutMs = -1;
    };

    DesktopWorkspace();
    explicit DesktopWorkspace(Endpoints endpoints);

    bool open(const QUrl &url) override;
    void reveal(const QString &path, Failure failed) override;
    QString computerName() const override;

    // PRETTY_HOSTNAME from the given machine-info text, if any.
    static QString prettyHostName(const QByteArray &machineInfo);

private:
    void openFolder(const QString &path, const Failure &failed);

    Endpoints m_endpoints;
    // Owns the calls and programs still running, so that none reports to a
    // workspace that is gone.
    QObject m_pending;
};

} // namespace holm
