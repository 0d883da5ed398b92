#include "Folders.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace holm {

Folders::Folders(QString applicationSupport, QString privateTemporary)
    : m_applicationSupport(std::move(applicationSupport))
    , m_privateTemporary(std::move(privateTemporary))
{
}

Folders Folders::standard()
{
    return Folders(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), defaultPrivateTemporary());
}

QString Folders::applicationSupport(FileSystem &fs) const
{
    fs.makeDirectory(m_applicationSupport, 0700);
    return m_applicationSupport;
}

QString Folders::privateTemporary(FileSystem &fs) const
{
    fs.makeDirectory(QFileInfo(m_privateTemporary).absolutePath(), 0700);
    ensurePrivateDirectory(m_privateTemporary);
    return m_privateTemporary;
}

QString Folders::defaultPrivateTemporary()
{
    // The runtime folder is per user and 0700 by contract; without one, a
    // folder of ours in the shared temp dir, checked before every use.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime)))
        return QFile::decodeName(runtime) + QStringLiteral("/holmcrest");
    return QDir::tempPath() + QStringLiteral("/holmcrest-") + QString::number(::getuid());
}

void Folders::ensurePrivateDirectory(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        throw FileError(QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path, errno);
    // lstat, not stat: a symlink planted by another user must not redirect us.
    struct stat st;
    if (::lstat(p.constData(), &st) != 0)
        throw FileError(QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw FileError(QStringLiteral("Not a private folder of this user: ") + path, EPERM);
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        throw FileError(QStringLiteral("Cannot make the folder private: ") + path, errno);
}

} // namespace holm
