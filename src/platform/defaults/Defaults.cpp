#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace holm {

namespace {

// How long a change waits for another process's change to the same file.
constexpr std::chrono::milliseconds kLockWait { 5000 };

// Where QSettings keeps the application's own defaults.
QString applicationDefaultsPath()
{
    return QSettings(QStringLiteral("Kestrune"), QStringLiteral("Holmcrest")).fileName();
}

// QSettings reads and writes its text only through files. A change passes
// its bytes through a private folder (0700) beside the defaults file, made
// and cleared under the file's lock: it needs room only where the file
// itself does, and a stop leaves nothing of the defaults anywhere else. Each
// folder gets a new name: QSettings keeps what it read of a file by name and
// does not read it again while its size and time look the same, as they can
// after two quick changes of one length to the store's own file.
class Scratch {
public:
    explicit Scratch(const QString &storePath)
        : m_dir(scratchTemplate(storePath))
    {
    }

    // A new file holding bytes; empty when they could not be written whole.
    QString write(const QByteArray &bytes)
    {
        if (!m_dir.isValid())
            return {};
        const QString path = m_dir.filePath(QStringLiteral("edit.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return {};
        return path;
    }

    // What a change stopped before it cleared its folder left beside the
    // store's file; nothing else there bears the name.
    static void removeLeftBehind(const QString &storePath)
    {
        const QFileInfo store(storePath);
        const QString prefix = namePrefix(store.fileName());
        const QDir folder(store.absolutePath());
        const QStringList names = folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString &name : names) {
            if (name.size() == prefix.size() + kRandomPart.size() && name.startsWith(prefix))
                QDir(folder.filePath(name)).removeRecursively();
        }
    }

private:
    static constexpr QLatin1StringView kRandomPart { "XXXXXX" };

    static QString namePrefix(const QString &storeName)
    {
        return QLatin1Char('.') + storeName + QStringLiteral(".scratch-");
    }
    static QString scratchTemplate(const QString &storePath)
    {
        const QFileInfo store(storePath);
        return QDir(store.absolutePath()).filePath(namePrefix(store.fileName()) + kRandomPart);
    }

    QTemporaryDir m_dir;
};

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QVariantMap entriesOf(const QSettings &settings)
{
    QVariantMap entries;
    for (const QString &key : settings.allKeys())
        entries.insert(key, settings.value(key));
    return entries;
}

// What QSettings reads from bytes; lines it cannot make sense of are skipped,
// as it skips them. The bytes go to a file of no folder, in memory, that
// QSettings reads by its descriptor's name: reading needs no folder to have
// room, and nothing of them outlives the process.
std::optional<QVariantMap> decode(FileSystem &fs, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QVariantMap();
    std::unique_ptr<ReadableFile> memory;
    try {
        memory = fs.inMemory(bytes);
    } catch (const FileError &) {
        return std::nullopt;
    }
    const QSettings settings(memory->path(), QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError)
        return std::nullopt;
    return entriesOf(settings);
}

// A value set in QSettings, as it comes back from the file: a list of one as
// its string, an empty list as no value, other plain values as their text;
// the kinds it marks in the file (byte arrays, sizes, longer lists) as they were.
bool readsBackAs(const QVariant &read, const QVariant &held)
{
    if (read == held)
        return true;
    if (held.typeId() == QMetaType::QStringList) {
        const QStringList list = held.toStringList();
        return list.isEmpty() ? !read.isValid() : list.size() == 1 && read == QVariant(list.first());
    }
    return read == QVariant(held.toString());
}

// Whether bytes read afresh hold every key QSettings holds, and nothing more.
bool holdsTheSame(const QVariantMap &read, const QSettings &settings)
{
    const QStringList keys = settings.allKeys();
    if (read.size() != keys.size())
        return false;
    for (const QString &key : keys) {
        const auto it = read.constFind(key);
        if (it == read.cend() || !readsBackAs(*it, settings.value(key)))
            return false;
    }
    return true;
}

} // namespace

Defaults::Defaults(FileSystem &fs)
    : Defaults(applicationDefaultsPath(), fs)
{
}

Defaults::Defaults(const QString &iniFilePath, FileSystem &fs)
    : m_fs(&fs)
    , m_path(QFileInfo(iniFilePath).absoluteFilePath())
{
    reload();
}

std::optional<QByteArray> Defaults::fileBytes() const
{
    try {
        return m_fs->readAll(m_path);
    } catch (const FileError &e) {
        if (e.errorNumber() != ENOENT)
            return std::nullopt;
        return QByteArray();
    }
}

void Defaults::reload() const
{
    const std::optional<QByteArray> bytes = fileBytes();
    if (!bytes)
        return;
    if (std::optional<QVariantMap> entries = decode(*m_fs, *bytes))
        m_entries = std::move(*entries);
}

bool Defaults::change(const std::function<bool(QSettings &)> &edit)
{
    // Another running copy may have written since this one last looked: the
    // change goes onto the file as it is now, under the lock QSettings takes
    // for the same file. A file that cannot be read is never written over.
    try {
        m_fs->makeDirectory(QFileInfo(m_path).absolutePath(), 0700);
    } catch (const FileError &) {
        return false;
    }
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWait))
        return false;
    // Changes are made under the lock only: a scratch folder there now was
    // left by one that was stopped.
    Scratch::removeLeftBehind(m_path);
    const std::optional<QByteArray> before = fileBytes();
    Scratch scratch(m_path);
    const QString path = before ? scratch.write(*before) : QString();
    if (path.isEmpty())
        return false;
    QByteArray after;
    QVariantMap entries;
    {
        QSettings settings(path, QSettings::IniFormat);
        if (!edit(settings)) {
            m_entries = entriesOf(settings);
            return true;
        }
        settings.sync();
        // The status QSettings reports is checked against the bytes it left:
        // read afresh, they hold every key and value it holds now. (A file it
        // found partly malformed keeps that status through a failed write.)
        const std::optional<QByteArray> written = readWhole(path);
        std::optional<QVariantMap> read = written ? decode(*m_fs, *written) : std::nullopt;
        if (settings.status() == QSettings::AccessError || !read || !holdsTheSame(*read, settings))
            return false;
        after = *written;
        entries = std::move(*read);
    }
    CommitOutcome outcome;
    try {
        outcome = m_fs->writeAtomic(m_path, after);
    } catch (const FileError &) {
        return false;
    }
    // The name was taken: the new content is what the file holds now.
    m_entries = std::move(entries);
    return outcome.durable();
}

bool Defaults::contains(const QString &key) const
{
    return m_entries.contains(key);
}

QVariant Defaults::value(const QString &key) const
{
    return m_entries.value(key);
}

std::optional<QString> Defaults::string(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

bool Defaults::boolean(const QString &key) const
{
    return value(key).toBool();
}

bool Defaults::setValue(const QString &key, const QVariant &value)
{
    return change([&](QSettings &settings) {
        settings.setValue(key, value);
        return true;
    });
}

bool Defaults::remove(const QString &key)
{
    // QSettings removes the key and everything in a group of that name.
    return change([&](QSettings &settings) {
        const QStringList before = settings.allKeys();
        settings.remove(key);
        return settings.allKeys() != before;
    });
}

QStringList Defaults::childKeys(const QString &group) const
{
    // Another running copy may have written since this one last looked.
    reload();
    const QString prefix = group + QLatin1Char('/');
    QStringList keys;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(QLatin1Char('/')))
            keys.append(it.key().mid(prefix.size()));
    }
    return keys;
}

} // namespace holm
