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
    // A file restored into the vault folder could replace or be swept as
    // one of the vault's own.
    if (isInsideVault(*target)) {
        setStatusMessage(LocalVaultError::insideVault().message());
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

void LocalVaultService::writeRestoredOriginal(const QString &storedName,
    const std::optional<InvisibleLayerBinding> &binding, const QUuid &id, const QString &name, const QString &target)
{
    OpenedCopy opened = openSealedCopy(storedName);
    const QByteArray contentDigest = crypto::sha256(opened.plaintext);
    if (binding)
        verifyBinding(binding, id, name, contentDigest, crypto::sha256(opened.container));
    opened.container.clear();

    m_fs->writeNew(target, opened.plaintext, 0666);
    // Only the digest of the plaintext is needed from here on, so the file is
    // read back into the plaintext's own memory rather than into fresh pages.
    m_fs->readInto(target, opened.plaintext);
    const QByteArray writtenDigest = crypto::sha256(opened.plaintext);
    opened.plaintext.clear();
    if (writtenDigest != contentDigest) {
        removeIfPossible(*m_fs, target);
        throw LocalVaultError::invalidContainer();
    }
}

void LocalVaultService::writeSafeViewCopy(const QString &storedName,
    const std::optional<InvisibleLayerBinding> &binding, const QUuid &id, const QString &name)
{
    OpenedCopy opened = openSealedCopy(storedName);
    verifyInvisibleLayerBinding(binding, id, name, opened.plaintext, opened.container);
    opened.container.clear();

    // Decrypted copies live only in this user's private temporary folder.
    m_folders->privateTemporary(*m_fs);
    const QString folder = safeViewDirectoryPath();
    m_fs->makeDirectory(folder, 0700);
    const QString copyPath = QDir(folder).filePath(safeViewName(id, name));
    removeIfPossible(*m_fs, copyPath);
    m_fs->writeAtomic(copyPath, opened.plaintext);
    m_workspace->open(QUrl::fromLocalFile(copyPath));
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

    try {
        writeRestoredOriginal(
            record.protectedName, record.invisibleLayerBinding, record.id, record.originalName, *target);

        // The record leaves the saved inventory before its sealed copy is
        // deleted: a failed save then leaves record and copy together, and a
        // copy whose deletion fails is swept at the next start.
        QList<ProtectedFileRecord> remaining = m_records;
        remaining.removeIf([&](const ProtectedFileRecord &r) { return r.id == record.id; });
        saveInventory(remaining);
        publishRecords(remaining);
        removeSealedCopy(record.protectedName);
    } catch (...) {
        setStatusMessage(statusText("복원하지 못했습니다: ") + currentErrorMessage());
        return;
    }
    appendPointEntry(kFileUnprotect, 0, 0);
    setStatusMessage(statusText("선택한 위치에 파일을 복원했습니다."));
}

} // namespace holm
