// The canonical text, key encodings and identifiers, and the error texts.

#include "DocumentsTestSupport.h"

#include "KSDCanonical.h"
#include "KSDError.h"
#include "KSDKeys.h"
#include "KSDVerifier.h"

#include "encoding/Encoding.h"
#include "json/Json.h"

#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>
#include <QTimeZone>

#include <boost/json/array.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace holm;
using namespace holm::test;
using Code = KSDError::Code;

namespace {

// Wraps the bytes as a JSON string so that encoded key text can be placed into a JWK member.
boost::json::string jsonText(const QByteArray &bytes)
{
    return boost::json::string(boost::json::string_view(bytes.constData(), size_t(bytes.size())));
}

TEST(CanonicalJsonTest, SortsKeysWritesNoSpaceAndLeavesSlashesAndLettersAlone)
{
    struct Row {
        boost::json::value value;
        QByteArray canonical;
        QByteArray escaped;
    };
    // Each row gives a value, its canonical text, and the escaped-slash variant. The 5.0 row shows
    // that a whole double is written without a fraction, and nested objects are sorted too.
    const std::vector<Row> rows{
        {boost::json::object{{"b", 1}, {"a", boost::json::array{true, nullptr, "x/y"}}},
         R"({"a":[true,null,"x/y"],"b":1})", R"({"a":[true,null,"x\/y"],"b":1})"},
        {boost::json::object{}, "{}", "{}"},
        {boost::json::array{}, "[]", "[]"},
        {boost::json::array{false}, "[false]", "[false]"},
        {"quote \" and backslash \\", R"("quote \" and backslash \\")", R"("quote \" and backslash \\")"},
        {"Mac 사용자", "\"Mac 사용자\"", "\"Mac 사용자\""},
        {boost::json::object{{"n", -12}, {"m", 5.0}, {"k", false}}, R"({"k":false,"m":5,"n":-12})",
         R"({"k":false,"m":5,"n":-12})"},
        {boost::json::object{{"z", boost::json::object{{"y", "/"}, {"x", nullptr}}}}, R"({"z":{"x":null,"y":"/"}})",
         R"({"z":{"x":null,"y":"\/"}})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.canonical.toStdString());
        EXPECT_EQ(ksd::canonicalJSON(row.value), row.canonical);
        EXPECT_EQ(ksd::canonicalJSONEscapedSlash(row.value), row.escaped);
        // The variant is the canonical text with a backslash before every "/".
        EXPECT_EQ(ksd::canonicalJSONEscapedSlash(row.value), QByteArray(row.canonical).replace("/", "\\/"));
    }
    // A single string is quoted with only the quote and the backslash escaped, while the slash and
    // the Hangul stay raw.
    EXPECT_EQ(ksd::canonicalJSONString(QStringLiteral("a/b \"c\" \\ 한")), QByteArray("\"a/b \\\"c\\\" \\\\ 한\""));
}

TEST(Base64UrlTest, UsesTheUrlAlphabetWithoutPadding)
{
    // 0xFB 0xFF gives the bits 111110 111111 1111 plus two zero bits. These map to 62 '-', 63 '_'
    // and 60 '8', with no '=' padding.
    EXPECT_EQ(ksd::base64URLEncoded(QByteArray("\xfb\xff", 2)), QByteArray("-_8"));
    // 0xFB 0xEF 0xBE splits into four 6-bit groups of 111110, which is 62 each, so the output is
    // four '-' characters.
    EXPECT_EQ(ksd::base64URLEncoded(QByteArray("\xfb\xef\xbe", 3)), QByteArray("----"));
    EXPECT_EQ(ksd::base64URLEncoded(QByteArray()), QByteArray());
    // 32 bytes encode to 43 characters, where standard base64 would add one '=' to reach 44.
    const QByteArray encoded = ksd::base64URLEncoded(QByteArray(32, '\xff'));
    EXPECT_EQ(encoded.size(), 43);
    EXPECT_FALSE(encoded.contains('='));
}

// Two small platform helpers the document exchange relies on for large
// documents: hashing a ciphertext and its tag without joining them, and
// base64 written into a buffer of the caller's.
TEST(LargeDocumentHelpersTest, TwoPartDigestAndBase64IntoAgreeWithTheirOneBufferForms)
{
    // The sizes cover empty input, every base64 remainder, and lengths on either side of 64, the
    // SHA-256 block size.
    for (const qsizetype size : {0, 1, 2, 3, 4, 5, 63, 64, 65, 1000}) {
        SCOPED_TRACE(size);
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char(i * 37 + 11);
        // The tag is the last bytes of the data, up to 16, so the two-part digest must equal the
        // digest of their concatenation.
        const QByteArray tag = data.right(std::min<qsizetype>(size, 16));
        EXPECT_EQ(crypto::sha256(data, tag), crypto::sha256(data + tag));
        EXPECT_EQ(crypto::sha256(QByteArrayView(), data), crypto::sha256(data));

        const QByteArray expected = encoding::base64(data);
        // base64Length must predict the padded output length exactly, e.g. 1 byte becomes 4
        // characters.
        ASSERT_EQ(encoding::base64Length(size), expected.size());
        // The buffer is prefilled with '?' so that any byte base64Into leaves unwritten shows up
        // in the comparison.
        QByteArray written(expected.size(), '?');
        encoding::base64Into(data, written.data());
        EXPECT_EQ(written, expected);
    }
}

TEST(JwkTest, RoundTripsAndRefusesMalformedKeys)
{
    const QByteArray x963 = crypto::P256PrivateKey::generate().publicKey().x963Representation();
    const boost::json::object jwk = ksd::publicJWK(x963);
    EXPECT_EQ(jwk.size(), 4u);
    EXPECT_EQ(jwk.at("kty").as_string(), "EC");
    EXPECT_EQ(jwk.at("crv").as_string(), "P-256");
    EXPECT_EQ(jwk.at("x").as_string().size(), 43u);
    EXPECT_EQ(ksd::x963FromJWK(jwk), x963);
    // The service's static x963FromJWK must agree with the free function.
    EXPECT_EQ(KSDDocumentService::x963FromJWK(jwk), x963);

    const auto with = [&](std::function<void(boost::json::object &)> change) {
        boost::json::object j = jwk;
        change(j);
        return j;
    };
    // These are the x coordinate bytes, 1 through 32 of the 65-byte X9.63 form, after its 0x04
    // prefix.
    const QByteArray x = x963.mid(1, 32);
    // "x" carrying its own padding, and in standard base64, still decode.
    EXPECT_EQ(ksd::x963FromJWK(with([&](auto &j) { j["x"] = jsonText(ksd::base64URLEncoded(x) + "="); })), x963);
    EXPECT_EQ(ksd::x963FromJWK(with([&](auto &j) { j["x"] = jsonText(encoding::base64(x)); })), x963);
    // Members beyond kty, crv, x and y are ignored.
    EXPECT_EQ(ksd::x963FromJWK(with([](auto &j) { j["kid"] = "extra"; })), x963);

    // Each of these must be refused with invalidSchema, including x values of the wrong length.
    const std::vector<std::pair<const char *, boost::json::object>> refused{
        {"x of 31 bytes", with([&](auto &j) { j["x"] = jsonText(ksd::base64URLEncoded(x.left(31))); })},
        {"x of 33 bytes", with([&](auto &j) { j["x"] = jsonText(ksd::base64URLEncoded(x + "z")); })},
        {"x with a foreign character", with([](auto &j) { j["x"] = "abc*"; })},
        {"x a number", with([](auto &j) { j["x"] = 1; })},
        {"y missing", with([](auto &j) { j.erase("y"); })},
        {"another curve", with([](auto &j) { j["crv"] = "P-384"; })},
        {"no kty", with([](auto &j) { j.erase("kty"); })},
        {"kty RSA", with([](auto &j) { j["kty"] = "RSA"; })},
    };
    for (const auto &[what, key] : refused) {
        SCOPED_TRACE(what);
        // An exception other than KSDError escapes and fails the test.
        try {
            ksd::x963FromJWK(key);
            ADD_FAILURE() << "accepted";
        } catch (const KSDError &e) {
            EXPECT_EQ(e.code(), Code::invalidSchema);
        }
    }
}

TEST(IdentifierTest, FingerprintNormalisesAndSuffixDoesNot)
{
    const boost::json::object jwk = ksd::publicJWK(crypto::P256PrivateKey::generate().publicKey().x963Representation());
    const QString fingerprint = ksd::keyFingerprint(jwk);
    // 16 hex digits in four groups of four joined by three hyphens make 19 characters.
    EXPECT_EQ(fingerprint.size(), 19);
    EXPECT_EQ(fingerprint.count(QLatin1Char('-')), 3);
    const QByteArray canonical = ksd::canonicalJSON(jwk);
    // The hyphens are inserted from the right so that earlier positions do not shift.
    EXPECT_EQ(fingerprint, QString::fromLatin1(encoding::hexUpper(crypto::sha256(canonical)).left(16))
                               .insert(12, QLatin1Char('-'))
                               .insert(8, QLatin1Char('-'))
                               .insert(4, QLatin1Char('-')));

    boost::json::object extra = jwk;
    extra["kid"] = "1";
    // An extra kid member leaves the fingerprint unchanged, but the suffix hashes the whole JWK as
    // given, so it changes.
    EXPECT_EQ(ksd::keyFingerprint(extra), fingerprint);
    EXPECT_NE(ksd::keySuffix(extra), ksd::keySuffix(jwk));
    EXPECT_EQ(ksd::keySuffix(jwk), QString::fromLatin1(encoding::hexUpper(crypto::sha256(canonical)).right(8)));

    boost::json::object numberX = jwk;
    numberX["x"] = 7;
    boost::json::object emptyX = jwk;
    emptyX["x"] = "";
    // keyFingerprint does not refuse a non-string x; such a key fingerprints the same as one whose
    // x is given as empty text.
    EXPECT_EQ(ksd::keyFingerprint(numberX), ksd::keyFingerprint(emptyX));

    EXPECT_EQ(ksd::hexString(QByteArray("\x0a\xbc", 2), ksd::HexCase::upper), QStringLiteral("0ABC"));
    EXPECT_EQ(ksd::hexString(QByteArray("\x0a\xbc", 2), ksd::HexCase::lower), QStringLiteral("0abc"));
}

TEST(IdentifierTest, OnlyPlainNamesAreFileNames)
{
    // Dots, a leading dot and spaces are allowed in a plain name.
    for (const char *good : {"hcrec_0123456789abcdef01234567", "a", "a.b", ".hidden", "a b"})
        EXPECT_TRUE(ksd::isPlainFileName(QString::fromUtf8(good))) << good;
    // An empty name, "." and "..", any slash, and control characters such as a line feed, NUL and
    // DEL are refused.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("/abs"), QStringLiteral("../x"), QStringLiteral("a\nb"),
                               QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("a\x7f")})
        EXPECT_FALSE(ksd::isPlainFileName(bad)) << bad.toStdString();
}

TEST(MatchesIntegerTest, AcceptsTheTextOrANumberOfThatValue)
{
    // A value matches only if it is the exact decimal text, or a JSON number of any kind equal to
    // 5. A leading zero, decimal text with a fraction, booleans, null and arrays never match.
    const std::vector<std::pair<boost::json::value, bool>> rows{
        {"5", true}, {5, true}, {5u, true}, {5.0, true}, {"05", false}, {"5.0", false},
        {5.5, false}, {true, false}, {nullptr, false}, {6, false}, {boost::json::array{5}, false},
        // A number too large for a double reads as infinity: it is no 5, and no error.
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const auto &[value, expected] : rows)
        EXPECT_EQ(KSDVerifier::matchesInteger(&value, 5), expected) << boost::json::serialize(value);
    // A null pointer, for an absent member, never matches.
    EXPECT_FALSE(KSDVerifier::matchesInteger(nullptr, 5));
}

TEST(CryptoSectionTest, RequiresAnObject)
{
    const boost::json::value object = boost::json::object{{"a", 1}};
    // The function returns a reference to the same object, not a copy.
    EXPECT_EQ(&KSDVerifier::cryptoSection(&object), &object.as_object());
    for (const boost::json::value &value : {boost::json::value("x"), boost::json::value(nullptr)}) {
        EXPECT_THROW(KSDVerifier::cryptoSection(&value), KSDError);
    }
    EXPECT_THROW(KSDVerifier::cryptoSection(nullptr), KSDError);
}

TEST(DisplayIssuedAtTest, ShowsInternetDateTimesInLocalTimeAndLeavesOtherTextAlone)
{
    // Text that is not a full internet date-time, because it lacks a time or a zone, has month 13,
    // or is empty, is returned unchanged.
    for (const char *text : {"yesterday", "2025-01-02", "2025-01-02T03:04:05", "2025-13-02T03:04:05Z", ""})
        EXPECT_EQ(KSDDocumentService::displayIssuedAt(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;

    // All three spellings name the instant 03:04:05 UTC; a fraction of a second and an offset of
    // +09:00 must both resolve to it.
    for (const char *text : {"2025-01-02T03:04:05Z", "2025-01-02T03:04:05.250Z", "2025-01-02T12:04:05+09:00"}) {
        SCOPED_TRACE(text);
        const QString shown = KSDDocumentService::displayIssuedAt(QString::fromUtf8(text));
        const QDateTime local = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC).toLocalTime();
        QString zone = local.timeZoneAbbreviation();
        // When the zone has no abbreviation, the system zone identifier is expected instead.
        if (zone.isEmpty())
            zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + zone)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::number(local.time().second()).rightJustified(2, QLatin1Char('0'))))
            << shown.toStdString();
        // A two-digit year appears in both short and full year forms, so this check holds either
        // way.
        EXPECT_TRUE(shown.contains(QString::number(local.date().year()).right(2))) << shown.toStdString();
    }
}

// Medium styles: the date as the locale writes it in its medium style (the
// month's short name, or the full year), never its short style.
TEST(DisplayIssuedAtTest, UsesTheMediumDateAndTimeStylesOfTheLocale)
{
    const QLocale previous;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    const QDateTime local = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC).toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    struct Row {
        QLocale locale;
        QString date;
        QString time;
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    // Each row gives the medium date and the time as the locale writes them for that local
    // instant, e.g. "Jan 2, 2025" for English when the local date is 2 January.
    const std::vector<Row> rows{
        {english, english.toString(day, QStringLiteral("MMM d, yyyy")), english.toString(time, QStringLiteral("h:mm:ss"))},
        {korean, korean.toString(day, QStringLiteral("yyyy. M. d.")), korean.toString(time, QStringLiteral("h:mm:ss"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        QLocale::setDefault(row.locale);
        const QString shown = KSDDocumentService::displayIssuedAt(QStringLiteral("2025-01-02T03:04:05Z"));
        EXPECT_TRUE(shown.contains(row.date)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(row.time)) << shown.toStdString();
    }
}

TEST(KSDErrorTest, OnlyTheRecipientRequiredTextFollowsTheLanguage)
{
    // Only the exact code "en" selects English, while an empty code, ko, fr and upper-case EN all
    // fall back to Korean.
    const std::vector<std::pair<QString, QString>> languages{
        {QString(), QStringLiteral("먼저 상대방 수신 카드를 등록하고 수신자를 선택하세요.")},
        {QStringLiteral("ko"), QStringLiteral("먼저 상대방 수신 카드를 등록하고 수신자를 선택하세요.")},
        {QStringLiteral("fr"), QStringLiteral("먼저 상대방 수신 카드를 등록하고 수신자를 선택하세요.")},
        {QStringLiteral("EN"), QStringLiteral("먼저 상대방 수신 카드를 등록하고 수신자를 선택하세요.")},
        {QStringLiteral("en"), QStringLiteral("Import the recipient's card and select the recipient first.")},
        {QStringLiteral("ja"), QStringLiteral("先に相手の受信カードを登録し、受信者を選択してください。")},
        {QStringLiteral("zh"), QStringLiteral("请先导入对方的接收卡并选择收件人。")},
        {QStringLiteral("hi"), QStringLiteral("पहले प्राप्तकर्ता कार्ड आयात करें और प्राप्तकर्ता चुनें।")},
        {QStringLiteral("ru"), QStringLiteral("Сначала импортируйте карту получателя и выберите получателя.")},
    };
    for (const auto &[code, text] : languages)
        EXPECT_EQ(KSDError::description(Code::recipientRequired, code), text) << code.toStdString();
    // Codes other than recipientRequired ignore the language and always give the Korean text.
    EXPECT_EQ(KSDError::description(Code::invalidSignature, QStringLiteral("en")),
              QStringLiteral("발행자 서명이 유효하지 않습니다."));
    EXPECT_EQ(KSDError(Code::sourceTooLarge).description(QStringLiteral("ru")),
              QStringLiteral("KSD 원문은 현재 256MB를 초과할 수 없습니다. 더 큰 동영상은 스트리밍 암호화 지원 후 제공됩니다."));
    // what() returns the same Korean description.
    EXPECT_STREQ(KSDError(Code::invalidSchema).what(), "KSD 형식이 올바르지 않습니다.");
}

} // namespace
