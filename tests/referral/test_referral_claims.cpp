// Claiming a friend's code, refreshing the stored claim, applying a decision
// and the status texts.

#include "DelayedLink.h"
#include "HttpWire.h"
#include "ReferralFixture.h"

#include "json/Json.h"
#include "referral/ReferralFailure.h"
#include "referral/ReferralTransportError.h"
#include "tasks/Tasks.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>

#include <functional>
#include <stdexcept>

using namespace holm;
using namespace holm::test;
namespace bj = boost::json;

namespace {

// Tests the referral service's claim flow against a fake authority: submitting a friend's code,
// sending a stored claim again on refresh, checking and applying signed decisions, and mapping
// failures to status texts. ClaimTest builds on ReferralFixture, which supplies the service, its
// defaults store, the fake authority, a signing key and a restart. Each submission or refresh
// coroutine is driven to its end by the fixture's run. The tests then inspect the requests the
// fake recorded, the stored claim keys, the status text and the emitted signals. Two parameterized
// suites cover refused submissions and forged decisions, and a standalone test maps every error
// kind to its text, with kDefaultFailure as the fallback.
const QString kDefaultFailure = QStringLiteral("추천인 코드 검증 서버에 연결하거나 승인서를 확인하지 못했습니다.");

// The pattern is anchored, so the whole text must match rather than a substring: "KS-[0-9A-F]{12}"
// rejects "xKS-ABCDEF012345".
bool matches(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// A missing or non-string member gives the marker "<absent>" rather than an empty string, so a
// comparison with an expected value fails visibly instead of matching an empty value.
QString text(const bj::object &o, bj::string_view key)
{
    const bj::value *v = o.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QStringLiteral("<absent>");
}

class ClaimTest : public ReferralFixture {
protected:
    // The friend's code must be registered with the fake before any claim for kFriendCode can be
    // accepted. Codes the fake has never seen are refused by the fake itself, as
    // FakeRefusesAnUnknownCodeByItself shows.
    ClaimTest() { authority.registerCode(kFriendCode, kFriendWallet); }

    // The typed text is set on the service first because submitReferralCode reads the input code
    // from the service, not from an argument. firstUse becomes the request's
    // firstEligibleUseCompleted flag.
    std::optional<ReferralDecision> submit(const QString &typed, bool firstUse = false)
    {
        service().setInputCode(typed);
        return run(service().submitReferralCode(firstUse));
    }
    std::optional<ReferralDecision> refresh(bool firstUse) { return run(service().refreshClaim(firstUse)); }

    // Only the claim ID key is checked; the code and time keys are checked separately where a test
    // needs them.
    bool claimStored() { return defaults().contains(ReferralService::claimIDKey); }
    QString storedClaimId() { return defaults().string(ReferralService::claimIDKey).value_or(QString()); }
    // Puts a claim in the store as a previous submission would have.
    void storeClaim(const QString &claimId = QStringLiteral("hcref_00112233445566778899AABBCCDDEEFF"))
    {
        // All three keys are written because a refresh makes no exchange when any one of them is
        // missing (see RefreshWithAnIncompleteStoredClaimMakesNoExchange).
        defaults().setValue(ReferralService::claimIDKey, claimId);
        defaults().setValue(ReferralService::claimCodeKey, kFriendCode);
        defaults().setValue(ReferralService::submittedAtKey, QStringLiteral("2025-03-01T09:15:30Z"));
    }
    // Keeps only the requests to the claims path, leaving out the registrations that go before
    // each claim.
    QList<FakeReferralAuthority::Request> claims() const { return authority.requestsTo(QStringLiteral("claims")); }
};

TEST_F(ClaimTest, StartsWithTheInitialTextAndItsOwnCode)
{
    EXPECT_EQ(service().status(), ReferralService::initialText);
    EXPECT_EQ(service().status(), QStringLiteral("추천인 코드는 한 사람당 한 번만 등록할 수 있습니다."));
    EXPECT_FALSE(service().claimed());
    EXPECT_FALSE(service().isWorking());
    EXPECT_EQ(service().inputCode(), QString());
    EXPECT_TRUE(matches(QStringLiteral("KS-[0-9A-F]{12}"), service().ownCode()));
    // The own code exists as soon as the service does, yet nothing is sent until an operation
    // runs.
    EXPECT_TRUE(authority.requests.isEmpty()) << "construction makes no exchange";
}

// The first registration posts the own code, and the fake records it against the wallet. A refused
// reply and a non-JSON reply must then leave everything as it was: registration failures here
// never reach the status text.
TEST_F(ClaimTest, RegisterOwnCodeSendsTheIdentityAndDropsFailures)
{
    const QString own = service().ownCode();
    run(service().registerOwnCode());
    ASSERT_EQ(authority.requests.size(), 1);
    EXPECT_EQ(text(authority.requests[0].object, "referralCode"), own);
    EXPECT_EQ(authority.registeredCodes().value(own), service().identity().walletId);

    // The spy is created after the successful registration, so it counts only what the two failing
    // registrations emit.
    QSignalSpy statusSpy(&service(), &ReferralService::statusChanged);
    authority.answerRegister(FakeReferralAuthority::refused(500, QStringLiteral("referral_identity_conflict")));
    run(service().registerOwnCode());
    authority.answerRegister(FakeReferralAuthority::raw(200, "not json"));
    run(service().registerOwnCode());
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(service().status(), ReferralService::initialText);
    EXPECT_EQ(service().ownCode(), own);
}

TEST_F(ClaimTest, SubmissionTrimsUpperCasesAndStoresTheAcceptedClaim)
{
    QSignalSpy workingSpy(&service(), &ReferralService::isWorkingChanged);
    const ReferralIdentity id = service().identity();

    // The surrounding white space is trimmed and the text upper-cased to kFriendCode before it is
    // sent. The claim is accepted but not confirmed, so no decision comes back.
    EXPECT_FALSE(submit(QStringLiteral(" ks-abcdef012345 \n"), /*firstUse=*/false));

    // Register first, then the claim.
    ASSERT_EQ(authority.requests.size(), 2);
    EXPECT_EQ(authority.requests[0].path, QStringLiteral("register"));
    EXPECT_EQ(authority.requests[1].path, QStringLiteral("claims"));
    const bj::object &body = authority.requests[1].object;
    // Exactly seven members, the six text members checked below plus the flag, so any extra field
    // fails here.
    EXPECT_EQ(body.size(), 7u);
    EXPECT_EQ(text(body, "schema"), QStringLiteral("kestrune.holmcrest.referral-authority-request.v1"));
    EXPECT_EQ(text(body, "referralCode"), kFriendCode);
    EXPECT_EQ(text(body, "walletId"), id.walletId);
    EXPECT_EQ(text(body, "deviceUniquenessDigest"), id.deviceUniquenessDigest);
    // The claim ID is "hcref_" followed by 32 upper-case hex digits, and the time is UTC to the
    // second with a trailing Z.
    EXPECT_TRUE(matches(QStringLiteral("hcref_[0-9A-F]{32}"), text(body, "claimId")));
    EXPECT_TRUE(matches(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"), text(body, "submittedAt")));
    ASSERT_TRUE(body.contains("firstEligibleUseCompleted"));
    EXPECT_EQ(body.at("firstEligibleUseCompleted"), bj::value(false));

    // The stored values equal the ones sent, so a later refresh can send the identical claim
    // again.
    EXPECT_EQ(storedClaimId(), text(body, "claimId"));
    EXPECT_EQ(defaults().string(ReferralService::claimCodeKey), kFriendCode);
    EXPECT_EQ(defaults().string(ReferralService::submittedAtKey), text(body, "submittedAt"));
    // The input is cleared only on acceptance; on a refusal it stays exactly as typed.
    EXPECT_EQ(service().inputCode(), QString());
    EXPECT_EQ(service().status(), ReferralService::submittedClaimText);
    EXPECT_FALSE(service().claimed());
    EXPECT_FALSE(service().isWorking());
    // isWorking turns on once and off once, giving two signals for one submission.
    EXPECT_EQ(workingSpy.count(), 2);

    // One claim per installation.
    EXPECT_FALSE(submit(QStringLiteral("KS-0123456789AB")));
    // Refused locally because a claim is already stored: the request count stays at two.
    EXPECT_EQ(service().status(), ReferralService::claimStoredText);
    EXPECT_EQ(authority.requests.size(), 2);
}

// In order: a non-hex letter G, 11 digits, 13 digits, an inner space, an inner newline, a wrong
// prefix, a non-ASCII letter, empty and blank input. The last two are the own code as stored and
// in lower case with padding. That shows trimming and upper-casing happen before the own-code
// comparison.
TEST_F(ClaimTest, MalformedOrOwnCodesAreRefusedWithoutAnExchange)
{
    const struct {
        QString typed;
        QString status;
    } cases[] = {
        {QStringLiteral("KS-ABCDEFG12345"), ReferralService::badFormatText},
        {QStringLiteral("KS-ABCDEF01234"), ReferralService::badFormatText},
        {QStringLiteral("KS-ABCDEF0123456"), ReferralService::badFormatText},
        {QStringLiteral("KS-ABCDEF 012345"), ReferralService::badFormatText},
        {QStringLiteral("KS-ABCDEF01234\n5"), ReferralService::badFormatText},
        {QStringLiteral("KX-ABCDEF012345"), ReferralService::badFormatText},
        {QStringLiteral("KS-ÀBCDEF012345"), ReferralService::badFormatText},
        {QString(), ReferralService::badFormatText},
        {QStringLiteral("   "), ReferralService::badFormatText},
        {service().ownCode(), ReferralService::ownCodeText},
        {QStringLiteral("  ") + service().ownCode().toLower() + QStringLiteral("\t"), ReferralService::ownCodeText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_FALSE(submit(c.typed));
        EXPECT_EQ(service().status(), c.status);
        // The input code is never normalized in place when the submission is refused.
        EXPECT_EQ(service().inputCode(), c.typed) << "the typed code stays as typed";
        EXPECT_FALSE(service().isWorking());
    }
    // The final case leaves the own-code text.
    EXPECT_EQ(service().status(), QStringLiteral("자신의 추천인 코드는 사용할 수 없습니다."));
    // Validation comes before any network use, so not even a registration goes out.
    EXPECT_TRUE(authority.requests.isEmpty());
    EXPECT_FALSE(claimStored());
}

// name becomes the test name, arrange sets the fake's reply before the submission, and status is
// the text expected afterwards.
struct RefusalCase {
    const char *name;
    std::function<void(FakeReferralAuthority &)> arrange;
    QString status;
};

// A known server error code gives its mapped text whatever the HTTP status (407, 302, 409, 404,
// 403). Unmapped codes, replies without "ok": true, non-object bodies, failed statuses and a stall
// all fall back to kDefaultFailure.
const RefusalCase kRefusalCases[] = {
    // Statuses whose body Qt would not hand over by itself.
    {"proxyAuthenticationStatus",
     [](auto &a) {
         a.answerClaims(FakeReferralAuthority::refused(407, QStringLiteral("referral_code_not_registered")));
     },
     QStringLiteral("등록되지 않은 추천인 코드입니다.")},
    {"redirectWithoutLocation",
     [](auto &a) {
         a.answerClaims(FakeReferralAuthority::refused(302, QStringLiteral("mutual_referral_not_allowed")));
     },
     QStringLiteral("서로 추천하는 방식은 사용할 수 없습니다.")},
    {"alreadySubmitted",
     [](auto &a) {
         a.answerClaims(FakeReferralAuthority::refused(409, QStringLiteral("referral_claim_already_submitted")));
     },
     QStringLiteral("추천인 코드는 이미 입력되었습니다. 한 번만 등록할 수 있습니다.")},
    {"codeNotRegistered",
     [](auto &a) {
         a.answerClaims(FakeReferralAuthority::refused(404, QStringLiteral("referral_code_not_registered")));
     },
     QStringLiteral("등록되지 않은 추천인 코드입니다.")},
    {"selfReferral",
     [](auto &a) { a.answerClaims(FakeReferralAuthority::refused(403, QStringLiteral("self_referral_not_allowed"))); },
     QStringLiteral("자신의 추천인 코드는 사용할 수 없습니다.")},
    {"mutualReferral",
     [](auto &a) {
         a.answerClaims(FakeReferralAuthority::refused(403, QStringLiteral("mutual_referral_not_allowed")));
     },
     QStringLiteral("서로 추천하는 방식은 사용할 수 없습니다.")},
    {"identityConflictOnRegister",
     [](auto &a) {
         // During a submission a refused registration stops the claim and shows the mapped text.
         // Contrast registerOwnCode, which ignores the same refusal.
         a.answerRegister(FakeReferralAuthority::refused(409, QStringLiteral("referral_identity_conflict")));
     },
     QStringLiteral("다른 계정 또는 기기에 등록된 추천 신원입니다.")},
    {"identityAlreadyRegistered",
     [](auto &a) {
         // A different server code that maps to the same text as the identity conflict.
         a.answerClaims(FakeReferralAuthority::refused(409, QStringLiteral("referral_identity_already_registered")));
     },
     QStringLiteral("다른 계정 또는 기기에 등록된 추천 신원입니다.")},
    {"unknownServerCode",
     [](auto &a) { a.answerClaims(FakeReferralAuthority::refused(400, QStringLiteral("rate_limited"))); },
     kDefaultFailure},
    {"okFalseWithoutError",
     [](auto &a) { a.answerClaims(FakeReferralAuthority::raw(200, R"({"ok":false})")); }, kDefaultFailure},
    {"okMissing", [](auto &a) { a.answerClaims(FakeReferralAuthority::raw(200, R"({"status":"PENDING"})")); },
     kDefaultFailure},
    {"failedStatusWithJsonBody", [](auto &a) { a.answerClaims(FakeReferralAuthority::raw(502, R"({"ok":false})")); },
     kDefaultFailure},
    {"failedStatusWithoutJson", [](auto &a) { a.answerClaims(FakeReferralAuthority::raw(503, "Bad Gateway")); },
     kDefaultFailure},
    {"jsonArrayBody", [](auto &a) { a.answerClaims(FakeReferralAuthority::raw(200, "[]")); }, kDefaultFailure},
    {"registerFailsWithoutJson", [](auto &a) { a.answerRegister(FakeReferralAuthority::raw(500, "")); },
     kDefaultFailure},
    {"stall", [](auto &a) { a.answerClaims(FakeReferralAuthority::stall()); }, kDefaultFailure},
};

class SubmissionRefusedTest : public ClaimTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case submits the friend's code in lower case with firstUse true, and afterwards none of the
// three claim keys may exist. The input stays exactly as typed.
TEST_P(SubmissionRefusedTest, ShowsItsTextAndStoresNothing)
{
    GetParam().arrange(authority);
    service().setInputCode(QStringLiteral("ks-abcdef012345"));
    EXPECT_FALSE(run(service().submitReferralCode(true)));
    EXPECT_EQ(service().status(), GetParam().status);
    EXPECT_FALSE(claimStored());
    EXPECT_FALSE(defaults().contains(ReferralService::claimCodeKey));
    EXPECT_FALSE(defaults().contains(ReferralService::submittedAtKey));
    EXPECT_EQ(service().inputCode(), QStringLiteral("ks-abcdef012345"));
    EXPECT_FALSE(service().isWorking());
    EXPECT_FALSE(service().claimed());
}

// Test names are taken from each case's name field.
INSTANTIATE_TEST_SUITE_P(Refusals, SubmissionRefusedTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// No reply is arranged: the fake refuses the unregistered code by itself with the not-registered
// text.
TEST_F(ClaimTest, FakeRefusesAnUnknownCodeByItself)
{
    EXPECT_FALSE(submit(QStringLiteral("KS-000000000000")));
    EXPECT_EQ(service().status(), QStringLiteral("등록되지 않은 추천인 코드입니다."));
    EXPECT_FALSE(claimStored());
}

// The stalled claim keeps the operation open long enough to see isWorking true, then false once
// the coroutine has ended.
TEST_F(ClaimTest, IsWorkingHoldsWhileTheClaimIsInFlight)
{
    authority.answerClaims(FakeReferralAuthority::stall());
    service().setInputCode(kFriendCode);
    bool finished = false;
    // The coroutine takes the service and flag as parameters rather than as captures. The lambda
    // object is a temporary, so its captures would be gone while the coroutine is suspended, but
    // parameters live in the coroutine frame.
    auto task = [](ReferralService &s, bool &done) -> QCoro::Task<> {
        co_await s.submitReferralCode(false);
        done = true;
    }(service(), finished);

    // Waits until the fake holds the claim unanswered, so the operation is known to be mid-flight.
    ASSERT_TRUE(waitUntil([&] { return authority.stalledCount() == 1; }));
    EXPECT_TRUE(service().isWorking());
    // Then waits for the stalled request to end the operation.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(service().isWorking());
    EXPECT_EQ(service().status(), kDefaultFailure);
    EXPECT_FALSE(claimStored());
    EXPECT_EQ(service().inputCode(), kFriendCode);
}

// Qt sends a request again on a new connection when the one it went out on
// closes before any byte of the reply. One refresh is one claim: the claim
// goes out on a connection of its own, whether the registration's stayed
// open or not, and when the authority (or a proxy) closes or resets it after
// taking the claim, the refresh fails once with the failure text, and the
// next refresh is a new call that sends the stored claim again.
TEST_F(ClaimTest, DroppedConnectionSendsTheClaimOnceAndFails)
{
    // The stored claim is what each refresh sends; no submission is made.
    storeClaim();
    const struct {
        const char *name;
        wire::Drop how;
        bool reused; // the registration's connection stays open
    } cases[] = {
        { "closeAfterAClosedConnection", wire::Drop::Close, false },
        { "resetAfterAClosedConnection", wire::Drop::Reset, false },
        { "closeAfterAKeptConnection", wire::Drop::Close, true },
        { "resetAfterAKeptConnection", wire::Drop::Reset, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        authority.requests.clear();
        // Without Connection: close the registration's connection stays open for reuse. With the
        // header the server closes it after replying.
        FakeReferralAuthority::Reply registered = FakeReferralAuthority::okWithoutStatus();
        if (!c.reused)
            registered.headers.append({ QByteArray("Connection"), QByteArray("close") });
        authority.answerRegister(registered);
        // The fake takes the claim and then closes or resets the connection without replying.
        authority.answerClaims(FakeReferralAuthority::dropped(c.how));

        EXPECT_FALSE(refresh(true));
        EXPECT_EQ(service().status(), kDefaultFailure);
        // Exactly one claim despite Qt's habit of resending on a connection that closes early.
        ASSERT_EQ(claims().size(), 1);
        const auto registrations = authority.requestsTo(QStringLiteral("register"));
        ASSERT_EQ(registrations.size(), 1);
        // The claim went out on a different connection from the registration's, in both the kept
        // and the closed case.
        EXPECT_NE(claims().first().connection, registrations.first().connection);
        // A failed refresh leaves the stored claim untouched.
        EXPECT_EQ(storedClaimId(), QStringLiteral("hcref_00112233445566778899AABBCCDDEEFF"));

        // A pending answer returns no decision, but the second claim proves the next refresh sends
        // the same stored claim ID again.
        authority.answerClaims(FakeReferralAuthority::pending());
        EXPECT_FALSE(refresh(true));
        ASSERT_EQ(claims().size(), 2);
        EXPECT_EQ(text(claims().last().object, "claimId"), storedClaimId());
    }
}

// Servers close a kept connection that stayed idle past a time-out of their
// own, and a request written as the close comes never reaches them.
// Refreshes spaced just before, at and just after the authority's idle
// time-out as the authority sees them (from its last reply to the next
// request), over a link with a 40 ms round trip (the close reaches the client
// late), the authority closing by FIN or by reset: none fails, whichever way
// each race falls, and each registration and claim reaches the authority
// once, on a connection of its own.
TEST_F(ClaimTest, RefreshesSpacedAroundTheAuthoritysIdleTimeOutAllSucceed)
{
    storeClaim();
    // Every claim is answered pending until the standing answer is removed at the end.
    authority.answerEveryClaim(FakeReferralAuthority::pending());
    const std::chrono::milliseconds roundTrip(40);
    for (const wire::Drop how : { wire::Drop::Close, wire::Drop::Reset }) {
        // The fake closes any connection left idle for 1000 ms, by FIN or reset as the outer loop
        // chooses.
        authority.idleClose = { std::chrono::milliseconds(1000), how };
        // The link delays traffic by the 40 ms round trip and drops connections in the same way as
        // the fake.
        const DelayedLink link(
            QHostAddress(QStringLiteral("127.0.0.1")), quint16(authority.baseUrl().port()), roundTrip, how);
        // The service is rebuilt so it uses the link's URL, with a 10 s request timeout.
        settings.referralAuthorityUrl = link.in(authority.baseUrl());
        restart().setRequestTimeout(std::chrono::seconds(10));
        // 500, 1000 and 2000 ms fall below, at and above the 1000 ms idle time-out.
        for (const int spacing : { 500, 1000, 2000 }) {
            SCOPED_TRACE(
                testing::Message() << (how == wire::Drop::Close ? "FIN" : "reset") << " every " << spacing << " ms");
            authority.requests.clear();
            // The status left by the previous pending refresh must survive every call. A single
            // failure would replace it with kDefaultFailure.
            const QString before = service().status();
            ASSERT_NE(before, kDefaultFailure);
            for (int call = 0; call < 3; ++call) {
                // The round trip is subtracted so the gap the fake sees matches the spacing. For
                // 1000 ms: 20 ms for the reply to arrive, 960 ms of waiting and 20 ms for the
                // request give 1000 ms.
                spin(std::chrono::milliseconds(spacing) - roundTrip);
                EXPECT_FALSE(refresh(false));
                EXPECT_EQ(service().status().toStdString(), before.toStdString());
            }
            // Three calls each send one registration and one claim.
            EXPECT_EQ(authority.requestsTo(QStringLiteral("register")).size(), 3);
            EXPECT_EQ(claims().size(), 3);
            QSet<int> connections;
            for (const auto &request : authority.requests)
                connections.insert(request.connection);
            // Six requests on six distinct connections: none reused a connection the fake might be
            // closing.
            EXPECT_EQ(connections.size(), authority.requests.size());
        }
    }
    // Removes the standing pending answer.
    authority.answerEveryClaim(std::nullopt);
}

TEST_F(ClaimTest, ConfirmedAtSubmissionIsAppliedAndReturned)
{
    // The fake confirms with a decision signed by the fixture's key under the given decision ID.
    authority.answerClaims(FakeReferralAuthority::confirmWith(key, QStringLiteral("hcdec_at_submit")));
    QSignalSpy claimedSpy(&service(), &ReferralService::claimedChanged);

    const auto decision = submit(kFriendCode, true);
    // The decision carries the ID and 5000 points.
    EXPECT_EQ(decision, (ReferralDecision{QStringLiteral("hcdec_at_submit"), 5000}));
    EXPECT_TRUE(service().claimed());
    EXPECT_EQ(claimedSpy.count(), 1);
    EXPECT_EQ(service().status(), ReferralService::appliedDecisionText);
    EXPECT_EQ(service().status(), QStringLiteral("추천인 코드 등록 완료 · 5,000 HOLM가 지급되었습니다."));
    // Both the claimed flag and the decision ID are persisted, which is what the restart below
    // reads back.
    EXPECT_TRUE(defaults().boolean(ReferralService::claimedKey));
    EXPECT_EQ(defaults().string(ReferralService::decisionKey), QStringLiteral("hcdec_at_submit"));
    EXPECT_TRUE(claimStored());
    EXPECT_FALSE(service().isWorking());

    // Claimed is final: refreshes return nothing without an exchange, and
    // a further submission is refused.
    const auto exchanges = authority.requests.size();
    EXPECT_FALSE(refresh(true));
    EXPECT_EQ(authority.requests.size(), exchanges);
    EXPECT_FALSE(submit(QStringLiteral("KS-0123456789AB")));
    EXPECT_EQ(service().status(), ReferralService::alreadyClaimedText);
    EXPECT_EQ(authority.requests.size(), exchanges);

    // And so it stays after a restart.
    EXPECT_TRUE(restart().claimed());
    EXPECT_EQ(service().status(), ReferralService::appliedDecisionText);
}

TEST_F(ClaimTest, StoredClaimIsRefreshedUntilConfirmed)
{
    authority.setSigningKey(&key);  // the fake confirms once the first use is reported
    EXPECT_FALSE(submit(kFriendCode, /*firstUse=*/false));
    // Keeps the values the submission stored, so the refreshes can be compared against them.
    const QString claimId = storedClaimId();
    const QString submittedAt = defaults().string(ReferralService::submittedAtKey).value_or(QString());
    ASSERT_FALSE(claimId.isEmpty());

    // Not yet eligible: still pending, and the status is left alone.
    QSignalSpy statusSpy(&service(), &ReferralService::statusChanged);
    // Without the first use reported, the fake keeps the claim pending. The refresh returns
    // nothing and emits no statusChanged.
    EXPECT_FALSE(refresh(false));
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(service().status(), ReferralService::submittedClaimText);

    // Reporting the first use makes the fake sign a decision, which the service applies.
    const auto decision = refresh(true);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->points, 5000);
    EXPECT_EQ(defaults().string(ReferralService::decisionKey), decision->decisionId);
    EXPECT_TRUE(service().claimed());
    EXPECT_EQ(service().status(), ReferralService::appliedDecisionText);

    // Every refresh re-registered and re-sent the same stored claim.
    const auto sent = claims();
    // Three claims: the submission's and one for each refresh. Each is preceded by its own
    // registration.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(authority.requestsTo(QStringLiteral("register")).size(), 3);
    // Starts at 1: only the refreshes are compared against what the submission stored.
    for (int i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(text(sent[i].object, "claimId"), claimId);
        EXPECT_EQ(text(sent[i].object, "referralCode"), kFriendCode);
        EXPECT_EQ(text(sent[i].object, "submittedAt"), submittedAt);
    }
    // The flag follows the firstUse argument of each refresh.
    EXPECT_EQ(sent[1].object.at("firstEligibleUseCompleted"), bj::value(false));
    EXPECT_EQ(sent[2].object.at("firstEligibleUseCompleted"), bj::value(true));
}

TEST_F(ClaimTest, ForgedDecisionAtSubmissionKeepsTheClaimForTheNextRefresh)
{
    // The decision names the request's own claim and wallet, so only the signing key is wrong.
    authority.answerClaims([this](const bj::object &request) {
        bj::object d = FakeReferralAuthority::decision(text(request, "claimId"), text(request, "walletId"));
        FakeReferralSigningKey forger;
        FakeReferralAuthority::sign(d, forger);
        return FakeReferralAuthority::confirmed(d);
    });
    EXPECT_FALSE(submit(kFriendCode, true));
    // The forged decision is not applied, but the claim was accepted: it stays stored and the
    // input is cleared.
    EXPECT_EQ(service().status(), kDefaultFailure);
    EXPECT_FALSE(service().claimed());
    EXPECT_FALSE(defaults().contains(ReferralService::claimedKey));
    EXPECT_TRUE(claimStored());
    EXPECT_EQ(service().inputCode(), QString());
    EXPECT_FALSE(service().isWorking());

    // With the real key the fake now signs properly, and a refresh of the same claim ID is
    // applied.
    authority.setSigningKey(&key);
    const QString claimId = storedClaimId();
    const auto decision = refresh(true);
    ASSERT_TRUE(decision);
    EXPECT_EQ(text(claims().last().object, "claimId"), claimId);
    EXPECT_TRUE(service().claimed());
}

// Every way a confirmed reply can be wrong; none may ever be applied.
const struct ForgedCase {
    const char *name;
    // forge receives a decision for the right claim and wallet, plus the fixture's key, and alters
    // it.
    std::function<void(bj::object &d, const FakeReferralSigningKey &key)> forge;
} kForgedCases[] = {
    {"wrongClaim",
     [](bj::object &d, auto &key) {
         // The decision is signed after the claim is changed, so the signature verifies but names
         // a different claim.
         d["claimId"] = "hcref_FFEEDDCCBBAA99887766554433221100";
         FakeReferralAuthority::sign(d, key);
     }},
    {"wrongWallet",
     [](bj::object &d, auto &key) {
         // A valid signature over the friend's wallet rather than this installation's wallet.
         d["walletId"] = json::toJson(kFriendWallet);
         FakeReferralAuthority::sign(d, key);
     }},
    {"reward4999",
     [](bj::object &d, auto &key) {
         // One point short of the 5000 the accepted decisions carry, with a valid signature.
         d["rewardPoints"] = 4999;
         FakeReferralAuthority::sign(d, key);
     }},
    {"missingSignature", [](bj::object &, auto &) {}},
    {"badSignature",
     [](bj::object &d, auto &key) {
         // The decision ID is changed after signing, so the signature no longer covers the
         // content.
         FakeReferralAuthority::sign(d, key);
         d["decisionId"] = "hcdec_tampered";
     }},
    {"anotherKey",
     [](bj::object &d, auto &) {
         // The signature is valid for a key other than the one the service checks against.
         FakeReferralSigningKey other;
         FakeReferralAuthority::sign(d, other);
     }},
    {"unescapedSlashSigner",
     [](bj::object &d, auto &key) {
         // The decision ID holds a slash, which the service's canonical form writes as \/. Signing
         // with false relies on the signer's bytes differing from that form.
         d["decisionId"] = "hcdec/1";
         FakeReferralAuthority::sign(d, key, false);
     }},
};

class ForgedDecisionTest : public ClaimTest, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedDecisionTest, RefreshNeverAppliesIt)
{
    storeClaim();
    const QString walletId = service().identity().walletId;
    // The lambda captures by reference. The wallet ID and GetParam stay valid because every
    // refresh finishes inside this test.
    authority.answerClaims([&](const bj::object &request) {
        bj::object d = FakeReferralAuthority::decision(text(request, "claimId"), walletId);
        GetParam().forge(d, key);
        return FakeReferralAuthority::confirmed(d);
    });
    // A refresh of the stored claim alone, with no submission.
    EXPECT_FALSE(refresh(true));
    EXPECT_FALSE(service().claimed());
    EXPECT_FALSE(defaults().contains(ReferralService::claimedKey));
    EXPECT_FALSE(defaults().contains(ReferralService::decisionKey));
    EXPECT_EQ(service().status(), kDefaultFailure);
    // The rejected decision leaves the stored claim in place for another refresh.
    EXPECT_EQ(storedClaimId(), QStringLiteral("hcref_00112233445566778899AABBCCDDEEFF"));
}

INSTANTIATE_TEST_SUITE_P(Forgeries, ForgedDecisionTest, ::testing::ValuesIn(kForgedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The default key setting is a placeholder of small order; a decision
// "signed" with R = the neutral point and S = 0 must never be applied under
// it, whatever the decision says.
TEST_F(ClaimTest, PlaceholderKeyAppliesNoForgedDecision)
{
    settings.referralAuthorityPublicKey = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    // serial gives every forged decision a distinct ID, so each signature covers a different text.
    int serial = 0;
    const auto forge = [&serial](const bj::object &request) {
        bj::object d = FakeReferralAuthority::decision(text(request, "claimId"), text(request, "walletId"),
                                                       QStringLiteral("hcdec_forged_%1").arg(++serial));
        // The 64-byte signature the comment above describes: first byte 1, all others zero, sent
        // as unpadded base64url.
        QByteArray signature(64, '\0');
        signature[0] = '\x01';
        d["signature"] = json::view(signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        return FakeReferralAuthority::confirmed(d);
    };
    authority.answerClaims(forge);
    EXPECT_FALSE(submit(kFriendCode, true));
    EXPECT_TRUE(claimStored());
    // Each refresh brings another decision, so another signed text.
    for (int i = 0; i < 24; ++i) {
        authority.answerClaims(forge);
        EXPECT_FALSE(refresh(true));
    }
    // One submission plus 24 refreshes asked for 25 forged decisions.
    EXPECT_EQ(serial, 25);
    EXPECT_FALSE(service().claimed());
    EXPECT_FALSE(defaults().contains(ReferralService::decisionKey));
    EXPECT_EQ(service().status(), kDefaultFailure);
}

TEST_F(ClaimTest, RestartRestoresTheClaimState)
{
    storeClaim();
    // A stored claim without the claimed flag restores the submitted text.
    EXPECT_EQ(restart().status(), ReferralService::submittedClaimText);
    EXPECT_EQ(service().status(),
              QStringLiteral("추천인 코드가 접수되었습니다. 최초 보호 사용 확인 후 5,000 HOLM가 지급됩니다."));
    EXPECT_FALSE(service().claimed());

    // An explicit false behaves like an absent flag.
    defaults().setValue(ReferralService::claimedKey, false);
    EXPECT_EQ(restart().status(), ReferralService::submittedClaimText);

    defaults().setValue(ReferralService::claimedKey, true);
    EXPECT_TRUE(restart().claimed());
    EXPECT_EQ(service().status(), ReferralService::appliedDecisionText);
    // Restarting never contacts the authority.
    EXPECT_TRUE(authority.requests.isEmpty());
}

TEST_F(ClaimTest, RefreshWithAnIncompleteStoredClaimMakesNoExchange)
{
    // With nothing stored, the refresh returns at once.
    EXPECT_FALSE(refresh(true));  // nothing stored at all
    for (const QString &missing :
         {ReferralService::claimIDKey, ReferralService::claimCodeKey, ReferralService::submittedAtKey}) {
        SCOPED_TRACE(missing.toStdString());
        storeClaim();
        // storeClaim rewrites all three keys each round, so exactly one key is missing each time.
        defaults().remove(missing);
        EXPECT_FALSE(refresh(true));
    }
    EXPECT_TRUE(authority.requests.isEmpty());
    // Failed precondition checks leave the status as the initial text.
    EXPECT_EQ(service().status(), ReferralService::initialText);
}

TEST_F(ClaimTest, RefreshWithoutConnectionShowsTheFailureAndKeepsTheClaim)
{
    // The probe claims a free port and then closes it, so the URL points at a port where nothing
    // listens.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    settings.referralAuthorityUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/referrals").arg(probe.serverPort()));
    probe.close();
    storeClaim();

    EXPECT_FALSE(refresh(true));
    // A connection failure shows the default text and keeps the whole stored claim.
    EXPECT_EQ(service().status(), kDefaultFailure);
    EXPECT_EQ(storedClaimId(), QStringLiteral("hcref_00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(defaults().string(ReferralService::claimCodeKey), kFriendCode);
    EXPECT_FALSE(service().claimed());
}

TEST_F(ClaimTest, RefreshShowsTheAuthoritysRefusal)
{
    storeClaim();
    authority.answerClaims(FakeReferralAuthority::refused(403, QStringLiteral("mutual_referral_not_allowed")));
    // Refusals during a refresh are mapped to the same texts as during a submission, and the claim
    // is kept.
    EXPECT_FALSE(refresh(true));
    EXPECT_EQ(service().status(), QStringLiteral("서로 추천하는 방식은 사용할 수 없습니다."));
    EXPECT_TRUE(claimStored());
}

TEST_F(ClaimTest, ServiceClosedWhileAReplyWaitsToBeReadEndsTheOperationQuietly)
{
    // The window (and the service with it) may close after a reply has
    // finished but before the operation has read it: the operation must then
    // end without touching the reply or the service.
    authority.answerClaims(FakeReferralAuthority::refused(403, QStringLiteral("mutual_referral_not_allowed")));
    const struct {
        const char *name;
        bool storedClaim;
        std::function<QCoro::Task<std::optional<ReferralDecision>>(ReferralService &)> start;
    } operations[] = {
        {"refresh", true, [](ReferralService &s) { return s.refreshClaim(true); }},
        {"submission", false,
         [](ReferralService &s) {
             s.setInputCode(kFriendCode);
             return s.submitReferralCode(true);
         }},
    };
    for (const auto &operation : operations) {
        SCOPED_TRACE(operation.name);
        // The claim ID is removed each round so the submission case starts without a stored claim;
        // otherwise it would be refused locally.
        defaults().remove(ReferralService::claimIDKey);
        if (operation.storedClaim)
            storeClaim();
        // A separate service owned by this unique_ptr, so it can be destroyed mid-operation
        // without touching the fixture's service.
        auto closing = std::make_unique<ReferralService>(installation.services(), settings);
        auto *network = closing->findChild<QNetworkAccessManager *>();
        ASSERT_NE(network, nullptr);
        // The operation runs up to its first exchange at once; each POST goes
        // out through a network manager of its own, under the service's.
        QCoro::Task<std::optional<ReferralDecision>> running = operation.start(*closing);
        // Right after start, exactly one inner manager exists, the one carrying the first POST.
        const auto posting = network->findChildren<QNetworkAccessManager *>();
        ASSERT_EQ(posting.size(), 1);
        // context bounds the connection to this iteration, since context is destroyed when the
        // iteration ends.
        QObject context;
        QObject::connect(posting.first(), &QNetworkAccessManager::finished, &context, [&closing](QNetworkReply *) {
            // Queued ahead of the operation's own wake-up, which the reply's end queues next.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&closing]() { closing.reset(); },
                                      Qt::QueuedConnection);
        });

        // The operation must end without a decision and without throwing, and the queued reset
        // must have destroyed the service.
        EXPECT_FALSE(runOrThrow(std::move(running)));
        EXPECT_EQ(closing, nullptr);
        // The stored claim stays for the refresh; for the submission, nothing was stored.
        EXPECT_EQ(claimStored(), operation.storedClaim);
    }
}

TEST_F(ClaimTest, ApplyingTheSameDecisionTwiceLeavesTheSameState)
{
    // The first call applies the decision; the spies are created afterwards so they count only the
    // repeat.
    service().applyConfirmedDecision(QStringLiteral("hcdec_1"));
    QSignalSpy claimedSpy(&service(), &ReferralService::claimedChanged);
    QSignalSpy statusSpy(&service(), &ReferralService::statusChanged);
    service().applyConfirmedDecision(QStringLiteral("hcdec_1"));
    // Reapplying the same decision ID emits neither claimedChanged nor statusChanged.
    EXPECT_EQ(claimedSpy.count(), 0);
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_TRUE(service().claimed());
    EXPECT_EQ(defaults().string(ReferralService::decisionKey), QStringLiteral("hcdec_1"));
}

// Only the six known server codes, matched exactly, have their own texts. Every other exception, a
// non-exception value such as 42 and a null pointer all give kDefaultFailure.
TEST(ReferralFailureMessage, MapsEveryErrorToItsText)
{
    const QString other = kDefaultFailure;
    const struct {
        std::exception_ptr error;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("self_referral_not_allowed"))),
         QStringLiteral("자신의 추천인 코드는 사용할 수 없습니다.")},
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("mutual_referral_not_allowed"))),
         QStringLiteral("서로 추천하는 방식은 사용할 수 없습니다.")},
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("referral_claim_already_submitted"))),
         QStringLiteral("추천인 코드는 이미 입력되었습니다. 한 번만 등록할 수 있습니다.")},
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("referral_code_not_registered"))),
         QStringLiteral("등록되지 않은 추천인 코드입니다.")},
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("referral_identity_conflict"))),
         QStringLiteral("다른 계정 또는 기기에 등록된 추천 신원입니다.")},
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("referral_identity_already_registered"))),
         QStringLiteral("다른 계정 또는 기기에 등록된 추천 신원입니다.")},
        // Codes are exact texts.
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("SELF_REFERRAL_NOT_ALLOWED"))), other},
        {std::make_exception_ptr(ReferralFailure::server(QStringLiteral("referral_authority_unavailable"))), other},
        {std::make_exception_ptr(ReferralFailure::unavailable()), other},
        {std::make_exception_ptr(ReferralFailure::invalidDecision()), other},
        {std::make_exception_ptr(ReferralFailure::invalidSignature()), other},
        {std::make_exception_ptr(json::JsonError("bad json")), other},
        {std::make_exception_ptr(ReferralTransportError(QNetworkReply::TimeoutError, QStringLiteral("timed out"))),
         other},
        {std::make_exception_ptr(TaskCancelled()), other},
        {std::make_exception_ptr(std::runtime_error("anything")), other},
        {std::make_exception_ptr(42), other},
        {nullptr, other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReferralService::failureMessage(c.error), c.text);
}

} // namespace
