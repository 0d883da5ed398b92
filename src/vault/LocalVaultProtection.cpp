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
// Protecting

QList<ProtectedFileRecord> LocalVaultService::sealAndRecord(
    const QString &path, FileIdentity &sealedVersion, std::optional<FileError> &unsynced)
{
    refuseOwnedPlace(path);
    // Taken before the read: a write that lands during or after it shows up
    // as another identity when the original is about to be deleted.
    sealedVersion = m_fs->identity(path);
    // Security-scoped access has no counterpart here: the file is read directly.
    const QUuid id = QUuid::createUuid();
    const QString protectedName = vaultstore::uuidText(id) + QLatin1Char('.') + kProtectedExtension;
    CommitOutcome copied;
    const SealedDigests sealed = sealIntoVault(path, protectedName, false, copied);

    ProtectedFileRecord record;
    record.id = id;
    record.originalName = lastPathComponent(path);
    record.protectedName = protectedName;
    record.invisibleLayerBinding = makeBinding(id, record.originalName, sealed.content, sealed.container);
    record.createdAt = vaultdate::now();
    record.byteCount = sealed.contentSize;
    record.originalPath = path;

    QList<ProtectedFileRecord> saved = m_records;
    saved.append(record);
    const CommitOutcome recorded = saveInventory(saved);
    unsynced = copied.durable() ? recorded.unsyncedFolder : copied.unsyncedFolder;
    return saved;
}

void LocalVaultService::removeOriginal(const QString &path, const FileIdentity &sealedVersion, qint64 sealedSize)
{
    // Bytes written since the read would be lost with the file; what the
    // identity cannot see is a same-size write within one tick of the file
    // system's clock, which a second full read would not close either.
    const FileIdentity current = m_fs->identity(path);
    if (current != sealedVersion || current.size != sealedSize)
        throw LocalVaultError::originalChanged();
    m_fs->remove(path);
}

void LocalVaultService::protectSelectedFile()
{
    const std::optional<QString> chosen = chooseToOpen(*m_dialogs, false, vaulttexts::protectFileButton(language()));
    if (!chosen)
        return;
    protectAndRemove(*chosen,
        lastPathComponent(*chosen) + statusText("을 보호하고 5계층 비가시적 결박을 완료했습니다."),
        statusText("암호화 사본은 검증됐지만 원본을 제거하지 못했습니다: "));
}

bool LocalVaultService::protectFile(const QString &path, const std::optional<QString> &successMessage)
{
    return protectAndRemove(path, successMessage, QString());
}

bool LocalVaultService::protectAndRemove(
    const QString &path, const std::optional<QString> &successMessage, const QString &removalFailurePrefix)
{
    QList<ProtectedFileRecord> saved;
    FileIdentity sealedVersion;
    std::optional<FileError> unsynced;
    try {
        saved = sealAndRecord(path, sealedVersion, unsynced);
    } catch (...) {
        setStatusMessage(currentErrorMessage());
        return false;
    }
    // The saved record stands whatever becomes of the original.
    publishRecords(recordsNewestFirst(saved));
    // But a power cut could still take it or its copy back: the original is
    // then the one sure form of the file, so it stays.
    if (unsynced) {
        setStatusMessage(removalFailurePrefix + unconfirmedText(*unsynced));
        return false;
    }
    // The original goes only now that a saved record names its sealed copy,
    // and only while it is still the version that was sealed.
    try {
        removeOriginal(path, sealedVersion, saved.last().byteCount);
    } catch (...) {
        setStatusMessage(removalFailurePrefix + currentErrorMessage());
        return false;
    }
    appendPointEntry(kFileProtect, 20, 0);
    if (successMessage)
        setStatusMessage(*successMessage);
    return true;
}

namespace {

// Regular files below folder in a depth-first walk, names in order. Hidden
// entries are skipped and not entered; symbolic links are not regular files
// and are not followed. Folders that cannot be listed are passed over, and so
// are the application's own folders and files (resolved paths given), which
// are never the user's to protect; those are counted in skipped, each folder
// once as it stands, since what is inside is not looked at.
void collectRegularFiles(
    FileSystem &fs, const QString &folder, const QStringList &ownedPlaces, QStringList &files, qsizetype &skipped)
{
    QStringList names;
    try {
        names = fs.list(folder);
    } catch (...) {
        return;
    }
    const QDir dir(folder);
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        if (!info.isDir() && !info.isFile())
            continue;
        if (ownedPlaces.contains(info.canonicalFilePath()))
            ++skipped;
        else if (info.isDir())
            collectRegularFiles(fs, path, ownedPlaces, files, skipped);
        else
            files.append(path);
    }
}

} // namespace

void LocalVaultService::protectSelectedFolder()
{
    const std::optional<QString> chosen = chooseToOpen(*m_dialogs, true, vaulttexts::selectFolderButton(language()));
    if (!chosen)
        return;
    if (isOwnedPlace(*chosen)) {
        setStatusMessage(LocalVaultError::insideVault(language()).message());
        return;
    }

    try {
        m_fs->list(*chosen);
    } catch (...) {
        setStatusMessage(statusText("선택한 폴더를 읽을 수 없습니다."));
        return;
    }
    QStringList files;
    qsizetype skipped = 0;
    collectRegularFiles(*m_fs, *chosen, ownedPlaces(), files, skipped);
    // What was passed over is told after the summary, or the files left in
    // the folder would look forgotten.
    const QString skippedText
        = skipped > 0 ? QLatin1Char(' ') + vaulttexts::ownedItemsSkipped(language(), skipped) : QString();
    if (files.isEmpty()) {
        setStatusMessage(statusText("보호할 파일이 없는 폴더입니다.") + skippedText);
        return;
    }
    int succeeded = 0;
    for (const QString &file : std::as_const(files)) {
        if (protectFile(file, std::nullopt))
            ++succeeded;
    }
    const qsizetype total = files.size();
    if (succeeded == total) {
        setStatusMessage(statusText("폴더의 파일 ") + QString::number(succeeded) + statusText("개를 검증·보호했습니다.")
            + skippedText);
    } else {
        setStatusMessage(statusText("폴더 파일 ") + QString::number(total) + statusText("개 중 ")
            + QString::number(succeeded) + statusText("개를 보호했습니다. 실패 파일은 원본을 유지했습니다.")
            + skippedText);
    }
}

void LocalVaultService::protectExternalFile()
{
    const std::optional<QString> chosen
        = chooseToOpen(*m_dialogs, false, vaulttexts::protectExternalButton(language()));
    if (!chosen)
        return;

    const bool external = std::any_of(kExternalStorageRoots.begin(), kExternalStorageRoots.end(),
        [&](const QString &root) { return chosen->startsWith(root); });
    if (!external) {
        setStatusMessage(statusText("외장기기에 있는 파일을 선택하세요."));
        return;
    }
    protectFile(*chosen, statusText("외장기기 파일을 보호하고 원본을 제거했습니다."));
}

} // namespace holm
