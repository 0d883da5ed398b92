#include "LocalVaultService.h"

#include "vault/VaultInternals.h"

#include "vault/VaultDate.h"
#include "vault/VaultStoreCodec.h"
#include "vault/VaultTexts.h"

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "dialogs/Dialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "keychain/SecureItemStore.h"
#include "workspace/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <unistd.h>

namespace holm {

using namespace vaultinternal;

// ---------------------------------------------------------------------------
// Folders and stores

QString LocalVaultService::vaultDirectory()
{
    const QString support = m_folders->applicationSupport(*m_fs);
    const QString directory = QDir(support).filePath(kVaultFolder);
    m_fs->makeDirectory(directory, 0700);
    return directory;
}

namespace {

// The path with every symbolic link resolved; for a path that does not exist
// (yet), its folder resolved and its own name.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir(folder).filePath(info.fileName());
}

// Where a symbolic link ends, through any chain of links, when that is a
// regular file; nothing for anything else. A link to a folder is left out:
// one to the home folder in a store would make every file of the user's
// unprotectable.
std::optional<QString> linkedFile(const QFileInfo &info)
{
    if (!info.isSymLink())
        return std::nullopt;
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || !QFileInfo(target).isFile())
        return std::nullopt;
    return target;
}

// Both resolved: true for folder itself and anything below it.
bool liesWithin(const QString &resolved, const QString &folder)
{
    return resolved == folder || resolved.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString LocalVaultService::resolvedVaultDirectory()
{
    try {
        return resolvedPath(vaultDirectory());
    } catch (...) {
        return resolvedPath(QDir(m_folders->applicationSupportPath()).filePath(kVaultFolder));
    }
}

QStringList LocalVaultService::ownedPlaces()
{
    // The vault folder first: finding it may create it, and the others are
    // resolved against what is there then. Each is cleared or replaced by the
    // application itself: the safe views at every start, the vault's stores
    // and sealed copies by its saves and sweeps, the rest of the data folder
    // (recipient cards among them) by the other services, the settings by
    // every change. The desktop's Secret Service keeps its stores in the same
    // data home: they hold the device key, so sealing them away would lock
    // every record in the vault.
    const QString vault = resolvedVaultDirectory();
    const QDir dataHome(m_folders->applicationSupportPath());
    const QString dataFolder = dataHome.filePath(kVaultFolder.section(QLatin1Char('/'), 0, 0));
    const QStringList keyStores = { resolvedPath(dataHome.filePath(QStringLiteral("keyrings"))),
        resolvedPath(dataHome.filePath(QStringLiteral("kwalletd"))) };
    QStringList places = QStringList { vault, resolvedPath(dataFolder) } + keyStores;
    if (m_defaults) {
        const QFileInfo settings(m_defaults->filePath());
        places.append(resolvedPath(settings.absolutePath()));
        // Dotfile managers link single files into these folders: the file
        // behind the link is read and replaced as the one in the folder is.
        if (const std::optional<QString> target = linkedFile(settings))
            places.append(*target);
    }
    for (const QString &store : keyStores) {
        const QFileInfoList entries
            = QDir(store).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (const std::optional<QString> target = linkedFile(entry))
                places.append(*target);
        }
    }
    // Only the private folders that are ours: what another user put under
    // one of their names (a link to the user's home folder) must not make
    // the user's own files unprotectable.
    for (const QString &folder : m_folders->privateFolders()) {
        if (Folders::isOwnPrivateFolder(folder, false))
            places.append(resolvedPath(folder));
    }
    return places;
}

bool LocalVaultService::isOwnedPlace(const QString &path)
{
    const QStringList places = ownedPlaces();
    const QString resolved = resolvedPath(path);
    return std::any_of(places.begin(), places.end(), [&](const QString &place) { return liesWithin(resolved, place); });
}

void LocalVaultService::refuseOwnedPlace(const QString &path)
{
    if (isOwnedPlace(path))
        throw LocalVaultError::insideVault(language());
}

bool LocalVaultService::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString LocalVaultService::safeViewDirectoryPath() const
{
    return QDir(m_folders->privateTemporaryPath()).filePath(kSafeViewFolder);
}

CommitOutcome LocalVaultService::writeStore(const QString &fileName, const QByteArray &bytes)
{
    const QString path = QDir(vaultDirectory()).filePath(fileName);
    if (m_keptStoreFiles.contains(fileName)) {
        // The file on disk could not be read at start and could not be moved
        // aside either; replacing it would lose whatever it still holds.
        throw FileError(vaulttexts::storeKeptUnchanged(language()) + path, EIO);
    }
    if (m_unreadStoreFiles.contains(fileName)) {
        // The folder came back after a start that could not read it: a file
        // there holds records this run never saw, and the next start's sweep
        // would delete their sealed copies if it were replaced now.
        if (m_fs->exists(path))
            throw FileError(vaulttexts::storeKeptUnchanged(language()) + path, EIO);
        m_unreadStoreFiles.remove(fileName);
    }
    return m_fs->writeAtomic(path, bytes);
}

CommitOutcome LocalVaultService::saveInventory(const QList<ProtectedFileRecord> &records)
{
    return writeStore(kInventoryFile, vaultstore::encodeInventory(records));
}

CommitOutcome LocalVaultService::saveCloakedRecords()
{
    return writeStore(kCloakedFile, vaultstore::encodeCloakedRecords(m_cloakedRecords));
}

CommitOutcome LocalVaultService::savePointLedger(const QList<PointLedgerEntry> &entries)
{
    return writeStore(kLedgerFile, vaultstore::encodePointLedger(entries));
}

std::optional<QString> LocalVaultService::noteStagedWrite(const StagedFile &file)
{
    if (!m_defaults)
        return std::nullopt;
    FileIdentity identity;
    try {
        identity = file.identity();
    } catch (const FileError &) {
        return std::nullopt;
    }
    const QString key = QStringLiteral("p") + QString::number(::getpid()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::Id128);
    const QString fullKey = kStagedWritesGroup + QLatin1Char('/') + key;
    const QStringList note = { file.stagedPath(), QString::number(identity.device), QString::number(identity.inode) };
    if (m_defaults->setValue(fullKey, note))
        return fullKey;
    m_defaults->remove(fullKey);
    return std::nullopt;
}

void LocalVaultService::forgetStagedWrite(const std::optional<QString> &note)
{
    if (note && m_defaults)
        m_defaults->remove(*note);
}

void LocalVaultService::setAside(const QString &directory, const QString &fileName)
{
    const QDir dir(directory);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = dir.filePath(fileName + kSetAsideMarker + stamp);
    for (int n = 2; m_fs->exists(target); ++n)
        target = dir.filePath(fileName + kSetAsideMarker + stamp + QLatin1Char('-') + QString::number(n));
    try {
        m_fs->move(dir.filePath(fileName), target);
    } catch (...) {
        m_keptStoreFiles.insert(fileName);
        return;
    }
    m_setAsideFiles.append(target);
}

template <typename T>
std::optional<QList<T>> LocalVaultService::readStore(
    const QString &fileName, QList<T> (*decode)(QByteArrayView), QString *directoryOut)
{
    try {
        const QString directory = vaultDirectory();
        if (directoryOut)
            *directoryOut = directory;
        const QString path = QDir(directory).filePath(fileName);
        if (!m_fs->exists(path))
            return std::nullopt;
        QByteArray bytes;
        try {
            bytes = m_fs->readAll(path);
        } catch (...) {
            // A read error says nothing about the file itself: it stays where
            // it is for the next start, and nothing is saved over it now.
            m_keptStoreFiles.insert(fileName);
            return std::nullopt;
        }
        try {
            return decode(bytes);
        } catch (...) {
            // A damaged store must survive: saving its list later would
            // replace it, and the sweep would then delete the sealed copies
            // only it names.
            setAside(directory, fileName);
            return std::nullopt;
        }
    } catch (...) {
        m_unreadStoreFiles.insert(fileName);
        return std::nullopt;
    }
}

void LocalVaultService::sweep(
    const QString &directory, const QString &storeFile, const QString &extension, const QSet<QString> &named)
{
    QStringList entries;
    try {
        entries = m_fs->list(directory);
    } catch (...) {
        // The records were read; only the sweep is skipped. Dropping them
        // here would let the next save forget them.
        return;
    }
    // While an unreadable store is kept aside, the copies it names must stay.
    const QString setAsidePrefix = storeFile + kSetAsideMarker;
    for (const QString &name : entries) {
        if (name.startsWith(setAsidePrefix))
            return;
    }
    const QDir dir(directory);
    for (const QString &name : entries) {
        if (extensionOf(name) != extension || named.contains(name))
            continue;
        // One that cannot be deleted is left for the next start.
        removeIfPossible(*m_fs, dir.filePath(name));
    }
}

void LocalVaultService::removeInterruptedWrites()
{
    // What an atomic write leaves when it is stopped before its rename: a
    // temporary ".<name>.XXXXXX" beside the store or sealed copy it was to
    // become. Only those names are touched; the folder is otherwise ours too,
    // but anything else in it is left for the user to judge.
    static const QRegularExpression interrupted(QStringLiteral(
        R"(^\.(inventory\.json|cloaked-files\.json|point-ledger\.json|[0-9A-Fa-f-]{36}\.(ksvf|kscl))\.[A-Za-z0-9]{6}$)"));
    // Another running copy of the application may be writing one of these
    // right now: such a file is locked and stays.
    try {
        const QString directory = vaultDirectory();
        const QDir dir(directory);
        for (const QString &name : m_fs->list(directory)) {
            const QString path = dir.filePath(name);
            if (interrupted.match(name).hasMatch() && !m_fs->isDirectory(path))
                m_fs->removeIfAbandoned(path);
        }
    } catch (...) {
    }

    // And those staged beside a restored original or an issued document, if
    // a stop came while that write was under way: each the very file noted,
    // never another of a similar name. A note goes once nothing of ours is
    // left at its path; it stays while a running write holds the file, or
    // while the file cannot be deleted (only that same file is ever tried).
    if (!m_defaults)
        return;
    // Earlier versions noted the target only: what lies beside it cannot be
    // told from the user's own files.
    if (m_defaults->contains(kIssuingTargetKey))
        m_defaults->remove(kIssuingTargetKey);
    for (const QString &key : m_defaults->childKeys(kStagedWritesGroup)) {
        const QString fullKey = kStagedWritesGroup + QLatin1Char('/') + key;
        const QStringList note = m_defaults->value(fullKey).toStringList();
        bool deviceOk = false;
        bool inodeOk = false;
        FileIdentity staged;
        if (note.size() == 3) {
            staged.device = note[1].toULongLong(&deviceOk);
            staged.inode = note[2].toULongLong(&inodeOk);
        }
        if (!deviceOk || !inodeOk || !QFileInfo(note[0]).isAbsolute()) {
            m_defaults->remove(fullKey);
            continue;
        }
        switch (m_fs->removeStaged(note[0], staged)) {
        case FileSystem::StagedRemoval::Removed:
        case FileSystem::StagedRemoval::NotThere:
            m_defaults->remove(fullKey);
            break;
        case FileSystem::StagedRemoval::InUse:
        case FileSystem::StagedRemoval::Failed:
            break;
        }
    }
}

void LocalVaultService::loadInventory()
{
    QString directory;
    const std::optional<QList<ProtectedFileRecord>> loaded
        = readStore(kInventoryFile, vaultstore::decodeInventory, &directory);
    if (!loaded) {
        publishRecords({});
        return;
    }
    publishRecords(recordsNewestFirst(*loaded));

    QSet<QString> named;
    for (const ProtectedFileRecord &r : std::as_const(m_records))
        named.insert(r.protectedName);
    sweep(directory, kInventoryFile, kProtectedExtension, named);
}

void LocalVaultService::loadCloakedRecords()
{
    QString directory;
    std::optional<QList<CloakedFileRecord>> loaded
        = readStore(kCloakedFile, vaultstore::decodeCloakedRecords, &directory);
    if (!loaded) {
        publishCloakedRecords({});
        return;
    }
    publishCloakedRecords(
        sortedNewestFirst(std::move(*loaded), [](const CloakedFileRecord &r) { return r.createdAt; }));

    QSet<QString> named;
    for (const CloakedFileRecord &r : std::as_const(m_cloakedRecords)) {
        if (r.encryptedName)
            named.insert(*r.encryptedName);
    }
    sweep(directory, kCloakedFile, kCloakedExtension, named);
}

void LocalVaultService::loadPointLedger()
{
    std::optional<QList<PointLedgerEntry>> loaded = readStore(kLedgerFile, vaultstore::decodePointLedger);
    if (!loaded) {
        rebuildPointLedger();
        return;
    }
    publishPointEntries(sortedNewestFirst(std::move(*loaded), [](const PointLedgerEntry &e) { return e.committedAt; }));
}

} // namespace holm
