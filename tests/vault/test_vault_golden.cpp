// The store files byte for byte: sorted keys, pretty-printed, "\/", dates as
// seconds since 2001 with fraction, upper-case identifiers, absent optionals
// left out.

#include "VaultTestSupport.h"

#include "crypto/Crypto.h"
#include "json/Json.h"

#include <QDir>

using namespace holm;
using namespace holm::test;

namespace {

// These fixed hex strings give the binding's digest and tag fields known values, so the expected
// text below can spell them out literally.
const char *const kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char *const kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char *const kTag = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds a binding with every field set, so the full record shows each binding key. The layer IDs
// come from the service itself, and kExpectedInventory lists them in the order that call returns
// them.
InvisibleLayerBinding fixedBinding()
{
    InvisibleLayerBinding b;
    b.schema = QStringLiteral("kestrune.general.five-layer-authenticity-binding.v1");
    b.layerCount = 5;
    b.layerState = QStringLiteral("BOUND");
    b.layerIDs = LocalVaultService::invisibleLayerIDs();
    b.contentSHA256 = QString::fromLatin1(kEmptyDigest);
    b.encryptedObjectSHA256 = QString::fromLatin1(kAbcDigest);
    b.approvalRequired = true;
    b.authenticationTag = QString::fromLatin1(kTag);
    return b;
}

// This is the expected inventory.json: keys sorted at every level, two-space indent and " : "
// separators. The first record sets every optional field. The second omits originalPath,
// sourceBookmark and the binding but still writes byteCount 0, so only the optionals drop out. Its
// whole-second date prints with no fraction, and its Korean name stays raw UTF-8 while the inner
// quotes are escaped.
const char *const kExpectedInventory = R"([
  {
    "byteCount" : 1234,
    "createdAt" : 694224000.125,
    "id" : "6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B",
    "invisibleLayerBinding" : {
      "approvalRequired" : true,
      "authenticationTag" : "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "contentSHA256" : "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "encryptedObjectSHA256" : "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      "layerCount" : 5,
      "layerIDs" : [
        "identity-layer",
        "device-context-layer",
        "policy-decision-layer",
        "file-integrity-layer",
        "approval-viewer-session-layer"
      ],
      "layerState" : "BOUND",
      "schema" : "kestrune.general.five-layer-authenticity-binding.v1"
    },
    "originalName" : "report.pdf",
    "originalPath" : "\/home\/user\/Docs\/report.pdf",
    "protectedName" : "6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B.ksvf",
    "sourceBookmark" : "Ym9vawBtYXJr"
  },
  {
    "byteCount" : 0,
    "createdAt" : 694224001,
    "id" : "0A0B0C0D-1111-4222-8333-444455556666",
    "originalName" : "보고서 \"초안\".txt",
    "protectedName" : "0A0B0C0D-1111-4222-8333-444455556666.ksvf"
  }
])";

// The expected ledger keeps the order of the list handed to savePointLedger. The date -3.5, before
// 2001, is written as a plain signed number.
const char *const kExpectedLedger = R"([
  {
    "action" : "REFERRAL_REWARD_CONFIRMED",
    "balance" : 5020,
    "committedAt" : 694224100.75,
    "earnedPoints" : 5000,
    "id" : "ABCDEF01-2345-4678-9ABC-DEF012345678",
    "spentPoints" : 0
  },
  {
    "action" : "FILE_PROTECT",
    "balance" : 20,
    "committedAt" : -3.5,
    "earnedPoints" : 20,
    "id" : "00000000-0000-4000-8000-000000000001",
    "spentPoints" : 0
  }
])";

// Written by another encoder: compact, keys unsorted, lower-case ids, "/"
// both plain and escaped, an unknown key and a null optional.
const char *const kForeignCloakedFile =
    R"([{"name":"notes.txt","id":"9e8d7c6b-5a49-4837-a625-14131211100f","createdAt":694300000.5,)"
    R"("path":"/home/user/.local/share/KestruneHolmcrest/Vault/9E8D7C6B-5A49-4837-A625-14131211100F.kscl",)"
    R"("alias":"shopping list","originalPath":"\/home\/user\/notes.txt","securityBookmark":null,)"
    R"("encryptedName":"9E8D7C6B-5A49-4837-A625-14131211100F.kscl","byteCount":12,"unknown":[1,2]},)"
    R"({"id":"11111111-2222-4333-8444-555555555555","path":"/home/user/.legacy","name":"legacy",)"
    R"("createdAt":1.0e2,"securityBookmark":"AQID"}])";

// After one load and save, the foreign file must read like this: ids upper-cased, keys sorted,
// every '/' escaped, the unknown key and the null securityBookmark dropped, and 1.0e2 written as
// 100. The second record had no byteCount and gets none, so here byteCount is optional, unlike the
// inventory, where 0 is still written.
const char *const kExpectedCloakedFile = R"([
  {
    "alias" : "shopping list",
    "byteCount" : 12,
    "createdAt" : 694300000.5,
    "encryptedName" : "9E8D7C6B-5A49-4837-A625-14131211100F.kscl",
    "id" : "9E8D7C6B-5A49-4837-A625-14131211100F",
    "name" : "notes.txt",
    "originalPath" : "\/home\/user\/notes.txt",
    "path" : "\/home\/user\/.local\/share\/KestruneHolmcrest\/Vault\/9E8D7C6B-5A49-4837-A625-14131211100F.kscl"
  },
  {
    "createdAt" : 100,
    "id" : "11111111-2222-4333-8444-555555555555",
    "name" : "legacy",
    "path" : "\/home\/user\/.legacy",
    "securityBookmark" : "AQID"
  }
])";

// Gives these tests VaultTest's vault folder, restart and file helpers under their own suite name.
class VaultGolden : public VaultTest {};

} // namespace

// Hand-built records go through the real save path, must produce exactly the literal texts above,
// and must then reload unchanged.
TEST_F(VaultGolden, SavedInventoryAndLedgerMatchTheHandWrittenText)
{
    ProtectedFileRecord full;
    // The id is given in lower case yet saves upper case, as kExpectedInventory shows.
    full.id = QUuid::fromString(QStringLiteral("6f1c2b3a-0d4e-4f50-8a6b-7c8d9e0f1a2b"));
    full.originalName = QStringLiteral("report.pdf");
    full.protectedName = QStringLiteral("6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B.ksvf");
    full.createdAt = 694224000.125;
    full.byteCount = 1234;
    full.originalPath = QStringLiteral("/home/user/Docs/report.pdf");
    // The explicit length 9 keeps the embedded NUL and the bytes after it. The plain C-string
    // constructor would stop at "book".
    full.sourceBookmark = QByteArray("book\0mark", 9);
    full.invisibleLayerBinding = fixedBinding();

    ProtectedFileRecord minimal;
    minimal.id = QUuid::fromString(QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666"));
    minimal.originalName = u8("보고서 \"초안\".txt");
    minimal.protectedName = QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666.ksvf");
    minimal.createdAt = 694224001;

    vault().saveInventory({full, minimal});
    EXPECT_EQ(QString::fromUtf8(readFile(vaultFile(QStringLiteral("inventory.json")))), u8(kExpectedInventory));

    const QList<PointLedgerEntry> ledger = {
        {QUuid::fromString(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678")), 694224100.75,
         QStringLiteral("REFERRAL_REWARD_CONFIRMED"), 5000, 0, 5020},
        {QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001")), -3.5, QStringLiteral("FILE_PROTECT"),
         20, 0, 20},
    };
    vault().savePointLedger(ledger);
    EXPECT_EQ(QString::fromUtf8(readFile(vaultFile(QStringLiteral("point-ledger.json")))), u8(kExpectedLedger));

    // And both read back to the same records.
    writeFile(vaultFile(full.protectedName), "x");
    // Each record gets an object file under its protectedName before the restart, so the reload
    // finds both objects in the vault folder.
    writeFile(vaultFile(minimal.protectedName), "x");
    restart();
    // Records come back with the later createdAt first (694224001 before 694224000.125), the
    // reverse of the save order. The ledger was already newest first and comes back as given.
    EXPECT_EQ(vault().records(), (QList<ProtectedFileRecord>{minimal, full}));
    EXPECT_EQ(vault().pointEntries(), ledger);
}

TEST_F(VaultGolden, ForeignCloakedFileIsRewrittenInTheStoreForm)
{
    // The file is written straight to disk, bypassing the service, so the restart has to parse
    // another encoder's layout.
    writeFile(vaultFile(QStringLiteral("cloaked-files.json")), kForeignCloakedFile);
    restart();
    // Both entries load despite the unknown key, the null and the lower-case id; only then does
    // saveCloakedRecords rewrite the file in the store form.
    ASSERT_EQ(vault().cloakedRecords().size(), 2);
    vault().saveCloakedRecords();
    EXPECT_EQ(QString::fromUtf8(readFile(vaultFile(QStringLiteral("cloaked-files.json")))), u8(kExpectedCloakedFile));
}

// A vault folder built by the real flows, checked against the hand-written
// form with the values only the run can know filled in.
TEST_F(VaultGolden, VaultFolderBuiltByTheFlows)
{
    // The 8 bytes here and the 7 bytes of the cloaked file become the byteCount values in the
    // templates below.
    const QString original = makeUserFile(QStringLiteral("My Docs/plan.txt"), "the plan");
    protect(original);
    const QString hidden = makeUserFile(QStringLiteral("My Docs/secret.txt"), "secret!");
    cloak(hidden, QStringLiteral("dentist"));
    ASSERT_EQ(vault().records().size(), 1);
    ASSERT_EQ(vault().cloakedRecords().size(), 1);
    // Only values the run decides (ids, dates, tag and digests) are taken from the loaded records;
    // every other part of the templates is literal.
    const ProtectedFileRecord p = vault().records()[0];
    const CloakedFileRecord c = vault().cloakedRecords()[0];
    const QList<PointLedgerEntry> ledger = vault().pointEntries();
    ASSERT_EQ(ledger.size(), 2);

    // These three helpers reproduce the store's slash escaping, number format and upper-case,
    // brace-free ids, so the substituted values match byte for byte.
    const auto esc = [](QString s) { return s.replace(QLatin1Char('/'), QStringLiteral("\\/")); };
    const auto num = [](double d) { return QString::fromStdString(json::formatDouble(d)); };
    const auto up = [](const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    // The list is indented to sit inside invisibleLayerBinding, with its closing bracket at six
    // spaces as in kExpectedInventory.
    const QString layers = QStringLiteral(R"([
        "identity-layer",
        "device-context-layer",
        "policy-decision-layer",
        "file-integrity-layer",
        "approval-viewer-session-layer"
      ])");

    const QString inventory = QStringLiteral(R"([
  {
    "byteCount" : 8,
    "createdAt" : %1,
    "id" : "%2",
    "invisibleLayerBinding" : {
      "approvalRequired" : true,
      "authenticationTag" : "%3",
      "contentSHA256" : "%4",
      "encryptedObjectSHA256" : "%5",
      "layerCount" : 5,
      "layerIDs" : %6,
      "layerState" : "BOUND",
      "schema" : "kestrune.general.five-layer-authenticity-binding.v1"
    },
    "originalName" : "plan.txt",
    "originalPath" : "%7",
    "protectedName" : "%2.ksvf"
  }
])")
                                  .arg(num(p.createdAt), up(p.id), p.invisibleLayerBinding->authenticationTag,
                                       p.invisibleLayerBinding->contentSHA256,
                                       p.invisibleLayerBinding->encryptedObjectSHA256, layers, esc(original));
    EXPECT_EQ(QString::fromUtf8(readFile(vaultFile(QStringLiteral("inventory.json")))), inventory);
    // This ties contentSHA256 to the digest of the plaintext, so the inventory check above is not
    // just echoing whatever value the run stored.
    EXPECT_EQ(p.invisibleLayerBinding->contentSHA256, QString::fromLatin1(crypto::sha256("the plan").toHex()));

    // The cloaked record also carries a binding. Its path is the .kscl object inside the vault
    // folder, named by the upper-case id.
    const QString cloaked = QStringLiteral(R"([
  {
    "alias" : "dentist",
    "byteCount" : 7,
    "createdAt" : %1,
    "encryptedName" : "%2.kscl",
    "id" : "%2",
    "invisibleLayerBinding" : {
      "approvalRequired" : true,
      "authenticationTag" : "%3",
      "contentSHA256" : "%4",
      "encryptedObjectSHA256" : "%5",
      "layerCount" : 5,
      "layerIDs" : %6,
      "layerState" : "BOUND",
      "schema" : "kestrune.general.five-layer-authenticity-binding.v1"
    },
    "name" : "secret.txt",
    "originalPath" : "%7",
    "path" : "%8"
  }
])")
                                .arg(num(c.createdAt), up(c.id), c.invisibleLayerBinding->authenticationTag,
                                     c.invisibleLayerBinding->contentSHA256,
                                     c.invisibleLayerBinding->encryptedObjectSHA256, layers, esc(hidden),
                                     esc(vaultFile(up(c.id) + QStringLiteral(".kscl"))));
    EXPECT_EQ(QString::fromUtf8(readFile(vaultFile(QStringLiteral("cloaked-files.json")))), cloaked);

    // The cloak ran second, is listed first, and carries the running balance 20 + 20 = 40.
    const QString points = QStringLiteral(R"([
  {
    "action" : "FILE_CLOAK_APPLY",
    "balance" : 40,
    "committedAt" : %1,
    "earnedPoints" : 20,
    "id" : "%2",
    "spentPoints" : 0
  },
  {
    "action" : "FILE_PROTECT",
    "balance" : 20,
    "committedAt" : %3,
    "earnedPoints" : 20,
    "id" : "%4",
    "spentPoints" : 0
  }
])")
                               .arg(num(ledger[0].committedAt), up(ledger[0].id), num(ledger[1].committedAt),
                                    up(ledger[1].id));
    EXPECT_EQ(QString::fromUtf8(readFile(vaultFile(QStringLiteral("point-ledger.json")))), points);

    // Nothing else lives in the vault folder.
    QStringList expected = {up(c.id) + QStringLiteral(".kscl"), up(p.id) + QStringLiteral(".ksvf"),
                            QStringLiteral("cloaked-files.json"), QStringLiteral("inventory.json"),
                            QStringLiteral("point-ledger.json")};
    expected.sort();
    // Hidden is included so a stray dot-file would also fail the check. Listing by name matches
    // the sorted expected list.
    EXPECT_EQ(QDir(vaultDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
}
