#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace holm {

// The desktop around the application: default applications, the file
// browser and the computer's name.
class Workspace {
public:
    // Runs on the main thread when a request came to nothing. It may run
    // before the request returns or much later.
    using Failure = std::function<void()>;

    virtual ~Workspace() = default;
    // Opens a file or address in its default application; false when nothing could open it.
    virtual bool open(const QUrl &url) = 0;
    // Shows the file selected in the file browser, or else its folder.
    // Returns at once; failed runs when neither could be shown.
    virtual void reveal(const QString &path, Failure failed) = 0;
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
    void reveal(const QString &path, Failure failed) override
    {
        revealed.append(path);
        if (!revealSucceeds && failed)
            failed();
    }
    QString computerName() const override { return name; }

    QList<QUrl> opened;
    QStringList revealed;
    bool openSucceeds = true;
    bool revealSucceeds = true;
    QString name = QStringLiteral("Test Computer");
};

} // namespace holm
