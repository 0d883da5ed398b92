#include "Defaults.h"

#include "defaults/IniText.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <cerrno>
#include <chrono>

namespace holm {

namespace {

// How long a change waits for another process's change to the same file.
constexpr std::chrono::milliseconds kLockWait { 5000 };

// Where QSettings keeps the application's own defaults.
QString applicationDefaultsPath()
{
    return QSettings(QStringLiteral("Kestrune"), QStringLiteral("Holmcrest")).fileName();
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

bool Defaults::reload() const
{
    try {
        m_entries = ini::parse(m_fs->readAll(m_path));
        return true;
    } catch (const FileError &e) {
        if (e.errorNumber() != ENOENT)
            return false;
        m_entries.clear();
        return true;
    }
}

bool Defaults::change(const std::function<bool(QMap<QString, QByteArray> &)> &edit)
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
    if (!lock.tryLock(kLockWait) || !reload())
        return false;
    QMap<QString, QByteArray> entries = m_entries;
    if (!edit(entries))
        return true;
    CommitOutcome outcome;
    try {
        outcome = m_fs->writeAtomic(m_path, ini::compose(entries));
    } catch (const FileError &) {
        return false;
    }
    // The name was taken: the new content is what the file holds now.
    m_entries = entries;
    return outcome.durable();
}

bool Defaults::contains(const QString &key) const
{
    return m_entries.contains(key);
}

QVariant Defaults::value(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? QVariant() : ini::decodeValue(*it);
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
    return change([&](QMap<QString, QByteArray> &entries) {
        entries.insert(key, ini::encodeValue(value));
        return true;
    });
}

bool Defaults::remove(const QString &key)
{
    // As QSettings removes it: the key and everything in a group of that name.
    const QString prefix = key + QLatin1Char('/');
    return change([&](QMap<QString, QByteArray> &entries) {
        return entries.removeIf([&](const auto &entry) { return entry.key() == key || entry.key().startsWith(prefix); })
            > 0;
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
