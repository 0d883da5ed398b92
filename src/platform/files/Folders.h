#pragma once

#include <QString>

namespace holm {

class FileSystem;

// Where the application keeps its data. Tests construct one over temporary
// folders; the application uses Folders::standard().
class Folders {
public:
    // applicationSupport: the per-user application data folder (the parent of
    // "KestruneHolmcrest/...").
    // privateTemporary: a folder only this user can read, for decrypted copies.
    Folders(QString applicationSupport, QString privateTemporary);

    // XDG data home and the private per-user temporary folder.
    static Folders standard();

    // Created (0700) on demand; throws FileError.
    QString applicationSupport(FileSystem &fs) const;
    // Created on demand: 0700, owned by this user, refused otherwise; throws FileError.
    QString privateTemporary(FileSystem &fs) const;

    QString applicationSupportPath() const { return m_applicationSupport; }
    QString privateTemporaryPath() const { return m_privateTemporary; }

    // $XDG_RUNTIME_DIR/holmcrest when set, else <tmp>/holmcrest-<uid>.
    static QString defaultPrivateTemporary();
    // Ensures path is a directory owned by the current user with mode 0700,
    // creating it when missing. Throws FileError when it is a symlink, owned
    // by someone else or readable by others.
    static void ensurePrivateDirectory(const QString &path);

private:
    QString m_applicationSupport;
    QString m_privateTemporary;
};

} // namespace holm
