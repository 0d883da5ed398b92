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
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace holm {

using namespace vaultinternal;

// ---------------------------------------------------------------------------
// Cloaking

void LocalVaultService::cloakSelectedFile()
{
    const int lang = language();
    setStatusMessage(std::nullopt);

    const std::optional<QString> chosen = chooseToOpen(*m_dialogs, false, vaulttexts::cloakButton(lang));
    if (!chosen)
        return;

    TextAlertRequest alert;
    alert.messageText = vaulttexts::aliasMessage(lang);
    alert.informativeText = vaulttexts::aliasInformative(lang);
    alert.firstButton = vaulttexts::aliasApply(lang);
    alert.secondButton = vaulttexts::aliasCancel(lang);
    alert.placeholder = vaulttexts::aliasPlaceholder(lang);
    const TextAlertResult answer = m_dialogs->textAlert(alert);
    if (!answer.confirmed)
        return;
    const QString alias = answer.text.trimmed();
    if (alias.isEmpty()) {
        setStatusMessage(statusText("클로킹 별칭을 입력하세요."));
        return;
    }

    std::optional<FileError> unsynced;
    try {
        unsynced = cloakFile(*chosen, alias);
    } catch (...) {
        setStatusMessage(statusText("클로킹하지 못했습니다: ") + currentErrorMessage());
        return;
    }
    if (unsynced) {
        setStatusMessage(unconfirmedText(*unsynced));
        return;
    }
    setStatusMessage(alias + statusText(" 별칭으로 암호화 클로킹하고 5계층 비가시적 결박을 완료했습니다."));
}

std::optional<FileError> LocalVaultService::cloakFile(const QString &path, const QString &alias)
{
    refuseOwnedPlace(path);
    const FileIdentity sealedVersion = m_fs->identity(path);
    const QUuid id = QUuid::createUuid();
    const QString encryptedName = vaultstore::uuidText(id) + QLatin1Char('.') + kCloakedExtension;
    // The copy is read back and matched before it takes its name.
    CommitOutcome copied;
    const SealedDigests sealed = sealIntoVault(path, encryptedName, true, copied);
    const QString copyPath = QDir(vaultDirectory()).filePath(encryptedName);

    CloakedFileRecord record;
    record.id = id;
    record.path = copyPath;
    record.name = lastPathComponent(path);
    record.invisibleLayerBinding = makeBinding(id, record.name, sealed.content, sealed.container);
    record.createdAt = vaultdate::now();
    record.alias = alias;
    record.originalPath = path;
    record.encryptedName = encryptedName;
    record.byteCount = sealed.contentSize;

    auto withoutNew = [&] {
        QList<CloakedFileRecord> list = m_cloakedRecords;
        list.removeIf([&](const CloakedFileRecord &r) { return r.id == id; });
        return list;
    };
    QList<CloakedFileRecord> list = m_cloakedRecords;
    list.prepend(record);
    publishCloakedRecords(list);
    CommitOutcome listed;
    try {
        listed = saveCloakedRecords();
    } catch (...) {
        // The saved list is the previous one, which never named the copy.
        publishCloakedRecords(withoutNew());
        removeIfPossible(*m_fs, copyPath);
        throw;
    }
    // The entry stands; while its copy or the list may not survive a power
    // cut, the original is the one sure form of the file and stays.
    if (!copied.durable())
        return copied.unsyncedFolder;
    if (!listed.durable())
        return listed.unsyncedFolder;
    try {
        removeOriginal(path, sealedVersion, sealed.contentSize);
    } catch (...) {
        publishCloakedRecords(withoutNew());
        bool unlisted = false;
        try {
            unlisted = saveCloakedRecords().durable();
        } catch (...) {
            // The saved list still names the copy: the entry stays listed
            // with it, so it can be opened and released.
            publishCloakedRecords(list);
        }
        // A copy is deleted only once no saved list can name it again; one
        // left behind unnamed is swept at a later start.
        if (unlisted)
            removeIfPossible(*m_fs, copyPath);
        throw;
    }
    appendPointEntry(kFileCloakApply, 20, 0);
    return std::nullopt;
}

void LocalVaultService::openCloakedFile(CloakedFileRecord record)
{
    if (record.encryptedName) {
        try {
            writeSafeViewCopy(*record.encryptedName, record.invisibleLayerBinding, record.id, record.name);
        } catch (...) {
            setStatusMessage(statusText("클로킹 파일을 열지 못했습니다: ") + currentErrorMessage());
            return;
        }
        setStatusMessage(statusText("5계층 결박을 검증하고 안전 열람용 임시 사본을 열었습니다."));
        scheduleStatusClear(4);
        return;
    }
    // A legacy file lies hidden in its own place; a stored bookmark never
    // resolves here, so its path is used.
    if (m_fs->exists(record.path))
        m_workspace->open(QUrl::fromLocalFile(record.path));
    else
        setStatusMessage(statusText("클로킹된 원본 파일을 찾을 수 없습니다."));
}

void LocalVaultService::restoreCloakedOriginal(CloakedFileRecord record)
{
    const int lang = language();
    setStatusMessage(std::nullopt);
    try {
        if (record.encryptedName)
            restoreCurrentCloaking(record, lang);
        else
            restoreLegacyCloaking(record, lang);
    } catch (...) {
        setStatusMessage(statusText("클로킹을 해제하지 못했습니다: ") + currentErrorMessage());
    }
}

void LocalVaultService::restoreCurrentCloaking(const CloakedFileRecord &record, int lang)
{
    const std::optional<QString> target
        = chooseRestoreTarget(vaulttexts::restoreCloakedTitle(lang), vaulttexts::restoreCloakedButton(lang),
            record.name, record.originalPath, statusText("선택한 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
    if (!target)
        return;

    const CommitOutcome restored
        = writeRestoredOriginal(*record.encryptedName, record.invisibleLayerBinding, record.id, record.name, *target);
    // The restored file stands; while its name may not survive a power cut,
    // the entry and its copy stay as the sure form of the file.
    if (!restored.durable()) {
        setStatusMessage(unconfirmedText(*restored.unsyncedFolder));
        return;
    }
    // Only a list that kept its previous content has the restored file
    // deleted again: that list still names the copy.
    const CommitOutcome dropped = dropCloakedRecord(record.id, [&] { removeIfPossible(*m_fs, *target); });
    appendPointEntry(kReleaseCloaking, 0, 0);
    if (!dropped.durable()) {
        // The copy stays until a start finds no list naming it.
        setStatusMessage(unconfirmedText(*dropped.unsyncedFolder));
        return;
    }
    // No record names the copy now; one that cannot be deleted is swept at the next start.
    removeSealedCopy(*record.encryptedName);
    setStatusMessage(statusText("선택한 위치에 원본을 복원하고 클로킹을 해제했습니다."));
}

void LocalVaultService::restoreLegacyCloaking(const CloakedFileRecord &record, int lang)
{
    // A stored bookmark never resolves here, so the stored path is the file;
    // one that names the application's own files is never moved out.
    const QString hiddenPath = record.path;
    const bool present = m_fs->exists(hiddenPath) && !isOwnedPlace(hiddenPath);

    const std::optional<QString> chosen = askRestoreTarget(
        vaulttexts::restoreLegacyTitle(lang), vaulttexts::restoreCloakedButton(lang), record.name, record.originalPath);
    if (!chosen)
        return;
    const QString target = *chosen;

    if (!present) {
        // A stop between the move and the list's save leaves the file at the
        // target chosen then and this entry behind: choosing that place
        // again ends the entry.
        const bool alreadyThere = m_fs->exists(target) && !m_fs->isDirectory(target)
            && (!record.byteCount || m_fs->size(target) == *record.byteCount);
        if (!alreadyThere)
            throw LocalVaultError::recordNotFound();
        const CommitOutcome dropped = dropCloakedRecord(record.id, [] {});
        setStatusMessage(dropped.durable() ? statusText("선택한 위치에 기존 클로킹 파일을 복원했습니다.")
                                           : unconfirmedText(*dropped.unsyncedFolder));
        return;
    }
    if (m_fs->exists(target)) {
        setStatusMessage(statusText("선택한 위치에 같은 이름의 파일이 있어 덮어쓰지 않았습니다."));
        return;
    }

    MoveOutcome moved;
    {
        // Across file systems the move writes a copy beside the target first:
        // the file's plaintext, so that copy is noted before its first byte,
        // as a restore's.
        std::optional<QString> noted;
        const StagedWriteNote note { [&] { forgetStagedWrite(noted); } };
        moved = m_fs->move(hiddenPath, target, [&](const StagedFile &copy) {
            noted = noteStagedWrite(copy);
            if (!noted)
                throw FileError(vaulttexts::writeNotNoted(lang), EIO);
        });
    }
    // There is no hidden flag to clear on this platform.

    // The copy stands at the target; while its name may not survive a power
    // cut, the hidden file stays, and so does the entry that names it.
    if (moved.unsyncedFolder) {
        setStatusMessage(unconfirmedText(*moved.unsyncedFolder));
        return;
    }
    const CommitOutcome dropped = dropCloakedRecord(record.id, [&] {
        // The entry is back: the file goes back to where it names it, or,
        // when it is still there whole, its copy at the target goes.
        if (moved.sourceKept) {
            removeIfPossible(*m_fs, target);
            return;
        }
        try {
            (void)m_fs->move(target, hiddenPath);
        } catch (...) {
        }
    });
    if (!dropped.durable())
        setStatusMessage(unconfirmedText(*dropped.unsyncedFolder));
    else if (moved.sourceKept)
        setStatusMessage(vaulttexts::legacyOriginalKept(lang) + moved.sourceKept->message());
    else
        setStatusMessage(statusText("선택한 위치에 기존 클로킹 파일을 복원했습니다."));
}

CommitOutcome LocalVaultService::dropCloakedRecord(const QUuid &id, const std::function<void()> &undo)
{
    const QList<CloakedFileRecord> previous = m_cloakedRecords;
    QList<CloakedFileRecord> remaining = previous;
    remaining.removeIf([&](const CloakedFileRecord &r) { return r.id == id; });
    publishCloakedRecords(remaining);
    try {
        return saveCloakedRecords();
    } catch (...) {
        publishCloakedRecords(previous);
        undo();
        throw;
    }
}

} // namespace holm
