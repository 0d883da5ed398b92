#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <climits>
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

// What QSettings reads from the file at path; lines it cannot make sense of
// are skipped, as it skips them. None when it cannot open the file.
std::optional<QVariantMap> settingsIn(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError)
        return std::nullopt;
    return entriesOf(settings);
}

// A symbolic link this deep is never read (the system refuses it), so
// nothing is ever written through it.
constexpr int kLinkDepth = 40;

// path with its folder as the system finds it, every link in it followed;
// empty when the folder is not there.
QString inRealFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = QFileInfo(slash <= 0 ? QStringLiteral("/") : path.left(slash)).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    return (folder == QStringLiteral("/") ? QString() : folder) + QLatin1Char('/') + path.mid(slash + 1);
}

// The file that a link at path leads to through its whole chain of links,
// whether there yet or not (a link to a file that is yet to be made); path
// itself when it is no link. A dotfile manager keeps the defaults as such a
// link, and QSaveFile's own save writes through it the same way. A relative
// target counts from its link's folder as the system finds it, so that ".."
// goes where a read of the link goes. None when the chain does not end or
// leads into a folder that is not there.
std::optional<QString> linkedFile(const QString &path)
{
    QString file = path;
    for (int depth = 0; depth <= kLinkDepth; ++depth) {
        file = inRealFolder(file);
        if (file.isEmpty())
            return std::nullopt;
        const QByteArray native = QFile::encodeName(file);
        struct stat st { };
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return file;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return std::nullopt;
        target.truncate(n);
        const QString to = QFile::decodeName(target);
        file = to.startsWith(QLatin1Char('/')) ? to : QFileInfo(file).path() + QLatin1Char('/') + to;
    }
    return std::nullopt;
}

// How often a read beside the file starts again when a change in another
// running copy cleared its copy away while it was read.
constexpr int kReadAttempts = 8;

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

std::optional<QByteArray> Defaults::fileBytes(const QString &path) const
{
    try {
        return m_fs->readAll(path);
    } catch (const FileError &e) {
        if (e.errorNumber() != ENOENT)
            return std::nullopt;
        return QByteArray();
    }
}

// What QSettings reads from bytes. They go to a file of no folder, in
// memory, that QSettings reads by its descriptor's name: reading needs no
// folder to have room, and nothing of them outlives the process. Where no
// such file can be made or named (no memfd_create, no /proc, no descriptor
// to spare), they pass through a scratch folder beside file, as a change's
// do. A change in another running copy clears every scratch folder it finds
// there, this one too, and QSettings reads a file that has gone as an empty
// one: what it read counts only when the copy is still there afterwards
// (a cleared folder never comes back under its name). Reads take no lock, so
// they never wait on a change.
std::optional<QVariantMap> Defaults::decode(const QByteArray &bytes, const std::optional<QString> &file) const
{
    if (bytes.isEmpty())
        return QVariantMap();
    try {
        const std::unique_ptr<ReadableFile> memory = m_fs->inMemory(bytes);
        if (std::optional<QVariantMap> entries = settingsIn(memory->path()))
            return entries;
    } catch (const FileError &) {
    }
    if (!file)
        return std::nullopt;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        Scratch scratch(*file);
        const QString path = scratch.write(bytes);
        if (path.isEmpty())
            continue;
        std::optional<QVariantMap> entries = settingsIn(path);
        if (entries && QFileInfo::exists(path))
            return entries;
    }
    return std::nullopt;
}

void Defaults::reload() const
{
    const std::optional<QByteArray> bytes = fileBytes(m_path);
    std::optional<QVariantMap> entries = bytes ? decode(*bytes, linkedFile(m_path)) : std::nullopt;
    m_readFailed = !entries;
    if (entries)
        m_entries = std::move(*entries);
}

bool Defaults::change(const std::function<bool(QSettings &)> &edit)
{
    // Another running copy may have written since this one last looked: the
    // change goes onto the file as it is now, under a lock beside it named as
    // QSettings names its own. A file that cannot be read is never written over.
    try {
        m_fs->makeDirectory(QFileInfo(m_path).absolutePath(), 0700);
    } catch (const FileError &) {
        return false;
    }
    // Through a link, the change goes to the file at the end of its chain and
    // the link stays. That file is what the lock guards and what the scratch
    // folders sit beside: every running copy comes to the same file, whatever
    // link it came through.
    const std::optional<QString> file = linkedFile(m_path);
    if (!file)
        return false;
    QLockFile lock(*file + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWait))
        return false;
    // Changes are made under the lock only: a scratch folder there now was
    // left by one that was stopped.
    Scratch::removeLeftBehind(*file);
    const std::optional<QByteArray> before = fileBytes(*file);
    Scratch scratch(*file);
    const QString path = before ? scratch.write(*before) : QString();
    if (path.isEmpty())
        return false;
    QByteArray after;
    QVariantMap entries;
    {
        QSettings settings(path, QSettings::IniFormat);
        if (!edit(settings)) {
            m_entries = entriesOf(settings);
            m_readFailed = false;
            return true;
        }
        settings.sync();
        // The status QSettings reports is checked against the bytes it left:
        // read afresh, they hold every key and value it holds now. (A file it
        // found partly malformed keeps that status through a failed write.)
        const std::optional<QByteArray> written = readWhole(path);
        std::optional<QVariantMap> read = written ? decode(*written, file) : std::nullopt;
        if (settings.status() == QSettings::AccessError || !read || !holdsTheSame(*read, settings))
            return false;
        after = *written;
        entries = std::move(*read);
    }
    CommitOutcome outcome;
    try {
        outcome = m_fs->writeAtomic(*file, after);
    } catch (const FileError &) {
        return false;
    }
    // The name was taken: the new content is what the file holds now.
    m_entries = std::move(entries);
    m_readFailed = false;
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
