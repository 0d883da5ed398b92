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
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace holm {

using namespace vaultinternal;

namespace {

QCoro::Task<> clearStatusLater(QPointer<LocalVaultService> service, CancelToken token, std::chrono::milliseconds delay)
{
    try {
        co_await cancellableSleep(token, delay);
    } catch (const TaskCancelled &) {
        co_return;
    } catch (...) {
        co_return;
    }
    if (token.isCancelled() || !service)
        co_return;
    service->setStatusMessage(std::nullopt);
}

} // namespace

LocalVaultService::LocalVaultService(const PlatformServices &services, QObject *parent)
    : QObject(parent)
    , m_keychain(services.keychain)
    , m_defaults(services.defaults)
    , m_dialogs(services.dialogs)
    , m_workspace(services.workspace)
    , m_folders(services.folders)
    , m_fs(services.files ? services.files : &FileSystem::real())
{
    // Decrypted copies of the previous run go first, whatever else fails;
    // only inside folders checked to be this user's own, and in each of
    // them: a run may have used the next when the first was taken. The
    // folder this run uses is made now, taking its name before anyone else.
    (void)m_folders->privateTemporary();
    for (const QString &folder : m_folders->privateFolders()) {
        if (!Folders::isOwnPrivateFolder(folder, false))
            continue;
        try {
            m_fs->removeRecursively(QDir(folder).filePath(kSafeViewFolder));
        } catch (...) {
        }
    }
    loadInventory();
    loadPointLedger();
    loadCloakedRecords();
    makePendingIssuanceCredits();
    removeInterruptedWrites();
    // The records of a damaged store leave the lists; the user hears once
    // where the file went, since the next start no longer finds it. One that
    // could not be read stays where it is, and its records are missing from
    // the lists for as long as it cannot be read: the user hears that too.
    QStringList notices;
    if (!m_setAsideFiles.isEmpty())
        notices.append(
            statusText("손상된 기록 파일을 따로 보관했습니다: ") + m_setAsideFiles.join(QStringLiteral(", ")));
    if (!m_keptStoreFiles.isEmpty()) {
        QStringList kept = m_keptStoreFiles.values();
        kept.sort();
        try {
            const QDir folder(vaultDirectory());
            for (QString &name : kept)
                name = folder.filePath(name);
        } catch (...) {
        }
        notices.append(vaulttexts::storeUnreadableNotice(language()) + kept.join(QStringLiteral(", ")));
    }
    if (!notices.isEmpty())
        setStatusMessage(notices.join(QLatin1Char(' ')));
}

LocalVaultService::~LocalVaultService() = default;

QString LocalVaultService::service()
{
    return QStringLiteral("com.kestrune.holmcrest.local-vault");
}

QString LocalVaultService::account()
{
    return QStringLiteral("bkucq37.6.vlrejy.lobixnxhj-mmr");
}

QStringList LocalVaultService::invisibleLayerIDs()
{
    return {
        QStringLiteral("identity-layer"),
        QStringLiteral("device-context-layer"),
        QStringLiteral("policy-decision-layer"),
        QStringLiteral("file-integrity-layer"),
        QStringLiteral("approval-viewer-session-layer"),
    };
}

void LocalVaultService::setStatusMessage(const std::optional<QString> &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

// ---------------------------------------------------------------------------
// Publishing

void LocalVaultService::publishRecords(const QList<ProtectedFileRecord> &records)
{
    if (m_records == records)
        return;
    m_records = records;
    Q_EMIT recordsChanged();
}

void LocalVaultService::publishCloakedRecords(const QList<CloakedFileRecord> &records)
{
    if (m_cloakedRecords == records)
        return;
    m_cloakedRecords = records;
    Q_EMIT cloakedRecordsChanged();
}

void LocalVaultService::publishPointEntries(const QList<PointLedgerEntry> &entries)
{
    if (m_pointEntries == entries)
        return;
    const qint64 oldBalance = currentPointBalance();
    const int oldCount = successfulUseCount();
    m_pointEntries = entries;
    Q_EMIT pointEntriesChanged();
    const qint64 balance = currentPointBalance();
    if (balance != oldBalance)
        Q_EMIT currentPointBalanceChanged(balance);
    const int count = successfulUseCount();
    if (count != oldCount)
        Q_EMIT successfulUseCountChanged(count);
}

int LocalVaultService::language() const
{
    if (!m_defaults)
        return 0;
    return vaulttexts::languageIndex(m_defaults->string(kLanguageKey).value_or(QString()));
}

QString LocalVaultService::unconfirmedText(const FileError &error) const
{
    return vaulttexts::unconfirmedOnDisk(language()) + error.message();
}

void LocalVaultService::scheduleStatusClear(quint64 seconds)
{
    m_statusClearTask.cancel();
    const auto delay = std::chrono::milliseconds(qint64(seconds) * 1000);
    QPointer<LocalVaultService> self(this);
    m_statusClearTask = startTask([self, delay](CancelToken token) { return clearStatusLater(self, token, delay); });
}

} // namespace holm
