#pragma once

#include "ui/AppLanguage.h"

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace holm {

// Why a launch did not start, with what its user needs to set it right. The
// terminal gets it in English; the desktop shows it in a window in the
// interface language, since a launch from the desktop's menu has no terminal.
struct StartRefusal {
    enum class Reason {
        // A running copy holds the data folder's lock and did not take the
        // launch over (it runs in another session, on another machine, or
        // cannot be reached from here).
        Held,
        // The copy that took the lock has ended, but its lock could not be
        // removed (a read-only data folder).
        StaleLock,
        // The lock could not be created at all.
        NoLock,
    };

    StartRefusal() = default;
    StartRefusal(Reason reason, QString dataFolder, QString lockPath, qint64 pid = 0, QString host = {},
        QString systemError = {})
        : reason(reason)
        , dataFolder(std::move(dataFolder))
        , lockPath(std::move(lockPath))
        , pid(pid)
        , host(std::move(host))
        , systemError(std::move(systemError))
    {
    }

    Reason reason = Reason::NoLock;
    // The folder the lock guards and the lock file in it.
    QString dataFolder;
    QString lockPath;
    // The holder named in the lock; 0 and empty when it could not be read.
    qint64 pid = 0;
    QString host;
    // NoLock: the system's own words, which stay as the system gives them.
    QString systemError;

    // The one-line summary and what to do, in the given language.
    QString headline(AppLanguage language) const;
    QString details(AppLanguage language) const;
    // Both, in English, for the terminal.
    QString consoleText() const;

    // The window that shows the refusal, titled with the program's name and
    // closed with its one button.
    std::unique_ptr<QMessageBox> window(AppLanguage language, QWidget *parent = nullptr) const;

    // Writes the refusal to standard error and, where a window can be seen,
    // shows it in the interface language until the user closes it. Checks
    // run offscreen, where nobody could close it: with the environment
    // variable HOLMCREST_REFUSAL_WINDOW_REPORT set, the window shows there
    // too, writes its texts to standard output once shown and closes itself.
    void report() const;
};

} // namespace holm
