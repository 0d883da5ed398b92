#include "Folders.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace holm {

Folders::Folders(QString applicationSupport, QStringList privateFolders)
    : m_applicationSupport(std::move(applicationSupport))
    , m_privateFolders(std::move(privateFolders))
{
}

Folders Folders::standard()
{
    return Folders(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), defaultPrivateFolders());
}

QString Folders::applicationSupport(FileSystem &fs) const
{
    fs.makeDirectory(m_applicationSupport, 0700);
    return m_applicationSupport;
}

QString Folders::privateTemporary() const
{
    for (const QString &folder : m_privateFolders) {
        if (isOwnPrivateFolder(folder, true))
            return folder;
    }
    return {};
}

QString Folders::privateTemporaryPath() const
{
    for (const QString &folder : m_privateFolders) {
        if (isOwnPrivateFolder(folder, false))
            return folder;
    }
    return m_privateFolders.value(0);
}

QStringList Folders::defaultPrivateFolders()
{
    QStringList folders;
    // The runtime folder is per user and 0700 by contract.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        folders.append(QDir(runtime).filePath(QStringLiteral("holmcrest")));
    folders.append(QDir(QDir::tempPath()).filePath(QStringLiteral("holmcrest-%1").arg(::getuid())));
    // Nobody else can make a name in the user's own cache folder.
    folders.append(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                       .filePath(QStringLiteral("KestruneHolmcrest")));
    return folders;
}

// A folder made here is made private; one that was there before is taken
// only as it is: a folder another user made first, or one anyone could
// write into, may hold what that user put there (a link under the name of
// what we are about to write). The folder cannot be swapped after the
// check: it sits in the user's own folder or in the sticky temporary
// folder, where only its owner may rename it.
bool Folders::isOwnPrivateFolder(const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    bool made = false;
    if (create) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QFileInfo(parent).isDir()) {
            try {
                FileSystem::real().makeDirectory(parent, 0700);
            } catch (const FileError &) {
                return false;
            }
        }
        made = ::mkdir(name.constData(), 0700) == 0;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // mkdir honours the umask, which may have taken the owner's own rights.
    if (own && made && (st.st_mode & 0777) != 0700)
        own = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    return own && (st.st_mode & 0777) == 0700;
}

} // namespace holm
