#pragma once

#include "Workspace.h"

namespace holm {

// The Linux desktop: default applications through xdg (QDesktopServices),
// the file browser through org.freedesktop.FileManager1.
class DesktopWorkspace final : public Workspace {
public:
    bool open(const QUrl &url) override;
    void reveal(const QString &path) override;
    QString computerName() const override;

    // PRETTY_HOSTNAME from the given machine-info text, if any.
    static QString prettyHostName(const QByteArray &machineInfo);
};

} // namespace holm
