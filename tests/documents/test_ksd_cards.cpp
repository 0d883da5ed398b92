// Key pairs, this installation's card, importing other cards and listing them.

#include "DocumentsTestSupport.h"

#include "KSDCanonical.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"

#include "encoding/Encoding.h"
#include "json/Json.h"
#include "keychain/SecureItemStore.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

// Keychain service name that holds both the signing and the encryption key; every keychain lookup
// in these tests goes through it.
const QString kService = QString::fromLatin1(KSDKeyStore::kKeyService);
// Every import failure status begins with this prefix, followed by the reason.
const QString kImportFailed = QStringLiteral("수신 카드 가져오기 실패: ");
// Every export failure status begins with this prefix, followed by the reason.
const QString kExportFailed = QStringLiteral("수신 카드 생성 실패: ");

// Gives the exact status expected when an import is refused with a KSDError code: the import
// prefix followed by that code's description in the default language.
QString importFailed(Code code)
{
    return kImportFailed + KSDError::description(code);
}

// Lists every file in the recipients folder, hidden ones included, so tests can check that a
// refused card left nothing behind and that a repeated import left a single file.
QStringList storedCardFiles(Party &party)
{
    return QDir(party.ksd().recipientsDirectory()).entryList(QDir::Files | QDir::Hidden);
}

TEST(ServiceStateTest, FreshServiceHasNothingPendingAndListsTheCardsOnDisk)
{
    Party party(QStringLiteral("Mac"));
    KSDDocumentService &ksd = party.ksd();
    EXPECT_FALSE(ksd.statusMessage().has_value());
    EXPECT_FALSE(ksd.verificationSummary().has_value());
    EXPECT_EQ(ksd.previewTitle(), QString());
    EXPECT_FALSE(ksd.previewPresented());
    EXPECT_FALSE(ksd.isIssuing());
    EXPECT_FALSE(ksd.shareableKSDURL().has_value());
    EXPECT_TRUE(ksd.recipients().isEmpty());
    EXPECT_EQ(ksd.selectedRecipientID(), QString());
    EXPECT_FALSE(ksd.pendingPageCount().has_value());
    EXPECT_FALSE(ksd.pendingDocumentName().has_value());
    EXPECT_FALSE(ksd.previewApproval().pendingID.has_value());
    // Nothing is made at construction: no key, no creation time.
    EXPECT_EQ(party.inst.keychain.addCount, 0);
    // The creation time is written to defaults only when keys are first made, so its absence shows
    // that construction made nothing.
    EXPECT_FALSE(party.inst.defaults->contains(QString::fromLatin1(KSDKeyStore::kCreatedAtKey)));

    // A second service over the same folders lists what the first imported.
    Party other(QStringLiteral("Other"));
    // Another party's exported card is imported here, so the folder holds one stored card before
    // the second service is built.
    party.importCard(party.writeFile(QStringLiteral("other.kscrd"), readFile(other.exportCard())));
    // No reload is called on this service, so the assertions below expect construction itself to
    // read the recipients folder.
    KSDDocumentService again(party.inst.services(), party.location, party.geocoder);
    ASSERT_EQ(again.recipients().size(), 1);
    EXPECT_EQ(again.recipients().first().displayName, QStringLiteral("Other"));
}

TEST(ServiceStateTest, UnusableRecipientsFolderGivesAnEmptyList)
{
    Party party(QStringLiteral("Mac"));
    // Making the Recipients directory fails first, and listing it fails second; in both cases
    // reload must leave the list empty rather than throw.
    party.inst.files.failOn(FaultyFileSystem::MakeDirectory, QStringLiteral("Recipients"));
    party.ksd().reloadRecipients();
    EXPECT_TRUE(party.ksd().recipients().isEmpty());
    // Clearing the first fault makes the second case exercise the listing failure on its own.
    party.inst.files.clearFailures();
    party.inst.files.failOn(FaultyFileSystem::List);
    party.ksd().reloadRecipients();
    EXPECT_TRUE(party.ksd().recipients().isEmpty());
}

TEST(OwnCardTest, ExportMakesKeysOnceAndTheSameCardEveryTime)
{
    Party party(QStringLiteral("Studio Mac"));
    // Cancelled: the keys and the creation time exist already; no status.
    party.ksd().exportRecipientCard();
    EXPECT_FALSE(party.ksd().statusMessage().has_value());
    EXPECT_TRUE(party.inst.keychain.contains(kService, QStringLiteral("signing")));
    EXPECT_TRUE(party.inst.keychain.contains(kService, QStringLiteral("encryption")));
    // A P-256 private key's raw form is 32 bytes.
    EXPECT_EQ(party.inst.keychain.value(kService, QStringLiteral("signing")).size(), 32);
    const auto createdAt = party.inst.defaults->string(QString::fromLatin1(KSDKeyStore::kCreatedAtKey));
    ASSERT_TRUE(createdAt.has_value());
    // The creation time must be UTC to the second with a trailing Z, e.g. 2025-01-02T03:04:05Z,
    // with no fraction and no offset.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(*createdAt).hasMatch())
        << createdAt->toStdString();
    // So far only the cancelled export has asked for a save panel; it proposes a file name, allows
    // only kscrd, and prompts in the default language.
    ASSERT_EQ(party.inst.dialogs.saveRequests.size(), 1);
    EXPECT_EQ(party.inst.dialogs.saveRequests[0].proposedName, QStringLiteral("Kestrune-Mac-Recipient.kscrd"));
    EXPECT_EQ(party.inst.dialogs.saveRequests[0].allowedExtensions, QStringList{QStringLiteral("kscrd")});
    EXPECT_EQ(party.inst.dialogs.saveRequests[0].prompt, QStringLiteral("수신 카드 저장"));

    const boost::json::object first = parseObject(readFile(party.exportCard()));
    // Changing holm.language between exports shows that the save prompt follows the language while
    // the card's members stay the same.
    party.inst.defaults->setValue(QStringLiteral("holm.language"), QStringLiteral("ru"));
    const boost::json::object second = parseObject(readFile(party.exportCard()));
    EXPECT_EQ(party.inst.dialogs.saveRequests.last().prompt, QStringLiteral("Сохранить карту получателя"));
    // Two adds means the first export stored the signing and the encryption key once each, and
    // neither later export added anything.
    EXPECT_EQ(party.inst.keychain.addCount, 2);

    EXPECT_EQ(first.at("schema").as_string(), "kestrune.holmcrest.offline-recipient-profile.v1");
    EXPECT_EQ(first.at("deviceLabel").as_string(), "macOS Holmcrest");
    EXPECT_EQ(first.at("displayName").as_string(), "Studio Mac");
    EXPECT_EQ(json::toQString(first.at("createdAt").as_string()), *createdAt);
    // Only the members that identify the installation are compared; other members, such as the
    // self-signature, are not checked for equality here.
    for (const char *key : {"profileId", "signingPublicJwk", "encryptionPublicJwk", "createdAt"})
        EXPECT_EQ(first.at(key), second.at(key)) << key;

    // The identifier is the digest of the encryption key's canonical JWK,
    // written here by hand in its sorted order.
    const auto &jwk = first.at("encryptionPublicJwk").as_object();
    // In sorted key order crv, kty, x, y, with no spaces, this text is what canonicalJSON produces
    // for a four-member JWK.
    const QByteArray canonical = "{\"crv\":\"P-256\",\"kty\":\"EC\",\"x\":\"" + QByteArray(jwk.at("x").as_string().c_str())
                                 + "\",\"y\":\"" + QByteArray(jwk.at("y").as_string().c_str()) + "\"}";
    // The identifier is "hcrec_" followed by the first 24 lowercase hex digits (12 bytes) of the
    // SHA-256 of that text, 30 characters in all.
    EXPECT_EQ(json::toQString(first.at("profileId").as_string()),
              QStringLiteral("hcrec_") + QString::fromLatin1(encoding::hexLower(crypto::sha256(canonical)).left(24)));
    // The JWK has exactly kty, crv, x and y; x is 32 bytes in unpadded base64url, and 32 × 4 / 3 =
    // 42.67 rounds up to 43 characters.
    EXPECT_EQ(jwk.size(), 4u);
    EXPECT_EQ(jwk.at("x").as_string().size(), 43u);

    // Both cards import on another installation.
    Party other(QStringLiteral("Other"));
    other.importCard(other.writeFile(QStringLiteral("a.kscrd"), writePretty(first)));
    other.importCard(other.writeFile(QStringLiteral("b.kscrd"), writePretty(second)));
    // Both cards carry the same profileId, so the second import replaces the first and only one
    // recipient remains.
    EXPECT_EQ(other.ksd().recipients().size(), 1);
}

TEST(OwnCardTest, NamelessComputerPresentsItselfAsAMacUser)
{
    // The party is given an empty computer name, so the card must fall back to a default display
    // name.
    Party party{QString()};
    const boost::json::object card = party.ksd().makeOwnRecipientProfile();
    EXPECT_EQ(card.at("displayName").as_string(), "Mac 사용자");
    // Korean letters stay UTF-8 in the written card.
    const QByteArray written = readFile(party.exportCard());
    EXPECT_TRUE(written.contains("Mac 사용자"));
}

TEST(KeyStoreTest, KeychainFailuresNeverReplaceAKey)
{
    struct Row {
        const char *what;
        std::function<void(MemorySecureItemStore &)> arrange;
        // Each row arranges one keychain fault on a fresh party and names the exact export status
        // it expects.
        QString expected;  // empty: the library's own error
    };
    const std::vector<Row> rows{
        {"lookup refused", [](MemorySecureItemStore &k) { k.failCopy = keychain::kInteractionNotAllowed; },
         kExportFailed + KSDError::description(Code::keychain)},
        {"lookup of a stored key succeeds without data",
         [](MemorySecureItemStore &k) {
             // A real signing key is stored so that the lookup finds an item, while
             // copyReturnsNoData makes that lookup return no bytes.
             k.set(kService, QStringLiteral("signing"), crypto::P256PrivateKey::generate().rawRepresentation());
             k.copyReturnsNoData = true;
         },
         kExportFailed + KSDError::description(Code::keychain)},
        {"store refused", [](MemorySecureItemStore &k) { k.failAdd = keychain::kAuthFailed; },
         kExportFailed + KSDError::description(Code::keychain)},
        {"stored bytes are not a key",
         [](MemorySecureItemStore &k) { k.set(kService, QStringLiteral("signing"), QByteArray(32, '\0')); }, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Party party(QStringLiteral("Mac"));
        row.arrange(party.inst.keychain);
        // This snapshot of the stored signing key, empty when none was arranged, proves that the
        // failed export did not overwrite it.
        const QByteArray before = party.inst.keychain.value(kService, QStringLiteral("signing"));
        // A save answer is queued, so an empty saveRequests afterwards shows the panel was never
        // opened; keys must be ready before the panel is shown.
        party.inst.dialogs.answerSave(party.inst.path(QStringLiteral("card.kscrd")));
        party.ksd().exportRecipientCard();
        // A row without an expected text gets its reason from the crypto library, so only the
        // prefix is fixed and the keychain text must not appear.
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(party.status().startsWith(kExportFailed));
            EXPECT_NE(party.status(), kExportFailed + KSDError::description(Code::keychain));
        } else {
            EXPECT_EQ(party.status(), row.expected);
        }
        // Nothing written, no panel shown, and any stored key untouched.
        EXPECT_TRUE(party.inst.dialogs.saveRequests.isEmpty());
        EXPECT_FALSE(QFile::exists(party.inst.path(QStringLiteral("card.kscrd"))));
        EXPECT_EQ(party.inst.keychain.value(kService, QStringLiteral("signing")), before);
        // Only rows whose lookup fails are held to adding nothing at all.
        if (party.inst.keychain.failCopy || party.inst.keychain.copyReturnsNoData) {
            EXPECT_EQ(party.inst.keychain.addCount, 0);
        }
    }
}

TEST(KeyStoreTest, FailedWriteOfTheCardIsReported)
{
    Party party(QStringLiteral("Mac"));
    // The atomic write of the chosen file is made to fail, and the status must carry the injected
    // fault's message after the export prefix.
    party.inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("card.kscrd"));
    party.inst.dialogs.answerSave(party.inst.path(QStringLiteral("card.kscrd")));
    party.ksd().exportRecipientCard();
    EXPECT_TRUE(party.status().startsWith(kExportFailed + QStringLiteral("Injected failure")))
        << party.status().toStdString();
}

// Bob's exported card is parsed in SetUp, so each test starts from a card signed by Bob that
// Alice's installation accepts.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override { card = parseObject(readFile(bob.exportCard())); }

    // import goes through Party::importCard, while importExpectingFailure queues the open-panel
    // answer and calls importRecipientCard itself, leaving the status for the test to check.
    void import(const QByteArray &bytes)
    {
        alice.importCard(alice.writeFile(QStringLiteral("incoming.kscrd"), bytes));
    }
    void importExpectingFailure(const QByteArray &bytes)
    {
        alice.inst.dialogs.answerOpen(alice.writeFile(QStringLiteral("incoming.kscrd"), bytes));
        alice.ksd().importRecipientCard();
    }

    Party alice{QStringLiteral("Alice Mac")};
    Party bob{QStringLiteral("Bob Mac")};
    boost::json::object card;
};

TEST_F(ImportTest, ImportStoresTheCardAsGivenAndSelectsIt)
{
    // The unknown member is added before re-signing; import must keep it, since the stored profile
    // is later compared with the whole card.
    card["futureMember"] = boost::json::object{{"kept", true}};
    signCard(card, bob.signingKey());
    import(writePretty(card));
    // The success status names the card's displayName.
    EXPECT_EQ(alice.status(), QStringLiteral("Bob Mac의 수신 카드를 등록했습니다."));
    const QString id = json::toQString(card.at("profileId").as_string());
    EXPECT_EQ(alice.ksd().selectedRecipientID(), id);
    ASSERT_EQ(alice.ksd().recipients().size(), 1);
    const KSDRecipient recipient = alice.ksd().recipients().first();
    EXPECT_EQ(recipient.id, id);
    EXPECT_EQ(recipient.deviceLabel, QStringLiteral("macOS Holmcrest"));
    // The suffix is computed from the encryption JWK as the card gives it, and it is 8 characters
    // long.
    EXPECT_EQ(recipient.keySuffix, ksd::keySuffix(card.at("encryptionPublicJwk").as_object()));
    EXPECT_EQ(recipient.keySuffix.size(), 8);
    // The stored profile equals the card exactly as given, including the unknown member.
    EXPECT_EQ(alice.ksd().loadRecipientProfile(id), card);
    EXPECT_EQ(alice.inst.dialogs.openRequests.last().allowedExtensions, QStringList{QStringLiteral("kscrd")});

    // The same card again: one file, one recipient, still selected.
    alice.ksd().setSelectedRecipientID(QString());
    import(writePretty(card));
    // The stored file is named by profileId plus .json, so the second import replaces it instead
    // of adding a file.
    EXPECT_EQ(storedCardFiles(alice), QStringList{id + QStringLiteral(".json")});
    EXPECT_EQ(alice.ksd().recipients().size(), 1);
    EXPECT_EQ(alice.ksd().selectedRecipientID(), id);

    // This installation's own card imports like any other.
    import(readFile(alice.exportCard()));
    // Alice's own card has a different profileId from Bob's, so it is added as a second recipient.
    EXPECT_EQ(alice.ksd().recipients().size(), 2);
}

TEST_F(ImportTest, CancelledPanelChangesNothing)
{
    // No open answer is queued, so the panel reports a cancel, and neither a status nor a
    // recipient appears.
    alice.ksd().importRecipientCard();
    EXPECT_FALSE(alice.ksd().statusMessage().has_value());
    EXPECT_TRUE(alice.ksd().recipients().isEmpty());
}

TEST_F(ImportTest, MalformedOrForeignCardsAreRefusedAndNothingIsStored)
{
    // The lambda copies Bob's card, applies the change, and re-signs it with Bob's key only when
    // resign is set. Rows that do not re-sign keep Bob's earlier signature, which no longer
    // matches the changed members.
    const auto changed = [this](std::function<void(boost::json::object &)> change, bool resign) {
        boost::json::object c = card;
        change(c);
        if (resign)
            signCard(c, bob.signingKey());
        return writePretty(c);
    };
    // These 65 bytes are in uncompressed X9.63 form, the 0x04 prefix followed by 32-byte x and y
    // values; the row that uses them calls the point off the curve.
    const QByteArray offCurve = QByteArray(1, '\x04') + QByteArray(64, '\x01');
    // Alice's own profile supplies a real identifier from another installation for the row that
    // borrows it.
    const boost::json::object aliceCard = alice.ksd().makeOwnRecipientProfile();
    struct Row {
        const char *what;
        QByteArray bytes;
        QString expected;  // empty: a library's error after the prefix
    };
    // Each row names the exact status it expects or leaves it empty. Several rows keep the old
    // signature on purpose, such as the changed display name, so the signature check refuses them
    // as invalid cards. Curve and kty faults are refused as invalidSchema instead.
    const std::vector<Row> rows{
        {"a JSON array", "[]", importFailed(Code::invalidSchema)},
        {"truncated", writePretty(card).left(40), {}},
        {"other schema", changed([](auto &c) { c["schema"] = "other"; }, true), importFailed(Code::invalidRecipientCard)},
        {"profileId missing", changed([](auto &c) { c.erase("profileId"); }, true),
         importFailed(Code::invalidRecipientCard)},
        {"profileId a number", changed([](auto &c) { c["profileId"] = 1; }, true),
         importFailed(Code::invalidRecipientCard)},
        {"profileId with a slash", changed([](auto &c) { c["profileId"] = "hcrec_a/b"; }, true),
         importFailed(Code::invalidRecipientCard)},
        {"profileId ..", changed([](auto &c) { c["profileId"] = ".."; }, true), importFailed(Code::invalidRecipientCard)},
        {"profileId .", changed([](auto &c) { c["profileId"] = "."; }, true), importFailed(Code::invalidRecipientCard)},
        {"profileId empty", changed([](auto &c) { c["profileId"] = ""; }, true),
         importFailed(Code::invalidRecipientCard)},
        {"profileId with a line feed", changed([](auto &c) { c["profileId"] = "hcrec_a\nb"; }, true),
         importFailed(Code::invalidRecipientCard)},
        // Someone else's identifier on Bob's keys would replace that card.
        {"profileId of another card", changed([&](auto &c) { c["profileId"] = aliceCard.at("profileId"); }, true),
         importFailed(Code::invalidRecipientCard)},
        {"display name changed", changed([](auto &c) { c["displayName"] = "Bob Maç"; }, false),
         importFailed(Code::invalidRecipientCard)},
        {"display name a number", changed([](auto &c) { c["displayName"] = 3; }, true),
         importFailed(Code::invalidRecipientCard)},
        {"self-signature missing", changed([](auto &c) { c.erase("selfSignature"); }, false),
         importFailed(Code::invalidRecipientCard)},
        {"self-signature not base64", changed([](auto &c) { c["selfSignature"] = "!!"; }, false),
         importFailed(Code::invalidRecipientCard)},
        // Not DER: the library's reason, not an invalid card.
        {"self-signature not DER", changed([](auto &c) { c["selfSignature"] = "AAAA"; }, false), {}},
        {"self-signature with a trailing byte",
         changed(
             [](auto &c) {
                 // The stored signature is decoded, one zero byte is appended, and the result is
                 // re-encoded. The DER parser must refuse the trailing byte with its own message
                 // rather than an invalid card.
                 const auto &text = c.at("selfSignature").as_string();
                 const QByteArray der =
                     *encoding::decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
                 c["selfSignature"] = json::toJson(QString::fromLatin1(encoding::base64(der + '\0')));
             },
             false),
         {}},
        {"self-signature by another key",
         changed([&](auto &c) { signCard(c, alice.ksd().loadOrCreateSigningKey()); }, false),
         importFailed(Code::invalidRecipientCard)},
        {"signing key not an object", changed([](auto &c) { c["signingPublicJwk"] = "key"; }, false),
         importFailed(Code::invalidRecipientCard)},
        {"encryption key not an object", changed([](auto &c) { c["encryptionPublicJwk"] = 5; }, false),
         importFailed(Code::invalidRecipientCard)},
        {"encryption key of another curve", changed([](auto &c) { c["encryptionPublicJwk"].as_object()["crv"] = "P-521"; }, true),
         importFailed(Code::invalidSchema)},
        {"signing key without kty", changed([](auto &c) { c["signingPublicJwk"].as_object().erase("kty"); }, false),
         importFailed(Code::invalidSchema)},
        {"signing key off the curve", changed([&](auto &c) { c["signingPublicJwk"] = ksd::publicJWK(offCurve); }, false),
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A marker selection is set before each attempt, and it must survive every refusal
        // unchanged.
        alice.ksd().setSelectedRecipientID(QStringLiteral("before"));
        importExpectingFailure(row.bytes);
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(alice.status().startsWith(kImportFailed)) << alice.status().toStdString();
            // For rows with a library reason, the status must match no KSDError description,
            // checked for each code from 0 through sourceChanged.
            for (int code = 0; code <= int(Code::sourceChanged); ++code) {
                EXPECT_NE(alice.status(), importFailed(Code(code)));
            }
        } else {
            EXPECT_EQ(alice.status(), row.expected);
        }
        // No row, whatever its reason, may leave a file in the folder.
        EXPECT_TRUE(storedCardFiles(alice).isEmpty());
        EXPECT_EQ(alice.ksd().selectedRecipientID(), QStringLiteral("before"));
    }
}

TEST_F(ImportTest, CardsSignedOverTheEscapedSlashTextOrWithoutOptionalMembersImport)
{
    // The name contains a slash, and the third argument signs over the escaped-slash canonical
    // text named in the test title; import must accept a signature over either text.
    card["displayName"] = "Bob / Studio";
    signCard(card, bob.signingKey(), true);
    import(writePretty(card));
    EXPECT_EQ(alice.status(), QStringLiteral("Bob / Studio의 수신 카드를 등록했습니다."));

    // The card is stripped of deviceLabel and createdAt, and it still imports.
    boost::json::object bare = card;
    bare.erase("deviceLabel");
    bare.erase("createdAt");
    // The card is re-signed because removing members changes the canonical text that the signature
    // covers.
    signCard(bare, bob.signingKey());
    import(writePretty(bare));
    ASSERT_EQ(alice.ksd().recipients().size(), 1);
    // The missing deviceLabel falls back to a default label in the list.
    EXPECT_EQ(alice.ksd().recipients().first().deviceLabel, QStringLiteral("Kestrune 기기"));
}

// A writer that keeps integers beyond 64 bits exactly signs their digits; the
// card must verify over the same digits and be stored with them.
TEST_F(ImportTest, IntegersBeyondSixtyFourBitsKeepTheirDigits)
{
    // The list holds two values far beyond 64 bits, 2^64 (one above the largest unsigned 64-bit
    // value), -2^63-1 (one below the smallest signed one), and 2^64-1 (the largest unsigned one).
    const QByteArray members = R"("zzLarge":[123456789012345678901234567890,-98765432109876543210987654321,)"
                               R"(18446744073709551616,-9223372036854775809,18446744073709551615])";
    boost::json::object unsigned_ = card;
    unsigned_.erase("selfSignature");
    // The card is canonicalised without its signature; it ends in "}", which is chopped so the
    // extra member can be appended. Because "zzLarge" sorts after every other key, the result is
    // still in sorted order.
    QByteArray canonical = ksd::canonicalJSON(unsigned_);
    canonical.chop(1);
    canonical += "," + members + "}";
    // The signature is made directly over these bytes, since the large values cannot be put into a
    // boost::json object and re-serialised with the same digits.
    const QByteArray signature = encoding::base64(bob.signingKey().signDer(canonical));
    QByteArray text = writePretty(card);
    // The member is inserted before the last closing brace of the pretty text, and Bob's old
    // signature text is swapped for the new one.
    text.insert(text.lastIndexOf('}'), ", " + members);
    text.replace(card.at("selfSignature").as_string().c_str(), signature);

    import(text);
    EXPECT_EQ(alice.status(), QStringLiteral("Bob Mac의 수신 카드를 등록했습니다."));
    const QString id = json::toQString(card.at("profileId").as_string());
    // The stored file is read directly to check that its digits were written unchanged rather than
    // rounded.
    const QByteArray stored = readFile(alice.ksd().recipientsDirectory() + QLatin1Char('/') + id + QStringLiteral(".json"));
    for (const char *digits : {"123456789012345678901234567890", "-98765432109876543210987654321",
                               "18446744073709551616", "-9223372036854775809", "18446744073709551615"})
        EXPECT_TRUE(stored.contains(digits)) << digits;
    // The stored card still verifies: imported again from its stored form, it is accepted.
    import(stored);
    EXPECT_EQ(alice.status(), QStringLiteral("Bob Mac의 수신 카드를 등록했습니다."));
}

// Cards are small, shallow objects. One nested deeper than 32 levels or a
// file over 1 MiB is refused as an invalid card, before anything is stored.
TEST_F(ImportTest, DeepOrLargeCardsAreRefused)
{
    // The lambda wraps 1 in the given number of arrays, so 2 gives [[1]]. Counting the card object
    // as well, 32 yields 33 levels and is refused, while 31 yields 32 levels and is accepted.
    const auto nestedCard = [this](int levels) {
        boost::json::value deep = 1;
        for (int level = 0; level < levels; ++level)
            deep = boost::json::array{deep};
        boost::json::object c = card;
        c["deep"] = deep;  // the card is the first level
        signCard(c, bob.signingKey());
        return writePretty(c);
    };
    // The lambda pads the pretty text with trailing spaces to exactly the given size, and expects
    // that size to be at least the text's own length.
    const auto paddedCard = [this](qsizetype size) {
        QByteArray text = writePretty(card);
        text.append(QByteArray(size - text.size(), ' '));
        return text;
    };

    importExpectingFailure(nestedCard(32));
    EXPECT_EQ(alice.status(), importFailed(Code::invalidRecipientCard));
    // 2^20 + 1 = 1,048,577 bytes, one byte over the limit.
    importExpectingFailure(paddedCard((1 << 20) + 1));
    EXPECT_EQ(alice.status(), importFailed(Code::invalidRecipientCard));
    {
        // Under 1 MiB as given, over it once stored one element a line.
        boost::json::object c = card;
        // 200,000 elements written compactly as "1," each come to about 400,000 bytes. Written one
        // element a line with indentation, they exceed 1 MiB, so the limit also applies to the
        // form that would be stored.
        boost::json::array many;
        many.resize(200'000, 1);
        c["many"] = many;
        signCard(c, bob.signingKey());
        const QByteArray compact = json::writeCanonical(c);
        ASSERT_LT(compact.size(), 1 << 20);
        importExpectingFailure(compact);
        EXPECT_EQ(alice.status(), importFailed(Code::invalidRecipientCard));
    }
    EXPECT_TRUE(storedCardFiles(alice).isEmpty());

    import(nestedCard(31));
    import(paddedCard(1 << 20));
    // Both accepted imports are Bob's card with the same profileId, so they leave one recipient.
    EXPECT_EQ(alice.ksd().recipients().size(), 1);
}

TEST_F(ImportTest, FailedWriteLeavesNothingSelected)
{
    // Writes into the Recipients folder are made to fail, so the import reaches storage and then
    // reports the injected fault.
    alice.inst.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("Recipients"));
    importExpectingFailure(writePretty(card));
    EXPECT_TRUE(alice.status().startsWith(kImportFailed + QStringLiteral("Injected failure")));
    // The selection stays empty rather than pointing at the card that failed to be written.
    EXPECT_EQ(alice.ksd().selectedRecipientID(), QString());
    EXPECT_TRUE(alice.ksd().recipients().isEmpty());
}

TEST(RecipientListTest, ListsJsonCardsByNameAndLoadsByIdentifierOnly)
{
    // Sorted as a person reading English expects, capitals or not.
    const QLocale previous;
    // The previous default locale is saved first, and the scope guard restores it even when an
    // assertion returns early.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    Party party(QStringLiteral("Mac"));
    const QString folder = party.ksd().recipientsDirectory();
    const boost::json::object jwk = ksd::publicJWK(crypto::P256PrivateKey::generate().publicKey().x963Representation());
    // Each stored card holds only an identifier, a key and an optional name, with no signature,
    // and such cards still list.
    const auto storedCard = [&](const char *id, std::optional<const char *> name) {
        boost::json::object c{{"profileId", id}, {"encryptionPublicJwk", jwk}};
        if (name)
            c["displayName"] = *name;
        return writePretty(c);
    };
    writeFile(folder + QStringLiteral("/b.json"), storedCard("b", "bob"));
    writeFile(folder + QStringLiteral("/a.json"), storedCard("a", "Alice"));
    // Only files ending in lowercase .json are read, so c.txt and d.JSON never list. e lists no
    // name, f is not JSON, g's identifier differs from its file name, and h is an array.
    writeFile(folder + QStringLiteral("/c.txt"), storedCard("c", "Carol"));
    writeFile(folder + QStringLiteral("/d.JSON"), storedCard("d", "Dave"));
    writeFile(folder + QStringLiteral("/e.json"), storedCard("e", std::nullopt));
    writeFile(folder + QStringLiteral("/f.json"), "not json");
    writeFile(folder + QStringLiteral("/g.json"), storedCard("mismatch", "Gina"));
    writeFile(folder + QStringLiteral("/h.json"), "[1]");
    // Cards that cannot be listed are left out, and only they: a number no
    // writer can write (infinity) in the key, a card nested too deep, a file
    // too large to be a card.
    {
        QByteArray infinite = storedCard("i", "Ivan");
        infinite.replace("\"kty\"", "\"n\" : 1e999, \"kty\"");
        writeFile(folder + QStringLiteral("/i.json"), infinite);
        boost::json::value deep = 1;
        // 32 arrays placed inside the card make 33 levels, one beyond the limit.
        for (int level = 0; level < 32; ++level)
            deep = boost::json::array{deep};
        boost::json::object nested = parseObject(storedCard("j", "Jack"));
        nested["deep"] = deep;
        writeFile(folder + QStringLiteral("/j.json"), writePretty(nested));
        QByteArray large = storedCard("k", "Kim");
        // The file is padded to one byte over 1 MiB.
        large.append(QByteArray((1 << 20) + 1 - large.size(), ' '));
        writeFile(folder + QStringLiteral("/k.json"), large);
    }
    party.ksd().reloadRecipients();

    QStringList names;
    for (const KSDRecipient &r : party.ksd().recipients())
        names << r.displayName;
    // Names sort case-insensitively under English, giving Alice, bob, Gina. Gina is listed even
    // though its identifier does not match its file name.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alice"), QStringLiteral("bob"), QStringLiteral("Gina")}));
    // Alice's stored card has no deviceLabel, so the fallback label is shown.
    EXPECT_EQ(party.ksd().recipients().first().deviceLabel, QStringLiteral("Kestrune 기기"));

    // A card without a name is not listed but still loads.
    EXPECT_EQ(party.ksd().loadRecipientProfile(QStringLiteral("e")).at("profileId").as_string(), "e");

    struct Row {
        QString id;
        std::optional<Code> expected;  // none: the file system's error
    };
    // Every row must fail to load. A missing file fails with the file system's error, g's
    // identifier mismatch with an invalid card, and h's array with invalidSchema. Identifiers that
    // are not plain file names fail as invalid cards.
    const std::vector<Row> rows{
        {QStringLiteral("missing"), std::nullopt},
        {QStringLiteral("g"), Code::invalidRecipientCard},
        {QStringLiteral("h"), Code::invalidSchema},
        {QStringLiteral("j"), Code::invalidRecipientCard},
        {QStringLiteral("k"), Code::invalidRecipientCard},
        {QStringLiteral("../Recipients/a"), Code::invalidRecipientCard},
        {QStringLiteral(".."), Code::invalidRecipientCard},
        {QStringLiteral("."), Code::invalidRecipientCard},
        {QString(), Code::invalidRecipientCard},
        {QStringLiteral("a\tb"), Code::invalidRecipientCard},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        // A KSDError must come with an expected code, and a FileError only when no code is
        // expected; any other exception escapes and fails the test.
        try {
            party.ksd().loadRecipientProfile(row.id);
            ADD_FAILURE() << "loaded";
        } catch (const KSDError &e) {
            ASSERT_TRUE(row.expected.has_value());
            EXPECT_EQ(e.code(), *row.expected);
        } catch (const FileError &) {
            EXPECT_FALSE(row.expected.has_value());
        }
    }
}

} // namespace
