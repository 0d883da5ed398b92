// The referral identity and the referral form of canonical JSON.

#include "ReferralFixture.h"

#include "json/Json.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace holm;
using namespace holm::test;
namespace bj = boost::json;

namespace {

// Tests how the referral service derives its identity from a wallet ID kept in its defaults store,
// and how it renders canonical JSON for signature checks. The wallet ID is created on first use
// and persisted. The referral code and device digest are then derived from it by SHA-256, checked
// against an independent Qt hash. Canonical cases parse JSON and compare the service's output byte
// for byte, and single members are compared with a whole-object writer.
bool matches(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// Hashes with QCryptographicHash directly, so expected values never come from the service's own
// sha256Hex.
QString independentSha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
}

using IdentityTest = ReferralFixture;

TEST_F(IdentityTest, FirstRunCreatesTheWalletOnceAndKeepsIt)
{
    ASSERT_FALSE(defaults().contains(ReferralService::walletKey));

    const ReferralIdentity first = service().identity();
    // 47 characters: the 15-character prefix "hcwallet_macos_" plus 32 hex digits.
    EXPECT_EQ(first.walletId.size(), 47);
    EXPECT_TRUE(matches(QStringLiteral("hcwallet_macos_[0-9A-F]{32}"), first.walletId)) << first.walletId.toStdString();
    EXPECT_EQ(defaults().string(ReferralService::walletKey), first.walletId);
    EXPECT_EQ(service().ownCode(), first.referralCode);

    // Repeated calls return the same identity instead of creating another wallet.
    EXPECT_EQ(service().identity(), first);
    // The next start reads the same wallet back.
    EXPECT_EQ(restart().identity(), first);
    EXPECT_EQ(service().ownCode(), first.referralCode);
}

TEST_F(IdentityTest, SeparateInstallationsGetSeparateWallets)
{
    Installation other;
    // A second installation has its own store, so its service creates a new wallet.
    ReferralService second(other.services(), settings);
    EXPECT_NE(second.identity().walletId, service().identity().walletId);
    EXPECT_NE(second.ownCode(), service().ownCode());
}

TEST_F(IdentityTest, CodeAndDigestDeriveFromTheStoredWallet)
{
    // A known wallet is stored first, so the derived values can be computed independently.
    defaults().setValue(ReferralService::walletKey, kFriendWallet);
    const ReferralIdentity id = service().identity();
    EXPECT_EQ(id.walletId, kFriendWallet);
    // The code is "KS-" plus the first 12 hex digits of the hash of "referral-code-v2:" and the
    // wallet. The digest is the full 64 hex digits under the other prefix.
    EXPECT_EQ(id.referralCode,
              QStringLiteral("KS-") + independentSha256Hex(QStringLiteral("referral-code-v2:") + kFriendWallet).left(12));
    EXPECT_EQ(id.deviceUniquenessDigest, independentSha256Hex(QStringLiteral("macos-referral-v1:") + kFriendWallet));
    EXPECT_TRUE(matches(QStringLiteral("KS-[0-9A-F]{12}"), id.referralCode));
    EXPECT_TRUE(matches(QStringLiteral("[0-9A-F]{64}"), id.deviceUniquenessDigest));
}

TEST(ReferralSha256Hex, IsUpperCaseHexOfTheUtf8Bytes)
{
    // The standard SHA-256 vectors for "abc" and for empty input, in upper case.
    EXPECT_EQ(ReferralService::sha256Hex(QStringLiteral("abc")),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_EQ(ReferralService::sha256Hex(QString()),
              QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    // Non-ASCII text is hashed as its UTF-8 bytes.
    EXPECT_EQ(ReferralService::sha256Hex(QStringLiteral("추천")), independentSha256Hex(QStringLiteral("추천")));
}

struct CanonicalCase {
    const char *name;
    const char *json;      // parsed, then rendered
    const char *expected;  // the canonical text
};

// Keys are sorted by byte value: "B" 0x42, "_" 0x5F, "a", "b", then "é", whose UTF-8 starts with
// 0xC3. Slashes become \/, and non-ASCII text stays raw UTF-8.
const CanonicalCase kCanonicalCases[] = {
    {"sortsMembersAndEscapesSlash", R"({"b":1,"a":[true,null,"x/y"]})", R"({"a":[true,null,"x\/y"],"b":1})"},
    {"emptyObject", "{}", "{}"},
    {"emptyArray", "[]", "[]"},
    {"nestedObjectsSorted", R"({"z":{"y":2,"x":{"b":false,"a":"/"}},"m":[{"d":1,"c":2}]})",
     R"({"m":[{"c":2,"d":1}],"z":{"x":{"a":"\/","b":false},"y":2}})"},
    {"whiteSpaceDropped", "{ \"a\" : [ 1 , 2 ] ,\n \"b\" : \"t\" }", R"({"a":[1,2],"b":"t"})"},
    {"quoteBackslashControl", R"({"s":"q\"b\\c\u0001n\n"})", R"({"s":"q\"b\\c\u0001n\n"})"},
    {"nonAsciiAsItself", R"({"k":"추천 \u00e9"})", "{\"k\":\"추천 \xc3\xa9\"}"},
    {"integers", R"({"n":-42,"p":5000,"z":0})", R"({"n":-42,"p":5000,"z":0})"},
    {"keysInByteOrder", R"({"b":1,"B":2,"_":3,"a":4,"é":5})", "{\"B\":2,\"_\":3,\"a\":4,\"b\":1,\"\xc3\xa9\":5}"},
    {"scalarText", R"("https://x/y")", R"("https:\/\/x\/y")"},
    {"scalarNull", "null", "null"},
};

class CanonicalJsonTest : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalJsonTest, RendersTheReferralForm)
{
    const CanonicalCase &c = GetParam();
    const bj::value value = json::parse(QByteArrayView(c.json));
    EXPECT_EQ(ReferralService::canonicalJSON(value), QByteArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, CanonicalJsonTest, ::testing::ValuesIn(kCanonicalCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CanonicalJsonMember, RendersOneKeyValuePair)
{
    // The key itself contains a slash, and it is escaped in the output like any other text.
    const bj::object object = json::parse(QByteArrayView(R"({"a/b":{"y":1,"x":"p/q"},"c":true})")).as_object();
    EXPECT_EQ(ReferralService::canonicalJSONMember("a/b", object), QByteArray(R"("a\/b":{"x":"p\/q","y":1})"));
    EXPECT_EQ(ReferralService::canonicalJSONMember("c", object), QByteArray(R"("c":true)"));
}

TEST(CanonicalJson, AgreesWithTheCompactSortedWriter)
{
    // The signer on the other side renders the whole object in one go; the
    // member-by-member form must give the same bytes.
    const bj::value value = json::parse(QByteArrayView(
        R"({"schema":"kestrune.holmcrest.referral-authority-decision.v1","claimId":"hcref_1","rewardPoints":5000,)"
        R"("note":{"url":"https://example.test/a?b=c","list":[1.5,-2,"\u00e9/"]},"flag":false})"));
    // The whole-object writer must produce the same bytes, including the escaped slashes in the
    // URL and in "é/".
    EXPECT_EQ(ReferralService::canonicalJSON(value), json::writeCanonicalEscapedSlash(value));
}

} // namespace
