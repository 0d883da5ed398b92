// Reply decoding, request bodies and the texts inside the exchanges.

#include "approval/WireRecords.h"
#include "approval/WireText.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <functional>

using namespace holm;
using namespace holm::approval;

namespace {

boost::json::value parsed(const char *text)
{
    // Tests hand reply text as string literals, so this wraps it in a QByteArray before the
    // project's JSON parser builds the tree.
    return json::parse(QByteArray(text));
}

// One row of the decoding table. The name becomes the generated test name, so each name must be
// unique and may use only letters, digits and underscores, as gtest requires. The decode function
// drops whatever the record's decode returns, so a row checks only whether decoding throws.
struct DecodeCase {
    const char *name;
    std::function<void(const boost::json::value &)> decode;
    const char *json;
    bool decodes;
};

class ReplyDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The table shows the decoders' rules. A required member that is missing fails. A member of the
// wrong type fails, optional ones included. An explicit null is accepted only where the member is
// optional. Unknown members are ignored. An integer count refuses both text and a fraction. A
// top-level array is refused where an object is expected.
TEST_P(ReplyDecoding, RequiredAndOptionalMembers)
{
    const DecodeCase &c = GetParam();
    if (c.decodes) {
        EXPECT_NO_THROW(c.decode(parsed(c.json))) << c.json;
    } else {
        // Any exception other than json::JsonError still fails the test, so decoders must report
        // every bad shape with that one type.
        EXPECT_THROW(c.decode(parsed(c.json)), json::JsonError) << c.json;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Records, ReplyDecoding, ::testing::Values(
    DecodeCase{"AccountOnlyOk", [](auto &v) { AccountResponse::decode(v); }, R"({"ok":false})", true},
    DecodeCase{"AccountEmailWithoutOk", [](auto &v) { AccountResponse::decode(v); }, R"({"email":"a@b.c"})", false},
    DecodeCase{"AccountOkWrongType", [](auto &v) { AccountResponse::decode(v); }, R"({"ok":"yes"})", false},
    DecodeCase{"AccountOptionalWrongType", [](auto &v) { AccountResponse::decode(v); }, R"({"ok":true,"email":7})", false},
    DecodeCase{"AccountUnknownMembersIgnored", [](auto &v) { AccountResponse::decode(v); }, R"({"ok":true,"plan":{"x":1}})", true},
    DecodeCase{"ChallengeComplete", [](auto &v) { ChallengeResponse::decode(v); }, R"({"challengeId":"c","challengeTag":"T"})", true},
    DecodeCase{"ChallengeWithoutTag", [](auto &v) { ChallengeResponse::decode(v); }, R"({"challengeId":"c"})", false},
    DecodeCase{"VerifyNullToken", [](auto &v) { VerifyResponse::decode(v); }, R"({"sessionToken":null})", false},
    DecodeCase{"DevicesInteger", [](auto &v) { DevicesResponse::decode(v); }, R"({"boundDeviceCount":2})", true},
    DecodeCase{"DevicesText", [](auto &v) { DevicesResponse::decode(v); }, R"({"boundDeviceCount":"2"})", false},
    DecodeCase{"DevicesFraction", [](auto &v) { DevicesResponse::decode(v); }, R"({"boundDeviceCount":1.5})", false},
    DecodeCase{"PairStatusNullCode", [](auto &v) { PairStatusResponse::decode(v); }, R"({"status":"PENDING","verificationCode":null})", true},
    DecodeCase{"PairCreateWithoutExpiry", [](auto &v) { PairCreateResponse::decode(v); }, R"({"pairingId":"p","pairingUrl":"u","pcToken":"t"})", false},
    DecodeCase{"ApprovalCreateWithoutAppUrl", [](auto &v) { ApprovalCreateResponse::decode(v); }, R"({"approvalId":"a","approvalUrl":"u","pcToken":"t","expiresAt":"e"})", true},
    DecodeCase{"ApprovalCreateWithoutPcToken", [](auto &v) { ApprovalCreateResponse::decode(v); }, R"({"approvalId":"a","approvalUrl":"u","approvalAppUrl":"x","expiresAt":"e"})", false},
    DecodeCase{"ApprovalStatusArray", [](auto &v) { ApprovalStatusResponse::decode(v); }, R"(["APPROVED"])", false},
    DecodeCase{"ServerErrorNull", [](auto &v) { ServerError::decode(v); }, R"({"error":null})", true}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(ReplyDecoding, KeepsValuesAndAbsence)
{
    // With only the required member present, each optional member stays empty (has_value false)
    // rather than being filled with a default.
    const AccountResponse account = AccountResponse::decode(parsed(R"({"ok":false})"));
    EXPECT_FALSE(account.ok);
    EXPECT_FALSE(account.email.has_value());
    EXPECT_FALSE(account.accountId.has_value());

    // An explicit null for an optional member decodes the same as leaving the member out.
    const PairStatusResponse status = PairStatusResponse::decode(parsed(R"({"status":"X","verificationCode":null})"));
    EXPECT_FALSE(status.verificationCode.has_value());

    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Exact equality therefore
    // shows the count is read as an integer and never passes through a double.
    const DevicesResponse devices = DevicesResponse::decode(parsed(R"({"boundDeviceCount":9007199254740993})"));
    EXPECT_EQ(devices.boundDeviceCount, 9007199254740993LL);

    // An empty error text is accepted and decodes to an empty QString.
    EXPECT_EQ(ServerError::decode(parsed(R"({"error":""})")).error, QString());
}

TEST(ReplyDecoding, ErrorNamesTheMember)
{
    // try/catch is used instead of EXPECT_THROW so the message can be inspected: it must name the
    // missing member, here boundDeviceCount.
    try {
        DevicesResponse::decode(parsed("{}"));
        FAIL() << "decoded without the required member";
    } catch (const json::JsonError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("boundDeviceCount"))) << error.message().toStdString();
    }
    // A body that is not JSON at all, such as an HTML page, is refused by parseReply with the same
    // exception type the decoders throw.
    EXPECT_THROW(parseReply(QByteArray("<html>")), json::JsonError);
}

TEST(RequestBodies, RevocationFollowsThePurposeOnly)
{
    // Both replacement values are tried, to show the revoke flag comes from the purpose alone.
    // Phone pairing always writes false and device migration always writes true.
    for (const bool replacement : {false, true}) {
        const auto pairing = PairCreateBody::make(replacement, kPurposePhonePairing).toJson().as_object();
        EXPECT_EQ(pairing.at("replacement").as_bool(), replacement);
        EXPECT_EQ(pairing.at("purpose").as_string(), "PHONE_PAIRING");
        EXPECT_FALSE(pairing.at("revokePreviousEndpointAfterConfirmation").as_bool());

        const auto migration = PairCreateBody::make(replacement, kPurposeDeviceMigration).toJson().as_object();
        EXPECT_EQ(migration.at("purpose").as_string(), "MACOS_DEVICE_MIGRATION");
        EXPECT_TRUE(migration.at("revokePreviousEndpointAfterConfirmation").as_bool());
    }
}

TEST(RequestBodies, EveryMemberIsWritten)
{
    // Aggregate order is pcToken, verificationCode, confirmed, purpose. The empty code is written
    // as "" rather than left out or written as null. The expected text lists keys alphabetically,
    // so this comparison depends on that exact output order.
    const auto confirm = PairConfirmBody{QStringLiteral("pc"), QString(), false, kPurposePhonePairing}.toJson();
    EXPECT_EQ(json::writeCompact(confirm),
              QByteArray(R"({"confirmed":false,"pcToken":"pc","purpose":"PHONE_PAIRING","verificationCode":""})"));

    // The context carries non-ASCII text. Reading it back through toQString checks that it
    // survives the JSON round trip unchanged.
    const ApprovalCreateBody approval{QStringLiteral("VIEW_FILE"),
                                      {QStringLiteral("계약서.pdf"), QStringLiteral("보호 파일 열람")}};
    const auto object = approval.toJson().as_object();
    EXPECT_EQ(object.at("action").as_string(), "VIEW_FILE");
    EXPECT_EQ(json::toQString(object.at("context").at("displayName").as_string()), QStringLiteral("계약서.pdf"));
    EXPECT_EQ(json::toQString(object.at("context").at("operationLabel").as_string()), QStringLiteral("보호 파일 열람"));
}

// epochSeconds is compared only for rows where parses is true; refused rows carry 0.
struct DateCase {
    const char *text;
    bool parses;
    qint64 epochSeconds;
};

TEST(InternetDateTime, AcceptsOnlyWholeSecondsWithAZone)
{
    // The three accepted rows are one instant. 18:30 at +09:00 is 09:30 UTC, and 04:00 at -05:30
    // is 04:00 plus 5:30, also 09:30 UTC. The refused rows cover fractional seconds, no zone, a
    // space instead of T, February 30, hour 24, an offset without a colon, and empty text.
    const DateCase cases[] = {
        {"2025-01-31T09:30:00Z", true, 1738315800},
        {"2025-01-31T18:30:00+09:00", true, 1738315800},
        {"2025-01-31T04:00:00-05:30", true, 1738315800},
        {"2025-01-31T09:30:00.000Z", false, 0},
        {"2025-01-31T09:30:00", false, 0},
        {"2025-01-31 09:30:00Z", false, 0},
        {"2025-02-30T09:30:00Z", false, 0},
        {"2025-01-31T24:00:00Z", false, 0},
        {"2025-01-31T09:30:00+0900", false, 0},
        {"", false, 0},
    };
    for (const DateCase &c : cases) {
        const auto parsedDate = parseInternetDateTime(QString::fromLatin1(c.text));
        EXPECT_EQ(parsedDate.has_value(), c.parses) << c.text;
        // The dereference is guarded by both flags, so a row whose parse result is already wrong
        // does not also dereference an empty optional.
        if (parsedDate && c.parses) {
            EXPECT_EQ(parsedDate->toSecsSinceEpoch(), c.epochSeconds) << c.text;
        }
    }
}

TEST(QueryEncoding, KeepsTheQueryCharacterSet)
{
    // The characters a query may hold stay literal: letters, digits, unreserved marks,
    // sub-delimiters, ':', '@', '/' and '?'. '%', '#', quotes, angle brackets and square brackets
    // are escaped. Non-ASCII text is escaped byte by byte in UTF-8, so é becomes %C3%A9.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("a/b=c"), QStringLiteral("a/b=c")},
        {QStringLiteral("!$&'()*+,-./:;=?@_~"), QStringLiteral("!$&'()*+,-./:;=?@_~")},
        {QStringLiteral("AZaz09"), QStringLiteral("AZaz09")},
        {QStringLiteral("50%#\"<>[]"), QStringLiteral("50%25%23%22%3C%3E%5B%5D")},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
    };
    for (const auto &[text, encoded] : cases)
        EXPECT_EQ(percentEncodeQuery(text), encoded) << text.toStdString();
}

} // namespace
