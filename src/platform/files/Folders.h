#pragma once

#include <QString>
#include <QStringList>

namespace holm {

class FileSystem;

// Where the application keeps its data. Tests construct one over temporary
// folders; the application uses Folders::standard().
class Folders {
public:
    // applicationSupport: the per-user application data folder (the parent of
    // "KestruneHolmcrest/...").
    // privateFolders: where what only this user may read can go (decrypted
    // copies, the hand-over socket), in order of preference; the first that
    // is this user's own private folder is used.
    Folders(QString applicationSupport, QStringList privateFolders);

    // XDG data home and the default private folders.
    static Folders standard();

    // Created (0700) on demand; throws FileError.
    QString applicationSupport(FileSystem &fs) const;
    // The first of the private folders that is this user's own and closed to
    // everyone else, made so when it is missing; empty when none is.
    QString privateTemporary() const;

    QString applicationSupportPath() const { return m_applicationSupport; }
    const QStringList &privateFolders() const { return m_privateFolders; }
    // The first of the private folders that is this user's own now (nothing
    // is made), else the first of them.
    QString privateTemporaryPath() const;

    // The per-user runtime folder's, then the user's own folder in the shared
    // temporary folder, then one in the user's cache folder. Any user may
    // take the name in the shared temporary folder first; the next one
    // serves then, so nobody else's folder keeps the program from working.
    static QStringList defaultPrivateFolders();
    // Whether path is a folder of this user that nobody else can reach,
    // judged on the folder itself (opened without following a link), never
    // on a path looked up again. With create, a missing folder (and its
    // parent) is made private here.
    static bool isOwnPrivateFolder(const QString &path, bool create);

private:
    QString m_applicationSupport;
    QStringList m_privateFolders;
};

} // namespace holm
