#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <cerrno>

namespace holm::test {

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > limit.count())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

QByteArray pngWithOversizedChunk()
{
    // Signature, a 16x16 RGBA header chunk with its checksum, then the length
    // 0x7fffffff and the type of a text chunk, and nothing more.
    return QByteArray("\x89PNG\r\n\x1a\n"
                      "\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61"
                      "\x7f\xff\xff\xfftEXt",
        41);
}

QByteArray monochromePng(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {

QStringList g_imageDecoderMessages;

} // namespace

ImageDecoderLog::ImageDecoderLog()
{
    g_imageDecoderMessages.clear();
    m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
        if (context.category && QByteArrayView(context.category).startsWith("qt.gui.imageio"))
            g_imageDecoderMessages.append(message);
    });
}

ImageDecoderLog::~ImageDecoderLog()
{
    qInstallMessageHandler(m_previous);
}

QStringList ImageDecoderLog::messages() const
{
    return g_imageDecoderMessages;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

QString testDataPath(const QString &relative)
{
    return QStringLiteral(HOLM_TEST_DATA_DIR "/") + relative;
}

void FaultyFileSystem::failOn(Op op, QString pathFragment, int times, int error)
{
    m_rules.append({ op, std::move(pathFragment), times, error });
}

bool FaultyFileSystem::matches(Op op, const QString &path, int *error) const
{
    for (auto &rule : m_rules) {
        if (rule.op != op || rule.times == 0)
            continue;
        if (!rule.fragment.isEmpty() && !path.contains(rule.fragment))
            continue;
        if (rule.times > 0)
            --rule.times;
        if (error)
            *error = rule.error;
        return true;
    }
    return false;
}

void FaultyFileSystem::check(Op op, const QString &path) const
{
    int error = EIO;
    if (matches(op, path, &error))
        throw FileError(QStringLiteral("Injected failure: ") + path, error);
}

QByteArray FaultyFileSystem::readAll(const QString &path)
{
    check(Read, path);
    return FileSystem::readAll(path);
}

void FaultyFileSystem::readInto(const QString &path, QByteArray &buffer)
{
    check(Read, path);
    FileSystem::readInto(path, buffer);
}

CommitOutcome FaultyFileSystem::writeAtomic(const QString &path, const QByteArray &data)
{
    check(WriteAtomic, path);
    return FileSystem::writeAtomic(path, data);
}

namespace {

class FailingReads : public ReadableFile {
public:
    FailingReads(const QString &path, qint64 size, int error)
        : ReadableFile(path, size)
        , m_error(error)
    {
    }
    qsizetype readAt(qint64, char *, qsizetype) const override
    {
        throw FileError(QStringLiteral("Injected failure: ") + path(), m_error);
    }

private:
    int m_error;
};

} // namespace

std::unique_ptr<ReadableFile> FaultyFileSystem::openForReading(const QString &path)
{
    check(Read, path);
    std::unique_ptr<ReadableFile> file = FileSystem::openForReading(path);
    int error = EIO;
    if (matches(ReadPart, path, &error))
        return std::make_unique<FailingReads>(path, file->size(), error);
    return file;
}

std::unique_ptr<ReadableFile> FaultyFileSystem::inMemory(const QByteArray &data)
{
    check(InMemory, QString());
    return FileSystem::inMemory(data);
}

// A staged write is an atomic or a new write in two steps; a rule for those
// writes fails it at the commit, where the file takes the target's name.
CommitOutcome FaultyFileSystem::commitStaged(StagedFile &file)
{
    check(file.replaces() ? WriteAtomic : WriteNew, file.targetPath());
    return FileSystem::commitStaged(file);
}

void FaultyFileSystem::syncFolder(const QString &folder)
{
    check(SyncFolder, folder);
    FileSystem::syncFolder(folder);
}

std::unique_ptr<ReadableFile> FaultyFileSystem::readBack(const StagedFile &file)
{
    check(Read, file.targetPath());
    return FileSystem::readBack(file);
}

CommitOutcome FaultyFileSystem::writeNew(const QString &path, const QByteArray &data, int mode)
{
    check(WriteNew, path);
    return FileSystem::writeNew(path, data, mode);
}

QStringList FaultyFileSystem::list(const QString &directory)
{
    check(List, directory);
    return FileSystem::list(directory);
}

void FaultyFileSystem::makeDirectory(const QString &path, int mode)
{
    check(MakeDirectory, path);
    FileSystem::makeDirectory(path, mode);
}

void FaultyFileSystem::remove(const QString &path)
{
    check(Remove, path);
    FileSystem::remove(path);
}

void FaultyFileSystem::removeRecursively(const QString &path)
{
    check(RemoveRecursively, path);
    FileSystem::removeRecursively(path);
}

MoveOutcome FaultyFileSystem::move(
    const QString &from, const QString &to, const std::function<void(const StagedFile &)> &staged)
{
    check(Move, from);
    if (matches(CrossDevice, from))
        return moveByCopy(from, to, staged);
    return FileSystem::move(from, to, staged);
}

qint64 FaultyFileSystem::size(const QString &path) const
{
    check(Size, path);
    return FileSystem::size(path);
}

UnusableTemporaryFolder::UnusableTemporaryFolder()
{
    if (qEnvironmentVariableIsSet("TMPDIR"))
        m_previous = qgetenv("TMPDIR");
    // A path that does not exist would not do: Qt then takes the root folder
    // as the temporary folder, which root can write to.
    const QString file = m_holder.filePath(QStringLiteral("not-a-folder"));
    writeFile(file, "a regular file");
    qputenv("TMPDIR", QFile::encodeName(file));
}

UnusableTemporaryFolder::~UnusableTemporaryFolder()
{
    if (m_previous)
        qputenv("TMPDIR", *m_previous);
    else
        qunsetenv("TMPDIR");
}

Installation::Installation()
{
    defaults = std::make_unique<Defaults>(defaultsFile());
    folders = std::make_unique<Folders>(
        root.filePath(QStringLiteral("AppSupport")), QStringList { root.filePath(QStringLiteral("PrivateTmp")) });
}

PlatformServices Installation::services()
{
    PlatformServices s;
    s.keychain = &keychain;
    s.defaults = defaults.get();
    s.dialogs = &dialogs;
    s.workspace = &workspace;
    s.folders = folders.get();
    s.files = &files;
    s.sharing = &sharing;
    return s;
}

} // namespace holm::test
