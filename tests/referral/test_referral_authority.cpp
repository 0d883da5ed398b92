// The authority exchange (request form, reply checks) and the checks of a
// signed decision.

#include "HttpWire.h"
#include "ReferralFixture.h"

#include "crypto/Crypto.h"
#include "json/Json.h"
#include "referral/ReferralFailure.h"
#include "referral/ReferralTransportError.h"

#include <QFile>
#include <QTcpServer>

#include <optional>
#include <tuple>

using namespace holm;
using namespace holm::test;
namespace bj = boost::json;

namespace {

using Kind = ReferralFailure::Kind;

// What an operation is expected to end with.
struct Outcome {
    // Names the way an operation ends: Returns means no exception at all, and each other value
    // names the exception type that expectOutcome must catch. The kind and code fields are
    // compared only when the value is Failure.
    enum What { Returns, Failure, JsonError, TransportError, CryptoError } what = Returns;
    Kind kind = Kind::Server;
    QString code;  // for Server failures

    // Each non-Failure factory fills in Kind::Server and an empty code only to complete the
    // aggregate; expectOutcome never reads them for those outcomes.
    static Outcome returns() { return {Returns, Kind::Server, {}}; }
    static Outcome failure(Kind kind, QString code = {}) { return {Failure, kind, std::move(code)}; }
    // A Server failure is the kind the tests expect when a reply carries an error code, or falls
    // back to "referral_authority_unavailable".
    static Outcome server(QString code) { return failure(Kind::Server, std::move(code)); }
    static Outcome jsonError() { return {JsonError, Kind::Server, {}}; }
    static Outcome transportError() { return {TransportError, Kind::Server, {}}; }
    static Outcome cryptoError() { return {CryptoError, Kind::Server, {}}; }
};

// Rethrows the captured exception and lets the catch clauses sort it by type. The first clause
// whose type matches takes it, so a type deriving from an earlier one is judged as the earlier
// one.
void expectOutcome(std::exception_ptr error, const Outcome &expected)
{
    // When a return is expected, any captured error fails the test, whatever its type.
    if (expected.what == Outcome::Returns) {
        EXPECT_FALSE(error) << "expected no error";
        return;
    }
    // ASSERT returns from the function here, so the rethrow below is never handed a null
    // exception_ptr.
    ASSERT_TRUE(error) << "expected an error";
    try {
        std::rethrow_exception(error);
    } catch (const ReferralFailure &f) {
        // An ASSERT inside the catch leaves the function, so kind and code are compared only when
        // a ReferralFailure was actually expected.
        ASSERT_EQ(expected.what, Outcome::Failure) << "unexpected ReferralFailure: " << f.what();
        EXPECT_EQ(f.kind(), expected.kind) << f.what();
        EXPECT_EQ(f.code(), expected.code);
    } catch (const json::JsonError &e) {
        EXPECT_EQ(expected.what, Outcome::JsonError) << "unexpected JsonError: " << e.what();
    } catch (const ReferralTransportError &e) {
        EXPECT_EQ(expected.what, Outcome::TransportError) << "unexpected transport error: " << e.what();
    } catch (const crypto::CryptoError &e) {
        EXPECT_EQ(expected.what, Outcome::CryptoError) << "unexpected CryptoError: " << e.what();
    } catch (const std::exception &e) {
        // Any other standard exception fails whatever was expected, since no Outcome names it.
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
}

using AuthorityExchangeTest = ReferralFixture;

// The body must match byte for byte: no whitespace, and keys in alphabetical order
// (deviceUniquenessDigest, referralCode, walletId).
TEST_F(AuthorityExchangeTest, RegisterSendsTheIdentityAsCompactSortedJson)
{
    // The identity is read before the call so the expected body is built from the same values the
    // service sends.
    const ReferralIdentity id = service().identity();
    runOrThrow(service().registerIdentity());

    ASSERT_EQ(authority.requests.size(), 1);
    const auto &request = authority.requests.front();
    EXPECT_EQ(request.path, QStringLiteral("register"));
    EXPECT_EQ(request.contentType, QByteArray("application/json; charset=utf-8"));
    // Only a body in no content coding can be counted against its declared length.
    EXPECT_EQ(request.acceptEncoding, QByteArray("identity"));
    EXPECT_EQ(request.body, (QStringLiteral("{\"deviceUniquenessDigest\":\"") + id.deviceUniquenessDigest
                             + QStringLiteral("\",\"referralCode\":\"") + id.referralCode
                             + QStringLiteral("\",\"walletId\":\"") + id.walletId + QStringLiteral("\"}"))
                                .toUtf8());
    // The fake records each registered code against its wallet; the lookup gives an empty string
    // if the code was never stored.
    EXPECT_EQ(authority.registeredCodes().value(id.referralCode), id.walletId);
}

TEST_F(AuthorityExchangeTest, BodyTextsWriteSlashEscaped)
{
    // A reply is queued so the claims request gets an ordinary pending answer and only the request
    // bytes are under test.
    authority.answerClaims(FakeReferralAuthority::pending());
    bj::object body{{"a", "x/y"}};
    runOrThrow(service().postAuthority(QStringLiteral("claims"), body));
    ASSERT_EQ(authority.requests.size(), 1);
    // "/" goes out as "\/", the same escaped form used for the canonical bytes a decision is
    // signed over (writeCanonicalEscapedSlash below).
    EXPECT_EQ(authority.requests.front().body, QByteArray(R"({"a":"x\/y"})"));
}

TEST_F(AuthorityExchangeTest, AuthorityAddressWithTrailingSlashStillReachesItsSubPaths)
{
    // The setting changes before service() is first called, and the fixture builds the service
    // lazily on that call, so the service sees the trailing slash.
    settings.referralAuthorityUrl = QUrl(authority.baseUrl().toString() + QLatin1Char('/'));
    runOrThrow(service().registerIdentity());
    ASSERT_EQ(authority.requests.size(), 1);
    // The fake still sees "register", with no empty segment between the base address and the
    // sub-path.
    EXPECT_EQ(authority.requests.front().path, QStringLiteral("register"));
}

// The reply is a factory rather than a value, so every test instance builds its own Reply when it
// runs.
struct ReplyCase {
    const char *name;
    std::function<FakeReferralAuthority::Reply()> reply;
    Outcome outcome;
};

// Rules held by the table: a 2xx status with a JSON object returns it, even without a "status"
// member. A failed status with an object gives a Server failure carrying its "error" text, or
// "referral_authority_unavailable" when that text is missing or not a string. A body that is not
// JSON gives the JSON reader's error at any status. JSON that is not an object gives an
// Unavailable failure. A stall ends in a transport error once the fixture's 400 ms request timeout
// runs out.
const ReplyCase kReplyCases[] = {
    {"okObject", [] { return FakeReferralAuthority::pending(); }, Outcome::returns()},
    {"createdStatusCountsAsSuccess", [] { return FakeReferralAuthority::raw(201, R"({"ok":true})"); },
     Outcome::returns()},
    {"failedStatusWithErrorCode",
     [] { return FakeReferralAuthority::refused(500, QStringLiteral("referral_code_not_registered")); },
     Outcome::server(QStringLiteral("referral_code_not_registered"))},
    {"failedStatusWithoutErrorText", [] { return FakeReferralAuthority::raw(409, R"({"ok":false,"error":42})"); },
     Outcome::server(QStringLiteral("referral_authority_unavailable"))},
    {"failedStatusEmptyObject", [] { return FakeReferralAuthority::raw(502, "{}"); },
     Outcome::server(QStringLiteral("referral_authority_unavailable"))},
    {"failedStatusNotJson", [] { return FakeReferralAuthority::raw(503, "Service Unavailable"); },
     Outcome::jsonError()},
    {"failedStatusEmptyBody", [] { return FakeReferralAuthority::raw(503, ""); }, Outcome::jsonError()},
    {"okStatusNotJson", [] { return FakeReferralAuthority::raw(200, "<html></html>"); }, Outcome::jsonError()},
    {"jsonArray", [] { return FakeReferralAuthority::raw(200, R"([{"ok":true}])"); },
     Outcome::failure(Kind::Unavailable)},
    {"jsonText", [] { return FakeReferralAuthority::raw(200, R"("ok")"); }, Outcome::failure(Kind::Unavailable)},
    {"failedStatusJsonArray", [] { return FakeReferralAuthority::raw(500, "[]"); },
     Outcome::failure(Kind::Unavailable)},
    {"stall", [] { return FakeReferralAuthority::stall(); }, Outcome::transportError()},
    // A 407 is the authority's answer like any other failed status.
    {"proxyAuthenticationStatusIsAReply",
     [] { return FakeReferralAuthority::refused(407, QStringLiteral("referral_code_not_registered")); },
     Outcome::server(QStringLiteral("referral_code_not_registered"))},
    // A content encoding that does not decode leaves no reply to read.
    {"brokenGzipBody",
     [] {
         // The body stays the plain pending JSON while the header claims gzip, so decoding fails.
         FakeReferralAuthority::Reply reply = FakeReferralAuthority::pending();
         reply.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
         return reply;
     },
     Outcome::transportError()},
    // A redirect that is not followed is the reply, body and all.
    {"redirectToAnAddressThatIsNotHttp",
     [] {
         // The ftp target is not followed, so the 302 and its body are judged like any failed
         // status and the body's error code survives.
         return FakeReferralAuthority::redirect(302, QUrl(QStringLiteral("ftp://127.0.0.1/v1/referrals/claims")),
                                                R"({"ok":false,"error":"mutual_referral_not_allowed"})");
     },
     Outcome::server(QStringLiteral("mutual_referral_not_allowed"))},
};

// Each parameter gets a fresh fixture, and with it a fresh fake authority and service.
class ReplyTest : public ReferralFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, PostAuthorityJudgesTheReply)
{
    // The case's factory is called here, once per test instance.
    authority.answerClaims(GetParam().reply());
    std::optional<bj::object> result;
    // runOrThrow rethrows the task's error, so thrownBy captures it; result is assigned only when
    // the task returns.
    const auto error = thrownBy([&] { result = runOrThrow(service().postAuthority(QStringLiteral("claims"), bj::object{})); });
    expectOutcome(error, GetParam().outcome);
    // Exactly one request in every case: neither failures nor stalls lead to a retry.
    EXPECT_EQ(authority.requestsTo(QStringLiteral("claims")).size(), 1);
}

// gtest test names allow only letters, digits and underscores, which is why the case names are
// camelCase.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every 3xx without a Location is the authority's reply; its "error" code
// survives (a 304 has no body by definition, so the reader finds none).
TEST_F(AuthorityExchangeTest, RedirectStatusWithoutLocationIsTheReply)
{
    // 300 to 308 is nine statuses, the count checked after the loop. 304 gets an empty body, so
    // the JSON reader finds nothing and the expected outcome becomes JsonError.
    for (int status = 300; status <= 308; ++status) {
        SCOPED_TRACE(status);
        authority.answerClaims(status == 304 ? FakeReferralAuthority::raw(304, {})
                                             : FakeReferralAuthority::refused(status, QStringLiteral("moved_away")));
        expectOutcome(thrownBy([&] { runOrThrow(service().postAuthority(QStringLiteral("claims"), bj::object{})); }),
                      status == 304 ? Outcome::jsonError() : Outcome::server(QStringLiteral("moved_away")));
    }
    // One request per status shows that no redirect without a Location was followed.
    EXPECT_EQ(authority.requestsTo(QStringLiteral("claims")).size(), 9);
}

// A 307 or 308 repeats the POST with its body at the new address.
TEST_F(AuthorityExchangeTest, RedirectThatKeepsTheMethodIsFollowedWithTheBody)
{
    // The redirect points back at the fake's own claims address, so the repeated POST reaches the
    // same handler.
    QUrl claims = authority.baseUrl();
    claims.setPath(claims.path() + QStringLiteral("/claims"));
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        // Requests are cleared for each status so the count of two below belongs to this round
        // only.
        authority.requests.clear();
        // Queued answers are used in order: the redirect answers the first POST and the pending
        // reply answers the repeated one.
        authority.answerClaims(FakeReferralAuthority::redirect(status, claims));
        authority.answerClaims(FakeReferralAuthority::pending());
        const bj::object reply =
            runOrThrow(service().postAuthority(QStringLiteral("claims"), bj::object{{"claimId", "hcref_1"}}));
        EXPECT_EQ(reply.at("status"), bj::value("PENDING"));
        const auto sent = authority.requestsTo(QStringLiteral("claims"));
        ASSERT_EQ(sent.size(), 2);
        // The repeated request carries byte-identical JSON.
        EXPECT_EQ(sent[1].body, sent[0].body);
        EXPECT_EQ(sent[1].contentType, QByteArray("application/json; charset=utf-8"));
    }
}

// Success and failed statuses, each run through every framing in the tests below.
const int kStatusClasses[] = { 200, 201, 400, 404, 500, 503 };

// Below 300 the body is a pending success; otherwise it is a failure with an error code. Whether a
// test saw the body can therefore be read from the outcome.
QByteArray answerFor(int status)
{
    return status < 300 ? QByteArray(R"({"ok":true,"status":"PENDING"})")
                        : QByteArray(R"({"ok":false,"error":"mutual_referral_not_allowed"})");
}

// A body that does not arrive whole is a failed exchange whatever the status
// and whichever error Qt keeps for the close: its "error" code is never read
// and nothing of it is returned. So is a body in a content coding other than
// the identity the request asks for.
TEST_F(AuthorityExchangeTest, BodyThatDoesNotArriveWholeIsAFailedExchange)
{
    for (const int status : kStatusClasses) {
        const QByteArray body = answerFor(status);
        // qCompress puts a four-byte length before the zlib data; dropping it leaves a body that
        // is whole and correctly framed.
        const QByteArray deflated = qCompress(body).mid(4); // the zlib stream "deflate" names
        // The flag tells the fake whether to keep the connection open after writing the bytes.
        std::vector<std::tuple<std::string, QByteArray, bool>> replies; // name, bytes, connection kept
        // Each cut shape writes the status and body in a framing whose body stops short of what it
        // declares.
        for (const wire::Shape &shape : wire::kCutShapes)
            replies.emplace_back(shape.name, shape.wire(status, body), shape.keepsConnection);
        // This reply is whole, but the request asked only for the identity coding, so it must fail
        // all the same.
        replies.emplace_back("unaskedContentCoding",
            wire::reply(status,
                { { "Content-Type", "application/json" }, { "Content-Encoding", "deflate" },
                    { "Content-Length", QByteArray::number(deflated.size()) } },
                deflated),
            true);
        for (const auto &[name, bytes, kept] : replies) {
            SCOPED_TRACE(testing::Message() << status << " " << name);
            authority.answerEveryClaim(FakeReferralAuthority::exactBytes(bytes, kept));
            // A transport error at every status, including 2xx, where a whole body would have been
            // returned.
            expectOutcome(
                thrownBy([&] { runOrThrow(service().postAuthority(QStringLiteral("claims"), bj::object {})); }),
                Outcome::transportError());
        }
    }
}

// However a whole body is framed (its length declared, in chunks, or ended by
// the close), it is the authority's reply.
TEST_F(AuthorityExchangeTest, WholeBodyIsTheReplyHoweverItIsFramed)
{
    // Each whole shape frames the complete body differently; the outcome must depend only on the
    // status.
    for (const int status : kStatusClasses) {
        for (const wire::Shape &shape : wire::kWholeShapes) {
            SCOPED_TRACE(testing::Message() << status << " " << shape.name);
            authority.answerEveryClaim(
                FakeReferralAuthority::exactBytes(shape.wire(status, answerFor(status)), shape.keepsConnection));
            std::optional<bj::object> reply;
            const auto error = thrownBy(
                [&] { reply = runOrThrow(service().postAuthority(QStringLiteral("claims"), bj::object {})); });
            // The split at 300 mirrors answerFor, which chose the body by the same test.
            if (status < 300) {
                expectOutcome(error, Outcome::returns());
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->at("status"), bj::value("PENDING"));
            } else {
                expectOutcome(error, Outcome::server(QStringLiteral("mutual_referral_not_allowed")));
            }
        }
    }
}

// A gateway's error page is a whole reply that is not JSON: chunked, it is
// judged as with a Content-Length, so the JSON reader's error comes back at
// every status, not a failed exchange.
TEST_F(AuthorityExchangeTest, PageThatIsNotJsonIsJudgedTheSameChunkedOrWithALength)
{
    // The page contains CRLF pairs and is later split at byte 40 into two chunks, so chunk
    // boundaries fall inside the text.
    const QByteArray page = "<html><head><title>502 Bad Gateway</title></head>\r\n"
                            "<body><center><h1>502 Bad Gateway</h1></center></body></html>\r\n";
    for (const int status : { 200, 404, 500, 502, 503 }) {
        for (const bool chunked : { false, true }) {
            SCOPED_TRACE(testing::Message() << status << (chunked ? " chunked" : " with a length"));
            authority.answerEveryClaim(
                FakeReferralAuthority::exactBytes(chunked ? wire::chunked(status, { page.left(40), page.mid(40) }, true)
                                                          : wire::withLength(status, page, page.size()),
                    true));
            // Even at 200 the outcome is JsonError: a success status does not rescue a body that
            // is not JSON.
            expectOutcome(
                thrownBy([&] { runOrThrow(service().postAuthority(QStringLiteral("claims"), bj::object {})); }),
                Outcome::jsonError());
        }
    }
}

TEST_F(AuthorityExchangeTest, NoListenerIsATransportError)
{
    // Listening on port 0 makes the system choose a free port. Closing it before the service is
    // built leaves an address where the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    settings.referralAuthorityUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/referrals").arg(probe.serverPort()));
    probe.close();
    expectOutcome(thrownBy([&] { runOrThrow(service().registerIdentity()); }), Outcome::transportError());
}

// Queued register answers are taken in order. The third call finds none queued and gets the fake's
// default answer, which succeeds as in the first test.
TEST_F(AuthorityExchangeTest, RegisterIdentityRequiresOk)
{
    // Status 200 does not pass on its own: ok:false with no error text is a Server failure with
    // the fallback code.
    authority.answerRegister(FakeReferralAuthority::raw(200, R"({"ok":false})"));
    expectOutcome(thrownBy([&] { runOrThrow(service().registerIdentity()); }),
                  Outcome::server(QStringLiteral("referral_authority_unavailable")));
    authority.answerRegister(FakeReferralAuthority::refused(409, QStringLiteral("referral_identity_conflict")));
    expectOutcome(thrownBy([&] { runOrThrow(service().registerIdentity()); }),
                  Outcome::server(QStringLiteral("referral_identity_conflict")));
    expectOutcome(thrownBy([&] { runOrThrow(service().registerIdentity()); }), Outcome::returns());
}

struct OkCase {
    const char *json;
    Outcome outcome;
};

// requireOK passes only when "ok" is the JSON boolean true. Otherwise it throws a Server failure
// carrying "error" if that member is text, or the fallback code if it is missing or of another
// type, such as the array below.
TEST(RequireOk, PassesOnlyOnBooleanTrue)
{
    const OkCase cases[] = {
        {R"({"ok":true})", Outcome::returns()},
        {R"({"ok":true,"error":"ignored"})", Outcome::returns()},
        {R"({"ok":false})", Outcome::server(QStringLiteral("referral_authority_unavailable"))},
        {R"({"ok":false,"error":"mutual_referral_not_allowed"})",
         Outcome::server(QStringLiteral("mutual_referral_not_allowed"))},
        {R"({})", Outcome::server(QStringLiteral("referral_authority_unavailable"))},
        {R"({"status":"PENDING"})", Outcome::server(QStringLiteral("referral_authority_unavailable"))},
        {R"({"ok":"true"})", Outcome::server(QStringLiteral("referral_authority_unavailable"))},
        {R"({"ok":1})", Outcome::server(QStringLiteral("referral_authority_unavailable"))},
        {R"({"ok":null,"error":["x"]})", Outcome::server(QStringLiteral("referral_authority_unavailable"))},
    };
    for (const OkCase &c : cases) {
        SCOPED_TRACE(c.json);
        // Each case text is a JSON object, so as_object does not throw here.
        const bj::object reply = json::parse(QByteArrayView(c.json)).as_object();
        expectOutcome(thrownBy([&] { ReferralService::requireOK(reply); }), c.outcome);
    }
}

// --- decisions ---

const QString kClaimId = QStringLiteral("hcref_00112233445566778899AABBCCDDEEFF");

// Decisions in these tests are built for kClaimId and this installation's wallet, the two values
// verifyDecision checks against.
class DecisionTest : public ReferralFixture {
protected:
    // The decision comes back unsigned; each test signs it, mutates it, or both.
    bj::object validDecision() { return FakeReferralAuthority::decision(kClaimId, service().identity().walletId); }
    static bj::object replyWith(bj::value decision)
    {
        // A reply with ok true and status "CONFIRMED", the only form in which verifyDecision goes
        // on to judge the decision.
        return bj::object{{"ok", true}, {"status", "CONFIRMED"}, {"decision", std::move(decision)}};
    }
    // Returns nothing for a reply that is not confirmed; throws when a confirmed reply's decision
    // fails a check.
    std::optional<ReferralDecision> verify(const bj::object &reply) { return service().verifyDecision(reply, kClaimId); }
};

TEST_F(DecisionTest, ReplyThatIsNotConfirmedVerifiesToNothing)
{
    bj::object signedDecision = validDecision();
    FakeReferralAuthority::sign(signedDecision, key);
    // The status must be the exact text "CONFIRMED": lower case, a number, or no status at all
    // each verify to nothing.
    const bj::object replies[] = {
        {},
        {{"ok", true}},
        {{"ok", true}, {"status", "PENDING"}},
        {{"ok", true}, {"status", "confirmed"}},
        {{"ok", true}, {"status", 1}},
        // A valid decision does not count while the reply itself is not confirmed.
        {{"ok", true}, {"status", "REJECTED"}, {"decision", signedDecision}},
    };
    for (const bj::object &reply : replies) {
        SCOPED_TRACE(json::writeCompact(reply).toStdString());
        std::optional<ReferralDecision> result;
        // A reply that is not confirmed is not an error: no exception, only an empty result.
        expectOutcome(thrownBy([&] { result = verify(reply); }), Outcome::returns());
        EXPECT_FALSE(result);
    }
}

TEST_F(DecisionTest, ValidDecisionGivesItsIdentifierAndTheReward)
{
    bj::object d = validDecision();
    // The identifier is changed before signing so the signature covers it and verification
    // succeeds.
    d["decisionId"] = "hcdec_42";
    FakeReferralAuthority::sign(d, key);
    const std::optional<ReferralDecision> result = verify(replyWith(d));
    ASSERT_TRUE(result);
    // ReferralDecision equality compares both the identifier and the points; 5000 is the reward in
    // the fake's decision.
    EXPECT_EQ(*result, (ReferralDecision{QStringLiteral("hcdec_42"), 5000}));
}

struct DecisionCase {
    const char *name;
    // Changes a valid unsigned decision, signs it (unless the case signs itself)
    // and may change it again after signing.
    std::function<void(bj::object &d, const FakeReferralSigningKey &key)> make;
    Outcome outcome;
};

// Wraps FakeReferralAuthority::sign with its default slash escaping, so each case lambda can call
// it with (decision, key).
void signWith(bj::object &d, const FakeReferralSigningKey &key)
{
    FakeReferralAuthority::sign(d, key);
}

// A signature that cannot be read as bytes (missing, not text, not base64, impossible length)
// gives InvalidDecision. One that decodes but does not match the canonical bytes gives
// InvalidSignature. Content checks on claim, wallet, reward, schema, status and identifier give
// InvalidDecision even when the signature is good.
const DecisionCase kDecisionCases[] = {
    {"valid", [](bj::object &d, auto &key) { signWith(d, key); }, Outcome::returns()},
    {"extraMembersCoveredBySignature",
     [](bj::object &d, auto &key) {
         // Members the verifier does not know, including nested arrays, null and a "/" inside
         // text, are part of the signed bytes and still verify.
         d["issuedAt"] = "2025-03-01T09:15:30Z";
         d["audit"] = bj::object{{"url", "https://authority.example/a/b"}, {"tags", bj::array{1, "x/y", nullptr}}};
         signWith(d, key);
     },
     Outcome::returns()},
    {"signaturePaddedAndInStandardAlphabet",
     [](bj::object &d, auto &key) {
         // The copy is taken before any "signature" member exists, so the signed bytes are those
         // of the unsigned decision. Standard base64 with padding is accepted alongside the
         // unpadded url form.
         bj::object unsignedPart = d;
         const QByteArray sig = key.sign(json::writeCanonicalEscapedSlash(unsignedPart)).toBase64();
         d["signature"] = json::view(sig);
     },
     Outcome::returns()},
    {"rewardWithFractionTruncatesTo5000",
     [](bj::object &d, auto &key) {
         // 5000.75 passes while 4999 fails, so the reward is compared as 5000 after the fraction
         // is dropped.
         d["rewardPoints"] = 5000.75;
         signWith(d, key);
     },
     Outcome::returns()},
    {"extraMemberAddedAfterSigning",
     [](bj::object &d, auto &key) {
         signWith(d, key);
         // A member added after signing changes the canonical bytes, so the signature no longer
         // matches.
         d["bonus"] = true;
     },
     Outcome::failure(Kind::InvalidSignature)},
    {"memberChangedAfterSigning",
     [](bj::object &d, auto &key) {
         signWith(d, key);
         d["decisionId"] = "hcdec_other";
     },
     Outcome::failure(Kind::InvalidSignature)},
    {"wrongClaim",
     [](bj::object &d, auto &key) {
         // The signature is valid, but the claim differs from the kClaimId that verify passes in.
         d["claimId"] = "hcref_FFEEDDCCBBAA99887766554433221100";
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"wrongWallet",
     [](bj::object &d, auto &key) {
         // A wallet other than this installation's is refused even though it is properly signed.
         d["walletId"] = json::toJson(kFriendWallet);
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"rewardOf4999",
     [](bj::object &d, auto &key) {
         d["rewardPoints"] = 4999;
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"rewardOf50",
     [](bj::object &d, auto &key) {
         d["rewardPoints"] = 50;
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"rewardAsText",
     [](bj::object &d, auto &key) {
         // Text "5000" is refused: the reward must be a JSON number.
         d["rewardPoints"] = "5000";
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"rewardMissing",
     [](bj::object &d, auto &key) {
         d.erase("rewardPoints");
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"wrongSchema",
     [](bj::object &d, auto &key) {
         d["schema"] = "kestrune.holmcrest.referral-authority-decision.v2";
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"decisionStatusNotConfirmed",
     [](bj::object &d, auto &key) {
         // The decision's own status must be CONFIRMED as well, not only the reply's.
         d["status"] = "PENDING";
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"decisionIdMissing",
     [](bj::object &d, auto &key) {
         d.erase("decisionId");
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"decisionIdNotText",
     [](bj::object &d, auto &key) {
         d["decisionId"] = 7;
         signWith(d, key);
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"memberWithNumberOutOfRange",
     [](bj::object &d, auto &key) {
         signWith(d, key);
         // Although added after signing, the out-of-range number makes the decision invalid rather
         // than a signature mismatch.
         d["audit"] = json::parse(QByteArrayView("[1e999]"));
     },
     Outcome::failure(Kind::InvalidDecision)},
    {"signatureMissing", [](bj::object &, auto &) {}, Outcome::failure(Kind::InvalidDecision)},
    {"signatureNotText",
     [](bj::object &d, auto &) { d["signature"] = bj::array{1, 2}; },
     Outcome::failure(Kind::InvalidDecision)},
    {"signatureNotBase64",
     [](bj::object &d, auto &) { d["signature"] = "not base64!"; },
     Outcome::failure(Kind::InvalidDecision)},
    {"signatureOfImpossibleLength",
     [](bj::object &d, auto &) { d["signature"] = "AAAAA"; },
     Outcome::failure(Kind::InvalidDecision)},
    {"signatureFlippedBit",
     [](bj::object &d, auto &key) {
         bj::object unsignedPart = d;
         QByteArray sig = key.sign(json::writeCanonicalEscapedSlash(unsignedPart));
         // Flipping the low bit of byte 10 keeps the length and encoding valid, so only the
         // signature check can catch it.
         sig[10] = char(sig[10] ^ 0x01);
         d["signature"] = json::view(sig.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
     },
     Outcome::failure(Kind::InvalidSignature)},
    {"signatureTooShort",
     [](bj::object &d, auto &key) {
         bj::object unsignedPart = d;
         // Only the first 63 bytes are kept; they still encode as valid base64url, and the outcome
         // is InvalidSignature.
         const QByteArray sig = key.sign(json::writeCanonicalEscapedSlash(unsignedPart)).left(63);
         d["signature"] = json::view(sig.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
     },
     Outcome::failure(Kind::InvalidSignature)},
    {"signedByAnotherKey",
     [](bj::object &d, auto &) {
         // A fresh key that the service does not trust; its signature is well formed but does not
         // verify.
         FakeReferralSigningKey other;
         FakeReferralAuthority::sign(d, other);
     },
     Outcome::failure(Kind::InvalidSignature)},
    {"signedOverUnescapedSlash",
     [](bj::object &d, auto &key) {
         // With a "/" in a text, escaped and unescaped renderings differ, and the verifier checks
         // only the escaped one.
         d["decisionId"] = "hcdec/2025/0001";
         FakeReferralAuthority::sign(d, key, /*escapeSlash=*/false);
     },
     Outcome::failure(Kind::InvalidSignature)},
};

class DecisionCaseTest : public DecisionTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionCaseTest, VerifyDecision)
{
    bj::object d = validDecision();
    GetParam().make(d, key);
    std::optional<ReferralDecision> result;
    expectOutcome(thrownBy([&] { result = verify(replyWith(d)); }), GetParam().outcome);
    // A result is present exactly when no exception is expected.
    EXPECT_EQ(result.has_value(), GetParam().outcome.what == Outcome::Returns);
}

INSTANTIATE_TEST_SUITE_P(Decisions, DecisionCaseTest, ::testing::ValuesIn(kDecisionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DecisionTest, SlashSignedEitherWayOnlyMattersWhenATextHasOne)
{
    // Without any "/" in the decision both renderings agree, so an unescaped
    // signer is indistinguishable and verifies.
    bj::object d = validDecision();
    FakeReferralAuthority::sign(d, key, /*escapeSlash=*/false);
    EXPECT_TRUE(verify(replyWith(d)));
}

TEST_F(DecisionTest, ConfirmedReplyWithoutAUsableDecisionIsInvalid)
{
    // Null, an empty object, an array, text and a number: none is a usable decision. A confirmed
    // reply with no decision at all is checked after the loop.
    const bj::value decisions[] = {nullptr, bj::object{}, bj::array{}, "decision", 5000};
    for (const bj::value &d : decisions) {
        // The value is wrapped in an array so a bare value can be written out for the trace.
        SCOPED_TRACE(json::writeCompact(bj::array{d}).toStdString());
        expectOutcome(thrownBy([&] { verify(replyWith(d)); }), Outcome::failure(Kind::InvalidDecision));
    }
    expectOutcome(thrownBy([&] { verify(bj::object{{"ok", true}, {"status", "CONFIRMED"}}); }),
                  Outcome::failure(Kind::InvalidDecision));
}

TEST_F(DecisionTest, AuthorityKeySettingThatIsNotBase64UrlIsInvalidDecision)
{
    // "*" is outside the base64url alphabet. The service is first built inside verify, after this
    // change, so it loads this setting.
    settings.referralAuthorityPublicKey = QStringLiteral("not*a*key");
    bj::object d = validDecision();
    FakeReferralAuthority::sign(d, key);
    expectOutcome(thrownBy([&] { verify(replyWith(d)); }), Outcome::failure(Kind::InvalidDecision));
}

TEST_F(DecisionTest, AuthorityKeyOfWrongLengthIsTheCryptoLibrarysError)
{
    // This key decodes cleanly, so the failure comes from the crypto library as a CryptoError
    // rather than as a ReferralFailure.
    settings.referralAuthorityPublicKey = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");  // 16 bytes
    bj::object d = validDecision();
    FakeReferralAuthority::sign(d, key);
    expectOutcome(thrownBy([&] { verify(replyWith(d)); }), Outcome::cryptoError());
}

// Every encoding of the eight points of small order, the all-zero
// placeholder among them.
const char *const kSmallOrderKeys[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000080",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
};

// R = the neutral point, S = 0, as unpadded base64url.
QByteArray neutralForgery()
{
    // 64 bytes, all zero except the first, which is 1, encoded below as unpadded base64url.
    QByteArray signature(64, '\0');
    signature[0] = '\x01';
    return signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Each key must end in a CryptoError for every one of the sixteen decisions, never a returned
// decision.
TEST_F(DecisionTest, ForgeryUnderAKeyOfSmallOrderIsNeverAccepted)
{
    for (const char *hex : kSmallOrderKeys) {
        SCOPED_TRACE(hex);
        settings.referralAuthorityPublicKey = QString::fromLatin1(
            QByteArray::fromHex(hex).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // restart builds a new service so the key set just above is the one loaded.
        restart();
        // Decisions that differ only in their identifier: under a key of
        // small order the forgery verifies for a share of them.
        for (int i = 0; i < 16; ++i) {
            bj::object d = validDecision();
            d["decisionId"] = json::toJson(QStringLiteral("hcdec_%1").arg(i));
            // The forged signature is put in place directly; nothing here is signed by a real key.
            d["signature"] = json::view(neutralForgery());
            std::optional<ReferralDecision> result;
            expectOutcome(thrownBy([&] { result = verify(replyWith(d)); }), Outcome::cryptoError());
            EXPECT_FALSE(result);
        }
    }
}

// The configure step's table of key settings, held against the application:
// a key the configure step accepts is one the application verifies with (a
// decision signed by another key is then refused for its signature), one it
// refuses the application refuses too, before any signature is looked at;
// apart from the placeholder, and the keys refused only for how they are
// written.
TEST_F(DecisionTest, TheKeysTheConfigureStepAcceptsAreTheKeysVerifiedWith)
{
    // Each row holds a key setting and a verdict separated by one space; blank lines and lines
    // starting with "#" are skipped.
    QFile table(testDataPath(QStringLiteral("referral-key-settings.txt")));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!table.atEnd()) {
        const QByteArray line = table.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        // A row that does not split into exactly two parts stops the test.
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        SCOPED_TRACE(line.toStdString());
        ++rows;
        settings.referralAuthorityPublicKey = QString::fromLatin1(parts[0]);
        // A new service per row, so each row's key is loaded afresh.
        restart();
        bj::object d = validDecision();
        // Signed with the fixture's key, which the table's keys are not, so no row can return a
        // decision.
        FakeReferralAuthority::sign(d, key);
        std::optional<ReferralDecision> result;
        const std::exception_ptr error = thrownBy([&] { result = verify(replyWith(d)); });
        EXPECT_FALSE(result);
        bool verifiedWith = false;
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const ReferralFailure &f) {
            // InvalidSignature shows the key was loaded and used to check the signature. Any other
            // failure kind, or a CryptoError, means the key was refused first.
            verifiedWith = f.kind() == Kind::InvalidSignature;
        } catch (const crypto::CryptoError &) {
        }
        // "form" rows are keys refused only for how they are written; the application still
        // verifies with them.
        EXPECT_EQ(verifiedWith, parts[1] == "accepted" || parts[1] == "form");
    }
    // Guards against an empty or all-comment table passing without checking anything.
    EXPECT_GT(rows, 0);
}

TEST_F(DecisionTest, DecisionFromTheFakeRoundTrips)
{
    // The fake answers the claim with a confirmed reply whose decision it signs with the trusted
    // key under this identifier.
    authority.answerClaims(FakeReferralAuthority::confirmWith(key, QStringLiteral("hcdec_round")));
    // The body carries the claim and wallet that verify expects to find in the decision.
    bj::object body{{"claimId", json::toJson(kClaimId)}, {"walletId", json::toJson(service().identity().walletId)}};
    const bj::object reply = runOrThrow(service().postAuthority(QStringLiteral("claims"), body));
    ReferralService::requireOK(reply);
    // The full path works end to end: the reply passes requireOK and verifies to the given
    // identifier with 5000 points.
    EXPECT_EQ(verify(reply), (ReferralDecision{QStringLiteral("hcdec_round"), 5000}));
}

} // namespace
