#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace holm {

// A file-system failure; message() is the platform description shown to
// the user (for example "Permission denied: /path").
class FileError : public std::runtime_error {
public:
    FileError(const QString &message, int errorNumber = 0);
    QString message() const { return m_message; }
    int errorNumber() const { return m_errno; }

private:
    QString m_message;
    int m_errno;
};

// What tells one version of a file from another without reading it: a file
// replaced under the same name gets another inode, one written in place
// another size or modification time.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// What a commit achieved. A commit that could not give the staged file the
// target's name throws; once the name is taken the new content stands, and
// what is left open is only whether the folder entry reached the disk. A
// failed folder sync leaves that unknown: a power cut could still bring back
// what the folder held before, so callers delete nothing that relies on it.
struct CommitOutcome {
    // The folder sync's failure; none when the entry reached the disk.
    std::optional<FileError> unsyncedFolder;
    bool durable() const { return !unsyncedFolder.has_value(); }
};

// What a move achieved. A move that throws left the source where it was and
// nothing under the target's name. Across file systems the file is copied
// (as by writeNew) and then removed: the copy may take the target's name
// while its folder entry is in doubt, and the source then stays, for a power
// cut could still take the copy back; or the source may fail to go.
struct MoveOutcome {
    // The target folder's sync failure after the copy took the name.
    std::optional<FileError> unsyncedFolder;
    // The copy stands durably, but the source could not be removed.
    std::optional<FileError> sourceKept;
};

// A file open for reading in parts, from the start or from any offset.
class ReadableFile {
public:
    ReadableFile(const QString &path, int fd, qint64 size);
    virtual ~ReadableFile();
    ReadableFile(const ReadableFile &) = delete;
    ReadableFile &operator=(const ReadableFile &) = delete;

    QString path() const { return m_path; }
    // The size when opened.
    qint64 size() const { return m_size; }
    // Up to size bytes from offset; fewer only at the end of the file, none
    // past it. Throws FileError.
    virtual qsizetype readAt(qint64 offset, char *out, qsizetype size) const;

protected:
    // For one that reads through another (tests that alter what is read).
    ReadableFile(const QString &path, qint64 size);

private:
    QString m_path;
    int m_fd;
    qint64 m_size;
};

// A file written in parts beside its target, which takes the target's name
// when committed (FileSystem::commitStaged), or goes away when dropped: what
// writeAtomic and writeNew do for bytes already in memory. It is created 0600
// and gets its final permissions only as it takes the name, so no other user
// can open it while it holds content that is not theirs to read; and it is
// locked while it is written, so a start-up clean-up in another running copy
// of the application (FileSystem::removeIfAbandoned) leaves it alone.
class StagedFile {
public:
    StagedFile(const QString &target, const QByteArray &temporaryPath, int fd, bool replaces, int finalMode);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    QString targetPath() const { return m_target; }
    // The staged file's own path beside the target, and which file it is: a
    // note of both lets a later start remove exactly this file, and nothing
    // that took its name afterwards (FileSystem::removeStaged). identity()
    // throws FileError naming the target.
    QString stagedPath() const;
    FileIdentity identity() const;
    // Throws FileError naming the target.
    void write(QByteArrayView part);
    qint64 size() const { return m_size; }
    // Makes what was written so far durable ahead of the commit, whose own
    // sync then finds little left; safe beside a read back of the file.
    // Throws FileError naming the target.
    void sync();
    // Whether the commit replaces a file under the target's name (stage) or
    // fails when the name is taken (stageNew).
    bool replaces() const { return m_replaces; }

private:
    friend class FileSystem;
    // Closes and removes the file unless it took the target's name.
    void discard();

    QString m_target;
    QByteArray m_temporaryPath;
    int m_fd;
    qint64 m_size = 0;
    qint64 m_writtenBack = 0;
    bool m_replaces;
    // Permissions given just before the rename; -1 keeps what the target has.
    int m_finalMode;
    bool m_finished = false; // committed or discarded: nothing left to remove
};

// Every file operation of the services goes through here, so tests can make
// a chosen operation fail even when they run as root.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool exists(const QString &path) const;
    virtual bool isDirectory(const QString &path) const;
    virtual qint64 size(const QString &path) const; // throws FileError
    // Of the file a read of path would open (symbolic links followed); throws FileError.
    virtual FileIdentity identity(const QString &path) const;
    virtual QByteArray readAll(const QString &path); // throws FileError
    // The same into an existing buffer, reusing its allocation when it is large
    // enough: reading a large file back into memory already touched costs no
    // fresh pages. Throws FileError.
    virtual void readInto(const QString &path, QByteArray &buffer);
    // Open for reading in parts. Throws FileError as readAll does.
    virtual std::unique_ptr<ReadableFile> openForReading(const QString &path);
    // A file of no folder holding data, open for reading, that a reader
    // which takes only names (QSettings) opens by path() while it stays open;
    // nothing of it outlives the process. Each gets a modification time of
    // its own. Throws FileError where none can be made: memfd_create refused
    // (a seccomp filter, an old kernel), no /proc to name it, no descriptor left.
    virtual std::unique_ptr<ReadableFile> inMemory(const QByteArray &data);
    // The bytes replace the target whole or not at all (temporary file +
    // rename). Throws FileError when the target keeps its old content.
    virtual CommitOutcome writeAtomic(const QString &path, const QByteArray &data);
    // The same in two steps, for contents written in parts: a staged file
    // beside the target (throws FileError as writeAtomic does when it cannot
    // be made), then the commit, which replaces the target with it (keeping
    // the target's permissions) and syncs the folder. A commit that throws
    // removed the staged file and left the target as it was; one that
    // returns replaced the target, durably or not (CommitOutcome).
    virtual std::unique_ptr<StagedFile> stage(const QString &path);
    // writeNew in two steps: fails at once when the target exists, and the
    // commit fails without replacing a file that took the name meanwhile.
    // The staged file is 0600 until the commit gives it mode (less the umask).
    virtual std::unique_ptr<StagedFile> stageNew(const QString &path, int mode = 0600);
    virtual CommitOutcome commitStaged(StagedFile &file);
    // Makes the entries of folder durable; throws FileError. The commits call
    // it after their rename; callers may retry it.
    virtual void syncFolder(const QString &folder);
    // Deletes a staged file that a stopped write left behind (the path of one
    // named as temporaryTemplate names them), unless a running write still
    // holds it. True when it is gone; false when it is in use or cannot be
    // deleted. Never follows a symbolic link.
    virtual bool removeIfAbandoned(const QString &path);
    // What removeStaged found at a staged file's path.
    enum class StagedRemoval {
        Removed, // it was the noted file, abandoned, and is gone now
        NotThere, // nothing of ours: no file, or a link, a folder, another file
        InUse, // a running write still holds it
        Failed, // it is the noted file but could not be checked or deleted
    };
    // Deletes the staged file a stopped write left at path, only while that
    // path still names the very file that was staged there (identity's
    // device and inode): a regular file of this user, reached without
    // following a symbolic link, that no running write holds.
    virtual StagedRemoval removeStaged(const QString &path, const FileIdentity &staged);
    // What was written to a staged file so far, open for reading: the check
    // of a file before it takes its name. Throws FileError naming the target.
    virtual std::unique_ptr<ReadableFile> readBack(const StagedFile &file);
    // Both steps around write, which fills the staged file; anything write
    // throws leaves the target as it was and nothing beside it.
    CommitOutcome writeStaged(const QString &path, const std::function<void(StagedFile &)> &write);
    // Fails with FileError (EEXIST) when the target exists; never overwrites.
    // The bytes go to a temporary file beside the target, reach the disk, and
    // only then take the target's name, so a stop at any moment leaves either
    // no file or the whole one under that name (on a file system with neither
    // a no-replace rename nor hard links, an empty file holds the name for the
    // instant before the rename).
    virtual CommitOutcome writeNew(const QString &path, const QByteArray &data, int mode = 0600);
    // One level; hidden entries included; names only, sorted.
    virtual QStringList list(const QString &directory);
    // Recursive listing of regular files below directory (hidden included), full paths.
    virtual QStringList listFilesRecursively(const QString &directory);
    // Creates the folder and every missing parent with the given permissions;
    // an existing folder is left unchanged.
    virtual void makeDirectory(const QString &path, int mode = 0700);
    virtual void remove(const QString &path); // a file or an empty folder
    virtual void removeRecursively(const QString &path); // a folder and everything in it
    // Never replaces an existing target; across file systems the copy is
    // written as by writeNew before the source goes (MoveOutcome), and
    // staged (when given) learns of the copy's staged file once it exists,
    // before its first byte; what staged throws ends the move with nothing
    // left behind.
    virtual MoveOutcome move(
        const QString &from, const QString &to, const std::function<void(const StagedFile &)> &staged = {});

    // The name of the temporary file that writeAtomic and writeNew use for
    // target (".<name>.XXXXXX"), shortened so that it keeps within the
    // 255-byte limit of a file name. Interrupted writes leave such files.
    static QByteArray temporaryTemplate(const QString &target);

    static FileSystem &real();

protected:
    // The move across file systems: a copy written as by writeNew, then the
    // source removed.
    MoveOutcome moveByCopy(
        const QString &from, const QString &to, const std::function<void(const StagedFile &)> &staged = {});

private:
    CommitOutcome writeAndCommit(std::unique_ptr<StagedFile> file, QByteArrayView data);
};

} // namespace holm
