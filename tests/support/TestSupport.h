#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "PlatformServices.h"
#include "defaults/Defaults.h"
#include "dialogs/ScriptedDialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/MemorySecureItemStore.h"
#include "sharing/Sharing.h"
#include "workspace/Workspace.h"

#include <sys/resource.h>

namespace holm::test {

// Runs the event loop until the task has finished and returns its result;
// an exception thrown by the task is rethrown here. (Runs a nested event
// loop: for tests only.)
template <typename T> T run(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    bool done = false;
    QEventLoop loop;
    auto driver = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                result.emplace(0);
            } else {
                result.emplace(co_await std::move(t));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    [[maybe_unused]] auto running = driver(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Processes events until pred() holds or the limit passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Spins the event loop for the given time.
void spin(std::chrono::milliseconds duration);

// Image files that cost a decoder more than they are worth. A 41-byte PNG
// whose text chunk claims 2 GiB of data the file does not hold, and a valid
// one-bit PNG of the given size (tiny on disk, however many pixels it has).
QByteArray pngWithOversizedChunk();
QByteArray monochromePng(int width, int height);

// Collects the warnings of Qt's image decoders while it lives: a decoder that
// was never handed an image has nothing to say.
class ImageDecoderLog {
public:
    ImageDecoderLog();
    ~ImageDecoderLog();
    ImageDecoderLog(const ImageDecoderLog &) = delete;
    ImageDecoderLog &operator=(const ImageDecoderLog &) = delete;
    QStringList messages() const;

private:
    QtMessageHandler m_previous;
};

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &data);
QString testDataPath(const QString &relative);

// While it lives, a write past the first `bytes` of any file is cut short and
// the next one fails (EFBIG), as on a disk that is full.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes = 16 * 1024)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = { bytes, m_previous.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    WriteLimit(const WriteLimit &) = delete;
    WriteLimit &operator=(const WriteLimit &) = delete;

private:
    struct rlimit m_previous { };
    void (*m_handler)(int) = nullptr;
};

// While it lives, the system temporary folder (TMPDIR) is a regular file:
// nothing can be made in it, whoever runs the test, root included.
class UnusableTemporaryFolder {
public:
    UnusableTemporaryFolder();
    ~UnusableTemporaryFolder();
    UnusableTemporaryFolder(const UnusableTemporaryFolder &) = delete;
    UnusableTemporaryFolder &operator=(const UnusableTemporaryFolder &) = delete;

private:
    QTemporaryDir m_holder;
    std::optional<QByteArray> m_previous;
};

// A file system whose operations can be made to fail on chosen paths, for
// the failure rows that read-only folders cannot provoke when tests run as root.
class FaultyFileSystem : public FileSystem {
public:
    // SyncFolder fails the folder sync after a commit's rename: the name is
    // taken, only its durability is in doubt. CrossDevice has a move find
    // its target on another file system (matched on the source), so it
    // copies and then removes the source, each step open to the other rules.
    // ReadPart opens the file, but every read of it fails, as a bad sector
    // fails it partway through. InMemory fails making a memory file as a
    // machine without memfd_create or /proc does (its path fragment matches
    // nothing but the empty one).
    enum Op {
        Read,
        WriteAtomic,
        WriteNew,
        List,
        MakeDirectory,
        Remove,
        RemoveRecursively,
        Move,
        Size,
        SyncFolder,
        CrossDevice,
        ReadPart,
        InMemory
    };
    // Fail op on every path that contains the fragment (empty: every path),
    // the first `times` times (-1: always), with the error number given.
    void failOn(Op op, QString pathFragment = {}, int times = -1, int error = EIO);
    void clearFailures() { m_rules.clear(); }

    QByteArray readAll(const QString &path) override;
    void readInto(const QString &path, QByteArray &buffer) override;
    CommitOutcome writeAtomic(const QString &path, const QByteArray &data) override;
    std::unique_ptr<ReadableFile> openForReading(const QString &path) override;
    std::unique_ptr<ReadableFile> inMemory(const QByteArray &data) override;
    CommitOutcome commitStaged(StagedFile &file) override;
    void syncFolder(const QString &folder) override;
    std::unique_ptr<ReadableFile> readBack(const StagedFile &file) override;
    CommitOutcome writeNew(const QString &path, const QByteArray &data, int mode) override;
    QStringList list(const QString &directory) override;
    void makeDirectory(const QString &path, int mode) override;
    void remove(const QString &path) override;
    void removeRecursively(const QString &path) override;
    MoveOutcome move(
        const QString &from, const QString &to, const std::function<void(const StagedFile &)> &staged = {}) override;
    qint64 size(const QString &path) const override;

private:
    struct Rule {
        Op op;
        QString fragment;
        int times;
        int error;
    };
    // Whether a rule for op matches path, counting it as used; its error
    // number goes to error.
    bool matches(Op op, const QString &path, int *error = nullptr) const;
    void check(Op op, const QString &path) const;
    mutable QList<Rule> m_rules;
};

// One installation's platform: its own temporary application folder,
// private temp folder, defaults file, in-memory keychain, scripted dialogs
// and recording workspace and sharing.
struct Installation {
    Installation();
    QTemporaryDir root;
    MemorySecureItemStore keychain;
    std::unique_ptr<Defaults> defaults;
    ScriptedDialogs dialogs;
    RecordingWorkspace workspace;
    RecordingSharing sharing;
    std::unique_ptr<Folders> folders;
    FaultyFileSystem files;
    PlatformServices services();
    QString path(const QString &relative) const { return root.filePath(relative); }
    // The defaults file, alone in a folder as the application's own is.
    QString defaultsFile() const { return path(QStringLiteral("Settings/defaults.ini")); }
};

} // namespace holm::test
