// Every part of a sealed document altered, and what the recipient is told.

#include "DocumentsTestSupport.h"

#include "KSDCanonical.h"
#include "KSDError.h"
#include "KSDKeys.h"
#include "KSDPreviewContent.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

const QString kVerified = QStringLiteral("발행자와 위변조 되지 않은 진본문서임이 확인되었습니다.");
const QString kNotRecipient = QStringLiteral("지정된 수신자가 아니어서 열람 권한이 없습니다.");
const QString kFailedPrefix = QStringLiteral("진본 확인 실패: ");
const QString kOpenFailedPrefix = QStringLiteral("받은 KSD 열기 실패: ");

QString failed(Code code)
{
    return kFailedPrefix + KSDError::description(code);
}

QString openFailed(Code code)
{
    return kOpenFailedPrefix + KSDError::description(code);
}

// A status that quotes a library's (JSON reader's, cryptography's) own
// description: the prefix, then something that is none of ours.
bool quotesForeignError(const QString &status, const QString &prefix)
{
    if (!status.startsWith(prefix) || status.size() == prefix.size())
        return false;
    for (int code = 0; code <= int(Code::sourceChanged); ++code) {
        if (status == prefix + KSDError::description(Code(code)))
            return false;
    }
    return true;
}

using Mutation = std::function<void(boost::json::object &envelope)>;

boost::json::string jsonText(const QByteArray &bytes)
{
    return boost::json::string(boost::json::string_view(bytes.constData(), size_t(bytes.size())));
}

// Alice issues to Bob once; each row alters a copy.
class TamperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        exchangeCards(alice, bob);
        alice.location.grantWithFix(35.1, 129.0, 20);
        alice.geocoder.places = {GeocodedPlace{std::nullopt, QStringLiteral("해운대구")}};
        const QString source = alice.writeFile(QStringLiteral("letter.txt"), "a letter / with a slash");
        ASSERT_TRUE(alice.issue(source, alice.inst.path(QStringLiteral("general.ksd")), false));
        general = parseObject(readFile(alice.inst.path(QStringLiteral("general.ksd"))));
        ASSERT_TRUE(alice.issue(source, alice.inst.path(QStringLiteral("designated.ksd")), true));
        designated = parseObject(readFile(alice.inst.path(QStringLiteral("designated.ksd"))));
    }

    QString deliver(const QByteArray &bytes)
    {
        return bob.writeFile(QStringLiteral("inbox/received.ksd"), bytes);
    }

    // Applies the mutation, then (when asked) re-signs as Alice, so the row
    // reaches the check behind the signature.
    QByteArray altered(const boost::json::object &base, const Mutation &mutate, bool resign)
    {
        boost::json::object envelope = base;
        mutate(envelope);
        if (resign)
            signEnvelope(envelope, alice.signingKey());
        return writePretty(envelope);
    }

    Party alice{QStringLiteral("Alice Mac")};
    Party bob{QStringLiteral("Bob Mac")};
    boost::json::object general;
    boost::json::object designated;
};

Mutation setMember(std::vector<std::string> path, boost::json::value value)
{
    return [path, value](boost::json::object &envelope) {
        boost::json::object *object = &envelope;
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            object = &object->at(path[i]).as_object();
        (*object)[path.back()] = value;
    };
}

Mutation eraseMember(std::vector<std::string> path)
{
    return [path](boost::json::object &envelope) {
        boost::json::object *object = &envelope;
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            object = &object->at(path[i]).as_object();
        object->erase(path.back());
    };
}

// levels arrays, one inside the other, around the number 1.
boost::json::value nestedArrays(int levels)
{
    boost::json::value value = 1;
    for (int level = 0; level < levels; ++level)
        value = boost::json::array{value};
    return value;
}

// A binding member changed with its tag recomputed, so only the member's
// own check can catch it.
Mutation setBindingMember(std::string key, boost::json::value value)
{
    return [key, value](boost::json::object &envelope) {
        objectAt(envelope, "invisibleLayerBinding")[key] = value;
        retagBinding(envelope);
    };
}

TEST_F(TamperTest, UnsignedChangesBreakTheIssuerSignature)
{
    struct Row {
        const char *what;
        Mutation mutate;
    };
    const std::vector<Row> rows{
        {"documentId", setMember({"documentId"}, "hcksd_00000000000000000000000000000000")},
        {"issuedAt", setMember({"issuedAt"}, "2020-01-01T00:00:00Z")},
        {"mode", setMember({"mode"}, "DESIGNATED_VIEWING_ISSUANCE")},
        {"policy", setMember({"policy"}, "RECIPIENT_DEVICE_ONLY")},
        {"recipientProfileId", setMember({"recipientProfileId"}, "hcrec_000000000000000000000000")},
        {"recipientEncryptionKeyId", setMember({"recipientEncryptionKeyId"}, "0000-0000-0000-0000")},
        {"an added member", setMember({"note"}, "hello")},
        {"issuance locality", setMember({"issuanceLocation", "displayLocality"}, "강남구")},
        {"issuance location removed", eraseMember({"issuanceLocation"})},
        {"card display name", setMember({"senderProfile", "displayName"}, "Mallory")},
        {"crypto salt", setMember({"crypto", "saltBase64"}, "AAAA")},
        {"crypto ciphertext",
         [](boost::json::object &e) {
             auto &text = objectAt(e, "crypto")["ciphertextBase64"].as_string();
             text[0] = text[0] == 'A' ? 'B' : 'A';
         }},
        {"binding layer count as a number", setMember({"invisibleLayerBinding", "layerCount"}, 5)},
        {"binding removed", eraseMember({"invisibleLayerBinding"})},
        {"signature by another key",
         [this](boost::json::object &e) { signEnvelope(e, bob.signingKey()); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bob.verify(deliver(altered(general, row.mutate, false)));
        EXPECT_EQ(bob.status(), failed(Code::invalidSignature));
        EXPECT_FALSE(bob.ksd().verificationSummary().has_value());
    }
}

TEST_F(TamperTest, MalformedEnvelopesAreRefusedBeforeOrAtTheSignature)
{
    struct Row {
        const char *what;
        QByteArray bytes;
        QString expected;  // empty: a foreign error after the prefix
    };
    const auto alteredGeneral = [this](const Mutation &m) { return altered(general, m, false); };
    const QByteArray offCurve = QByteArray(1, '\x04') + QByteArray(64, '\x01');
    const std::vector<Row> rows{
        {"not JSON", "this is not json", {}},
        {"truncated", writePretty(general).left(200), {}},
        {"an array", "[1,2,3]", failed(Code::invalidSchema)},
        {"an empty object", "{}", failed(Code::invalidSchema)},
        {"other schema", alteredGeneral(setMember({"schema"}, "kestrune.holmcrest.offline-ksd.v2")),
         failed(Code::invalidSchema)},
        {"schema missing", alteredGeneral(eraseMember({"schema"})), failed(Code::invalidSchema)},
        {"signature missing", alteredGeneral(eraseMember({"signature"})), failed(Code::invalidSchema)},
        {"signature a number", alteredGeneral(setMember({"signature"}, 12)), failed(Code::invalidSchema)},
        {"signature not base64", alteredGeneral(setMember({"signature"}, "@@@@")), failed(Code::invalidSchema)},
        // Bytes that are no DER signature at all, and a signature with a
        // byte after it: the library says why, in its own words.
        {"signature not DER", alteredGeneral(setMember({"signature"}, "AAAA")), {}},
        {"signature with a trailing byte",
         alteredGeneral([this](boost::json::object &e) {
             signEnvelope(e, alice.signingKey());
             const auto &text = e.at("signature").as_string();
             const QByteArray der = *encoding::decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
             e["signature"] = jsonText(encoding::base64(der + '\0'));
         }),
         {}},
        {"card missing", alteredGeneral(eraseMember({"senderProfile"})), failed(Code::invalidSchema)},
        {"card empty", alteredGeneral(setMember({"senderProfile"}, boost::json::object())),
         failed(Code::invalidSchema)},
        {"card a text", alteredGeneral(setMember({"senderProfile"}, "card")), failed(Code::invalidSchema)},
        {"card schema", alteredGeneral(setMember({"senderProfile", "schema"}, "other")), failed(Code::invalidSchema)},
        {"signing key missing", alteredGeneral(eraseMember({"senderProfile", "signingPublicJwk"})),
         failed(Code::invalidSchema)},
        {"signing key other curve", alteredGeneral(setMember({"senderProfile", "signingPublicJwk", "crv"}, "P-384")),
         failed(Code::invalidSchema)},
        {"signing key short",
         alteredGeneral(setMember({"senderProfile", "signingPublicJwk", "x"}, jsonText(ksd::base64URLEncoded(QByteArray(31, 'x'))))),
         failed(Code::invalidSchema)},
        {"signing key off the curve",
         alteredGeneral(setMember({"senderProfile", "signingPublicJwk"}, ksd::publicJWK(offCurve))), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bob.verify(deliver(row.bytes));
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(quotesForeignError(bob.status(), kFailedPrefix)) << bob.status().toStdString();
        } else {
            EXPECT_EQ(bob.status(), row.expected);
        }
        EXPECT_FALSE(bob.ksd().verificationSummary().has_value());
    }
}

TEST_F(TamperTest, SignedButWrongContentIsRefusedByTheCheckBehindTheSignature)
{
    struct Row {
        const char *what;
        const boost::json::object *base;
        Mutation mutate;
        QString expected;
    };
    const boost::json::object bobJwk = ksd::publicJWK(bob.encryptionKey().publicKey().x963Representation());
    const boost::json::object ownJwk = ksd::publicJWK(bob.encryptionKey().publicKey().x963Representation());
    const QString fingerprint = ksd::keyFingerprint(ownJwk);
    const QString fullDigest = QString::fromLatin1(encoding::hexUpper(crypto::sha256(ksd::canonicalJSON(ownJwk))));
    const auto card = [this](std::function<void(boost::json::object &)> change) {
        return Mutation([this, change](boost::json::object &e) {
            change(objectAt(e, "senderProfile"));
        });
    };
    const auto resignedCard = [this](std::function<void(boost::json::object &)> change) {
        return Mutation([this, change](boost::json::object &e) {
            change(objectAt(e, "senderProfile"));
            signCard(objectAt(e, "senderProfile"), alice.signingKey());
        });
    };

    const std::vector<Row> rows{
        // The issuer's card.
        {"card display name changed", &general,
         card([](boost::json::object &c) { c["displayName"] = "Mallory"; }), failed(Code::invalidRecipientCard)},
        {"card self-signature missing", &general, card([](boost::json::object &c) { c.erase("selfSignature"); }),
         failed(Code::invalidRecipientCard)},
        {"card self-signature not base64", &general,
         card([](boost::json::object &c) { c["selfSignature"] = "%%%"; }), failed(Code::invalidRecipientCard)},
        // The card's own signature is a member of the card: not DER, it is an
        // invalid card.
        {"card self-signature not DER", &general, card([](boost::json::object &c) { c["selfSignature"] = "AAAA"; }),
         failed(Code::invalidRecipientCard)},
        {"card without display name", &general, resignedCard([](boost::json::object &c) { c.erase("displayName"); }),
         kVerified},
        {"card encryption key not the crypto block's", &general,
         resignedCard([&](boost::json::object &c) { c["encryptionPublicJwk"] = bobJwk; }), failed(Code::invalidSchema)},
        {"card encryption key missing", &general,
         resignedCard([](boost::json::object &c) { c.erase("encryptionPublicJwk"); }), failed(Code::invalidSchema)},
        // Envelope members.
        {"recipient a number", &general, setMember({"recipientProfileId"}, 7), failed(Code::invalidSchema)},
        {"unknown mode", &general, setMember({"mode"}, "OPEN_VIEWING"), failed(Code::invalidSchema)},
        {"mode missing on a general document", &general, eraseMember({"mode"}), kVerified},
        {"mode missing on a designated document", &designated, eraseMember({"mode"}), failed(Code::invalidSchema)},
        {"policy of the other mode", &general, setMember({"policy"}, "RECIPIENT_DEVICE_ONLY"),
         failed(Code::invalidSchema)},
        {"policy missing", &designated, eraseMember({"policy"}), failed(Code::invalidSchema)},
        {"crypto missing", &general, eraseMember({"crypto"}), failed(Code::invalidSchema)},
        {"crypto a text", &general, setMember({"crypto"}, "x"), failed(Code::invalidSchema)},
        {"key agreement", &general, setMember({"crypto", "keyAgreement"}, "ECDH_P384"), failed(Code::invalidSchema)},
        {"content encryption", &general, setMember({"crypto", "contentEncryption"}, "AES_128_GCM"),
         failed(Code::invalidSchema)},
        {"sender key not the card's", &general, setMember({"crypto", "senderEncryptionPublicJwk"}, bobJwk),
         failed(Code::invalidSchema)},
        {"sender key missing", &general, eraseMember({"crypto", "senderEncryptionPublicJwk"}),
         failed(Code::invalidSchema)},
        // The recipient rule.
        {"key identifier missing", &general, eraseMember({"recipientEncryptionKeyId"}), kNotRecipient},
        {"key identifier lower case", &general,
         setMember({"recipientEncryptionKeyId"}, json::toJson(fingerprint.toLower())), kNotRecipient},
        {"key identifier of another key", &designated,
         setMember({"recipientEncryptionKeyId"}, json::toJson(ksd::keyFingerprint(
                                                     ksd::publicJWK(alice.encryptionKey().publicKey().x963Representation())))),
         kNotRecipient},
        {"key identifier as the full digest", &general, setMember({"recipientEncryptionKeyId"}, json::toJson(fullDigest)),
         kVerified},
        {"addressed to someone else (general)", &general,
         [](boost::json::object &e) {
             e["recipientProfileId"] = "hcrec_000000000000000000000000";
             objectAt(e, "invisibleLayerBinding")["recipientProfileId"] = "hcrec_000000000000000000000000";
             retagBinding(e);
         },
         kNotRecipient},
        // Envelopes are shallow: the envelope is the first level, 32 in all is the most.
        {"nested 32 levels", &general, setMember({"extra"}, nestedArrays(31)), kVerified},
        {"nested 33 levels", &general, setMember({"extra"}, nestedArrays(32)), failed(Code::invalidSchema)},
        {"card nested 33 levels", &general, resignedCard([](boost::json::object &c) { c["extra"] = nestedArrays(31); }),
         failed(Code::invalidSchema)},
        {"documentId a number", &general, setMember({"documentId"}, 1), failed(Code::invalidSchema)},
        {"issuedAt missing", &general, eraseMember({"issuedAt"}), failed(Code::invalidSchema)},
        // The binding.
        {"binding removed", &general, eraseMember({"invisibleLayerBinding"}), kVerified},
        {"binding not an object", &general, setMember({"invisibleLayerBinding"}, "bound"), kVerified},
        {"layer count as the number 5", &general, setBindingMember("layerCount", 5), kVerified},
        {"layer count as 5.0", &general, setBindingMember("layerCount", 5.0), kVerified},
        {"layer count as the text 05", &general, setBindingMember("layerCount", "05"),
         failed(Code::invalidLayerBinding)},
        {"layer count as true", &general, setBindingMember("layerCount", true), failed(Code::invalidLayerBinding)},
        {"layer count changed type, tag kept", &general, setMember({"invisibleLayerBinding", "layerCount"}, 5),
         failed(Code::invalidLayerBinding)},
        {"layers reordered", &general,
         setBindingMember("layerIds", boost::json::array{"device-context-layer", "identity-layer", "policy-decision-layer",
                                                         "file-integrity-layer", "approval-viewer-session-layer"}),
         failed(Code::invalidLayerBinding)},
        {"a layer missing", &general,
         setBindingMember("layerIds", boost::json::array{"identity-layer", "device-context-layer", "policy-decision-layer",
                                                         "file-integrity-layer"}),
         failed(Code::invalidLayerBinding)},
        {"binding schema", &general, setBindingMember("schema", "other"), failed(Code::invalidLayerBinding)},
        {"layer state", &general, setBindingMember("layerState", "UNBOUND"), failed(Code::invalidLayerBinding)},
        {"binding document", &general, setBindingMember("documentId", "hcksd_x"), failed(Code::invalidLayerBinding)},
        {"binding sender", &general, setBindingMember("senderProfileId", "hcrec_x"), failed(Code::invalidLayerBinding)},
        {"binding recipient", &general, setBindingMember("recipientProfileId", "hcrec_x"),
         failed(Code::invalidLayerBinding)},
        {"binding policy carries the policy", &general, setBindingMember("policy", "RECIPIENT_PROFILE_ONLY"),
         failed(Code::invalidLayerBinding)},
        {"binding policy of the other mode", &designated, setBindingMember("policy", "GENERAL_VIEWING_ISSUANCE"),
         failed(Code::invalidLayerBinding)},
        {"approval not required", &general, setBindingMember("approvalRequired", false),
         failed(Code::invalidLayerBinding)},
        {"approval required as text", &general, setBindingMember("approvalRequired", "true"),
         failed(Code::invalidLayerBinding)},
        {"encrypted digest in lower case", &general,
         [](boost::json::object &e) {
             auto &binding = objectAt(e, "invisibleLayerBinding");
             const std::string digest(binding.at("encryptedObjectSHA256").as_string());
             binding["encryptedObjectSHA256"] = QString::fromStdString(digest).toLower().toStdString();
             retagBinding(e);
         },
         failed(Code::invalidLayerBinding)},
        {"tag missing", &general, eraseMember({"invisibleLayerBinding", "authenticationTag"}),
         failed(Code::invalidLayerBinding)},
        {"tag in lower case", &general,
         [](boost::json::object &e) {
             auto &binding = objectAt(e, "invisibleLayerBinding");
             const std::string tag(binding.at("authenticationTag").as_string());
             binding["authenticationTag"] = QString::fromStdString(tag).toLower().toStdString();
         },
         failed(Code::invalidLayerBinding)},
        {"tag of other content", &general, setMember({"invisibleLayerBinding", "contentSHA256"}, "00"),
         failed(Code::invalidLayerBinding)},
        {"ciphertext tag replaced", &general,
         setMember({"crypto", "tagBase64"}, jsonText(encoding::base64(QByteArray(16, '\x07')))),
         failed(Code::invalidLayerBinding)},
        {"ciphertext not base64", &general, setMember({"crypto", "ciphertextBase64"}, "!!!!"),
         failed(Code::invalidLayerBinding)},
        // Verification does not see into the payload.
        {"content digest changed with its tag", &general, setBindingMember("contentSHA256", "00"), kVerified},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bob.verify(deliver(altered(*row.base, row.mutate, true)));
        EXPECT_EQ(bob.status(), row.expected);
        EXPECT_EQ(bob.ksd().verificationSummary().has_value(), row.expected == kVerified);
    }

    // A recipient mismatch is the general one even for a designated document
    // addressed to this computer's profile.
    const QByteArray wrongKey = altered(designated, eraseMember({"recipientEncryptionKeyId"}), true);
    try {
        bob.ksd().verifyEnvelope(wrongKey);
        ADD_FAILURE() << "verified";
    } catch (const KSDError &e) {
        EXPECT_EQ(e.code(), Code::generalRecipientMismatch);
    }
}

TEST_F(TamperTest, LegacyDocumentWithoutBindingSaysSo)
{
    bob.verify(deliver(altered(general, eraseMember({"invisibleLayerBinding"}), true)));
    EXPECT_EQ(bob.status(), kVerified);
    const QStringList lines = bob.ksd().verificationSummary().value_or(QString()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(4), QStringLiteral("비가시적 레이어: 레거시 KSD"));
    EXPECT_EQ(lines.value(6), QStringLiteral("발행 위치: 해운대구"));
    EXPECT_EQ(bob.ksd().verifyEnvelope(readFile(bob.inst.path(QStringLiteral("inbox/received.ksd")))).bindingContentHash,
              std::nullopt);

    // Without a binding it still opens: there is no bound digest to compare.
    bob.open(bob.inst.path(QStringLiteral("inbox/received.ksd")));
    EXPECT_TRUE(bob.ksd().previewPresented()) << bob.status().toStdString();
}

TEST_F(TamperTest, ThePayloadMustBelongToItsEnvelopeAndHoldTheBoundDocument)
{
    const boost::json::object payload = decryptPayload(general, bob.encryptionKey(), false);
    const auto withPayload = [&](std::function<void(boost::json::object &)> change) {
        return Mutation([this, payload, change](boost::json::object &e) {
            boost::json::object p = payload;
            change(p);
            resealPayload(e, writePretty(p), bob.encryptionKey(), false);
        });
    };
    const auto withPlaintext = [&](QByteArray plaintext) {
        return Mutation(
            [this, plaintext](boost::json::object &e) { resealPayload(e, plaintext, bob.encryptionKey(), false); });
    };
    const QByteArray other("another letter");
    const QByteArray otherDigest = encoding::hexUpper(crypto::sha256(other));

    struct Row {
        const char *what;
        Mutation mutate;
        QString expected;  // empty: opens; "foreign": a library's error
    };
    const QString opens;
    const QString foreign = QStringLiteral("foreign");
    const std::vector<Row> rows{
        {"unchanged payload", withPayload([](boost::json::object &) {}), opens},
        {"digest in lower case",
         withPayload([](boost::json::object &p) {
             p["sha256"] = QString::fromStdString(std::string(p["sha256"].as_string())).toLower().toStdString();
         }),
         opens},
        {"document not matching its digest",
         withPayload([&](boost::json::object &p) { p["bytesBase64"] = jsonText(encoding::base64(other)); }),
         openFailed(Code::invalidPayload)},
        {"document and digest replaced, binding kept",
         withPayload([&](boost::json::object &p) {
             p["bytesBase64"] = jsonText(encoding::base64(other));
             p["sha256"] = jsonText(otherDigest);
         }),
         openFailed(Code::invalidPayload)},
        {"binding digest of another document", setBindingMember("contentSHA256", jsonText(otherDigest)),
         openFailed(Code::invalidPayload)},
        {"payload schema", withPayload([](boost::json::object &p) { p["schema"] = "other"; }),
         openFailed(Code::invalidPayload)},
        {"payload of another document", withPayload([](boost::json::object &p) { p["documentId"] = "hcksd_other"; }),
         openFailed(Code::invalidPayload)},
        {"file name missing", withPayload([](boost::json::object &p) { p.erase("fileName"); }),
         openFailed(Code::invalidPayload)},
        {"document not base64", withPayload([](boost::json::object &p) { p["bytesBase64"] = "@@"; }),
         openFailed(Code::invalidPayload)},
        {"digest missing", withPayload([](boost::json::object &p) { p.erase("sha256"); }),
         openFailed(Code::invalidPayload)},
        {"empty payload", withPlaintext("{}"), openFailed(Code::invalidPayload)},
        {"payload an array", withPlaintext("[]"), openFailed(Code::invalidSchema)},
        {"payload not JSON", withPlaintext("not json"), foreign},
        {"ciphertext altered under a fresh binding",
         [](boost::json::object &e) {
             auto &cryptoBlock = objectAt(e, "crypto");
             const auto &text = cryptoBlock.at("ciphertextBase64").as_string();
             QByteArray ciphertext = *encoding::decodeBase64(QByteArrayView(text.data(), qsizetype(text.size())));
             ciphertext[0] = char(ciphertext[0] ^ 1);
             const auto &tagText = cryptoBlock.at("tagBase64").as_string();
             const QByteArray tag = *encoding::decodeBase64(QByteArrayView(tagText.data(), qsizetype(tagText.size())));
             cryptoBlock["ciphertextBase64"] = jsonText(encoding::base64(ciphertext));
             objectAt(e, "invisibleLayerBinding")["encryptedObjectSHA256"] =
                 jsonText(encoding::hexUpper(crypto::sha256(ciphertext + tag)));
             retagBinding(e);
         },
         foreign},
        {"salt not base64", setMember({"crypto", "saltBase64"}, "!!"), openFailed(Code::invalidSchema)},
        {"salt of another document", setMember({"crypto", "saltBase64"}, jsonText(encoding::base64(QByteArray(32, 's')))),
         foreign},
        {"nonce missing", eraseMember({"crypto", "ivBase64"}), openFailed(Code::invalidSchema)},
        {"source named as a PDF", withPayload([](boost::json::object &p) { p["fileName"] = "letter.PDF"; }),
         openFailed(Code::unsupportedPreview)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bob.ksd().closePreview();
        bob.open(deliver(altered(general, row.mutate, true)));
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(bob.ksd().previewPresented()) << bob.status().toStdString();
            EXPECT_EQ(bob.ksd().previewText(), QStringLiteral("a letter / with a slash"));
        } else if (row.expected == foreign) {
            EXPECT_FALSE(bob.ksd().previewPresented());
            EXPECT_TRUE(quotesForeignError(bob.status(), kOpenFailedPrefix)) << bob.status().toStdString();
        } else {
            EXPECT_FALSE(bob.ksd().previewPresented());
            EXPECT_EQ(bob.status(), row.expected);
        }
        if (!row.expected.isEmpty()) {
            EXPECT_FALSE(bob.ksd().verificationSummary().has_value());
            EXPECT_FALSE(bob.ksd().previewText().has_value());
        }
    }
}

TEST(PreviewContentTest, ChoosesPdfImageOrTextAndNothingElse)
{
    const QByteArray png = makePng();
    struct Row {
        const char *what;
        QByteArray bytes;
        QString name;
        std::optional<KSDPreviewContent::Kind> expected;
    };
    const std::vector<Row> rows{
        {"a PDF", makePdf(3), QStringLiteral("a.pdf"), KSDPreviewContent::Kind::pdf},
        {"a PDF under another name", makePdf(1), QStringLiteral("a.txt"), KSDPreviewContent::Kind::pdf},
        {"text named PDF", "plain text", QStringLiteral("a.PDF"), std::nullopt},
        {"text starting like a PDF", "%PDF-1.4 but not really", QStringLiteral("a.txt"), std::nullopt},
        {"a locked PDF", makeLockedPdf(), QStringLiteral("locked.pdf"), std::nullopt},
        {"a PDF without pages", makePagelessPdf(), QStringLiteral("none.pdf"), std::nullopt},
        {"a PNG named as text", png, QStringLiteral("picture.txt"), KSDPreviewContent::Kind::image},
        {"UTF-8 text", QByteArray("한국어 text"), QStringLiteral("a.bin"), KSDPreviewContent::Kind::text},
        {"nothing", QByteArray(), QStringLiteral("empty"), KSDPreviewContent::Kind::text},
        {"bytes that are neither", QByteArray("\xff\xfe\x00\x81 binary", 12), QStringLiteral("a.bin"), std::nullopt},
        // Images are measured first: 8000 by 8000 opens, more than 100
        // million pixels or a chunk longer than the file does not.
        {"an 8000 by 8000 image", monochromePng(8000, 8000), QStringLiteral("big.png"), KSDPreviewContent::Kind::image},
        {"an image over 100 million pixels", monochromePng(10001, 10000), QStringLiteral("wide.png"), std::nullopt},
        {"a chunk longer than the file", pngWithOversizedChunk(), QStringLiteral("chunk.png"), std::nullopt},
    };
    const ImageDecoderLog log;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto content = KSDPreviewContent::make(row.bytes, row.name);
        ASSERT_EQ(content.has_value(), row.expected.has_value());
        if (!content)
            continue;
        EXPECT_EQ(content->kind, *row.expected);
        if (content->kind == KSDPreviewContent::Kind::text) {
            EXPECT_EQ(content->text.utf8(), row.bytes);
        }
    }
    // None of them was handed to a decoder that had to give up on it.
    EXPECT_EQ(log.messages(), QStringList()) << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(TamperTest, LockedPdfIsNotShown)
{
    const QString source = alice.writeFile(QStringLiteral("locked.pdf"), makeLockedPdf());
    const QString target = alice.inst.path(QStringLiteral("locked.ksd"));
    ASSERT_TRUE(alice.issue(source, target, false));
    bob.open(deliver(readFile(target)));
    EXPECT_FALSE(bob.ksd().previewPresented());
    EXPECT_EQ(bob.status(), openFailed(Code::unsupportedPreview));
}

} // namespace
