#pragma once

#include <QString>
#include <QStringList>

namespace holm {

// Handing a file to something else on the desktop: the mail program or the
// clipboard. (Showing it in the file browser is the workspace's.)
class Sharing {
public:
    virtual ~Sharing() = default;
    // Opens a new message in the desktop's mail program with the file
    // attached. Returns at once; the mail program answers on its own.
    virtual void emailFile(const QString &path) = 0;
    // Puts the file on the clipboard as a file, so that it can be pasted into
    // a file manager or a chat window.
    virtual void copyFileToClipboard(const QString &path) = 0;
};

// Records what it was asked; for tests.
class RecordingSharing final : public Sharing {
public:
    void emailFile(const QString &path) override { emailed.append(path); }
    void copyFileToClipboard(const QString &path) override { copied.append(path); }

    QStringList emailed;
    QStringList copied;
};

} // namespace holm
