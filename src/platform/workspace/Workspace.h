#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace holm {

// The desktop around the application: default applications, the file
// browser and the computer's name.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens a file or address in its default application; false when nothing could open it.
    virtual bool open(const QUrl &url) = 0;
    // Shows the file selected in the file browser.
    virtual void reveal(const QString &path) = 0;
    // The computer's display name: the pretty host name when set, else the host name.
    virtual QString computerName() const = 0;
};

// Records what it was asked; for tests.
class RecordingWorkspace final : public Workspace {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return openSucceeds;
    }
    void reveal(const QString &path) override { revealed.append(path); }
    QString computerName() const override { return name; }

    QList<QUrl> opened;
    QStringList revealed;
    bool openSucceeds = true;
    QString name = QStringLiteral("Test Computer");
};

} // namespace holm
