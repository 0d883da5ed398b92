// The point ledger: appends and balance, the rebuild, the referral credit, the
// commit of an issued document and the count of successful uses.

#include "VaultTestSupport.h"

#include "vault/VaultStoreCodec.h"

#include "defaults/Defaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace holm;
using namespace holm::test;

namespace {

// This defaults key holds the identifier of the referral decision once it has been credited.
const QString kDecisionKey = QStringLiteral("holm.referral.ledger-decision.v1");
// This defaults key holds credits whose ledger save failed. The retry test checks that it is gone
// once the credit is made.
const QString kPendingKey = QStringLiteral("holm.vault.pending-issuance-credits.v1");
// This status appears when the document was written but the ledger save failed, so the credit is
// held for the next start.
const char *const kPendingFailureText
    = "KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 다음 실행 시 다시 적립합니다.";

class VaultLedger : public VaultTest {
protected:
    // Encodes with the store codec and writes past the service, so a restart is needed before the
    // service sees the entries.
    void writeLedger(const QList<PointLedgerEntry> &entries)
    {
        writeFile(vaultFile(QStringLiteral("point-ledger.json")), vaultstore::encodePointLedger(entries));
    }
    // Decodes the file as stored, so tests can check that the disk copy equals the in-memory list.
    QList<PointLedgerEntry> ledgerOnDisk() const
    {
        return vaultstore::decodePointLedger(readFile(vaultFile(QStringLiteral("point-ledger.json"))));
    }
    // Uses a random id and zero spentPoints. The balance is passed in directly, so tests can plant
    // values the service would never produce, such as negatives.
    static PointLedgerEntry entry(const char *action, double at, qint64 earned, qint64 balance)
    {
        return { QUuid::createUuid(), at, QString::fromLatin1(action), earned, 0, balance };
    }
};

} // namespace

TEST_F(VaultLedger, AppendCarriesTheBalanceWithAFloorAtZero)
{
    EXPECT_EQ(vault().currentPointBalance(), 0);
    // Appending 20 to 0 gives 20. The entry that earns nothing leaves the balance at 20 and
    // becomes element 0, because the list is newest first.
    vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    EXPECT_EQ(vault().currentPointBalance(), 20);
    vault().appendPointEntry(QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE"), 0, 0);
    EXPECT_EQ(vault().currentPointBalance(), 20);
    ASSERT_EQ(vault().pointEntries().size(), 2);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE"));
    EXPECT_GE(vault().pointEntries()[0].committedAt, vault().pointEntries()[1].committedAt);
    EXPECT_EQ(ledgerOnDisk(), vault().pointEntries());

    // A hand-edited ledger whose newest balance is negative.
    writeLedger({ entry("FILE_PROTECT", 100, 20, -50) });
    restart();
    vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    EXPECT_EQ(vault().currentPointBalance(), 0);

    // The same planted ledger again, but the credit now comes through commitIssuedDocument.
    writeLedger({ entry("FILE_PROTECT", 100, 20, -50) });
    restart();
    const QString target = userPath(QStringLiteral("doc.ksd"));
    QDir().mkpath(userPath(QString()));
    vault().commitIssuedDocument("envelope", target);
    EXPECT_EQ(vault().currentPointBalance(), -30); // the commit's credit has no floor
}

TEST_F(VaultLedger, FailedAppendSaveKeepsTheEntryForThisRunOnly)
{
    vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    const QByteArray before = readFile(vaultFile(QStringLiteral("point-ledger.json")));
    // From here, writes to the ledger file fail. The new entry stays in memory (balance 40) with
    // no status message, the file keeps its earlier bytes, and a restart falls back to the saved
    // 20.
    inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("point-ledger.json"));
    vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    EXPECT_EQ(vault().currentPointBalance(), 40);
    EXPECT_FALSE(vault().statusMessage());
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("point-ledger.json"))), before);
    inst.files.clearFailures();
    restart();
    EXPECT_EQ(vault().currentPointBalance(), 20);
}

TEST_F(VaultLedger, MissingLedgerIsRebuiltFromProtectedRecords)
{
    // Three records with createdAt 1000.5, 1100.5 and 1200.5 are saved in the order 1, 0, 2, so
    // the rebuild must sort by time rather than keep file order.
    const QUuid ids[] = { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
    QList<ProtectedFileRecord> records;
    // Saved in an order that is not the time order.
    for (const int i : { 1, 0, 2 }) {
        ProtectedFileRecord r;
        r.id = ids[i];
        r.originalName = QStringLiteral("f%1").arg(i);
        r.protectedName = vaultstore::uuidText(ids[i]) + QStringLiteral(".ksvf");
        r.createdAt = 1000.5 + 100 * i;
        r.byteCount = i;
        records.append(r);
        // Every record has its object file in place before the restart.
        writeFile(vaultFile(r.protectedName), "sealed");
    }
    writeFile(vaultFile(QStringLiteral("inventory.json")), vaultstore::encodeInventory(records));
    restart();

    // The rebuild makes one FILE_PROTECT entry per record, reusing the record's id and createdAt.
    // Balances add up from the oldest: 20, 40, 60.
    const QList<PointLedgerEntry> &ledger = vault().pointEntries();
    ASSERT_EQ(ledger.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const int i = 2 - k; // newest first
        EXPECT_EQ(ledger[k].id, ids[i]);
        EXPECT_EQ(ledger[k].committedAt, 1000.5 + 100 * i);
        EXPECT_EQ(ledger[k].action, QStringLiteral("FILE_PROTECT"));
        EXPECT_EQ(ledger[k].earnedPoints, 20);
        EXPECT_EQ(ledger[k].spentPoints, 0);
        EXPECT_EQ(ledger[k].balance, 20 * (i + 1));
    }
    EXPECT_EQ(vault().currentPointBalance(), 60);
    // The rebuilt ledger is also written to disk.
    EXPECT_EQ(ledgerOnDisk(), ledger);
}

TEST_F(VaultLedger, RebuildKeepsOnlyProtections)
{
    // Protect (20), cloak (20) and a referral (5000) give 5040. Once the ledger file is deleted,
    // the rebuild reads only protected records and leaves 20.
    protect(makeUserFile(QStringLiteral("a.txt"), "a"));
    cloak(makeUserFile(QStringLiteral("b.txt"), "b"), QStringLiteral("b"));
    vault().applyReferralReward(QStringLiteral("decision-1"), 5000);
    EXPECT_EQ(vault().currentPointBalance(), 5040);
    QFile::remove(vaultFile(QStringLiteral("point-ledger.json")));
    restart();
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries()[0].id, vault().records()[0].id);
    EXPECT_EQ(vault().currentPointBalance(), 20);

    // The stored identifier still blocks its own decision, but another one is
    // credited again since the rebuilt ledger holds no referral entry.
    vault().applyReferralReward(QStringLiteral("decision-1"), 5000);
    EXPECT_EQ(vault().currentPointBalance(), 20);
    vault().applyReferralReward(QStringLiteral("decision-2"), 5000);
    EXPECT_EQ(vault().currentPointBalance(), 5020);
}

TEST_F(VaultLedger, EmptyRebuildWritesNoFile)
{
    // With no records, the rebuild yields no entries and no file is written.
    restart();
    EXPECT_TRUE(vault().pointEntries().isEmpty());
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("point-ledger.json"))));
}

TEST_F(VaultLedger, ReferralRewardIsCreditedAtMostOnce)
{
    // Only an amount of exactly 5000 is credited. 4999 and 5001 are ignored, and the decision is
    // not stored.
    vault().applyReferralReward(QStringLiteral("d-1"), 4999);
    vault().applyReferralReward(QStringLiteral("d-1"), 5001);
    EXPECT_TRUE(vault().pointEntries().isEmpty());
    EXPECT_FALSE(inst.defaults->contains(kDecisionKey));

    vault().applyReferralReward(QStringLiteral("d-1"), 5000);
    // Repeating the same decision adds no second entry.
    vault().applyReferralReward(QStringLiteral("d-1"), 5000);
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("REFERRAL_REWARD_CONFIRMED"));
    EXPECT_EQ(vault().pointEntries()[0].earnedPoints, 5000);
    EXPECT_EQ(inst.defaults->string(kDecisionKey), QStringLiteral("d-1"));

    // A different decision is refused while the ledger holds a referral entry, and the stored
    // identifier is not replaced.
    vault().applyReferralReward(QStringLiteral("d-2"), 5000);
    EXPECT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(inst.defaults->string(kDecisionKey), QStringLiteral("d-1"));
    EXPECT_FALSE(vault().statusMessage());
}

TEST_F(VaultLedger, ReferralDecisionIsStoredEvenWhenTheLedgerSaveFails)
{
    // The decision is stored even though the ledger write fails. The credit lives only in memory
    // and, unlike the commit flow, no status message is set.
    inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("point-ledger.json"));
    vault().applyReferralReward(QStringLiteral("d-9"), 5000);
    EXPECT_EQ(inst.defaults->string(kDecisionKey), QStringLiteral("d-9"));
    EXPECT_EQ(vault().currentPointBalance(), 5000);
    EXPECT_FALSE(vault().statusMessage());
}

TEST_F(VaultLedger, CommitWritesTheDocumentAndCredits)
{
    // The target starts out longer than the new envelope, so the equality check also shows that no
    // old tail is left behind.
    QDir().mkpath(userPath(QString()));
    const QString target = makeUserFile(QStringLiteral("out.ksd"), "an older document that is longer");
    // The spy shows the use count is signalled exactly once, with the value 1.
    QSignalSpy uses(&vault(), &LocalVaultService::successfulUseCountChanged);
    vault().commitIssuedDocument("new envelope", target);
    EXPECT_EQ(readFile(target), QByteArray("new envelope"));
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("KSD_ISSUE"));
    EXPECT_EQ(vault().currentPointBalance(), 20);
    EXPECT_EQ(vault().successfulUseCount(), 1);
    ASSERT_EQ(uses.size(), 1);
    EXPECT_EQ(uses[0][0].toInt(), 1);
    EXPECT_EQ(ledgerOnDisk(), vault().pointEntries());
}

TEST_F(VaultLedger, CommitToAnUnwritableTargetThrowsAndCreditsNothing)
{
    const QString target = userPath(QStringLiteral("no-such-folder/out.ksd"));
    // A target inside a missing folder throws FileError, and so does an injected write failure on
    // the target. Neither adds an entry or a status message.
    EXPECT_THROW(vault().commitIssuedDocument("envelope", target), FileError);
    inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("out.ksd"));
    QDir().mkpath(userPath(QString()));
    EXPECT_THROW(vault().commitIssuedDocument("envelope", userPath(QStringLiteral("out.ksd"))), FileError);
    EXPECT_TRUE(vault().pointEntries().isEmpty());
    EXPECT_FALSE(vault().statusMessage());
}

// The failure text promises the points at the next start; the credit is kept
// and made exactly once after the stores load.
TEST_F(VaultLedger, CreditWhoseSaveFailedIsMadeOnceAtTheNextStart)
{
    protect(makeUserFile(QStringLiteral("a.txt"), "a"));
    QDir().mkpath(userPath(QString()));
    const QString target = userPath(QStringLiteral("out.ksd"));
    // Only the ledger write fails. The document is written, the status promises the points later,
    // and the list keeps just the protection entry with balance 20.
    inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("point-ledger.json"));
    vault().commitIssuedDocument("envelope", target);
    EXPECT_EQ(readFile(target), QByteArray("envelope"));
    EXPECT_EQ(status(), u8(kPendingFailureText));
    EXPECT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().currentPointBalance(), 20);

    // The next start's own save fails too: the text again, nothing lost.
    restart();
    EXPECT_EQ(status(), u8(kPendingFailureText));
    EXPECT_EQ(vault().currentPointBalance(), 20);

    inst.files.clearFailures();
    restart();
    // With writes working again, the held credit lands as a KSD_ISSUE entry on top: 20 + 20 = 40.
    // Both the protection and the issue count as uses.
    EXPECT_FALSE(vault().statusMessage());
    ASSERT_EQ(vault().pointEntries().size(), 2);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("KSD_ISSUE"));
    EXPECT_EQ(vault().pointEntries()[0].balance, 40);
    EXPECT_EQ(vault().successfulUseCount(), 2);

    // A further start adds nothing and the pending key is gone, so the credit was made exactly
    // once.
    restart();
    EXPECT_EQ(vault().pointEntries().size(), 2);
    EXPECT_EQ(vault().currentPointBalance(), 40);
    EXPECT_FALSE(inst.defaults->contains(kPendingKey));
}

// When the vault folder refuses every write, the kept credit must not go the
// same way as the ledger: it waits outside the folder and is made once.
TEST_F(VaultLedger, CreditSurvivesAVaultFolderThatRefusesWrites)
{
    QDir().mkpath(userPath(QString()));
    // Every write under the vault folder fails, so the balance stays 0 for this run. After writes
    // return, one restart makes the credit and a second does not repeat it.
    inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("/Vault/"));
    vault().commitIssuedDocument("envelope", userPath(QStringLiteral("out.ksd")));
    EXPECT_EQ(status(), u8(kPendingFailureText));
    EXPECT_EQ(vault().currentPointBalance(), 0);

    inst.files.clearFailures();
    restart();
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries()[0].action, QStringLiteral("KSD_ISSUE"));
    EXPECT_EQ(vault().currentPointBalance(), 20);
    restart();
    EXPECT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().currentPointBalance(), 20);
}

// A credit that could be kept nowhere is not promised.
TEST_F(VaultLedger, CreditKeptNowhereIsNotPromised)
{
    // A defaults store whose file cannot be written: its folder is a file.
    writeFile(inst.path(QStringLiteral("not-a-folder")), "x");
    // The service is dropped before its defaults store is replaced. The restart then builds a new
    // service over a store that cannot be written.
    m_vault.reset();
    inst.defaults = std::make_unique<Defaults>(inst.path(QStringLiteral("not-a-folder/defaults.ini")));
    restart();
    QDir().mkpath(userPath(QString()));
    inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("/Vault/"));
    vault().commitIssuedDocument("envelope", userPath(QStringLiteral("out.ksd")));
    EXPECT_EQ(readFile(userPath(QStringLiteral("out.ksd"))), QByteArray("envelope"));
    // Neither the ledger nor the defaults store can keep the credit, so the text says the points
    // were not credited, and the next start still shows 0.
    EXPECT_EQ(status(), u8("KSD는 저장되었습니다. 포인트 기록 저장에 실패하여 이번 포인트는 적립되지 않았습니다."));

    inst.files.clearFailures();
    restart();
    EXPECT_EQ(vault().currentPointBalance(), 0);
}

TEST_F(VaultLedger, SuccessfulUseCountCountsProtectiveActions)
{
    // Five of these count as uses: KSD_ISSUE, FILE_CLOAK, FILE_CLOAK_APPLY and both FILE_PROTECT
    // entries. The release and the referral do not. The balance is taken from the newest entry,
    // 5100.
    writeLedger({
        entry("RELEASE_FILE_CLOAKING", 70, 0, 5100),
        entry("REFERRAL_REWARD_CONFIRMED", 60, 5000, 5100),
        entry("KSD_ISSUE", 50, 20, 100),
        entry("FILE_CLOAK", 40, 20, 80),
        entry("FILE_CLOAK_APPLY", 30, 20, 60),
        entry("FILE_PROTECT", 20, 20, 40),
        entry("FILE_PROTECT", 10, 20, 20),
    });
    restart();
    EXPECT_EQ(vault().successfulUseCount(), 5);
    EXPECT_EQ(vault().currentPointBalance(), 5100);

    // Entries that do not count leave the count, and its signal, alone.
    QSignalSpy uses(&vault(), &LocalVaultService::successfulUseCountChanged);
    QSignalSpy balance(&vault(), &LocalVaultService::currentPointBalanceChanged);
    // A release that earns nothing changes neither the count nor the balance, so neither signal
    // fires. The protection that follows emits 6 and 5120, once each.
    vault().appendPointEntry(QStringLiteral("FILE_UNPROTECT_RELEASE_OR_DELETE"), 0, 0);
    EXPECT_EQ(uses.size(), 0);
    EXPECT_EQ(balance.size(), 0);
    vault().appendPointEntry(QStringLiteral("FILE_PROTECT"), 20, 0);
    ASSERT_EQ(uses.size(), 1);
    EXPECT_EQ(uses[0][0].toInt(), 6);
    ASSERT_EQ(balance.size(), 1);
    EXPECT_EQ(balance[0][0].toLongLong(), 5120);
}

TEST_F(VaultLedger, LoadedLedgerIsSortedNewestFirstKeepingTies)
{
    // b and c share the date 30 and keep their file order ahead of a, which is dated 10. The
    // balance is taken from the first entry, b, giving 40 rather than c's 60.
    const PointLedgerEntry a = entry("FILE_PROTECT", 10, 20, 20);
    const PointLedgerEntry b = entry("FILE_PROTECT", 30, 20, 40);
    const PointLedgerEntry c = entry("KSD_ISSUE", 30, 20, 60);
    writeLedger({ a, b, c });
    restart();
    EXPECT_EQ(vault().pointEntries(), (QList<PointLedgerEntry> { b, c, a }));
    EXPECT_EQ(vault().currentPointBalance(), 40);
}
