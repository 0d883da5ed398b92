// The phone approval gate with each of its outcomes, and the move to a new
// Mac (its approval, then the migration pairing), against the fake.

#include "ApprovalTestFixture.h"

#include "platform/json/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <boost/json.hpp>

using namespace holm;
using namespace holm::test;

namespace {

// Drives the phone approval flow of WebAuthnApprovalService against FakeAccountServer through the
// ApprovalTest fixture. Each test sets the fake's poll status or scripted replies, starts a flow
// with startApproval or startDeviceMigration, waits for the outcome record, and then checks the
// status text, the sheet state (presented flag, address, title) and the requests the fake
// recorded. The constants are the status texts the service shows, compared exactly. An approval
// runs its approved step once, after the sheet has closed. Failures close the sheet, except a
// cancellation made from outside the flow. The migration tests follow an approved
// MIGRATE_MACOS_DEVICE request into a replacement pairing that revokes the previous endpoint.
const QString kWaiting = QStringLiteral("휴대폰으로 QR을 읽고 승인하세요.");
const QString kApproved = QStringLiteral("휴대폰 승인이 완료되었습니다.");
const QString kRefused = QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다.");
const QString kExpired = QStringLiteral("휴대폰 승인 요청이 만료되었습니다.");
const QString kCancelled = QStringLiteral("휴대폰 승인을 취소했습니다.");

class PhoneApproval : public ApprovalTest {
protected:
    // Starts a VIEW_FILE approval with a fixed file name and label, so tests can compare the
    // create body and the sheet title with these literals. The false flag is the one the migration
    // case sets to true.
    std::shared_ptr<ApprovalOutcome> viewFile(WebAuthnApprovalService &service)
    {
        return startApproval(service, false, QStringLiteral("VIEW_FILE"), QStringLiteral("계약서.pdf"),
                             QStringLiteral("보호 파일 열람"));
    }
};

TEST_F(PhoneApproval, ApprovedActionRunsOnceAfterTheSheetCloses)
{
    auto service = signedInService(1);
    // The token holds '+', a space, '/' and '='. The poll check below expects only the space to be
    // percent-encoded as %20, while +, / and = stay literal.
    fake.nextApproval.pcToken = QStringLiteral("pc+1 /=");
    // With (3, APPROVED) the fake answers APPROVED on the third poll, which is why exactly three
    // GET polls are expected below.
    fake.approvalStatusOnPoll = qMakePair(3, QStringLiteral("APPROVED"));
    auto outcome = viewFile(*service);

    // While the phone has not answered, the sheet shows the approval address.
    ASSERT_TRUE(waitFor([&]() { return service->approvalPresented(); }));
    // The id exists only after the create request has reached the fake, so it is read after the
    // sheet appears.
    const QString approvalId = fake.lastApprovalId();
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("보호 파일 열람"));
    EXPECT_EQ(service->approvalURL(), fake.websiteBase().resolved(QUrl(QStringLiteral("/phone/approve/") + approvalId)));

    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(outcome->approvedCalls, 1);
    EXPECT_TRUE(outcome->failures.isEmpty());
    // These flags hold the sheet state at the moment the approved step ran. Both being false shows
    // that the sheet closed before the step was called.
    EXPECT_FALSE(outcome->presentedWhenApproved);
    EXPECT_FALSE(outcome->urlWhenApproved);
    EXPECT_EQ(service->statusMessage(), kApproved);
    // The title survives success. Only the presented flag and the address are cleared.
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("보호 파일 열람"));

    const auto create = fake.requestsTo(QStringLiteral("/v1/mfa/approval/sessions"), "POST");
    ASSERT_EQ(create.size(), 1);
    // The body is compared byte for byte, so the key order and the UTF-8 bytes of the non-ASCII
    // texts are part of what is checked.
    EXPECT_EQ(create.first().body, QStringLiteral(R"({"action":"VIEW_FILE","context":{"displayName":"계약서.pdf","operationLabel":"보호 파일 열람"}})").toUtf8());
    EXPECT_EQ(create.first().header("Authorization"), "Bearer " + fake.lastIssuedToken().toUtf8());
    const auto polls = fake.requestsTo(QStringLiteral("/v1/mfa/approval/sessions/") + approvalId, "GET");
    ASSERT_EQ(polls.size(), 3);
    for (const auto &poll : polls) {
        EXPECT_EQ(poll.query, QStringLiteral("pcToken=pc+1%20/="));
        // Every poll carries the service's endpoint id in a header, besides the token in the
        // query.
        EXPECT_EQ(poll.header("X-Kestrune-Endpoint-ID"), service->endpointID().toUtf8());
    }
}

// One failure scenario. arrange changes the fake before the flow starts, and name becomes the
// test's suffix.
struct FailureCase {
    const char *name;
    std::function<void(FakeAccountServer &)> arrange;
    // An empty status means the message comes from the decoder and is checked only by its prefix,
    // because the decoder appends details.
    QString status;  // empty: the decoder's own text
};

// Combines the viewFile helper with gtest value parameters, so every FailureCase runs the same
// body.
class PhoneApprovalFailures : public PhoneApproval, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PhoneApprovalFailures, FailureClosesTheSheetAndReportsItsText)
{
    const FailureCase &c = GetParam();
    auto service = signedInService(1);
    // Arranging has to come before viewFile, because the create request goes out as soon as the
    // flow starts.
    c.arrange(fake);
    auto outcome = viewFile(*service);
    ASSERT_TRUE(finish(outcome));

    EXPECT_EQ(outcome->approvedCalls, 0);
    ASSERT_EQ(outcome->failures.size(), 1);
    if (c.status.isEmpty()) {
        EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("서버 응답을 해석할 수 없습니다")))
            << service->statusMessage().toStdString();
    } else {
        EXPECT_EQ(service->statusMessage(), c.status);
    }
    // The failure step receives exactly the text shown as the status, once.
    EXPECT_EQ(outcome->failures.first(), service->statusMessage());
    // A failure closes the sheet and clears its address, unlike a cancellation of the task from
    // outside.
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_FALSE(service->approvalURL().has_value());
}

// The fake matches by path prefix: scripts on this path apply to the poll of any approval id,
// while the create path is told apart by its POST method.
const QString kPollPath = QStringLiteral("/v1/mfa/approval/sessions/");
const QString kCreatePath = QStringLiteral("/v1/mfa/approval/sessions");

// clang-format off
INSTANTIATE_TEST_SUITE_P(Outcomes, PhoneApprovalFailures, ::testing::Values(
    FailureCase{"Rejected", [](auto &f) { f.approvalStatusOnPoll = qMakePair(2, QStringLiteral("REJECTED")); }, kRefused},
    FailureCase{"Expired", [](auto &f) { f.approvalStatusOnPoll = qMakePair(1, QStringLiteral("EXPIRED")); }, kRefused},
    FailureCase{"Consumed", [](auto &f) { f.approvalStatusOnPoll = qMakePair(1, QStringLiteral("CONSUMED")); }, kRefused},
    // A status outside the four keeps the poll going until the deadline.
    FailureCase{"UnknownStatusUntilFallbackDeadline", [](auto &f) {
        // WAITING_FOR_PHONE is not a status the service knows, so polling continues. The expiry
        // has fractional seconds, which do not parse, so the service's fallback deadline ends the
        // flow with kExpired.
        f.approvalStatusOnPoll = qMakePair(1, QStringLiteral("WAITING_FOR_PHONE"));
        f.nextApproval.expiresAt = QStringLiteral("2999-12-31T23:59:59.000Z"); }, kExpired},
    FailureCase{"DeadlineAlreadyPassed", [](auto &f) { f.nextApproval.expiresAt = QStringLiteral("2020-01-01T00:00:00+09:00"); }, kExpired},
    FailureCase{"UnusableAddress", [](auto &f) { f.nextApproval.address = QString(); }, QStringLiteral("승인 주소가 올바르지 않습니다.")},
    FailureCase{"CreateErrorText", [](auto &f) { f.script("POST", kCreatePath, FakeAccountReply::failure(403, QStringLiteral("이 기기는 승인 요청을 보낼 수 없습니다."))); },
                QStringLiteral("이 기기는 승인 요청을 보낼 수 없습니다.")},
    FailureCase{"CreateErrorWithoutText", [](auto &f) { f.script("POST", kCreatePath, FakeAccountReply::raw(500, "Internal Server Error")); },
                QStringLiteral("서버 요청을 완료하지 못했습니다.")},
    FailureCase{"CreateUndecodable", [](auto &f) { f.script("POST", kCreatePath, FakeAccountReply::raw(201, R"({"approvalId":"a","approvalUrl":"http://x/","expiresAt":"x"})")); },
                QString()},
    FailureCase{"PollErrorText", [](auto &f) { f.script("GET", kPollPath, FakeAccountReply::failure(404, QStringLiteral("승인 요청을 찾을 수 없습니다.")), 1); },
                QStringLiteral("승인 요청을 찾을 수 없습니다.")},
    FailureCase{"PollErrorWithoutText", [](auto &f) { f.script("GET", kPollPath, FakeAccountReply::raw(400, R"({"message":"bad"})")); },
                QStringLiteral("서버 요청을 완료하지 못했습니다.")},
    FailureCase{"PollUndecodable", [](auto &f) { f.script("GET", kPollPath, FakeAccountReply::raw(200, "[]")); }, QString()}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(PhoneApproval, PreconditionsFailWithoutAnyRequest)
{
    {
        // makeService gives a service without the verified sign-in, so the email-verification
        // precondition fails before any request is sent.
        auto unverified = makeService();
        auto outcome = viewFile(*unverified);
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(unverified->statusMessage(), QStringLiteral("먼저 보안활동센터에서 이메일 추가 인증을 완료하세요."));
        EXPECT_EQ(outcome->failures, QStringList{unverified->statusMessage()});
        EXPECT_FALSE(unverified->approvalPresented());
        EXPECT_FALSE(unverified->approvalURL().has_value());
    }
    // signedInService's argument is the number of bound phones. With zero, the approval stops at
    // the missing-phone check.
    auto noPhone = signedInService(0);
    auto outcome = viewFile(*noPhone);
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(noPhone->statusMessage(), QStringLiteral("이 계정에 결박된 휴대폰이 없습니다."));
    EXPECT_EQ(outcome->failures.size(), 1);
    // Neither precondition failure sent a request, since the fake recorded nothing.
    EXPECT_TRUE(fake.requests().isEmpty());

    // The move to a new Mac may go ahead without a bound phone.
    fake.approvalStatusOnPoll = qMakePair(1, QStringLiteral("APPROVED"));
    // The flag set to true lets this migration approval skip the bound-phone check that stopped
    // the VIEW_FILE flow above.
    auto allowed = startApproval(*noPhone, true, QStringLiteral("MIGRATE_MACOS_DEVICE"), QStringLiteral("Studio"),
                                 QStringLiteral("새 Mac 이전 승인"));
    ASSERT_TRUE(finish(allowed));
    EXPECT_EQ(allowed->approvedCalls, 1);
}

TEST_F(PhoneApproval, CancelWhileSleepingKeepsTheSheetAndReportsTheCancellation)
{
    // A 60-second interval keeps the flow asleep between polls, so the cancel below lands in the
    // sleep and not in a request.
    customSettings.pollInterval = std::chrono::seconds(60);
    auto service = signedInService(1);
    auto outcome = viewFile(*service);
    ASSERT_TRUE(waitFor([&]() { return service->approvalPresented(); }));
    const std::optional<QUrl> shown = service->approvalURL();

    // Cancelling through the task handle ends the flow but leaves the sheet to whoever cancelled
    // it.
    service->approvalTask().cancel();
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(service->statusMessage(), kCancelled);
    EXPECT_EQ(outcome->failures, QStringList{kCancelled});
    EXPECT_EQ(outcome->approvedCalls, 0);
    // Whoever cancelled decides about the sheet.
    EXPECT_TRUE(service->approvalPresented());
    EXPECT_EQ(service->approvalURL(), shown);
    // No poll was sent, so the service sleeps a full interval before its first poll.
    EXPECT_TRUE(fake.requestsTo(kPollPath).isEmpty());
}

TEST_F(PhoneApproval, SheetCancelButtonEndsTheApproval)
{
    customSettings.pollInterval = std::chrono::seconds(60);
    auto service = signedInService(1);
    auto outcome = viewFile(*service);
    ASSERT_TRUE(waitFor([&]() { return service->approvalPresented(); }));
    // resetPairingState acts as the sheet's cancel button. Unlike a cancel of the task, it also
    // closes the sheet and clears the address.
    service->resetPairingState();
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(outcome->failures, QStringList{kCancelled});
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_FALSE(service->approvalURL().has_value());
}

TEST_F(PhoneApproval, CancelDuringARequestFailsWithTheInterruptedExchange)
{
    struct Case {
        const char *name;
        QByteArray method;
        QString path;
    };
    // One case stalls the create request and the other stalls the poll, so the cancel reaches each
    // request in turn.
    const Case cases[] = {{"create", "POST", kCreatePath}, {"poll", "GET", kPollPath}};
    auto service = signedInService(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearScripts();
        fake.script(c.method, c.path, FakeAccountReply::stalled());
        // The fake's stalled count grows across loop passes, so each pass waits for one more than
        // the count it recorded.
        const int stalled = fake.stalledCount();
        auto outcome = viewFile(*service);
        ASSERT_TRUE(waitFor([&]() { return fake.stalledCount() == stalled + 1; }));
        service->approvalTask().cancel();
        ASSERT_TRUE(finish(outcome));
        // A cancel during a request ends with kUnreachable, not kCancelled, and unlike a cancel
        // during the sleep it closes the sheet.
        EXPECT_EQ(service->statusMessage(), kUnreachable);
        EXPECT_EQ(outcome->failures, QStringList{kUnreachable});
        EXPECT_FALSE(service->approvalPresented());
        EXPECT_FALSE(service->approvalURL().has_value());
    }
}

TEST_F(PhoneApproval, RequestTimeoutFailsTheApproval)
{
    // The stalled poll never answers, so the 300 ms request timeout ends the flow as unreachable.
    customSettings.requestTimeout = std::chrono::milliseconds(300);
    auto service = signedInService(1);
    fake.script("GET", kPollPath, FakeAccountReply::stalled());
    auto outcome = viewFile(*service);
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(outcome->failures, QStringList{kUnreachable});
}

TEST_F(PhoneApproval, NextFlowCancelsThePreviousOne)
{
    customSettings.pollInterval = std::chrono::seconds(60);
    auto service = signedInService(1);
    auto first = viewFile(*service);
    ASSERT_TRUE(waitFor([&]() { return service->approvalPresented(); }));

    // Starting a second flow cancels the first, which reports kCancelled without running its
    // approved step.
    auto second = startApproval(*service, false, QStringLiteral("UNPROTECT_FILE"), QStringLiteral("b.docx"),
                                QStringLiteral("보호 해제"));
    ASSERT_TRUE(finish(first));
    EXPECT_EQ(first->failures, QStringList{kCancelled});
    EXPECT_EQ(first->approvedCalls, 0);
    // The second flow's create request finishes asynchronously, so the test waits until its title
    // has replaced the first one.
    ASSERT_TRUE(waitFor([&]() { return service->approvalTitle() == QStringLiteral("보호 해제"); }));
    // With a 60-second interval the second flow is still waiting for its first poll. The two POSTs
    // below show that both flows created a session.
    EXPECT_FALSE(second->finished);
    EXPECT_EQ(fake.requestsTo(kCreatePath, "POST").size(), 2);

    service->approvalTask().cancel();
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(second->failures, QStringList{kCancelled});
}

TEST_F(PhoneApproval, WithoutFailureStepOnlyTheStatusTellsTheOutcome)
{
    auto service = signedInService(1);
    fake.approvalStatusOnPoll = qMakePair(1, QStringLiteral("REJECTED"));
    // The trailing false passes no failure step, so a refusal is visible only in the status text
    // and the failures list stays empty.
    auto outcome = startApproval(*service, false, QStringLiteral("RELEASE_FILE_CLOAKING"), QStringLiteral("c.txt"),
                                 QStringLiteral("클로킹 해제"), false);
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(service->statusMessage(), kRefused);
    EXPECT_TRUE(outcome->failures.isEmpty());
    EXPECT_EQ(outcome->approvedCalls, 0);
}

TEST_F(PhoneApproval, PhonePageApprovesAndRefuses)
{
    // A 20 ms interval keeps each loop pass short once the phone page has answered.
    customSettings.pollInterval = std::chrono::milliseconds(20);
    auto service = signedInService(1);
    QNetworkAccessManager browser;
    for (const QString &decision : {QStringLiteral("approve"), QStringLiteral("refuse")}) {
        SCOPED_TRACE(decision.toStdString());
        auto outcome = viewFile(*service);
        ASSERT_TRUE(waitFor([&]() { return service->approvalPresented(); }));
        // Fetches the approval page as a phone would. It must name the file and link to the chosen
        // decision.
        std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(*service->approvalURL())));
        ASSERT_TRUE(waitFor([&]() { return page->isFinished(); }));
        const QByteArray html = page->readAll();
        EXPECT_TRUE(html.contains(QStringLiteral("계약서.pdf").toUtf8()));
        EXPECT_TRUE(html.contains("/" + decision.toUtf8()));
        std::unique_ptr<QNetworkReply> answer(
            browser.post(QNetworkRequest(QUrl(service->approvalURL()->toString() + QLatin1Char('/') + decision)), QByteArray()));
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(outcome->approvedCalls, decision == QLatin1String("approve") ? 1 : 0);
        EXPECT_EQ(service->statusMessage(), decision == QLatin1String("approve") ? kApproved : kRefused);
        // The loop waits for the answer to finish before the reply is destroyed at the end of the
        // pass.
        ASSERT_TRUE(waitFor([&]() { return answer->isFinished(); }));
    }
}

// The window (and with it the service) may close while a flow waits; the flow
// then ends without touching the service or calling back.
TEST_F(PhoneApproval, ServiceClosedMidFlowEndsQuietly)
{
    customSettings.pollInterval = std::chrono::milliseconds(100);
    // One pass destroys the service while the flow sleeps between polls. The other does so while a
    // stalled poll request is in flight.
    for (const bool duringRequest : {false, true}) {
        SCOPED_TRACE(duringRequest ? "during a request" : "during the sleep");
        fake.clearScripts();
        if (duringRequest)
            fake.script("GET", kPollPath, FakeAccountReply::stalled());
        const int stalled = fake.stalledCount();
        auto service = signedInService(1);
        auto outcome = viewFile(*service);
        ASSERT_TRUE(waitFor([&]() { return service->approvalPresented(); }));
        if (duringRequest) {
            ASSERT_TRUE(waitFor([&]() { return fake.stalledCount() == stalled + 1; }));
        }
        // Destroying the service here must not run the approved step or the failure step, as the
        // checks after finish show.
        service.reset();
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(outcome->approvedCalls, 0);
        EXPECT_TRUE(outcome->failures.isEmpty());
    }
}

// ---- the move to a new Mac

TEST_F(PhoneApproval, MigrationNeedsAVerifiedAccountAndStartsNothingOtherwise)
{
    auto service = makeService();
    // A task that returns at once stands in the service's slot, so the test can see whether
    // startDeviceMigration replaces or cancels it.
    const TaskHandle placed = startTask([](CancelToken) -> QCoro::Task<> { co_return; });
    service->setApprovalTask(placed);
    service->startDeviceMigration();
    EXPECT_EQ(service->statusMessage(), QStringLiteral("먼저 이메일 추가 인증을 완료하세요."));
    // Without verification the migration only sets the status text. It keeps the placed task and
    // cancels nothing.
    EXPECT_TRUE(service->approvalTask() == placed);
    EXPECT_FALSE(placed.isCancelled());
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(PhoneApproval, MoveToANewMacApprovesThenPairsWithRevocation)
{
    // The workspace name is sent as the displayName of the migration approval.
    installation.workspace.name = QStringLiteral("김민지의 Mac Studio");
    auto service = signedInService(0);
    // The approval succeeds on the second poll. The scan script then reports a scan with code
    // 246810 on the first pairing poll.
    fake.approvalStatusOnPoll = qMakePair(2, QStringLiteral("APPROVED"));
    fake.scanOnPoll = FakeAccountServer::ScanScript{1, QStringLiteral("246810")};

    service->startDeviceMigration();
    // The approval flow's handle is kept so the test can check below that the pairing's handle
    // replaced it.
    const TaskHandle approvalFlow = service->approvalTask();
    ASSERT_TRUE(approvalFlow.isValid());
    ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));

    const auto create = fake.requestsTo(kCreatePath, "POST");
    ASSERT_EQ(create.size(), 1);
    const auto body = create.first().json();
    EXPECT_EQ(body.at("action").as_string(), "MIGRATE_MACOS_DEVICE");
    EXPECT_EQ(json::toQString(body.at("context").at("displayName").as_string()), QStringLiteral("김민지의 Mac Studio"));
    EXPECT_EQ(json::toQString(body.at("context").at("operationLabel").as_string()), QStringLiteral("새 Mac 이전 승인"));

    // The approval's step started the migration pairing, which now holds the flow handle.
    const auto pairing = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions"), "POST");
    ASSERT_EQ(pairing.size(), 1);
    // A migration pairing asks for a replacement and for revocation of the previous endpoint after
    // confirmation, unlike an ordinary replacement.
    EXPECT_EQ(pairing.first().body,
              QByteArray(R"({"purpose":"MACOS_DEVICE_MIGRATION","replacement":true,"revokePreviousEndpointAfterConfirmation":true})"));
    EXPECT_FALSE(service->approvalTask() == approvalFlow);
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("새 Mac으로 이전"));
    EXPECT_TRUE(service->approvalPresented());
    EXPECT_EQ(service->pairingVerificationCode(), QStringLiteral("246810"));

    run(service->confirmPhonePairing(true));
    const auto confirm = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/"), "POST");
    ASSERT_EQ(confirm.size(), 1);
    // The confirmation repeats the migration purpose.
    EXPECT_EQ(confirm.first().json().at("purpose").as_string(), "MACOS_DEVICE_MIGRATION");
    EXPECT_FALSE(service->approvalPresented());
    // The service was signed in with zero phones, so a count of 1 shows that the migration pairing
    // bound the phone.
    EXPECT_EQ(service->boundPhoneCount(), 1);

    // The next pairing is an ordinary one again.
    fake.scanOnPoll = FakeAccountServer::ScanScript{1, QStringLiteral("1")};
    // The purpose argument of startPhonePairing decides the confirm body's purpose, so it returns
    // to PHONE_PAIRING here.
    run(service->startPhonePairing(true, QStringLiteral("PHONE_PAIRING")));
    ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));
    run(service->confirmPhonePairing(false));
    EXPECT_EQ(fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/"), "POST").last().json().at("purpose").as_string(),
              "PHONE_PAIRING");
    // Closes the sheet and stops the pending pairing before the fixture tears down.
    service->resetPairingState();
}

TEST_F(PhoneApproval, MoveToANewMacNamesAnUnnamedComputer)
{
    // With no workspace name, the service sends a default display name and a plain Mac
    // endpoint-name header.
    installation.workspace.name = QString();
    auto service = signedInService(1);
    fake.approvalStatusOnPoll = qMakePair(1, QStringLiteral("REJECTED"));
    service->startDeviceMigration();
    // startDeviceMigration hands back no outcome record, so the test waits on the status text
    // instead.
    ASSERT_TRUE(waitFor([&]() { return service->statusMessage() == kRefused; }));
    const auto create = fake.requestsTo(kCreatePath, "POST");
    ASSERT_EQ(create.size(), 1);
    EXPECT_EQ(json::toQString(create.first().json().at("context").at("displayName").as_string()), QStringLiteral("새 Mac"));
    EXPECT_EQ(create.first().header("X-Kestrune-Endpoint-Name"), QByteArray("Mac"));
    // Refused: no pairing follows.
    EXPECT_TRUE(fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions")).isEmpty());
}

} // namespace
