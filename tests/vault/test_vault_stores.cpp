// Loading, saving and the start-up sweep of the vault's three store files.

#include "VaultTestSupport.h"

#include "vault/VaultDate.h"
#include "vault/VaultStoreCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

using namespace holm;
using namespace holm::test;

namespace {

class VaultStores : public VaultTest {
protected:
    QStringList vaultEntries() const
    {
        return QDir(vaultDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList setAsideFiles(const QString &store) const
    {
        QStringList out;
        for (const QString &name : vaultEntries()) {
            if (name.startsWith(store + QStringLiteral(".unreadable-")))
                out.append(name);
        }
        return out;
    }
};

const char *const kTwoRecords = R"([
  {"id": "11111111-1111-1111-1111-111111111111", "originalName": "a.txt",
   "protectedName": "11111111-1111-1111-1111-111111111111.ksvf", "createdAt": 700000000.5, "byteCount": 3},
  {"id": "22222222-2222-2222-2222-222222222222", "originalName": "b.txt",
   "protectedName": "22222222-2222-2222-2222-222222222222.ksvf", "createdAt": 700000100, "byteCount": 4}
])";

} // namespace

TEST_F(VaultStores, FirstStartCreatesPrivateFolderAndWritesNothing)
{
    EXPECT_TRUE(QFileInfo(vaultDir()).isDir());
    EXPECT_EQ(permissionsOf(vaultDir()), QStringLiteral("700"));
    EXPECT_EQ(permissionsOf(inst.path(QStringLiteral("AppSupport/KestruneHolmcrest"))), QStringLiteral("700"));
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(vault().pointEntries().isEmpty());
    EXPECT_EQ(vault().currentPointBalance(), 0);
    EXPECT_FALSE(vault().statusMessage());
    // An empty rebuild writes no ledger, and nothing else is written either.
    EXPECT_TRUE(vaultEntries().isEmpty());
}

TEST_F(VaultStores, SweepDeletesOnlyUnnamedCopiesWithExactExtension)
{
    protect(makeUserFile(QStringLiteral("kept.txt"), "kept"));
    cloak(makeUserFile(QStringLiteral("hidden.txt"), "hidden"), QStringLiteral("alias"));
    ASSERT_EQ(vault().records().size(), 1);
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    const QString keptCopy = vault().records().first().protectedName;
    const QString keptCloak = *vault().cloakedRecords().first().encryptedName;

    const QStringList strays = { QStringLiteral("stray.ksvf"), QStringLiteral("stray.kscl") };
    const QStringList survivors
        = { QStringLiteral("upper.KSVF"), QStringLiteral("upper.Kscl"), QStringLiteral("notes.txt"),
              QStringLiteral("stray.ksvf.bak"), QStringLiteral("sub/inner.ksvf"), QStringLiteral("sub/inner.kscl") };
    for (const QString &name : strays + survivors)
        writeFile(vaultFile(name), "x");

    restart();
    for (const QString &name : strays)
        EXPECT_FALSE(QFile::exists(vaultFile(name))) << name.toStdString();
    for (const QString &name : survivors + QStringList { keptCopy, keptCloak })
        EXPECT_TRUE(QFile::exists(vaultFile(name))) << name.toStdString();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
}

TEST_F(VaultStores, MissingStoreFileSweepsNothing)
{
    QDir().mkpath(vaultDir());
    writeFile(vaultFile(QStringLiteral("orphan.ksvf")), "x");
    writeFile(vaultFile(QStringLiteral("orphan.kscl")), "x");
    restart();
    EXPECT_TRUE(QFile::exists(vaultFile(QStringLiteral("orphan.ksvf"))));
    EXPECT_TRUE(QFile::exists(vaultFile(QStringLiteral("orphan.kscl"))));

    // With only the inventory present, only protected copies are swept.
    writeFile(vaultFile(QStringLiteral("inventory.json")), "[]");
    restart();
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("orphan.ksvf"))));
    EXPECT_TRUE(QFile::exists(vaultFile(QStringLiteral("orphan.kscl"))));
}

struct UnreadableCase {
    const char *store;
    const char *extension;
    QByteArray content;
};

class UnreadableStore : public VaultStores, public ::testing::WithParamInterface<UnreadableCase> { };

// A store that exists but cannot be read is moved aside rather than lost:
// its list starts empty, later saves never replace it, and the sealed copies
// that only it names survive every start while it is kept.
TEST_P(UnreadableStore, IsSetAsideAndItsCopiesKept)
{
    const UnreadableCase &c = GetParam();
    const QString store = QString::fromLatin1(c.store);
    const QString oldCopy = QStringLiteral("11111111-1111-1111-1111-111111111111.") + QLatin1String(c.extension);
    writeFile(vaultFile(store), c.content);
    writeFile(vaultFile(oldCopy), "sealed");

    restart();
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_FALSE(QFile::exists(vaultFile(store)));
    const QStringList aside = setAsideFiles(store);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(vaultFile(aside.first())), c.content);

    // A new protection or cloaking saves a fresh store beside it.
    if (store == QLatin1String("inventory.json"))
        protect(makeUserFile(QStringLiteral("new.txt"), "new"));
    else
        cloak(makeUserFile(QStringLiteral("new.txt"), "new"), QStringLiteral("n"));
    EXPECT_TRUE(QFile::exists(vaultFile(store)));

    restart();
    restart();
    EXPECT_TRUE(QFile::exists(vaultFile(oldCopy)));
    EXPECT_EQ(setAsideFiles(store), aside);
    EXPECT_EQ(readFile(vaultFile(aside.first())), c.content);
    EXPECT_EQ(vault().records().size() + vault().cloakedRecords().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Vault, UnreadableStore,
    ::testing::Values(UnreadableCase { "inventory.json", "ksvf", "not json" },
        UnreadableCase { "inventory.json", "ksvf", R"({"id": "not a list"})" },
        // One record lacks byteCount: the whole file fails.
        UnreadableCase { "inventory.json", "ksvf",
            R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
                            "protectedName": "11111111-1111-1111-1111-111111111111.ksvf", "createdAt": 1, "byteCount": 3},
                           {"id": "22222222-2222-2222-2222-222222222222", "originalName": "b",
                            "protectedName": "22222222-2222-2222-2222-222222222222.ksvf", "createdAt": 2}])" },
        UnreadableCase { "inventory.json", "ksvf",
            R"([{"id": "not-a-uuid", "originalName": "a", "protectedName": "x.ksvf", "createdAt": 1,
                            "byteCount": 3}])" },
        UnreadableCase { "inventory.json", "ksvf",
            R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a", "protectedName": "x.ksvf",
                            "createdAt": "yesterday", "byteCount": 3}])" },
        UnreadableCase { "inventory.json", "ksvf",
            R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a", "protectedName": "x.ksvf",
                            "createdAt": 1, "byteCount": 3.5}])" },
        UnreadableCase { "cloaked-files.json", "kscl", R"([{"id": "11111111-1111-1111-1111-111111111111"}])" },
        UnreadableCase { "cloaked-files.json", "kscl", "\xff\xfe" }));

TEST_F(VaultStores, UnreadableLedgerIsSetAsideThenRebuilt)
{
    writeFile(vaultFile(QStringLiteral("inventory.json")), kTwoRecords);
    writeFile(vaultFile(QStringLiteral("point-ledger.json")), "[{\"id\": 1}]");
    restart();
    const QStringList aside = setAsideFiles(QStringLiteral("point-ledger.json"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(vaultFile(aside.first())), QByteArray("[{\"id\": 1}]"));
    ASSERT_EQ(vault().pointEntries().size(), 2);
    EXPECT_EQ(vault().currentPointBalance(), 40);
    EXPECT_TRUE(QFile::exists(vaultFile(QStringLiteral("point-ledger.json"))));
}

// When the unreadable file cannot even be moved aside, it stays where it is
// and no save of its list may replace it during this run.
TEST_F(VaultStores, UnreadableStoreThatCannotBeMovedIsNeverReplaced)
{
    writeFile(vaultFile(QStringLiteral("inventory.json")), "garbage");
    inst.files.failOn(FaultyFileSystem::Move, QStringLiteral("inventory.json"));
    restart();
    const QString original = makeUserFile(QStringLiteral("doc.txt"), "doc");
    protect(original);
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("inventory.json"))), QByteArray("garbage"));
    EXPECT_TRUE(QFile::exists(original));
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(vault().statusMessage().has_value());
    EXPECT_TRUE(vault().pointEntries().isEmpty());
}

// Listing the folder only serves the sweep: when it fails, the records that
// were read stay published, so the next save keeps them.
TEST_F(VaultStores, ListingFailureKeepsLoadedRecords)
{
    protect(makeUserFile(QStringLiteral("one.txt"), "one"));
    ASSERT_EQ(vault().records().size(), 1);
    writeFile(vaultFile(QStringLiteral("stray.ksvf")), "x");
    inst.files.failOn(FaultyFileSystem::List, QStringLiteral("Vault"));
    restart();
    inst.files.clearFailures();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_TRUE(QFile::exists(vaultFile(QStringLiteral("stray.ksvf"))));

    protect(makeUserFile(QStringLiteral("two.txt"), "two"));
    restart();
    EXPECT_EQ(vault().records().size(), 2);
    EXPECT_FALSE(QFile::exists(vaultFile(QStringLiteral("stray.ksvf"))));
}

// A vault folder that cannot be resolved at start leaves the lists empty and
// touches nothing on disk; the next good start finds everything again.
TEST_F(VaultStores, UnresolvableFolderGivesEmptyListsAndTouchesNothing)
{
    protect(makeUserFile(QStringLiteral("one.txt"), "one"));
    cloak(makeUserFile(QStringLiteral("two.txt"), "two"), QStringLiteral("two"));
    const QByteArray inventory = readFile(vaultFile(QStringLiteral("inventory.json")));
    const QByteArray ledger = readFile(vaultFile(QStringLiteral("point-ledger.json")));
    inst.files.failOn(FaultyFileSystem::MakeDirectory, QStringLiteral("Vault"));
    restart();
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(vault().pointEntries().isEmpty());
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("inventory.json"))), inventory);
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("point-ledger.json"))), ledger);

    inst.files.clearFailures();
    restart();
    EXPECT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_EQ(vault().currentPointBalance(), 40);
}

// A folder that could not be resolved at start and comes back later in the
// same run: the stores on disk were never read, so no save may replace them
// with lists that lack their records, and the next start finds them all.
TEST_F(VaultStores, StoresNotReadAtStartAreNeverReplacedInThatRun)
{
    const QString first = makeUserFile(QStringLiteral("one.txt"), "one");
    protect(first);
    cloak(makeUserFile(QStringLiteral("two.txt"), "two"), QStringLiteral("two"));
    const QString copy = vault().records().first().protectedName;
    const QByteArray inventory = readFile(vaultFile(QStringLiteral("inventory.json")));
    const QByteArray cloaked = readFile(vaultFile(QStringLiteral("cloaked-files.json")));
    const QByteArray ledger = readFile(vaultFile(QStringLiteral("point-ledger.json")));
    inst.files.failOn(FaultyFileSystem::MakeDirectory, QStringLiteral("Vault"));
    restart();
    inst.files.clearFailures();

    const QString second = makeUserFile(QStringLiteral("three.txt"), "three");
    protect(second);
    EXPECT_TRUE(QFile::exists(second));
    cloak(makeUserFile(QStringLiteral("four.txt"), "four"), QStringLiteral("four"));
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("inventory.json"))), inventory);
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("cloaked-files.json"))), cloaked);
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("point-ledger.json"))), ledger);

    restart();
    ASSERT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().cloakedRecords().size(), 1);
    EXPECT_EQ(vault().currentPointBalance(), 40);
    EXPECT_TRUE(QFile::exists(vaultFile(copy)));

    // A store that did not exist then may be written once the folder is back.
    QFile::remove(vaultFile(QStringLiteral("point-ledger.json")));
    QFile::remove(vaultFile(QStringLiteral("inventory.json")));
    inst.files.failOn(FaultyFileSystem::MakeDirectory, QStringLiteral("Vault"));
    restart();
    inst.files.clearFailures();
    protect(second);
    EXPECT_FALSE(QFile::exists(second));
    ASSERT_EQ(vault().records().size(), 1);
    protect(makeUserFile(QStringLiteral("five.txt"), "five"));
    EXPECT_EQ(vault().records().size(), 2);
    restart();
    EXPECT_EQ(vault().records().size(), 2);
}

TEST_F(VaultStores, DecodingRules)
{
    // Record 1: binding null, slash escaped, lower-case id, extra key.
    // Records 2 and 3: equal times keep their order from the file.
    // Record 4: binding key missing, bookmark stored, newest.
    writeFile(vaultFile(QStringLiteral("inventory.json")), R"([
      {"id": "aaaaaaaa-0000-4000-8000-000000000001", "originalName": "one", "protectedName": "A1.ksvf",
       "createdAt": 100, "byteCount": 1, "originalPath": "\/home\/u\/one", "invisibleLayerBinding": null,
       "futureField": {"x": 1}},
      {"id": "AAAAAAAA-0000-4000-8000-000000000002", "originalName": "two", "protectedName": "A2.ksvf",
       "createdAt": 200.25, "byteCount": 2, "originalPath": "/home/u/two"},
      {"id": "AAAAAAAA-0000-4000-8000-000000000003", "originalName": "three", "protectedName": "A3.ksvf",
       "createdAt": 200.25, "byteCount": 3},
      {"id": "AAAAAAAA-0000-4000-8000-000000000004", "originalName": "four", "protectedName": "A4.ksvf",
       "createdAt": 300, "byteCount": 4, "sourceBookmark": "Ym9va21hcms="}
    ])");
    restart();
    const QList<ProtectedFileRecord> &records = vault().records();
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].originalName, QStringLiteral("four"));
    EXPECT_EQ(records[1].originalName, QStringLiteral("two"));
    EXPECT_EQ(records[2].originalName, QStringLiteral("three"));
    EXPECT_EQ(records[3].originalName, QStringLiteral("one"));
    EXPECT_EQ(records[3].originalPath, QStringLiteral("/home/u/one"));
    EXPECT_FALSE(records[3].invisibleLayerBinding);
    EXPECT_EQ(records[2].byteCount, 3);
    EXPECT_EQ(records[0].sourceBookmark, QByteArray("bookmark"));

    // A later save writes upper-case ids, drops the unknown key and carries
    // the bookmark through unchanged.
    protect(makeUserFile(QStringLiteral("five.txt"), "five"));
    const QByteArray saved = readFile(vaultFile(QStringLiteral("inventory.json")));
    EXPECT_FALSE(saved.contains("futureField"));
    EXPECT_TRUE(saved.contains("\"AAAAAAAA-0000-4000-8000-000000000001\""));
    EXPECT_TRUE(saved.contains("\"sourceBookmark\" : \"Ym9va21hcms=\""));
    EXPECT_TRUE(saved.contains(R"("originalPath" : "\/home\/u\/one")"));
    restart();
    ASSERT_EQ(vault().records().size(), 5);
    EXPECT_EQ(vault().records()[1].sourceBookmark, QByteArray("bookmark"));
}

TEST_F(VaultStores, BindingKeysAreAllRequired)
{
    protect(makeUserFile(QStringLiteral("one.txt"), "one"));
    const QByteArray good = readFile(vaultFile(QStringLiteral("inventory.json")));
    ASSERT_TRUE(good.contains("\"layerState\" : \"BOUND\","));
    QByteArray broken = good;
    broken.replace("\"layerState\" : \"BOUND\",", "");
    writeFile(vaultFile(QStringLiteral("inventory.json")), broken);
    restart();
    EXPECT_TRUE(vault().records().isEmpty());
}

TEST_F(VaultStores, SafeViewFolderIsEmptiedAtStart)
{
    const QString safeView = vault().safeViewDirectoryPath();
    writeFile(safeView + QStringLiteral("/old-copy.txt"), "decrypted");
    writeFile(safeView + QStringLiteral("/nested/more.txt"), "decrypted");
    restart();
    EXPECT_FALSE(QFileInfo::exists(safeView));
    // And a start without the folder is just as quiet.
    restart();
    EXPECT_FALSE(QFileInfo::exists(safeView));
    EXPECT_TRUE(safeView.startsWith(inst.path(QStringLiteral("PrivateTmp"))));
}

// A read error is not a damaged file: the store stays where it is, is never
// replaced in that run, and the next start reads it as before. The user is
// told at start, and a protection that cannot be saved says why, both in the
// interface language.
TEST_F(VaultStores, ReadErrorKeepsTheStoreInPlace)
{
    protect(makeUserFile(QStringLiteral("one.txt"), "one"));
    const ProtectedFileRecord first = vault().records().first();
    const QByteArray inventory = readFile(vaultFile(QStringLiteral("inventory.json")));
    inst.files.failOn(FaultyFileSystem::Read, QStringLiteral("inventory.json"), 1);
    restart();
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(setAsideFiles(QStringLiteral("inventory.json")).isEmpty());
    EXPECT_EQ(status(), u8("기록 파일을 읽을 수 없어 그대로 두었습니다: ") + vaultFile(QStringLiteral("inventory.json")));

    const QString second = makeUserFile(QStringLiteral("two.txt"), "two");
    protect(second);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("inventory.json"))), inventory);
    EXPECT_EQ(status(),
        u8("시작할 때 읽지 못한 기록 파일은 바꾸지 않으므로 아무것도 저장하지 않았습니다: ")
            + vaultFile(QStringLiteral("inventory.json")));

    restart();
    ASSERT_EQ(vault().records().size(), 1);
    EXPECT_EQ(vault().records().first().id, first.id);
    EXPECT_TRUE(QFile::exists(vaultFile(first.protectedName)));
    EXPECT_TRUE(setAsideFiles(QStringLiteral("inventory.json")).isEmpty());
}

TEST_F(VaultStores, ReadErrorIsAnnouncedInTheInterfaceLanguage)
{
    protect(makeUserFile(QStringLiteral("one.txt"), "one"));
    setLanguage("en");
    inst.files.failOn(FaultyFileSystem::Read, QStringLiteral("cloaked-files.json"), 1);
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")), "[]");
    writeFile(vaultFile(QStringLiteral("point-ledger.json")), "not json");
    restart();
    const QStringList aside = setAsideFiles(QStringLiteral("point-ledger.json"));
    ASSERT_EQ(aside.size(), 1);
    // The damaged ledger's notice first, then the unread list.
    EXPECT_EQ(status(),
        u8("손상된 기록 파일을 따로 보관했습니다: ") + vaultFile(aside.first())
            + QStringLiteral(" A record file could not be read and was left as it is: ")
            + vaultFile(QStringLiteral("cloaked-files.json")));
    cloak(makeUserFile(QStringLiteral("two.txt"), "two"), QStringLiteral("t"));
    EXPECT_EQ(status(),
        u8("클로킹하지 못했습니다: ")
            + QStringLiteral("A record file that could not be read at start is kept unchanged, so nothing was saved: ")
            + vaultFile(QStringLiteral("cloaked-files.json")));
    EXPECT_EQ(readFile(vaultFile(QStringLiteral("cloaked-files.json"))), QByteArray("[]"));
}

// A damaged store is set aside, and the user is told once where it went.
TEST_F(VaultStores, DamagedStoreIsSetAsideWithOneNotice)
{
    writeFile(vaultFile(QStringLiteral("inventory.json")), "not json");
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")), "[{}]");
    restart();
    const QStringList inventory = setAsideFiles(QStringLiteral("inventory.json"));
    const QStringList cloaked = setAsideFiles(QStringLiteral("cloaked-files.json"));
    ASSERT_EQ(inventory.size(), 1);
    ASSERT_EQ(cloaked.size(), 1);
    EXPECT_EQ(status(),
        u8("손상된 기록 파일을 따로 보관했습니다: ") + vaultFile(inventory.first()) + QStringLiteral(", ")
            + vaultFile(cloaked.first()));
    restart();
    EXPECT_FALSE(vault().statusMessage());
}

struct OutOfRangeCase {
    const char *store;
    const char *content;
};

class OutOfRangeMember : public VaultStores, public ::testing::WithParamInterface<OutOfRangeCase> { };

// A number a store could be read with but never written again is as wrong a
// type as a string: the file does not load and is set aside.
TEST_P(OutOfRangeMember, IsAWrongType)
{
    const QString store = QString::fromLatin1(GetParam().store);
    writeFile(vaultFile(store), GetParam().content);
    restart();
    EXPECT_EQ(setAsideFiles(store).size(), 1);
    EXPECT_TRUE(vault().records().isEmpty());
    EXPECT_TRUE(vault().cloakedRecords().isEmpty());
    EXPECT_TRUE(vault().pointEntries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Vault, OutOfRangeMember,
    ::testing::Values(
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": 1e999999, "byteCount": 3}])" },
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": -1e999999, "byteCount": 3}])" },
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": 1e300, "byteCount": 3}])" },
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": 1, "byteCount": 1e999999}])" },
        OutOfRangeCase { "cloaked-files.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "path": "\/p",
            "name": "a", "createdAt": 18446744073709551615e3}])" },
        OutOfRangeCase { "cloaked-files.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "path": "\/p",
            "name": "a", "createdAt": 1, "byteCount": 9223372036854775808}])" },
        OutOfRangeCase { "point-ledger.json", R"([{"id": "11111111-1111-1111-1111-111111111111",
            "committedAt": 1e999999, "action": "KSD_ISSUE", "earnedPoints": 20, "spentPoints": 0, "balance": 20}])" },
        OutOfRangeCase { "point-ledger.json", R"([{"id": "11111111-1111-1111-1111-111111111111",
            "committedAt": 1, "action": "KSD_ISSUE", "earnedPoints": 20, "spentPoints": 0, "balance": -1e999999}])" }));

// Integers are JSON integers: a whole value written with a fraction or an
// exponent is a wrong type in every integer field of the three stores.
INSTANTIATE_TEST_SUITE_P(VaultIntegers, OutOfRangeMember,
    ::testing::Values(
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": 1, "byteCount": 20.0}])" },
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": 1, "byteCount": 2e1}])" },
        OutOfRangeCase { "inventory.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "originalName": "a",
            "protectedName": "a.ksvf", "createdAt": 1, "byteCount": 3,
            "invisibleLayerBinding": {"schema": "kestrune.general.five-layer-authenticity-binding.v1",
              "layerCount": 5.0, "layerState": "BOUND", "layerIDs": [], "contentSHA256": "",
              "encryptedObjectSHA256": "", "approvalRequired": true, "authenticationTag": ""}}])" },
        OutOfRangeCase { "cloaked-files.json", R"([{"id": "11111111-1111-1111-1111-111111111111", "path": "\/p",
            "name": "a", "createdAt": 1, "byteCount": 2.0E1}])" },
        OutOfRangeCase { "point-ledger.json", R"([{"id": "11111111-1111-1111-1111-111111111111",
            "committedAt": 1, "action": "KSD_ISSUE", "earnedPoints": 2e1, "spentPoints": 0, "balance": 20}])" },
        OutOfRangeCase { "point-ledger.json", R"([{"id": "11111111-1111-1111-1111-111111111111",
            "committedAt": 1, "action": "KSD_ISSUE", "earnedPoints": 20, "spentPoints": 0.0, "balance": 20}])" },
        OutOfRangeCase { "point-ledger.json", R"([{"id": "11111111-1111-1111-1111-111111111111",
            "committedAt": 1, "action": "KSD_ISSUE", "earnedPoints": 20, "spentPoints": 0, "balance": 20.0}])" }));

// A ledger holding an infinite date used to load but never save again, so a
// referral reward credited in that run was gone at the next start.
TEST_F(VaultStores, CreditsAfterAnOutOfRangeDateAreKept)
{
    writeFile(vaultFile(QStringLiteral("point-ledger.json")), R"([{"id": "11111111-1111-1111-1111-111111111111",
        "committedAt": 1e999999, "action": "KSD_ISSUE", "earnedPoints": 20, "spentPoints": 0, "balance": 20}])");
    restart();
    vault().applyReferralReward(QStringLiteral("decision-1"), 5000);
    EXPECT_EQ(vault().currentPointBalance(), 5000);
    restart();
    EXPECT_EQ(vault().currentPointBalance(), 5000);
    ASSERT_EQ(vault().pointEntries().size(), 1);
    EXPECT_EQ(vault().pointEntries().first().action, QStringLiteral("REFERRAL_REWARD_CONFIRMED"));
}

// Dates shown on screen: any stored number converts, out of range to an
// invalid date rather than to whatever an overflowing cast gives.
TEST(VaultDates, ConvertWhateverTheirValue)
{
    const double invalid[] = { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 9.1e15, -9.1e15 };
    for (const double seconds : invalid)
        EXPECT_FALSE(vaultdate::toDateTime(seconds).isValid()) << seconds;
    EXPECT_EQ(vaultdate::toDateTime(0).toString(Qt::ISODate), QStringLiteral("2001-01-01T00:00:00Z"));
    EXPECT_EQ(vaultdate::toDateTime(700000000.5).toMSecsSinceEpoch(), 1678307200500);
    // The other platform's "distant" dates, which stored files may hold.
    EXPECT_EQ(vaultdate::toDateTime(63113904000.0).date().year(), 4001);
    EXPECT_EQ(vaultdate::toDateTime(-63114076800.0).toMSecsSinceEpoch(), -62135769600000);
    EXPECT_TRUE(vaultdate::toDateTime(9.0e15).isValid());
    EXPECT_TRUE(vaultdate::toDateTime(-9.0e15).isValid());
}

TEST(LocalVaultErrorMessages, KeychainStatusKeepsSignAndZero)
{
    EXPECT_EQ(LocalVaultError::keychain(0).message(), u8("Keychain 오류 (0)"));
    EXPECT_EQ(LocalVaultError::keychain(-25300).message(), u8("Keychain 오류 (-25300)"));
    EXPECT_EQ(LocalVaultError::invalidContainer().message(), u8("보호 파일 형식이 올바르지 않습니다."));
    EXPECT_EQ(LocalVaultError::recordNotFound().message(), u8("보호 파일을 찾을 수 없습니다."));
}
