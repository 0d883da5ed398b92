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

// ---------------------------------------------------------------------------
// Ledger

void LocalVaultService::rebuildPointLedger()
{
    // Only protections can be recovered: their records carry id and time.
    const QList<ProtectedFileRecord> oldestFirst = [this] {
        QList<ProtectedFileRecord> records = m_records;
        std::stable_sort(records.begin(), records.end(),
            [](const ProtectedFileRecord &a, const ProtectedFileRecord &b) { return a.createdAt < b.createdAt; });
        return records;
    }();
    QList<PointLedgerEntry> entries;
    qint64 k = 0;
    for (const ProtectedFileRecord &r : oldestFirst) {
        ++k;
        entries.append({ r.id, r.createdAt, kFileProtect, 20, 0, 20 * k });
    }
    entries = sortedNewestFirst(std::move(entries), [](const PointLedgerEntry &e) { return e.committedAt; });
    publishPointEntries(entries);
    if (entries.isEmpty())
        return;
    try {
        savePointLedger(entries);
    } catch (...) {
    }
}

void LocalVaultService::makePendingIssuanceCredits()
{
    QString directory;
    const std::optional<QList<QUuid>> pending
        = readStore(kPendingCreditsFile, vaultstore::decodeIdentifierList, &directory);
    if (!pending)
        return;

    QList<PointLedgerEntry> ledger = m_pointEntries;
    bool added = false;
    for (const QUuid &id : std::as_const(*pending)) {
        // A credit made by an earlier pass whose clean-up failed is not made twice.
        const bool present
            = std::any_of(ledger.begin(), ledger.end(), [&](const PointLedgerEntry &e) { return e.id == id; });
        if (present)
            continue;
        ledger.prepend({ id, vaultdate::now(), kKsdIssue, 20, 0, balanceOf(ledger) + 20 });
        added = true;
    }
    if (added) {
        try {
            savePointLedger(ledger);
        } catch (...) {
            setStatusMessage(
                statusText("KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 다음 실행 시 다시 적립합니다."));
            return;
        }
        publishPointEntries(ledger);
    }
    // Harmless when it stays: every identifier in it is in the ledger now.
    removeIfPossible(*m_fs, QDir(directory).filePath(kPendingCreditsFile));
}

void LocalVaultService::keepPendingIssuanceCredit(const QUuid &id)
{
    try {
        const QString directory = vaultDirectory();
        const QString path = QDir(directory).filePath(kPendingCreditsFile);
        QList<QUuid> pending;
        if (m_fs->exists(path))
            pending = vaultstore::decodeIdentifierList(m_fs->readAll(path));
        pending.append(id);
        m_fs->writeAtomic(path, vaultstore::encodeIdentifierList(pending));
    } catch (...) {
        // Nothing more can be kept when the vault folder refuses this too.
    }
}

qint64 LocalVaultService::currentPointBalance() const
{
    return balanceOf(m_pointEntries);
}

int LocalVaultService::successfulUseCount() const
{
    return useCountOf(m_pointEntries);
}

void LocalVaultService::appendPointEntry(const QString &action, qint64 earnedPoints, qint64 spentPoints)
{
    const qint64 balance = std::max<qint64>(0, currentPointBalance() + earnedPoints - spentPoints);
    QList<PointLedgerEntry> entries = m_pointEntries;
    entries.prepend({ QUuid::createUuid(), vaultdate::now(), action, earnedPoints, spentPoints, balance });
    publishPointEntries(entries);
    try {
        savePointLedger(entries);
    } catch (...) {
        // The entry stays in this run's ledger; the file keeps its previous content.
    }
}

void LocalVaultService::applyReferralReward(const QString &decisionId, qint64 points)
{
    if (points != kReferralPoints)
        return;
    if (m_defaults) {
        const std::optional<QString> credited = m_defaults->string(kLedgerDecisionKey);
        if (credited && *credited == decisionId)
            return;
    }
    const bool alreadyCredited = std::any_of(m_pointEntries.begin(), m_pointEntries.end(),
        [](const PointLedgerEntry &e) { return e.action == kReferralReward; });
    if (alreadyCredited)
        return;
    appendPointEntry(kReferralReward, kReferralPoints, 0);
    if (m_defaults)
        m_defaults->setValue(kLedgerDecisionKey, decisionId);
}

void LocalVaultService::commitIssuedDocument(const QByteArray &envelopeBytes, const QString &targetPath)
{
    m_fs->writeAtomic(targetPath, envelopeBytes);

    QList<PointLedgerEntry> ledger = m_pointEntries;
    const PointLedgerEntry credit { QUuid::createUuid(), vaultdate::now(), kKsdIssue, 20, 0,
        currentPointBalance() + 20 };
    ledger.prepend(credit);
    try {
        savePointLedger(ledger);
    } catch (...) {
        keepPendingIssuanceCredit(credit.id);
        setStatusMessage(statusText("KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 다음 실행 시 다시 적립합니다."));
        return;
    }
    publishPointEntries(ledger);
}

} // namespace holm
