#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace holm {

// Handing a file to something else on the desktop: the mail program or the
// clipboard. (Showing it in the file browser is the workspace's.)
class Sharing {
public:
    // Why a request came to nothing: nothing on the desktop took it, or the
    // user cancelled it in what the desktop showed.
    enum class FailureKind { nothingTookIt, cancelled };
    // Runs on the main thread when a request came to nothing. It may run
    // before the request returns or much later.
    using Failure = std::function<void(FailureKind)>;

    virtual ~Sharing() = default;
    // Opens a new message in the desktop's mail program with the file
    // attached. Returns at once; the mail program answers on its own, and
    // failed runs when neither the desktop nor a mail program took the file,
    // or the user cancelled the message on the way.
    virtual void emailFile(const QString &path, Failure failed) = 0;
    // Puts the file on the clipboard as a file, so that it can be pasted into
    // a file manager or a chat window.
    virtual void copyFileToClipboard(const QString &path) = 0;
};

// Records what it was asked; for tests.
class RecordingSharing final : public Sharing {
public:
    void emailFile(const QString &path, Failure failed) override
    {
        emailed.append(path);
        if (!emailSucceeds && failed)
            failed(emailFailure);
    }
    void copyFileToClipboard(const QString &path) override { copied.append(path); }

    QStringList emailed;
    QStringList copied;
    bool emailSucceeds = true;
    FailureKind emailFailure = FailureKind::nothingTookIt;
};

} // namespace holm
