#include "Defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <utility>

namespace holm {

namespace {

// How long a change waits for another process's change to the same file.
constexpr std::chrono::milliseconds kLockWait { 5000 };

// Where QSettings keeps the application's own defaults.
QString applicationDefaultsPath()
{
    return QSettings(QStringLiteral("Kestrune"), QStringLiteral("Holmcrest")).fileName();
}

// QSettings reads and writes its text only through files, so the bytes pass
// through files of a private folder (0700) that goes with all QSettings
// leaves in it. Each gets a new name: QSettings keeps what it read of a file
// by name and does not read it again while its size and time look the same,
// as they can after two quick changes of one length to the store's own file.
class Scratch {
public:
    // A new file holding bytes; empty when they could not be written whole.
    QString write(const QByteArray &bytes)
    {
        if (!m_dir.isValid())
            return {};
        const QString path = m_dir.filePath(QStringLiteral("%1.ini").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            return {};
        return path;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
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
// as it skips them.
std::optional<QVariantMap> decode(Scratch &scratch, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QVariantMap();
    const QString path = scratch.write(bytes);
    if (path.isEmpty())
        return std::nullopt;
    return entriesOf(QSettings(path, QSettings::IniFormat));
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
    Scratch scratch;
    if (std::optional<QVariantMap> entries = decode(scratch, *bytes))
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
    const std::optional<QByteArray> before = fileBytes();
    Scratch scratch;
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
        std::optional<QVariantMap> read = written ? decode(scratch, *written) : std::nullopt;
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
