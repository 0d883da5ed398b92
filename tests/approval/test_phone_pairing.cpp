// Bound phones, pairing a phone (register, replace, confirm, refuse), the
// pairing poll's outcomes and the reset of the sheet, against the fake.

#include "ApprovalTestFixture.h"

#include "platform/json/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <boost/json.hpp>

using namespace holm;
using namespace holm::test;

namespace {

// Exercises phone pairing in WebAuthnApprovalService against FakeAccountServer. It covers
// refreshing the bound phone count, starting a pairing (a POST that opens the sheet on the
// session's address and starts a polling task), the poll ending with a verification code awaiting
// confirmation or with a status text, and confirming or refusing that code. The pairing poll is
// held as the service's approvalTask, so resetPairingState, a new pairing and a failed create each
// have a defined effect on it. The constants are the purposes and the default-language prompts,
// compared exactly.
const QString kPairing = QStringLiteral("PHONE_PAIRING");
const QString kMigration = QStringLiteral("MACOS_DEVICE_MIGRATION");
const QString kScanPromptKo = QStringLiteral("등록할 휴대폰으로 QR을 읽으세요.");
const QString kConfirmPromptKo = QStringLiteral("휴대폰과 같은 인증번호인지 확인한 뒤 등록을 확정하세요.");

class PhonePairing : public ApprovalTest {
protected:
    // Starts a pairing and waits until the phone has scanned it.
    void pairUntilCodeShown(WebAuthnApprovalService &service, bool replacement, const QString &code)
    {
        // With ScanScript{2, code} the fake reports the scan on the second poll. run returns once
        // the sheet is up, while the poll keeps going in the task, hence the wait afterwards.
        fake.scanOnPoll = FakeAccountServer::ScanScript{2, code};
        run(service.startPhonePairing(replacement, kPairing));
        ASSERT_TRUE(service.approvalPresented());
        ASSERT_TRUE(waitFor([&]() { return service.pairingAwaitingConfirmation(); }));
    }
};

TEST_F(PhonePairing, RefreshShowsTheCountOrKeepsItOnFailure)
{
    auto service = signedInService(1);
    // Each count has its own text, including the zero case and a two-digit number.
    const std::pair<int64_t, QString> counts[] = {
        {0, QStringLiteral("결박된 휴대폰이 없습니다.")},
        {1, QStringLiteral("결박 휴대폰 1대")},
        {2, QStringLiteral("결박 휴대폰 2대")},
        {12, QStringLiteral("결박 휴대폰 12대")},
    };
    for (const auto &[count, text] : counts) {
        fake.boundDeviceCount = count;
        run(service->refreshBoundDevices());
        EXPECT_EQ(service->boundPhoneCount(), count);
        EXPECT_EQ(service->statusMessage(), text);
    }
    // A failed devices request shows the server's text and keeps the last count, 12.
    fake.script("GET", QStringLiteral("/v1/mfa/devices"), FakeAccountReply::failure(500, QStringLiteral("점검 중입니다.")));
    run(service->refreshBoundDevices());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("점검 중입니다."));
    EXPECT_EQ(service->boundPhoneCount(), 12);
}

TEST_F(PhonePairing, PairingNeedsAVerifiedAccount)
{
    auto service = makeService();
    // Without a verified account no sheet opens and no request is sent.
    run(service->startPhonePairing(false, kPairing));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("먼저 이메일 추가 인증을 완료하세요."));
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(PhonePairing, RegisterAPhoneAndConfirmTheCode)
{
    auto service = signedInService(0);
    // A space, '/' and '=' in the token: the poll query encodes only the space, and the confirm
    // body shows '/' escaped as \/ in JSON.
    fake.nextPairing.pcToken = QStringLiteral("pc a/b=c");
    fake.scanOnPoll = FakeAccountServer::ScanScript{2, QStringLiteral("482913")};
    // run returns after the create request. At that point the sheet, the QR image and the poll
    // task are already set.
    run(service->startPhonePairing(false, kPairing));

    // The sheet opens on the pairing address with the registration texts.
    const QString pairingId = fake.lastPairingId();
    EXPECT_TRUE(service->approvalPresented());
    EXPECT_EQ(service->approvalURL(), fake.websiteBase().resolved(QUrl(QStringLiteral("/phone/pair/") + pairingId)));
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("이 Mac에 휴대폰 등록"));
    EXPECT_EQ(service->statusMessage(), kScanPromptKo);
    EXPECT_TRUE(service->approvalQRCodeImage().has_value());
    EXPECT_TRUE(service->approvalTask().isValid());
    const auto create = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions"), "POST");
    ASSERT_EQ(create.size(), 1);
    // Comparing the bytes fixes the key order and the literal false values of an ordinary
    // registration.
    EXPECT_EQ(create.first().body,
              QByteArray(R"({"purpose":"PHONE_PAIRING","replacement":false,"revokePreviousEndpointAfterConfirmation":false})"));
    EXPECT_EQ(create.first().header("Content-Type"), QByteArray("application/json"));

    ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));
    EXPECT_EQ(service->pairingVerificationCode(), QStringLiteral("482913"));
    EXPECT_EQ(service->statusMessage(), kConfirmPromptKo);
    // The poll ended with the code: two polls, each with the token percent-encoded for a query.
    const auto polls = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/") + pairingId, "GET");
    // The scan came on the second poll, so the poll stopped after exactly two requests.
    ASSERT_EQ(polls.size(), 2);
    for (const auto &poll : polls) {
        EXPECT_EQ(poll.query, QStringLiteral("pcToken=pc%20a/b=c"));
        EXPECT_EQ(poll.header("Authorization"), "Bearer " + fake.lastIssuedToken().toUtf8());
        EXPECT_EQ(poll.header("X-Kestrune-Endpoint-Platform"), QByteArray("MACOS"));
    }

    run(service->confirmPhonePairing(true));
    const auto confirm = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/") + pairingId + QStringLiteral("/confirm"));
    ASSERT_EQ(confirm.size(), 1);
    EXPECT_EQ(confirm.first().body,
              QByteArray(R"({"confirmed":true,"pcToken":"pc a\/b=c","purpose":"PHONE_PAIRING","verificationCode":"482913"})"));

    // Bound: the sheet closes, the pairing is forgotten and the count is fresh.
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_FALSE(service->approvalURL().has_value());
    EXPECT_FALSE(service->approvalQRCodeImage().has_value());
    EXPECT_FALSE(service->pairingAwaitingConfirmation());
    EXPECT_FALSE(service->pairingVerificationCode().has_value());
    EXPECT_EQ(service->boundPhoneCount(), 1);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("결박 휴대폰 1대"));
    // After a successful confirmation the pairing is forgotten, so a second confirmation finds
    // nothing to confirm and sends nothing.
    run(service->confirmPhonePairing(true));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("확인할 휴대폰 등록이 없습니다."));
}

TEST_F(PhonePairing, RefusingTheCodeLeavesTheSheetOpen)
{
    auto service = signedInService(0);
    pairUntilCodeShown(*service, false, QStringLiteral("100200"));
    // A refusal still posts to the server, with confirmed false, but keeps the sheet, the code and
    // the count.
    run(service->confirmPhonePairing(false));

    const auto confirm = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/"), "POST");
    ASSERT_EQ(confirm.size(), 1);
    EXPECT_FALSE(confirm.first().json().at("confirmed").as_bool());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("휴대폰 등록이 취소되었습니다."));
    EXPECT_TRUE(service->approvalPresented());
    EXPECT_TRUE(service->pairingAwaitingConfirmation());
    EXPECT_EQ(service->pairingVerificationCode(), QStringLiteral("100200"));
    EXPECT_EQ(service->boundPhoneCount(), 0);
}

TEST_F(PhonePairing, ConfirmationFailureShowsTheServiceText)
{
    auto service = signedInService(0);
    pairUntilCodeShown(*service, false, QStringLiteral("100200"));
    // A failed confirmation shows the server's text and keeps the pairing waiting for
    // confirmation.
    fake.script("POST", QStringLiteral("/v1/mfa/pair/sessions/"), FakeAccountReply::failure(410, QStringLiteral("등록 요청이 만료되었습니다.")));
    run(service->confirmPhonePairing(true));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("등록 요청이 만료되었습니다."));
    EXPECT_TRUE(service->approvalPresented());
    EXPECT_TRUE(service->pairingAwaitingConfirmation());
}

TEST_F(PhonePairing, ReplaceTheBoundPhone)
{
    auto service = signedInService(1);
    pairUntilCodeShown(*service, true, QStringLiteral("555000"));
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("이 Mac의 휴대폰 교체"));
    const auto create = fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions"), "POST");
    ASSERT_EQ(create.size(), 1);
    EXPECT_TRUE(create.first().json().at("replacement").as_bool());
    // A replacement alone does not ask for revocation. Only the migration purpose does, as the
    // approval tests show.
    EXPECT_FALSE(create.first().json().at("revokePreviousEndpointAfterConfirmation").as_bool());

    run(service->confirmPhonePairing(true));
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_EQ(service->boundPhoneCount(), 1);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("결박 휴대폰 1대"));
}

TEST_F(PhonePairing, SheetTextsFollowTheInterfaceLanguage)
{
    struct Case {
        const char *language;  // nullptr: no setting
        bool replacement;
        QString purpose;
        QString title;
        QString scan;
        QString confirm;
    };
    // No setting and an unknown language (fr) both fall back to the Korean texts. The migration
    // purpose picks its own title regardless of the replacement flag.
    const Case cases[] = {
        {nullptr, false, kPairing, QStringLiteral("이 Mac에 휴대폰 등록"), kScanPromptKo, kConfirmPromptKo},
        {"ja", false, kPairing, QStringLiteral("このMacにスマホを登録"), QStringLiteral("登録するスマホでQRを読み取ってください。"),
         QStringLiteral("スマホと同じ認証番号か確認して登録を確定してください。")},
        {"en", true, kPairing, QStringLiteral("Replace this Mac's phone"),
         QStringLiteral("Scan the QR with the phone you want to register."),
         QStringLiteral("Confirm that the code matches your phone, then complete registration.")},
        {"ru", true, kMigration, QStringLiteral("Перенос на новый Mac"),
         QStringLiteral("Сканируйте QR телефоном, который хотите зарегистрировать."),
         QStringLiteral("Убедитесь, что код совпадает с телефоном, затем завершите регистрацию.")},
        {"zh", false, kPairing, QStringLiteral("为此 Mac 注册手机"), QStringLiteral("请使用要注册的手机扫描二维码。"),
         QStringLiteral("确认验证码与手机一致，然后完成注册。")},
        {"hi", true, kPairing, QStringLiteral("इस Mac का फ़ोन बदलें"),
         QStringLiteral("जिस फ़ोन को पंजीकृत करना है उससे QR स्कैन करें।"),
         QStringLiteral("पुष्टि करें कि कोड फ़ोन से मेल खाता है, फिर पंजीकरण पूरा करें।")},
        {"fr", false, kPairing, QStringLiteral("이 Mac에 휴대폰 등록"), kScanPromptKo, kConfirmPromptKo},
    };
    auto service = signedInService(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language ? c.language : "none");
        // The language is read from the holm.language default each time a pairing starts, so
        // changing it between passes is enough.
        if (c.language)
            installation.defaults->setValue(QStringLiteral("holm.language"), QString::fromLatin1(c.language));
        else
            installation.defaults->remove(QStringLiteral("holm.language"));
        fake.scanOnPoll = FakeAccountServer::ScanScript{1, QStringLiteral("1")};
        run(service->startPhonePairing(c.replacement, c.purpose));
        EXPECT_EQ(service->approvalTitle(), c.title);
        EXPECT_EQ(service->statusMessage(), c.scan);
        ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));
        EXPECT_EQ(service->statusMessage(), c.confirm);
        // Closes the sheet and stops the poll, so each pass starts from the same state.
        service->resetPairingState();
    }
}

TEST_F(PhonePairing, PollOutcomesLeaveTheSheetOpenWithTheirText)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString status;
    };
    const QString refused = QStringLiteral("휴대폰 등록이 거부되었거나 만료되었습니다.");
    const QString expired = QStringLiteral("휴대폰 등록 요청이 만료되었습니다.");
    const Case cases[] = {
        {"rejected", [&]() { fake.pairingStatusOnPoll = qMakePair(2, QStringLiteral("REJECTED")); }, refused},
        {"expired", [&]() { fake.pairingStatusOnPoll = qMakePair(1, QStringLiteral("EXPIRED")); }, refused},
        {"deadline already passed", [&]() { fake.nextPairing.expiresAt = QStringLiteral("2001-01-01T00:00:00Z"); }, expired},
        // Fractional seconds do not parse: the short fallback deadline applies, while the poll keeps seeing PENDING.
        {"fallback deadline", [&]() { fake.nextPairing.expiresAt = QStringLiteral("2999-01-01T00:00:00.5Z"); }, expired},
        {"poll error", [&]() { fake.script("GET", QStringLiteral("/v1/mfa/pair/sessions/"), FakeAccountReply::failure(403, QStringLiteral("다른 기기의 요청입니다."))); },
         QStringLiteral("다른 기기의 요청입니다.")},
        {"undecodable poll", [&]() { fake.script("GET", QStringLiteral("/v1/mfa/pair/sessions/"), FakeAccountReply::raw(200, R"({"verificationCode":"1"})")); },
         QString()},
    };
    auto service = signedInService(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's poll status, scan script, scripts and recorded requests are cleared so no
        // earlier case leaks into this one.
        fake.pairingStatusOnPoll.reset();
        fake.scanOnPoll.reset();
        fake.clearScripts();
        fake.clearRequests();
        c.arrange();
        run(service->startPhonePairing(false, kPairing));
        // Any change away from the scan prompt means the poll has ended with the case's outcome.
        ASSERT_TRUE(waitFor([&]() { return service->statusMessage() != kScanPromptKo; }));
        if (c.status.isEmpty()) {
            // The undecodable reply lacks the status field, and the decoder's message names that
            // field.
            EXPECT_TRUE(service->statusMessage().contains(QStringLiteral("\"status\""))) << service->statusMessage().toStdString();
        } else {
            EXPECT_EQ(service->statusMessage(), c.status);
        }
        // Unlike approval failures, pairing poll failures leave the sheet open with its address,
        // though nothing awaits confirmation.
        EXPECT_TRUE(service->approvalPresented());
        EXPECT_TRUE(service->approvalURL().has_value());
        EXPECT_FALSE(service->pairingAwaitingConfirmation());
        // An expiry already in the past ends the pairing before any poll is sent.
        if (std::string(c.name) == "deadline already passed") {
            EXPECT_TRUE(fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/")).isEmpty());
        }
        service->resetPairingState();
    }
}

TEST_F(PhonePairing, UnusableAddressShowsNoSheetAndStartsNoPoll)
{
    auto service = signedInService(1);
    // An address containing a space is rejected. The pairing then opens no sheet and starts no
    // task.
    fake.nextPairing.address = QStringLiteral("https://phone.example/pair me");
    run(service->startPhonePairing(false, kPairing));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("등록 주소가 올바르지 않습니다."));
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_FALSE(service->approvalURL().has_value());
    EXPECT_FALSE(service->approvalTask().isValid());
}

TEST_F(PhonePairing, CreateFailureKeepsTheRunningPairing)
{
    customSettings.pollInterval = std::chrono::seconds(60);
    auto slow = signedInService(1);
    run(slow->startPhonePairing(false, kPairing));
    const TaskHandle running = slow->approvalTask();
    fake.script("POST", QStringLiteral("/v1/mfa/pair/sessions"), FakeAccountReply::failure(429, QStringLiteral("잠시 후 다시 시도하세요.")));
    // The failed create request leaves the running pairing alone: same handle, not cancelled, and
    // the ordinary registration title stays.
    run(slow->startPhonePairing(true, kPairing));
    EXPECT_EQ(slow->statusMessage(), QStringLiteral("잠시 후 다시 시도하세요."));
    EXPECT_TRUE(slow->approvalTask() == running);
    EXPECT_FALSE(running.isCancelled());
    EXPECT_EQ(slow->approvalTitle(), QStringLiteral("이 Mac에 휴대폰 등록"));
    slow->resetPairingState();
}

TEST_F(PhonePairing, ScanWithoutCodeCannotBeConfirmed)
{
    auto service = signedInService(1);
    // A scan without a code still moves to confirmation, but a confirmation then finds nothing to
    // send.
    fake.scanOnPoll = FakeAccountServer::ScanScript{1, std::nullopt};
    run(service->startPhonePairing(false, kPairing));
    ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));
    EXPECT_FALSE(service->pairingVerificationCode().has_value());
    EXPECT_EQ(service->statusMessage(), kConfirmPromptKo);

    run(service->confirmPhonePairing(true));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("확인할 휴대폰 등록이 없습니다."));
    EXPECT_TRUE(fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/"), "POST").isEmpty());
}

TEST_F(PhonePairing, ResetStopsThePollSilentlyAndClosesTheSheet)
{
    customSettings.pollInterval = std::chrono::seconds(60);
    auto service = signedInService(1);
    run(service->startPhonePairing(false, kPairing));
    ASSERT_TRUE(service->approvalPresented());
    const TaskHandle poll = service->approvalTask();

    // Reset cancels the poll task, drops the handle and clears the sheet, the address and the
    // code.
    service->resetPairingState();
    EXPECT_TRUE(poll.isCancelled());
    EXPECT_FALSE(service->approvalTask().isValid());
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_FALSE(service->approvalURL().has_value());
    EXPECT_FALSE(service->pairingVerificationCode().has_value());
    // The title stays; the cancelled sleep writes nothing.
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("이 Mac에 휴대폰 등록"));
    // The 50 ms spin gives the cancelled sleep time to write. The scan prompt still being the
    // status shows that it wrote nothing.
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(service->statusMessage(), kScanPromptKo);
    EXPECT_TRUE(fake.requestsTo(QStringLiteral("/v1/mfa/pair/sessions/")).isEmpty());

    run(service->confirmPhonePairing(true));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("확인할 휴대폰 등록이 없습니다."));
}

TEST_F(PhonePairing, ResetDuringAPollRequestReportsTheInterruptedExchange)
{
    auto service = signedInService(1);
    fake.script("GET", QStringLiteral("/v1/mfa/pair/sessions/"), FakeAccountReply::stalled());
    run(service->startPhonePairing(false, kPairing));
    ASSERT_TRUE(waitFor([&]() { return fake.stalledCount() == 1; }));
    // A reset during an in-flight poll request ends the request, and the flow reports kUnreachable
    // with the sheet closed.
    service->resetPairingState();
    ASSERT_TRUE(waitFor([&]() { return service->statusMessage() == kUnreachable; }));
    EXPECT_FALSE(service->approvalPresented());
}

TEST_F(PhonePairing, NewPairingReplacesTheRunningOne)
{
    customSettings.pollInterval = std::chrono::seconds(60);
    auto service = signedInService(1);
    run(service->startPhonePairing(false, kPairing));
    const TaskHandle first = service->approvalTask();
    const QString firstId = fake.lastPairingId();
    // The second pairing cancels the first and takes over the sheet with a new session id, a new
    // address and the replacement title.
    run(service->startPhonePairing(true, kPairing));
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(service->approvalTask().isCancelled());
    EXPECT_NE(fake.lastPairingId(), firstId);
    EXPECT_EQ(service->approvalURL(), fake.websiteBase().resolved(QUrl(QStringLiteral("/phone/pair/") + fake.lastPairingId())));
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("이 Mac의 휴대폰 교체"));
    service->resetPairingState();
}

// The pairing pages of the fake act as the phone: scanning shows a code that
// the Mac then confirms.
TEST_F(PhonePairing, PhonePageDrivesAPairing)
{
    auto service = signedInService(0);
    run(service->startPhonePairing(false, kPairing));
    const QUrl page = *service->approvalURL();

    QNetworkAccessManager browser;
    auto post = [&](const QUrl &url) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(browser.post(request, QByteArray()));
        EXPECT_TRUE(waitFor([&]() { return reply->isFinished(); }));
        return reply->readAll();
    };
    std::unique_ptr<QNetworkReply> shown(browser.get(QNetworkRequest(page)));
    ASSERT_TRUE(waitFor([&]() { return shown->isFinished(); }));
    // The page links to /approve. Posting there plays the phone's scan, and the reply shows the
    // verification code that the Mac then confirms.
    EXPECT_TRUE(shown->readAll().contains("/approve"));

    const QByteArray scanned = post(QUrl(page.toString() + QStringLiteral("/approve")));
    ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));
    ASSERT_TRUE(service->pairingVerificationCode().has_value());
    EXPECT_TRUE(scanned.contains(service->pairingVerificationCode()->toUtf8()));
    run(service->confirmPhonePairing(true));
    EXPECT_EQ(service->boundPhoneCount(), 1);
}

} // namespace
