// Sealed documents written by an earlier build of this program, kept in
// tests/data/ksd with the keys of both installations: every later build must
// still verify and open them, as issuer and as recipient. And what this
// build writes is exactly what the envelope writer makes of its own parsed
// value, byte for byte.

#include "DocumentsTestSupport.h"

#include "KSDKeyStore.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace holm;
using namespace holm::test;

namespace {

// The raw scalars the golden files were made with (P-256, big-endian).
constexpr const char *kAliceEncryption = "1f3a5c7e9b2d4f6081a3c5e7092b4d6f8193a5b7c9d1e3f5071a2b3c4d5e6f70";
constexpr const char *kAliceSigning = "2e4c6a8b0d1f3e5a7c9b0d2f4e6a8c0b1d3f5e7a9c0b2d4f6e8a0c1b3d5f7e9a";
constexpr const char *kBobEncryption = "3d5b7a9c1e2f4d6b8a0c2e4f6d8b0a1c3e5f7d9b0a2c4e6f8d0b1a3c5e7f9d0b";
constexpr const char *kBobSigning = "4c6a8b0d2f3e5c7a9b1d3f5e7c9a0b2d4f6e8c0a1b3d5f7e9c0a2b4d6f8e0c1a";

const QString kGoldenDir = QStringLiteral(HOLM_TEST_DATA_DIR "/ksd/");

void installKeys(Party &party, const char *encryption, const char *signing)
{
    KSDKeyStore keys(party.inst.keychain, *party.inst.defaults);
    keys.storeKeychainKey(*encoding::decodeHex(encryption), QString::fromLatin1(KSDKeyStore::kEncryptionAccount));
    keys.storeKeychainKey(*encoding::decodeHex(signing), QString::fromLatin1(KSDKeyStore::kSigningAccount));
}

struct Golden {
    const char *file;
    const char *documentId;
    const char *modeLabel;
    QByteArray content;
};

const Golden kGoldens[] = {
    { "general-text.ksd", "hcksd_f7e586bea0504a72b518630973a1d0da", "일반 열람 KSD",
        QByteArray("a note with a / slash, \"quotes\" and 한국어 text\n") },
    { "designated-empty.ksd", "hcksd_569f4ec8879e4a8fb52e0d7175367d16", "열람 지정 KSD", QByteArray() },
};

class GoldenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installKeys(alice, kAliceEncryption, kAliceSigning);
        installKeys(bob, kBobEncryption, kBobSigning);
        exchangeCards(alice, bob);
    }

    Party alice { QStringLiteral("Alice Mac") };
    Party bob { QStringLiteral("Bob Mac") };
};

TEST_F(GoldenTest, EnvelopesFromAnEarlierBuildVerifyAndOpenOnBothSides)
{
    for (const Golden &golden : kGoldens) {
        SCOPED_TRACE(golden.file);
        QFile file(kGoldenDir + QString::fromLatin1(golden.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray sealed = file.readAll();
        const QString hash = QString::fromLatin1(encoding::hexUpper(crypto::sha256(sealed)));

        for (Party *party : { &bob, &alice }) {
            const QString received = party->writeFile(QString::fromLatin1(golden.file), sealed);
            party->verify(received);
            EXPECT_EQ(party->status(), QStringLiteral("발행자와 위변조 되지 않은 진본문서임이 확인되었습니다."));
            const QString summary = party->ksd().verificationSummary().value_or(QString());
            EXPECT_TRUE(summary.contains(QStringLiteral("문서 ID: ") + QString::fromLatin1(golden.documentId)));
            EXPECT_TRUE(summary.contains(QStringLiteral("SHA-256: ") + hash));
            EXPECT_TRUE(summary.contains(QStringLiteral("5계층 결박 확인")));
            EXPECT_TRUE(summary.contains(QStringLiteral("열람 정책: ") + QString::fromUtf8(golden.modeLabel)));
            EXPECT_TRUE(summary.contains(
                party == &alice ? QStringLiteral("확인 권한: 발행한 Mac") : QStringLiteral("확인 권한: 지정 수신자")));

            party->open(received);
            EXPECT_EQ(party->status(), QStringLiteral("<none>"));
            ASSERT_TRUE(party->ksd().previewPresented());
            ASSERT_TRUE(party->ksd().previewText().has_value());
            EXPECT_EQ(party->ksd().previewText()->utf8(), golden.content);
            party->ksd().closePreview();
        }
    }
}

TEST_F(GoldenTest, IssuedEnvelopeIsTheWritersFormOfItsOwnValue)
{
    // Large enough that the document and its ciphertext pass through many
    // chunks, with a name that needs escaping.
    QByteArray document(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < document.size(); ++i)
        document[i] = char('a' + (i * 7919) % 26);
    document.replace(1000, 1, "/");
    const QString source
        = alice.writeFile(QStringLiteral("big \"note\"/x.txt").replace(QLatin1Char('/'), QLatin1Char('_')), document);
    const QString target = alice.inst.path(QStringLiteral("big.ksd"));
    alice.location.grantWithFix(37.5665, 126.978, 35.5);
    alice.geocoder.places = { GeocodedPlace { QStringLiteral("명동"), QStringLiteral("중구") } };
    ASSERT_TRUE(alice.issue(source, target, true));
    const QByteArray sealed = readFile(target);
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_EQ(sealed, json::writePrettySorted(json::parse(sealed)));

    const QByteArray payloadText = decryptPayloadText(parseObject(sealed), bob.encryptionKey(), false);
    EXPECT_EQ(payloadText, json::writePrettySorted(json::parse(payloadText)));
    const boost::json::object payload = parseObject(payloadText);
    const auto &base64 = payload.at("bytesBase64").as_string();
    EXPECT_EQ(*encoding::decodeBase64(QByteArrayView(base64.data(), qsizetype(base64.size()))), document);
    EXPECT_TRUE(payload.contains("issuanceLocationEvidence"));
}

} // namespace
