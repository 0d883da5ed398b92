#include "FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace holm {

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const QString &path, int err)
{
    throw FileError(QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + path, err);
}

// Writes the whole buffer, retrying short writes and interrupted calls.
void writeFully(int fd, QByteArrayView data, const QString &path)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        p += n;
        left -= n;
    }
}

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd &&other) noexcept
        : m_fd(other.release())
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// The process's file-creation mask. Read from /proc where it is shown, so no
// other thread ever sees a changed mask; set and reset where it is not.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// Held while a staged file is written; another process's clean-up that
// cannot take it knows the file is still in use.
void lockStaged(int fd)
{
    (void)::flock(fd, LOCK_EX | LOCK_NB);
}

// Gives temporary the name target unless something already has it. Where the
// file system lacks an atomic no-replace rename, a hard link does the same;
// where it lacks hard links too (FAT on removable drives), the target name is
// first claimed empty with O_EXCL and then replaced by the rename.
void renameWithoutReplacing(const QByteArray &temporary, const QByteArray &target, const QString &targetPath)
{
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    int err = errno;
    if (err != EINVAL && err != ENOSYS)
        fail(targetPath, err);
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return;
    }
    err = errno;
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS)
        fail(targetPath, err);
    Fd claim(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (claim.get() < 0)
        fail(targetPath, errno);
    if (::rename(temporary.constData(), target.constData()) != 0) {
        err = errno;
        ::unlink(target.constData());
        fail(targetPath, err);
    }
}

FileIdentity identityOf(const struct stat &st)
{
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNanoseconds = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return id;
}

} // namespace

FileError::FileError(const QString &message, int errorNumber)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_errno(errorNumber)
{
}

bool FileSystem::exists(const QString &path) const
{
    struct stat st;
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

bool FileSystem::isDirectory(const QString &path) const
{
    struct stat st;
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 FileSystem::size(const QString &path) const
{
    struct stat st;
    if (::stat(nativePath(path).constData(), &st) != 0)
        fail(path, errno);
    return qint64(st.st_size);
}

FileIdentity FileSystem::identity(const QString &path) const
{
    struct stat st;
    if (::stat(nativePath(path).constData(), &st) != 0)
        fail(path, errno);
    return identityOf(st);
}

namespace {

// Up to size bytes from offset; fewer only at the end of the file.
qsizetype readFully(int fd, const QString &path, qint64 offset, char *out, qsizetype size)
{
    qsizetype filled = 0;
    while (filled < size) {
        const ssize_t n = ::pread(fd, out + filled, size_t(size - filled), off_t(offset + filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

// Refuses what is not a regular file (symbolic links followed): a folder as
// a folder, and anything else (a named pipe, a socket, a device) as an
// invalid argument, as the kernel refuses such files where only regular
// ones serve. A pipe's open would wait for a writer, forever if none came,
// and a device may never end.
void requireRegular(const QString &path, const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        fail(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        fail(path, EINVAL);
}

// Opens path for reading and gives its size; only a regular file is opened.
Fd openToRead(const QString &path, qint64 &size)
{
    const QByteArray native = nativePath(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        fail(path, errno);
    requireRegular(path, st);
    // The name may be given to another file in between: the open never
    // waits, and what it opened is checked again.
    Fd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        fail(path, errno);
    if (::fstat(fd.get(), &st) != 0)
        fail(path, errno);
    requireRegular(path, st);
    // Reads of a regular file wait for the disk as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(path, errno);
    size = qint64(st.st_size);
    return fd;
}

void readFileInto(const QString &path, QByteArray &data)
{
    qint64 fileSize = 0;
    const Fd fd = openToRead(path, fileSize);

    // One allocation of the final size (none when the buffer already has the
    // room); the buffer grows only when the file grew between fstat and the reads.
    const qsizetype size = qsizetype(fileSize);
    if (data.isDetached() && data.capacity() >= size)
        data.resize(size);
    else
        data = QByteArray(size, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size())
            data.resize(data.size() + 64 * 1024);
        const qsizetype wanted = data.size() - filled;
        const qsizetype n = readFully(fd.get(), path, filled, data.data() + filled, wanted);
        filled += n;
        if (n < wanted)
            break;
    }
    data.truncate(filled);
}

} // namespace

QByteArray FileSystem::readAll(const QString &path)
{
    QByteArray data;
    readFileInto(path, data);
    return data;
}

void FileSystem::readInto(const QString &path, QByteArray &buffer)
{
    readFileInto(path, buffer);
}

QByteArray FileSystem::temporaryTemplate(const QString &target)
{
    const QFileInfo info(target);
    constexpr qsizetype kNameLimit = 255;
    const QByteArray suffix = QByteArrayLiteral(".XXXXXX");
    QByteArray name = nativePath(info.fileName());
    const qsizetype room = kNameLimit - 1 - suffix.size();
    if (name.size() > room) {
        // Cut before a UTF-8 continuation byte never splits a character.
        qsizetype cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return nativePath(info.absolutePath()) + "/." + name + suffix;
}

ReadableFile::ReadableFile(const QString &path, int fd, qint64 size)
    : m_path(path)
    , m_fd(fd)
    , m_size(size)
{
}

ReadableFile::ReadableFile(const QString &path, qint64 size)
    : m_path(path)
    , m_fd(-1)
    , m_size(size)
{
}

ReadableFile::~ReadableFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qsizetype ReadableFile::readAt(qint64 offset, char *out, qsizetype size) const
{
    return readFully(m_fd, m_path, offset, out, size);
}

std::unique_ptr<ReadableFile> FileSystem::openForReading(const QString &path)
{
    qint64 size = 0;
    Fd fd = openToRead(path, size);
    return std::make_unique<ReadableFile>(path, fd.release(), size);
}

std::unique_ptr<ReadableFile> FileSystem::inMemory(const QByteArray &data)
{
    const QString what = QStringLiteral("memfd");
    Fd fd(::memfd_create("holmcrest-defaults", MFD_CLOEXEC));
    if (fd.get() < 0)
        fail(what, errno);
    writeFully(fd.get(), data, what);
    // The descriptor's number, and so the name, comes back with a later
    // file, and QSettings would take what it read under that name for the
    // new bytes while their size and time match: every file here gets a
    // time of its own.
    static std::atomic<qint64> lastStamp { 0 };
    const time_t stamp = time_t(++lastStamp);
    const struct timespec times[2] = { { stamp, 0 }, { stamp, 0 } };
    if (::futimens(fd.get(), times) != 0)
        fail(what, errno);
    // A reader takes a name it cannot open for an empty file: the name must
    // lead to these very bytes (it does not without /proc).
    const QString name = QStringLiteral("/proc/self/fd/%1").arg(fd.get());
    struct stat held { };
    struct stat named { };
    if (::fstat(fd.get(), &held) != 0)
        fail(what, errno);
    if (::stat(nativePath(name).constData(), &named) != 0)
        fail(name, errno);
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        fail(name, ENOENT);
    return std::make_unique<ReadableFile>(name, fd.release(), qint64(data.size()));
}

StagedFile::StagedFile(const QString &target, const QByteArray &temporaryPath, int fd, bool replaces, int finalMode)
    : m_target(target)
    , m_temporaryPath(temporaryPath)
    , m_fd(fd)
    , m_replaces(replaces)
    , m_finalMode(finalMode)
{
    lockStaged(m_fd);
}

StagedFile::~StagedFile()
{
    discard();
}

QString StagedFile::stagedPath() const
{
    return QFile::decodeName(m_temporaryPath);
}

FileIdentity StagedFile::identity() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        fail(m_target, m_fd < 0 ? EBADF : errno);
    return identityOf(st);
}

void StagedFile::sync()
{
    if (::fsync(m_fd) != 0)
        fail(m_target, errno);
}

void StagedFile::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_finished)
        ::unlink(m_temporaryPath.constData());
    m_finished = true;
}

void StagedFile::write(QByteArrayView part)
{
    // Start writing back what is written so far every few megabytes, so the
    // disk works while the caller does and the commit's sync finds little
    // left to do. Only a hint: the commit's fsync is what makes it durable.
    constexpr qint64 kWritebackStep = qint64(16) << 20;
    if (m_size - m_writtenBack >= kWritebackStep) {
        (void)::sync_file_range(m_fd, m_writtenBack, m_size - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_size;
    }
    writeFully(m_fd, part, m_target);
    m_size += part.size();
}

std::unique_ptr<ReadableFile> FileSystem::readBack(const StagedFile &file)
{
    const int fd = ::fcntl(file.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        fail(file.m_target, errno);
    return std::make_unique<ReadableFile>(file.m_target, fd, file.m_size);
}

std::unique_ptr<StagedFile> FileSystem::stage(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        fail(path, EISDIR);
    QByteArray tmpl = temporaryTemplate(path);
    // 0600 from mkostemp until the commit, which suits everything this
    // application writes; the commit gives a replaced file's permissions.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        fail(path, errno);
    return std::make_unique<StagedFile>(path, tmpl, fd, true, -1);
}

CommitOutcome FileSystem::commitStaged(StagedFile &file)
{
    const QString &path = file.m_target;
    if (file.m_fd < 0)
        fail(path, EBADF); // already committed or discarded
    const QByteArray target = nativePath(path);
    try {
        if (::fsync(file.m_fd) != 0)
            fail(path, errno);
        // Permissions that let others read are given only now that every
        // byte is in place, and a replaced file keeps its own.
        struct stat st;
        if (file.m_finalMode >= 0)
            ::fchmod(file.m_fd, mode_t(file.m_finalMode));
        else if (file.m_replaces && ::stat(target.constData(), &st) == 0)
            ::fchmod(file.m_fd, st.st_mode & 07777);
        if (file.m_replaces) {
            if (::rename(file.m_temporaryPath.constData(), target.constData()) != 0)
                fail(path, errno);
        } else {
            renameWithoutReplacing(file.m_temporaryPath, target, path);
        }
    } catch (...) {
        file.discard();
        throw;
    }
    // The name is taken: from here on nothing may undo it. The descriptor
    // (and with it the lock) goes only now, so another copy's clean-up never
    // sees the file unlocked under its temporary name; its data reached the
    // disk with the fsync above, so closing has nothing left to report.
    file.m_finished = true;
    ::close(std::exchange(file.m_fd, -1));
    CommitOutcome outcome;
    try {
        syncFolder(QFileInfo(path).absolutePath());
    } catch (const FileError &e) {
        outcome.unsyncedFolder = e;
    }
    return outcome;
}

void FileSystem::syncFolder(const QString &folder)
{
    Fd dir(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(folder, errno);
    if (::fsync(dir.get()) != 0)
        fail(folder, errno);
}

bool FileSystem::removeIfAbandoned(const QString &path)
{
    const QByteArray p = nativePath(path);
    Fd fd(::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT;
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    // A write under way holds the lock until its file took the target's name.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Only the very file that was found unlocked: a commit may have renamed
    // it away meanwhile.
    struct stat named;
    if (::lstat(p.constData(), &named) != 0)
        return errno == ENOENT;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return ::unlink(p.constData()) == 0;
}

FileSystem::StagedRemoval FileSystem::removeStaged(const QString &path, const FileIdentity &staged)
{
    const QByteArray p = nativePath(path);
    Fd fd(::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case EACCES:
        case EPERM:
        case ENXIO:
        case EISDIR:
            // Gone, a symbolic link, or nothing this user may open: not a
            // file it staged.
            return StagedRemoval::NotThere;
        default:
            return StagedRemoval::Failed;
        }
    }
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0)
        return StagedRemoval::Failed;
    // A device and inode of its own, not merely the name: a file the user
    // put there since is another file.
    if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() || quint64(opened.st_dev) != staged.device
        || quint64(opened.st_ino) != staged.inode)
        return StagedRemoval::NotThere;
    // The writer holds the lock until its file took the target's name; a
    // lock is never left by a process that ended, whatever its id became.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? StagedRemoval::InUse : StagedRemoval::Failed;
    struct stat named;
    if (::lstat(p.constData(), &named) != 0)
        return errno == ENOENT ? StagedRemoval::NotThere : StagedRemoval::Failed;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return StagedRemoval::NotThere;
    if (::unlink(p.constData()) != 0)
        return errno == ENOENT ? StagedRemoval::NotThere : StagedRemoval::Failed;
    return StagedRemoval::Removed;
}

CommitOutcome FileSystem::writeStaged(const QString &path, const std::function<void(StagedFile &)> &write)
{
    const std::unique_ptr<StagedFile> file = stage(path);
    write(*file);
    return commitStaged(*file);
}

CommitOutcome FileSystem::writeAtomic(const QString &path, const QByteArray &data)
{
    return writeAndCommit(stage(path), data);
}

std::unique_ptr<StagedFile> FileSystem::stageNew(const QString &path, int mode)
{
    // Refused at once when the name is taken, before any bytes are written;
    // the commit refuses one that appears meanwhile.
    if (exists(path))
        fail(path, EEXIST);
    QByteArray tmpl = temporaryTemplate(path);
    // Created like mkostemp would, 0600 whatever the asked mode: the asked
    // mode, less the umask as for a plain create, is given by the commit.
    const int finalMode = int(mode_t(mode) & ~currentUmask() & 07777);
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (qsizetype i = tmpl.size() - 6; i < tmpl.size(); ++i)
            tmpl[i] = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        created = ::open(tmpl.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode) & 0600);
        if (created < 0 && errno != EEXIST)
            break;
    }
    if (created < 0)
        fail(path, errno);
    return std::make_unique<StagedFile>(path, tmpl, created, false, finalMode);
}

CommitOutcome FileSystem::writeNew(const QString &path, const QByteArray &data, int mode)
{
    return writeAndCommit(stageNew(path, mode), data);
}

CommitOutcome FileSystem::writeAndCommit(std::unique_ptr<StagedFile> file, QByteArrayView data)
{
    file->write(data);
    return commitStaged(*file);
}

QStringList FileSystem::list(const QString &directory)
{
    QDir dir(directory);
    if (!dir.exists())
        fail(directory, ENOENT);
    if (!QFileInfo(directory).isReadable())
        fail(directory, EACCES);
    QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QStringList FileSystem::listFilesRecursively(const QString &directory)
{
    if (!isDirectory(directory))
        fail(directory, ENOTDIR);
    QStringList files;
    QDirIterator it(
        directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

void FileSystem::makeDirectory(const QString &path, int mode)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (isDirectory(clean))
        return;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !isDirectory(parent))
        makeDirectory(parent, mode);
    if (::mkdir(nativePath(clean).constData(), mode_t(mode)) != 0) {
        if (errno == EEXIST && isDirectory(clean))
            return;
        fail(clean, errno);
    }
    // mkdir honours the umask; set the asked permissions exactly.
    if (::chmod(nativePath(clean).constData(), mode_t(mode)) != 0)
        fail(clean, errno);
}

void FileSystem::remove(const QString &path)
{
    const QByteArray p = nativePath(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0)
        fail(path, errno);
    const int rc = S_ISDIR(st.st_mode) ? ::rmdir(p.constData()) : ::unlink(p.constData());
    if (rc != 0)
        fail(path, errno);
}

void FileSystem::removeRecursively(const QString &path)
{
    struct stat st;
    if (::lstat(nativePath(path).constData(), &st) != 0)
        fail(path, errno);
    if (!S_ISDIR(st.st_mode)) {
        remove(path);
        return;
    }
    if (!QDir(path).removeRecursively())
        fail(path, EACCES);
}

MoveOutcome FileSystem::move(
    const QString &from, const QString &to, const std::function<void(const StagedFile &)> &staged)
{
    // renameat2 with RENAME_NOREPLACE refuses an existing target atomically.
    if (::renameat2(AT_FDCWD, nativePath(from).constData(), AT_FDCWD, nativePath(to).constData(), RENAME_NOREPLACE)
        == 0)
        return {};
    const int err = errno;
    if (err != EXDEV && err != EINVAL && err != ENOSYS)
        fail(err == EEXIST ? to : from, err);
    return moveByCopy(from, to, staged);
}

MoveOutcome FileSystem::moveByCopy(
    const QString &from, const QString &to, const std::function<void(const StagedFile &)> &staged)
{
    if (isDirectory(from))
        fail(from, EXDEV);
    // The source goes only once the copy's name is sure to survive.
    const QByteArray content = readAll(from);
    std::unique_ptr<StagedFile> copy = stageNew(to, 0600);
    if (staged)
        staged(*copy);
    const CommitOutcome copied = writeAndCommit(std::move(copy), content);
    if (!copied.durable())
        return { copied.unsyncedFolder, std::nullopt };
    try {
        remove(from);
    } catch (const FileError &e) {
        return { std::nullopt, e };
    }
    return {};
}

FileSystem &FileSystem::real()
{
    static FileSystem fs;
    return fs;
}

} // namespace holm
