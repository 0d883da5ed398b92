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
    if (!m_defaults)
        return;
    const QStringList pending = m_defaults->value(kPendingCreditsKey).toStringList();
    if (pending.isEmpty())
        return;

    QList<PointLedgerEntry> ledger = m_pointEntries;
    bool added = false;
    for (const QString &text : pending) {
        const QUuid id = QUuid::fromString(text);
        if (id.isNull())
            continue;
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
            setStatusMessage(statusText(kCreditKeptText));
            return;
        }
        publishPointEntries(ledger);
    }
    // Harmless when it stays: every identifier in it is in the ledger now.
    m_defaults->remove(kPendingCreditsKey);
}

bool LocalVaultService::keepPendingIssuanceCredit(const QUuid &id)
{
    // Kept in the defaults store rather than the vault folder: the ledger
    // save that just failed most likely failed because that folder refuses
    // writes, and a credit kept there would be lost with it.
    if (!m_defaults)
        return false;
    const QStringList previous = m_defaults->value(kPendingCreditsKey).toStringList();
    if (m_defaults->setValue(kPendingCreditsKey, QStringList(previous) << vaultstore::uuidText(id)))
        return true;
    // Not kept, so not promised: nothing of it may be made later either.
    if (previous.isEmpty())
        m_defaults->remove(kPendingCreditsKey);
    else
        m_defaults->setValue(kPendingCreditsKey, previous);
    return false;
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
    commitIssuedDocument(targetPath, [&](StagedFile &envelope) { envelope.write(envelopeBytes); });
}

void LocalVaultService::commitIssuedDocument(const QString &targetPath, const std::function<void(StagedFile &)> &write)
{
    // A document saved where the application clears or replaces files on its
    // own would be lost, or would replace one of the vault's stores.
    if (isOwnedPlace(targetPath))
        throw LocalVaultError::insideVault(language());
    // A stop during the write leaves its staged file beside the document,
    // where no later start would look; that file is noted until the write
    // ends so the next start can remove it (removeInterruptedWrites). The
    // document is sealed, so a note that cannot be kept stops nothing.
    CommitOutcome written;
    {
        std::optional<QString> noted;
        const StagedWriteNote note { [&] { forgetStagedWrite(noted); } };
        const std::unique_ptr<StagedFile> staged = m_fs->stage(targetPath);
        noted = noteStagedWrite(*staged);
        write(*staged);
        written = m_fs->commitStaged(*staged);
    }

    // From here the document stands, whatever its folder sync said: it is
    // credited, and a doubt about its durability is only reported.
    QList<PointLedgerEntry> ledger = m_pointEntries;
    const PointLedgerEntry credit { QUuid::createUuid(), vaultdate::now(), kKsdIssue, 20, 0,
        currentPointBalance() + 20 };
    ledger.prepend(credit);
    try {
        savePointLedger(ledger);
    } catch (...) {
        // The text promises the points only when the credit was kept.
        setStatusMessage(statusText(keepPendingIssuanceCredit(credit.id) ? kCreditKeptText : kCreditLostText));
        return;
    }
    publishPointEntries(ledger);
    if (!written.durable())
        setStatusMessage(unconfirmedText(*written.unsyncedFolder));
}

} // namespace holm
