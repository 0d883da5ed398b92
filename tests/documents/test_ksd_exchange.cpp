// Two (and three) installations exchanging cards and sealed documents.

#include "DocumentsTestSupport.h"

#include "KSDCanonical.h"
#include "KSDEnvelope.h"
#include "KSDError.h"
#include "KSDKeyStore.h"
#include "KSDKeys.h"
#include "KSDRecipientCard.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPdfDocument>

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;

namespace {

const QString kVerified = QStringLiteral("발행자와 위변조 되지 않은 진본문서임이 확인되었습니다.");
const QString kNotRecipient = QStringLiteral("지정된 수신자가 아니어서 열람 권한이 없습니다.");

QString failed(KSDError::Code code)
{
    return QStringLiteral("진본 확인 실패: ") + KSDError::description(code);
}

QString openFailed(KSDError::Code code)
{
    return QStringLiteral("받은 KSD 열기 실패: ") + KSDError::description(code);
}

enum class Kind { pdf, png, text, empty };

struct ExchangeCase {
    Kind kind;
    bool designated;
    bool withLocation;
};

std::string caseName(const ::testing::TestParamInfo<ExchangeCase> &info)
{
    static const char *kinds[] = {"Pdf", "Png", "Text", "Empty"};
    return std::string(kinds[int(info.param.kind)]) + (info.param.designated ? "Designated" : "General")
           + (info.param.withLocation ? "Located" : "Unlocated");
}

struct Document {
    QString name;
    QByteArray bytes;
};

Document documentOf(Kind kind)
{
    switch (kind) {
    case Kind::pdf:
        return {QStringLiteral("계약서.pdf"), makePdf(2)};
    case Kind::png:
        return {QStringLiteral("photo.png"), makePng()};
    case Kind::text:
        return {QStringLiteral("notes.txt"), QByteArray("안녕하세요 / plain text\n")};
    case Kind::empty:
        return {QStringLiteral("empty.dat"), QByteArray()};
    }
    return {};
}

void expectPreviewOf(Party &viewer, Kind kind, const Document &document)
{
    KSDDocumentService &ksd = viewer.ksd();
    ASSERT_TRUE(ksd.previewPresented()) << viewer.status().toStdString();
    EXPECT_EQ(ksd.previewTitle(), document.name);
    switch (kind) {
    case Kind::pdf:
        ASSERT_NE(ksd.previewPDF(), nullptr);
        EXPECT_EQ(ksd.previewPDF()->pageCount(), 2);
        EXPECT_TRUE(ksd.previewImage().isNull());
        EXPECT_FALSE(ksd.previewText().has_value());
        break;
    case Kind::png:
        EXPECT_EQ(ksd.previewPDF(), nullptr);
        ASSERT_FALSE(ksd.previewImage().isNull());
        EXPECT_EQ(ksd.previewImage().size(), QSize(5, 3));
        EXPECT_EQ(QColor(ksd.previewImage().pixel(2, 1)), QColor(10, 120, 200));
        break;
    case Kind::text:
    case Kind::empty:
        EXPECT_EQ(ksd.previewPDF(), nullptr);
        EXPECT_TRUE(ksd.previewImage().isNull());
        ASSERT_TRUE(ksd.previewText().has_value());
        EXPECT_EQ(ksd.previewText()->utf8(), document.bytes);
        break;
    }
}

QStringList summaryLines(Party &party)
{
    return party.ksd().verificationSummary().value_or(QString()).split(QLatin1Char('\n'));
}

class ExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeTest, IssuedEitherWayVerifiesAndOpensForRecipientAndIssuerOnly)
{
    const ExchangeCase param = GetParam();
    Party alice(QStringLiteral("Alice Mac"));
    Party bob(QStringLiteral("Bob Mac"));
    Party carol(QStringLiteral("Carol Mac"));
    exchangeCards(alice, bob);
    carol.exportCard();

    const Document document = documentOf(param.kind);
    const QString modeLabel = param.designated ? QStringLiteral("열람 지정 KSD") : QStringLiteral("일반 열람 KSD");

    for (const auto &[issuer, recipient] : {std::pair<Party *, Party *>{&alice, &bob}, {&bob, &alice}}) {
        SCOPED_TRACE(issuer->inst.workspace.name.toStdString());
        if (param.withLocation) {
            issuer->location.grantWithFix(37.5665, 126.978, 35.5);
            issuer->geocoder.places = {GeocodedPlace{QStringLiteral("명동"), QStringLiteral("중구")}};
        }

        // Issue.
        const QString source = issuer->writeFile(QStringLiteral("docs/") + document.name, document.bytes);
        const QString target = issuer->inst.path(QStringLiteral("sealed.ksd"));
        ASSERT_TRUE(issuer->issue(source, target, param.designated)) << issuer->status().toStdString();
        EXPECT_EQ(issuer->status(),
                  QStringLiteral("sealed.ksd 발행 완료 · ")
                      + (param.withLocation ? QStringLiteral("발행 위치: KSD에 기록됨")
                                            : QStringLiteral("발행 위치: 빈칸(위치 권한 미허용 또는 확인 불가)"))
                      + QStringLiteral(" · 생성된 .ksd 파일만 상대방에게 전달하세요."));
        EXPECT_EQ(issuer->ksd().shareableKSDURL(), target);
        const QByteArray sealed = readFile(target);
        ASSERT_FALSE(sealed.isEmpty());

        // The envelope records the locality exactly when one was captured.
        const boost::json::object envelope = parseObject(sealed);
        EXPECT_EQ(envelope.contains("issuanceLocation"), param.withLocation);
        const boost::json::object payload = decryptPayload(envelope, recipient->encryptionKey(), false);
        EXPECT_EQ(payload.contains("issuanceLocationEvidence"), param.withLocation);
        if (param.withLocation) {
            EXPECT_EQ(envelope.at("issuanceLocation").at("displayLocality").as_string(), "명동");
            const auto &evidence = payload.at("issuanceLocationEvidence").as_object();
            EXPECT_EQ(evidence.at("latitude").as_double(), 37.5665);
            EXPECT_EQ(evidence.at("horizontalAccuracyMeters").as_double(), 35.5);
            EXPECT_EQ(evidence.at("capturedAt").as_string(), "2025-03-04T05:06:07Z");
        }

        // The recipient verifies and opens it.
        const QString received = recipient->writeFile(QStringLiteral("inbox/sealed.ksd"), sealed);
        recipient->verify(received);
        EXPECT_EQ(recipient->status(), kVerified);
        const QStringList lines = summaryLines(*recipient);
        ASSERT_EQ(lines.size(), 9);
        EXPECT_EQ(lines[0], QStringLiteral("진본 확인 완료"));
        EXPECT_EQ(lines[1], QStringLiteral("확인 권한: 지정 수신자"));
        EXPECT_EQ(lines[2], QStringLiteral("발행자: ") + issuer->inst.workspace.name);
        EXPECT_EQ(lines[3], QStringLiteral("열람 정책: ") + modeLabel);
        EXPECT_EQ(lines[4], QStringLiteral("비가시적 레이어: 5계층 결박 확인"));
        EXPECT_EQ(lines[6], QStringLiteral("발행 위치: ") + (param.withLocation ? QStringLiteral("명동") : QString()));
        EXPECT_TRUE(lines[7].startsWith(QStringLiteral("문서 ID: hcksd_")));
        EXPECT_EQ(lines[8], QStringLiteral("SHA-256: ") + QString::fromLatin1(encoding::hexUpper(crypto::sha256(sealed))));

        recipient->open(received);
        expectPreviewOf(*recipient, param.kind, document);
        EXPECT_EQ(recipient->ksd().verificationSummary(),
                  modeLabel + QStringLiteral(" · 지정 수신자 권한 · 진본·원문 무결성 확인 완료 · ")
                      + issuer->inst.workspace.name);
        EXPECT_FALSE(recipient->ksd().statusMessage().has_value());
        recipient->ksd().closePreview();

        // The issuer may verify and open its own document.
        issuer->verify(target);
        EXPECT_EQ(issuer->status(), kVerified);
        EXPECT_EQ(summaryLines(*issuer).value(1), QStringLiteral("확인 권한: 발행한 Mac"));
        issuer->open(target);
        expectPreviewOf(*issuer, param.kind, document);
        EXPECT_TRUE(issuer->ksd().verificationSummary()->contains(QStringLiteral("발행한 Mac 권한")));
        issuer->ksd().closePreview();

        // Anyone else is refused, in both actions.
        const QString stray = carol.writeFile(QStringLiteral("inbox/sealed.ksd"), sealed);
        carol.verify(stray);
        EXPECT_EQ(carol.status(), kNotRecipient);
        EXPECT_FALSE(carol.ksd().verificationSummary().has_value());
        const CapturedApproval refused = carol.requestOpen(stray);
        EXPECT_EQ(refused.calls, 0);
        EXPECT_EQ(carol.status(), openFailed(param.designated ? KSDError::Code::designatedRecipientMismatch
                                                              : KSDError::Code::generalRecipientMismatch));
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ExchangeTest,
                         ::testing::Values(ExchangeCase{Kind::pdf, false, false}, ExchangeCase{Kind::pdf, true, true},
                                           ExchangeCase{Kind::png, false, true}, ExchangeCase{Kind::png, true, false},
                                           ExchangeCase{Kind::text, false, false}, ExchangeCase{Kind::text, true, true},
                                           ExchangeCase{Kind::empty, false, true},
                                           ExchangeCase{Kind::empty, true, false}),
                         caseName);

class EnvelopeFormatTest : public ::testing::Test {
protected:
    void SetUp() override { exchangeCards(alice, bob); }

    boost::json::object issue(const QByteArray &bytes, bool designated)
    {
        const QString source = alice.writeFile(QStringLiteral("source.txt"), bytes);
        const QString target = alice.inst.path(designated ? QStringLiteral("d.ksd") : QStringLiteral("g.ksd"));
        EXPECT_TRUE(alice.issue(source, target, designated));
        return parseObject(readFile(target));
    }

    Party alice{QStringLiteral("Alice Mac")};
    Party bob{QStringLiteral("Bob Mac")};
};

TEST_F(EnvelopeFormatTest, ModesDifferOnlyInDeclaredModeAndPolicyAndTheBindingHolds)
{
    const QByteArray text("same document");
    const boost::json::object general = issue(text, false);
    const boost::json::object designated = issue(text, true);

    EXPECT_EQ(general.at("mode").as_string(), "GENERAL_VIEWING_ISSUANCE");
    EXPECT_EQ(general.at("policy").as_string(), "RECIPIENT_PROFILE_ONLY");
    EXPECT_EQ(designated.at("mode").as_string(), "DESIGNATED_VIEWING_ISSUANCE");
    EXPECT_EQ(designated.at("policy").as_string(), "RECIPIENT_DEVICE_ONLY");

    for (const auto *envelope : {&general, &designated}) {
        const auto &binding = envelope->at("invisibleLayerBinding").as_object();
        // The binding's "policy" carries the mode.
        EXPECT_EQ(binding.at("policy"), envelope->at("mode"));
        EXPECT_EQ(binding.at("layerCount"), boost::json::value("5"));
        EXPECT_EQ(binding.at("approvalRequired"), boost::json::value(true));
        EXPECT_EQ(binding.at("senderProfileId"), envelope->at("senderProfile").at("profileId"));
        EXPECT_EQ(binding.at("recipientProfileId"), envelope->at("recipientProfileId"));

        boost::json::object untagged = binding;
        untagged.erase("authenticationTag");
        EXPECT_EQ(QByteArray::fromStdString(std::string(binding.at("authenticationTag").as_string())),
                  encoding::hexUpper(crypto::sha256(ksd::canonicalJSON(untagged))));

        const auto &cryptoBlock = envelope->at("crypto").as_object();
        const auto decode = [&](const char *key) {
            const auto &t = cryptoBlock.at(key).as_string();
            return *encoding::decodeBase64(QByteArrayView(t.data(), qsizetype(t.size())));
        };
        EXPECT_EQ(decode("saltBase64").size(), 32);
        EXPECT_EQ(decode("ivBase64").size(), 12);
        EXPECT_EQ(decode("tagBase64").size(), 16);
        EXPECT_EQ(QByteArray::fromStdString(std::string(binding.at("encryptedObjectSHA256").as_string())),
                  encoding::hexUpper(crypto::sha256(decode("ciphertextBase64") + decode("tagBase64"))));
        EXPECT_EQ(cryptoBlock.at("senderEncryptionPublicJwk"),
                  envelope->at("senderProfile").at("encryptionPublicJwk"));

        // The recipient's key opens the payload, which matches the binding.
        const boost::json::object payload = decryptPayload(*envelope, bob.encryptionKey(), false);
        EXPECT_EQ(payload.at("schema").as_string(), "kestrune.holmcrest.offline-ksd-payload.v1");
        EXPECT_EQ(payload.at("sha256"), binding.at("contentSHA256"));
        EXPECT_EQ(payload.at("documentId"), envelope->at("documentId"));
        EXPECT_EQ(payload.at("fileName").as_string(), "source.txt");
        // So does the issuer's own key, the other way round.
        EXPECT_EQ(decryptPayload(*envelope, alice.encryptionKey(), true), payload);

        const std::string documentId(envelope->at("documentId").as_string());
        EXPECT_EQ(documentId.size(), 38u);
        EXPECT_EQ(documentId.rfind("hcksd_", 0), 0u);
    }
    EXPECT_NE(general.at("invisibleLayerBinding").at("authenticationTag"),
              designated.at("invisibleLayerBinding").at("authenticationTag"));
}

TEST_F(EnvelopeFormatTest, EmptyDocumentSealsNoBytesWithTheDigestOfNothing)
{
    const boost::json::object envelope = issue(QByteArray(), false);
    const boost::json::object payload = decryptPayload(envelope, bob.encryptionKey(), false);
    const std::string emptyDigest = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    EXPECT_EQ(payload.at("bytesBase64").as_string(), "");
    EXPECT_EQ(payload.at("sha256").as_string(), emptyDigest);
    EXPECT_EQ(envelope.at("invisibleLayerBinding").at("contentSHA256").as_string(), emptyDigest);
    EXPECT_FALSE(envelope.contains("issuanceLocation"));
}

TEST_F(EnvelopeFormatTest, RecipientKeyKeepsExtraMembersButItsIdentifierIgnoresThem)
{
    // Bob hands out a card whose key object carries one more member.
    boost::json::object card = parseObject(readFile(bob.exportCard()));
    objectAt(card, "encryptionPublicJwk")["kid"] = "bob-key-1";
    signCard(card, bob.signingKey());
    alice.importCard(alice.writeFile(QStringLiteral("bob-extra.kscrd"), writePretty(card)));

    const boost::json::object envelope = issue("x", false);
    const auto &recipientJwk = envelope.at("crypto").at("recipientEncryptionPublicJwk").as_object();
    EXPECT_EQ(recipientJwk.at("kid").as_string(), "bob-key-1");
    boost::json::object plain = recipientJwk;
    plain.erase("kid");
    EXPECT_EQ(json::toQString(envelope.at("recipientEncryptionKeyId").as_string()), ksd::keyFingerprint(plain));

    const QString received = bob.writeFile(QStringLiteral("in.ksd"), writePretty(envelope));
    bob.verify(received);
    EXPECT_EQ(bob.status(), kVerified);
}

// A writer that keeps integers beyond 64 bits may put them in a card's keys.
// Such a card is issued to, and the document opens for its recipient and its
// issuer; the key travels with its digits as the recipient's key and, in a
// document its owner issued, inside the embedded card.
TEST_F(EnvelopeFormatTest, KeysHoldingIntegersBeyondSixtyFourBitsTravelWithTheirDigits)
{
    const json::ParseOptions keep{.keepLargeIntegers = true};
    const QByteArray extras
        = R"("zzAbove":18446744073709551616,"zzBelow":-9223372036854775809,"zzList":[1,18446744073709551616],)";
    QByteArray cardText = readFile(bob.exportCard());
    for (const QByteArrayView key : {QByteArrayView(R"("encryptionPublicJwk" : {)"), QByteArrayView(R"("signingPublicJwk" : {)")}) {
        ASSERT_GE(cardText.indexOf(key), 0);
        cardText.insert(cardText.indexOf(key) + key.size(), extras);
    }
    boost::json::value card = json::parse(cardText, {}, keep);
    signCard(card.as_object(), bob.signingKey());
    alice.importCard(alice.writeFile(QStringLiteral("bob-large.kscrd"), writePretty(card)));
    const Document document = documentOf(Kind::text);

    const QString target = alice.inst.path(QStringLiteral("large.ksd"));
    ASSERT_TRUE(alice.issue(alice.writeFile(document.name, document.bytes), target, false));
    EXPECT_TRUE(alice.status().startsWith(QStringLiteral("large.ksd 발행 완료"))) << alice.status().toStdString();
    const QByteArray sealed = readFile(target);
    ASSERT_FALSE(sealed.isEmpty());
    const boost::json::value envelope = json::parse(sealed, {}, keep);
    EXPECT_EQ(json::writeCanonical(envelope.at("crypto").at("recipientEncryptionPublicJwk")),
              json::writeCanonical(card.at("encryptionPublicJwk")));

    const QString received = bob.writeFile(QStringLiteral("inbox/large.ksd"), sealed);
    bob.verify(received);
    EXPECT_EQ(bob.status(), kVerified);
    bob.open(received);
    expectPreviewOf(bob, Kind::text, document);
    bob.ksd().closePreview();
    alice.verify(target);
    EXPECT_EQ(alice.status(), kVerified);
    alice.open(target);
    expectPreviewOf(alice, Kind::text, document);
    alice.ksd().closePreview();

    // Such a writer may put one in the binding too.
    boost::json::value bound = json::parse(sealed, {}, keep);
    objectAt(bound.as_object(), "invisibleLayerBinding")["zzLarge"] = card.at("signingPublicJwk").at("zzList");
    retagBinding(bound.as_object());
    signEnvelope(bound.as_object(), alice.signingKey());
    const QString boundPath = bob.writeFile(QStringLiteral("inbox/bound.ksd"), writePretty(bound));
    bob.verify(boundPath);
    EXPECT_EQ(bob.status(), kVerified);
    bob.open(boundPath);
    expectPreviewOf(bob, Kind::text, document);
    bob.ksd().closePreview();

    // Bob issues, and a writer that keeps such integers puts that card in
    // the document: Alice verifies and opens it, and Bob opens his own.
    const QString bobs = bob.inst.path(QStringLiteral("from-bob.ksd"));
    ASSERT_TRUE(bob.issue(bob.writeFile(document.name, document.bytes), bobs, false));
    boost::json::value fromBob = json::parse(readFile(bobs), {}, keep);
    fromBob.as_object()["senderProfile"] = card;
    signEnvelope(fromBob.as_object(), bob.signingKey());
    const QByteArray withCard = writePretty(fromBob);
    EXPECT_TRUE(withCard.contains("-9223372036854775809"));
    const QString inbox = alice.writeFile(QStringLiteral("inbox/from-bob.ksd"), withCard);
    alice.verify(inbox);
    EXPECT_EQ(alice.status(), kVerified);
    alice.open(inbox);
    expectPreviewOf(alice, Kind::text, document);
    alice.ksd().closePreview();
    const QString own = bob.writeFile(QStringLiteral("sent/from-bob.ksd"), withCard);
    bob.verify(own);
    EXPECT_EQ(bob.status(), kVerified);
    bob.open(own);
    expectPreviewOf(bob, Kind::text, document);
}

TEST_F(EnvelopeFormatTest, SignaturesOverTheEscapedSlashTextVerifyButTheBindingTagDoesNot)
{
    boost::json::object envelope = issue("slashes / everywhere", false);
    // Base64 texts are full of "/", so the escaped text really differs.
    ASSERT_NE(ksd::canonicalJSON(envelope), ksd::canonicalJSONEscapedSlash(envelope));

    boost::json::object escaped = envelope;
    objectAt(escaped, "senderProfile")["displayName"] = "Alice / Mac";
    signCard(objectAt(escaped, "senderProfile"), alice.signingKey(), true);
    signEnvelope(escaped, alice.signingKey(), true);
    bob.verify(bob.writeFile(QStringLiteral("escaped.ksd"), writePretty(escaped)));
    EXPECT_EQ(bob.status(), kVerified);
    EXPECT_EQ(summaryLines(bob).value(2), QStringLiteral("발행자: Alice / Mac"));
    bob.open(bob.inst.path(QStringLiteral("escaped.ksd")));
    EXPECT_TRUE(bob.ksd().previewPresented()) << bob.status().toStdString();

    // The binding has no "/" of its own; give it one through the issuer's
    // identifier (the card is re-signed, and verification does not derive
    // the identifier of an embedded card).
    for (const bool escapedSlash : {false, true}) {
        boost::json::object slashed = envelope;
        objectAt(slashed, "senderProfile")["profileId"] = "hcrec_alice/1";
        signCard(objectAt(slashed, "senderProfile"), alice.signingKey());
        objectAt(slashed, "invisibleLayerBinding")["senderProfileId"] = "hcrec_alice/1";
        retagBinding(slashed, escapedSlash);
        signEnvelope(slashed, alice.signingKey());
        bob.verify(bob.writeFile(QStringLiteral("slashed.ksd"), writePretty(slashed)));
        EXPECT_EQ(bob.status(), escapedSlash ? failed(KSDError::Code::invalidLayerBinding) : kVerified);
    }
}

// A document is "issued by this computer" only when its card carries this
// installation's own keys; the public profile identifier alone proves nothing.
TEST(ForgedIssuerTest, CopiedProfileIdentifierDoesNotMakeADocumentOurs)
{
    Party alice(QStringLiteral("Alice Mac"));
    Party bob(QStringLiteral("Bob Mac"));
    Party mallory(QStringLiteral("Mallory"));
    exchangeCards(alice, bob);
    mallory.importCard(mallory.writeFile(QStringLiteral("bob.kscrd"), readFile(bob.exportCard())));
    const boost::json::object aliceCard = parseObject(readFile(alice.exportCard()));

    for (const bool designated : {false, true}) {
        SCOPED_TRACE(designated ? "designated" : "general");
        // Mallory forges a card that claims Alice's identifier and her
        // encryption key, but is signed by Mallory. The payload is sealed so
        // that Alice's own key would open it as its issuer: ECDH between
        // Alice's key and a key Mallory holds.
        boost::json::object forgedCard = aliceCard;
        forgedCard["displayName"] = "Alice Mac";
        forgedCard["signingPublicJwk"] =
            ksd::publicJWK(mallory.ksd().loadOrCreateSigningKey().publicKey().x963Representation());
        signCard(forgedCard, mallory.signingKey());

        ksd::envelope::SealInputs inputs;
        inputs.source = ksd::envelope::readSource(
            mallory.inst.files.openForReading(mallory.writeFile(QStringLiteral("forged.txt"), "forged content")),
            KSDDocumentService::kSourceSizeLimit);
        inputs.sourceName = QStringLiteral("forged.txt");
        inputs.documentId = ksd::envelope::newDocumentIdentifier();
        inputs.issuedAt = ksd::envelope::currentIssueTime();
        inputs.designated = designated;
        inputs.senderCard = forgedCard;
        inputs.encryptionKey = mallory.ksd().loadOrCreateEncryptionKey();
        inputs.recipientKey = alice.encryptionKey().publicKey();
        inputs.recipientProfileId = bob.profileId();
        inputs.recipientEncryptionJwk = ksd::publicJWK(inputs.encryptionKey.publicKey().x963Representation());
        KSDKeyStore malloryKeys(mallory.inst.keychain, *mallory.inst.defaults);
        const QString sealed = mallory.inst.path(QStringLiteral("forged-sealed.ksd"));
        mallory.inst.files.writeStaged(
            sealed, [&](StagedFile &staged) { ksd::envelope::seal(std::move(inputs), malloryKeys, staged); });
        boost::json::object forged = parseObject(readFile(sealed));
        objectAt(forged, "crypto")["senderEncryptionPublicJwk"] = aliceCard.at("encryptionPublicJwk");
        signEnvelope(forged, mallory.signingKey());

        const QString path = alice.writeFile(QStringLiteral("forged.ksd"), writePretty(forged));
        alice.verify(path);
        EXPECT_EQ(alice.status(), kNotRecipient);
        EXPECT_FALSE(alice.ksd().verificationSummary().has_value());
        try {
            alice.ksd().verifyEnvelope(readFile(path));
            ADD_FAILURE() << "forged document verified";
        } catch (const KSDError &e) {
            EXPECT_EQ(e.code(), designated ? KSDError::Code::designatedRecipientMismatch
                                           : KSDError::Code::generalRecipientMismatch);
        }
        const CapturedApproval approval = alice.requestOpen(path);
        EXPECT_EQ(approval.calls, 0);
        EXPECT_FALSE(alice.ksd().previewPresented());
    }
}

TEST(IssuerOpeningTest, FallsBackToTheStoredCardAndRefusesIdentifiersThatAreNotFileNames)
{
    Party alice(QStringLiteral("Alice Mac"));
    Party bob(QStringLiteral("Bob Mac"));
    exchangeCards(alice, bob);
    const QString source = alice.writeFile(QStringLiteral("note.txt"), "for bob");
    const QString target = alice.inst.path(QStringLiteral("note.ksd"));
    ASSERT_TRUE(alice.issue(source, target, false));

    // Without the recipient key in the crypto block the issuer uses Bob's stored card.
    boost::json::object envelope = parseObject(readFile(target));
    objectAt(envelope, "crypto").erase("recipientEncryptionPublicJwk");
    signEnvelope(envelope, alice.signingKey());
    const QString trimmed = alice.writeFile(QStringLiteral("trimmed.ksd"), writePretty(envelope));
    alice.open(trimmed);
    ASSERT_TRUE(alice.ksd().previewPresented()) << alice.status().toStdString();
    EXPECT_EQ(alice.ksd().previewText(), QStringLiteral("for bob"));
    alice.ksd().closePreview();

    // Without the stored card the card loader's own error shows.
    const QString stored = alice.ksd().recipientsDirectory() + QLatin1Char('/') + bob.profileId() + QStringLiteral(".json");
    ASSERT_TRUE(QFile::remove(stored));
    alice.open(trimmed);
    EXPECT_FALSE(alice.ksd().previewPresented());
    EXPECT_TRUE(alice.status().startsWith(QStringLiteral("받은 KSD 열기 실패: ")));
    EXPECT_TRUE(alice.status().contains(bob.profileId())) << alice.status().toStdString();

    // A recipient identifier from the document must not lead the loader out
    // of the recipients folder, even to a file that looks like a card.
    const QString escape = QStringLiteral("../../planted");
    boost::json::object planted = parseObject(readFile(bob.exportCard()));
    planted["profileId"] = json::toJson(escape);
    writeFile(alice.ksd().recipientsDirectory() + QStringLiteral("/../../planted.json"), writePretty(planted));
    objectAt(envelope, "invisibleLayerBinding")["recipientProfileId"] = json::toJson(escape);
    envelope["recipientProfileId"] = json::toJson(escape);
    retagBinding(envelope);
    signEnvelope(envelope, alice.signingKey());
    alice.open(alice.writeFile(QStringLiteral("escape.ksd"), writePretty(envelope)));
    EXPECT_FALSE(alice.ksd().previewPresented());
    EXPECT_EQ(alice.status(), openFailed(KSDError::Code::invalidRecipientCard));
}

} // namespace

