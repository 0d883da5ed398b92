#include "LocalVaultService.h"

#include "vault/VaultInternals.h"

#include "vault/SealedCopyStream.h"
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
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace holm {

using namespace vaultinternal;

// ---------------------------------------------------------------------------
// Safe view and restore

namespace {

// "<ID>-<name>", kept within the 255-byte limit of a file name: a name too
// long for it loses the end of its stem and keeps its extension, so the
// default application still knows the file. A separator in a stored name
// never leads the copy out of the safe-view folder.
QString safeViewName(const QUuid &id, QString name)
{
    constexpr qsizetype kNameLimit = 255;
    const QString prefix = vaultstore::uuidText(id) + QLatin1Char('-');
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QChar(0));
    if (QFile::encodeName(prefix + name).size() <= kNameLimit)
        return prefix + name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - extension.size());
    while (!stem.isEmpty() && QFile::encodeName(prefix + stem + extension).size() > kNameLimit)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return prefix + stem + extension;
}

// The sealed copy as read by one safe view, which tells a failed read of it
// from a failed write of the decrypted copy: only the write may go better
// in another folder.
class WatchedSealedCopy : public ReadableFile {
public:
    explicit WatchedSealedCopy(const ReadableFile &copy)
        : ReadableFile(copy.path(), copy.size())
        , m_copy(copy)
    {
    }
    qsizetype readAt(qint64 offset, char *out, qsizetype size) const override
    {
        try {
            return m_copy.readAt(offset, out, size);
        } catch (...) {
            m_failed = true;
            throw;
        }
    }
    bool failed() const { return m_failed; }

private:
    const ReadableFile &m_copy;
    mutable bool m_failed = false;
};

} // namespace

std::optional<QString> LocalVaultService::askRestoreTarget(const QString &title, const QString &prompt,
    const QString &proposedName, const std::optional<QString> &originalPath)
{
    SavePanelRequest request;
    request.title = title;
    request.prompt = prompt;
    request.proposedName = proposedName;
    request.startDirectory = parentFolder(originalPath);
    const std::optional<QString> target = m_dialogs->savePanel(request);
    if (!target || target->isEmpty())
        return std::nullopt;
    // A file restored where the application clears or replaces files on its
    // own (the vault's sweeps, the safe views' clean-up at start) would be
    // lost, or would replace what the vault keeps there.
    if (isOwnedPlace(*target)) {
        setStatusMessage(LocalVaultError::insideVault(language()).message());
        return std::nullopt;
    }
    return target;
}

std::optional<QString> LocalVaultService::chooseRestoreTarget(const QString &title, const QString &prompt,
    const QString &proposedName, const std::optional<QString> &originalPath, const QString &takenMessage)
{
    const std::optional<QString> target = askRestoreTarget(title, prompt, proposedName, originalPath);
    if (target && m_fs->exists(*target)) {
        setStatusMessage(takenMessage);
        return std::nullopt;
    }
    return target;
}

CommitOutcome LocalVaultService::writeRestoredOriginal(const QString &storedName,
    const std::optional<InvisibleLayerBinding> &binding, const QUuid &id, const QString &name, const QString &target)
{
    const std::unique_ptr<ReadableFile> copy = openSealedCopy(storedName);
    const QByteArray key = deviceSymmetricKey();
    // The plaintext is staged outside the private folders, so the staged
    // file is noted while still empty: a stop before it takes its name
    // leaves it for the next start to remove, never lying beside the target
    // for good. The note outlives the file (declared first, it goes last).
    std::optional<QString> noted;
    const StagedWriteNote note { [&] { forgetStagedWrite(noted); } };
    // Opened into a file beside the target, which takes the target's name
    // only once the copy proved authentic, its binding held, and what
    // reached the file reads back as the content that was sealed.
    const std::unique_ptr<StagedFile> restored = m_fs->stageNew(target, 0666);
    noted = noteStagedWrite(*restored);
    if (!noted)
        throw FileError(vaulttexts::writeNotNoted(language()), EIO);
    const SealedDigests opened = openInParts(*copy, key, *restored);
    verifyBinding(binding, id, name, opened.content, opened.container);
    if (readBackDigest(*restored) != opened.content)
        throw LocalVaultError::invalidContainer();
    return m_fs->commitStaged(*restored);
}

void LocalVaultService::writeSafeViewCopy(const QString &storedName,
    const std::optional<InvisibleLayerBinding> &binding, const QUuid &id, const QString &name)
{
    const std::unique_ptr<ReadableFile> opened = openSealedCopy(storedName);
    const WatchedSealedCopy copy(*opened);
    const QByteArray key = deviceSymmetricKey();

    // Decrypted copies live only in a private folder of this user's own,
    // and a copy takes its name only once it proved authentic. A folder
    // that cannot take the copy (its file system full) keeps nothing of it,
    // and the next one is tried: the start-up clean-up looks in every one.
    QStringList failures;
    for (const QString &privateFolder : m_folders->privateFolders()) {
        if (!Folders::isOwnPrivateFolder(privateFolder, true))
            continue;
        const QString folder = QDir(privateFolder).filePath(kSafeViewFolder);
        const QString copyPath = QDir(folder).filePath(safeViewName(id, name));
        try {
            m_fs->makeDirectory(folder, 0700);
            const std::unique_ptr<StagedFile> plain = m_fs->stage(copyPath);
            const SealedDigests digests = openInParts(copy, key, *plain);
            verifyBinding(binding, id, name, digests.content, digests.container);
            removeIfPossible(*m_fs, copyPath);
            // Whether the copy's name would survive a power cut does not
            // matter: the next start deletes the folder anyway.
            (void)m_fs->commitStaged(*plain);
        } catch (const FileError &error) {
            if (copy.failed())
                throw;
            // An earlier view's copy there would outlive this one's.
            removeIfPossible(*m_fs, copyPath);
            failures.append(error.message());
            continue;
        }
        m_workspace->open(QUrl::fromLocalFile(copyPath));
        return;
    }
    // The platform's own words, English whatever the interface language,
    // only ever follow the refusal's own.
    if (failures.isEmpty()) {
        throw FileError(
            vaulttexts::noPrivateFolder(language()) + m_folders->privateFolders().join(QStringLiteral(", ")), EACCES);
    }
    throw FileError(vaulttexts::noPrivateFolderTookCopy(language()) + failures.join(QStringLiteral("; ")), EIO);
}

void LocalVaultService::openProtectedSafeView(ProtectedFileRecord record)
{
    try {
        writeSafeViewCopy(record.protectedName, record.invisibleLayerBinding, record.id, record.originalName);
    } catch (...) {
        setStatusMessage(currentErrorMessage());
        return;
    }
    setStatusMessage(statusText("5계층 결박을 검증하고 안전 열람용 임시 사본을 기본 앱에서 열었습니다."));
    scheduleStatusClear(4);
}

void LocalVaultService::restoreProtectedOriginal(ProtectedFileRecord record)
{
    const int lang = language();
    const std::optional<QString> target = chooseRestoreTarget(vaulttexts::restoreProtectedTitle(lang),
        vaulttexts::restoreProtectedButton(lang), record.originalName, record.originalPath,
        statusText("원래 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    if (!target)
        return;

    CommitOutcome dropped;
    try {
        const CommitOutcome restored = writeRestoredOriginal(
            record.protectedName, record.invisibleLayerBinding, record.id, record.originalName, *target);
        // The restored file stands; while its name may not survive a power
        // cut, the record and its sealed copy stay as the sure form of it.
        if (!restored.durable()) {
            setStatusMessage(unconfirmedText(*restored.unsyncedFolder));
            return;
        }

        // The record leaves the saved inventory before its sealed copy is
        // deleted: a failed save then leaves record and copy together, and a
        // copy whose deletion fails is swept at the next start.
        QList<ProtectedFileRecord> remaining = m_records;
        remaining.removeIf([&](const ProtectedFileRecord &r) { return r.id == record.id; });
        dropped = saveInventory(remaining);
        publishRecords(remaining);
        // Deleted only once no saved inventory can name it again; otherwise
        // a later start sweeps it when none does.
        if (dropped.durable())
            removeSealedCopy(record.protectedName);
    } catch (...) {
        setStatusMessage(statusText("복원하지 못했습니다: ") + currentErrorMessage());
        return;
    }
    appendPointEntry(kFileUnprotect, 0, 0);
    setStatusMessage(dropped.durable() ? statusText("선택한 위치에 파일을 복원했습니다.")
                                       : unconfirmedText(*dropped.unsyncedFolder));
}

} // namespace holm
