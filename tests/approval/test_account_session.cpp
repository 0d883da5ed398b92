// E-mail verification, the stored session and its restore at the next start,
// against the fake account service.

#include "ApprovalTestFixture.h"

#include "platform/json/Json.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <boost/json.hpp>

using namespace holm;
using namespace holm::test;

namespace {

// The status a service shows before verification, and also when a stored token cannot be used.
const QString kInitialStatus = QStringLiteral("이메일 추가 인증이 필요합니다.");

class AccountSession : public ApprovalTest {
protected:
    // Requests a code and verifies it, as the user does on the Security centre page.
    void verify(WebAuthnApprovalService &service, const QString &email, const QString &code)
    {
        // The code request has to come first: a verify with no pending challenge is refused
        // locally, as InputMistakesNeverReachTheNetwork shows.
        service.setEmail(email);
        run(service.requestEmailCode());
        service.setCode(code);
        run(service.verifyEmailCode());
    }
};

TEST_F(AccountSession, EndpointIdentifierIsCreatedOnceAndKept)
{
    QString first;
    {
        // The inner scope destroys the first service before any other service is built, so the
        // identifier must come from the stored default.
        auto service = makeService();
        first = service->endpointID();
    }
    // The generated form is "ep_macos_" followed by exactly 32 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Aep_macos_[0-9a-f]{32}\\z")).match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(installation.defaults->string(QStringLiteral("com.kestrune.holmcrest.endpoint-id")), first);
    EXPECT_EQ(makeService()->endpointID(), first);

    // An empty stored text counts as none; any other text is used as it stands.
    installation.defaults->setValue(QStringLiteral("com.kestrune.holmcrest.endpoint-id"), QString());
    // After the stored text is cleared, a fresh identifier is generated and stored, so it differs
    // from the first.
    const QString replaced = makeService()->endpointID();
    EXPECT_TRUE(replaced.startsWith(QStringLiteral("ep_macos_")));
    EXPECT_NE(replaced, first);
    // "legacy-id" does not match the generated form, yet it is returned unchanged.
    installation.defaults->setValue(QStringLiteral("com.kestrune.holmcrest.endpoint-id"), QStringLiteral("legacy-id"));
    EXPECT_EQ(makeService()->endpointID(), QStringLiteral("legacy-id"));
}

TEST_F(AccountSession, InitialStateBeforeAnyAction)
{
    auto service = makeService();
    EXPECT_EQ(service->statusMessage(), kInitialStatus);
    EXPECT_EQ(service->approvalTitle(), QStringLiteral("휴대폰 승인"));
    EXPECT_FALSE(service->authenticated());
    EXPECT_FALSE(service->approvalPresented());
    EXPECT_FALSE(service->approvalURL().has_value());
    EXPECT_FALSE(service->approvalQRCodeImage().has_value());
    EXPECT_EQ(service->sessionService(), kSessionService);
    EXPECT_EQ(service->sessionAccount(), kSessionAccount);
    // Without a stored token nothing is asked at start.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(AccountSession, CodeRequestSendsTheTrimmedLowerCaseAddressWithoutCredentials)
{
    auto service = makeService();
    // The typed text has leading spaces, mixed case and a trailing newline; the body must carry it
    // trimmed and lower-cased, while email() still returns it as typed.
    const QString typed = QStringLiteral("  Kim.MinJi@Example.COM \n");
    service->setEmail(typed);
    run(service->requestEmailCode());

    EXPECT_EQ(service->statusMessage(), QStringLiteral("인증번호를 보냈습니다. 식별번호 K7Q2"));
    EXPECT_EQ(service->email(), typed);
    const auto requests = fake.requestsTo(QStringLiteral("/v1/accounts/auth/request"), "POST");
    ASSERT_EQ(requests.size(), 1);
    const FakeAccountRequest &r = requests.first();
    EXPECT_EQ(r.host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(r.body, QByteArray(R"({"email":"kim.minji@example.com"})"));
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    // Before sign-in, requests carry neither a bearer token nor the endpoint headers that
    // authenticated requests send.
    for (const QByteArray &name : {QByteArray("Authorization"), QByteArray("X-Kestrune-Endpoint-ID"),
                                  QByteArray("X-Kestrune-Endpoint-Platform"), QByteArray("X-Kestrune-Endpoint-Name")})
        EXPECT_FALSE(r.hasHeader(name)) << name.constData();
}

TEST_F(AccountSession, InputMistakesNeverReachTheNetwork)
{
    auto service = makeService();
    // An address with no "@" is refused with a local status.
    service->setEmail(QStringLiteral("kim.example.com"));
    run(service->requestEmailCode());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("이메일 주소를 확인하세요."));

    // Verifying with no prior code request is refused too; after both refusals the fake has logged
    // nothing.
    service->setCode(QStringLiteral("123456"));
    run(service->verifyEmailCode());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("먼저 인증번호를 받으세요."));
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(AccountSession, VerificationStoresTheTokenAndRefreshesThePhones)
{
    fake.boundDeviceCount = 1;
    // The code goes out exactly as typed, trailing space and all.
    fake.acceptedCode = QStringLiteral("123456 ");
    auto service = makeService();
    QStringList statuses;
    QObject::connect(service.get(), &WebAuthnApprovalService::statusMessageChanged, service.get(),
                     [&]() { statuses.append(service->statusMessage()); });

    verify(*service, QStringLiteral("Kim@Example.com"), QStringLiteral("123456 "));

    ASSERT_TRUE(storedToken().has_value());
    EXPECT_EQ(*storedToken(), fake.lastIssuedToken().toUtf8());
    EXPECT_TRUE(service->authenticated());
    EXPECT_EQ(service->code(), QString());
    EXPECT_EQ(service->boundPhoneCount(), 1);
    // At least three status changes occur, the code-sent status among them, and the last two are
    // completion and then the bound-phone count.
    ASSERT_GE(statuses.size(), 3);
    EXPECT_EQ(statuses.mid(statuses.size() - 2),
              (QStringList{QStringLiteral("계정 인증이 완료되었습니다."), QStringLiteral("결박 휴대폰 1대")}));

    const auto verifyRequests = fake.requestsTo(QStringLiteral("/v1/accounts/auth/verify"));
    ASSERT_EQ(verifyRequests.size(), 1);
    const auto body = verifyRequests.first().json().as_object();
    // The verify body has exactly three keys, with no extra fields.
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(json::toQString(body.at("challengeId").as_string()), QStringLiteral("ch_1"));
    EXPECT_EQ(json::toQString(body.at("code").as_string()), QStringLiteral("123456 "));
    // For an identifier of "ep_macos_" plus 32 hex digits, the device ID is "dev_" followed by
    // those same 32 digits.
    EXPECT_EQ(json::toQString(body.at("deviceId").as_string()),
              QStringLiteral("dev_") + service->endpointID().right(32));
    EXPECT_FALSE(verifyRequests.first().hasHeader("Authorization"));

    // The device refresh is the first request that carries the new token.
    const auto devices = fake.requestsTo(QStringLiteral("/v1/mfa/devices"));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.first().header("Authorization"), "Bearer " + fake.lastIssuedToken().toUtf8());

    // A verified challenge is used up: verifying again asks for a new code.
    run(service->verifyEmailCode());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("먼저 인증번호를 받으세요."));
}

// The device identifier ends in the last 32 characters of the endpoint
// identifier as a person counts them, whatever their encoding takes.
TEST_F(AccountSession, DeviceIdentifierTakesTheLastThirtyTwoCharacters)
{
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    const QString accented = QStringLiteral("e\u0301");              // one character, two code points
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7");  // one character, four units
    struct Row {
        QString endpointID;
        QString deviceID;
    };
    // Traces: with "ab" plus 32 emoji (66 UTF-16 units), the last 32 characters are the emoji and
    // "ab" drops, where a unit count would keep only 16. "legacy-id" is shorter than 32, so all of
    // it stays. "e" plus a combining accent counts as one character. "a" plus the flag plus 31 hex
    // digits is 33 characters, so the flag (four units) is kept and "a" drops.
    const std::vector<Row> rows{
        {QStringLiteral("ep_macos_") + hex, QStringLiteral("dev_") + hex},
        {QStringLiteral("legacy-id"), QStringLiteral("dev_legacy-id")},
        {QStringLiteral("ab") + emoji.repeated(32), QStringLiteral("dev_") + emoji.repeated(32)},
        {QStringLiteral("ab") + accented.repeated(32), QStringLiteral("dev_") + accented.repeated(32)},
        {QStringLiteral("a") + flag + hex.left(31), QStringLiteral("dev_") + flag + hex.left(31)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.endpointID.toStdString());
        installation.defaults->setValue(QStringLiteral("com.kestrune.holmcrest.endpoint-id"), row.endpointID);
        // Each row starts with an empty request log, so exactly one verify is found.
        fake.clearRequests();
        auto service = makeService();
        verify(*service, QStringLiteral("kim@example.com"), QStringLiteral("123456"));
        const auto requests = fake.requestsTo(QStringLiteral("/v1/accounts/auth/verify"));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(json::toQString(requests.first().json().as_object().at("deviceId").as_string()), row.deviceID);
        // Removing the token keeps the next row's makeService from starting a restore.
        installation.keychain.remove(kSessionService, kSessionAccount);
    }
}

TEST_F(AccountSession, RefusedCodeKeepsChallengeAndCodeForAnotherTry)
{
    auto service = makeService();
    verify(*service, QStringLiteral("kim@example.com"), QStringLiteral("000000"));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("인증번호가 올바르지 않습니다."));
    // After a refusal the typed code stays in place and the challenge is kept, so a corrected code
    // can be sent without a new request.
    EXPECT_EQ(service->code(), QStringLiteral("000000"));
    EXPECT_FALSE(service->authenticated());
    EXPECT_FALSE(storedToken().has_value());

    service->setCode(QStringLiteral("123456"));
    run(service->verifyEmailCode());
    EXPECT_TRUE(service->authenticated());
    const auto attempts = fake.requestsTo(QStringLiteral("/v1/accounts/auth/verify"));
    ASSERT_EQ(attempts.size(), 2);
    // Both attempts carry the same challenge identifier.
    EXPECT_EQ(attempts[0].json().at("challengeId"), attempts[1].json().at("challengeId"));
}

TEST_F(AccountSession, NewCodeRequestReplacesThePendingChallenge)
{
    auto service = makeService();
    service->setEmail(QStringLiteral("kim@example.com"));
    // The fake numbers its challenges in order, so the second request yields "ch_2" and the verify
    // uses only the latest one.
    run(service->requestEmailCode());
    run(service->requestEmailCode());
    service->setCode(QStringLiteral("123456"));
    run(service->verifyEmailCode());
    const auto attempts = fake.requestsTo(QStringLiteral("/v1/accounts/auth/verify"));
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts.first().json().at("challengeId").as_string(), "ch_2");
}

TEST_F(AccountSession, KeychainRefusalLeavesTheAccountUnverified)
{
    auto service = makeService();
    installation.keychain.set(kSessionService, kSessionAccount, QByteArray("older-token"));
    // The keychain add is made to fail while an older token is stored, so the failure comes after
    // the old item has been removed.
    installation.keychain.failAdd = keychain::kInteractionNotAllowed;
    verify(*service, QStringLiteral("kim@example.com"), QStringLiteral("123456"));

    EXPECT_EQ(service->statusMessage(), QStringLiteral("계정 세션을 Keychain에 저장하지 못했습니다."));
    EXPECT_FALSE(service->authenticated());
    // The old item went before the add was refused.
    EXPECT_FALSE(storedToken().has_value());
    // Without a stored token the service stays signed out, so no request goes to the MFA paths.
    EXPECT_TRUE(fake.requestsTo(QStringLiteral("/v1/mfa/")).isEmpty());
}

TEST_F(AccountSession, RestartRestoresTheSession)
{
    fake.boundDeviceCount = 2;
    {
        // The first service is destroyed before the second is built, which mimics a restart that
        // finds only the stored token.
        auto first = makeService();
        verify(*first, QStringLiteral("kim@example.com"), QStringLiteral("123456"));
        ASSERT_TRUE(first->authenticated());
    }
    fake.clearRequests();

    auto second = makeService();
    ASSERT_TRUE(waitFor([&]() { return second->statusMessage() == QStringLiteral("결박 휴대폰 2대"); }));
    EXPECT_TRUE(second->authenticated());
    EXPECT_EQ(second->email(), QStringLiteral("kim@example.com"));
    EXPECT_EQ(second->boundPhoneCount(), 2);

    // The restore makes exactly one account request, a GET with the bearer token and all three
    // endpoint headers; with no body, it has no Content-Type.
    const auto me = fake.requestsTo(QStringLiteral("/v1/accounts/me"));
    ASSERT_EQ(me.size(), 1);
    const FakeAccountRequest &r = me.first();
    EXPECT_EQ(r.method, QByteArray("GET"));
    EXPECT_EQ(r.header("Authorization"), "Bearer " + fake.lastIssuedToken().toUtf8());
    EXPECT_EQ(r.header("X-Kestrune-Endpoint-ID"), second->endpointID().toUtf8());
    EXPECT_EQ(r.header("X-Kestrune-Endpoint-Platform"), QByteArray("MACOS"));
    EXPECT_EQ(r.header("X-Kestrune-Endpoint-Name"), QByteArray("Test Computer"));
    EXPECT_FALSE(r.hasHeader("Content-Type"));
}

TEST_F(AccountSession, RefusedOrUnreachableRestoreForgetsTheToken)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    // Four ways a restore can fail: a revoked token, a 503 reply, a reply without "ok", and an
    // origin on port 1 where nothing listens.
    const Case cases[] = {
        {"refused token", [&]() { fake.revokeTokens(); }},
        {"server error", [&]() { fake.script("GET", QStringLiteral("/v1/accounts/me"), FakeAccountReply::failure(503, QStringLiteral("점검 중"))); }},
        {"reply without ok", [&]() { fake.script("GET", QStringLiteral("/v1/accounts/me"), FakeAccountReply::raw(200, R"({"email":"kim@example.com"})")); }},
        {"unreachable", [&]() { customSettings.accountOrigin = QUrl(QStringLiteral("http://127.0.0.1:1")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and scripts are put back after each case, so an unreachable origin or a
        // scripted failure does not carry into the next case.
        const ApprovalSettings saved = customSettings;
        installation.keychain.set(kSessionService, kSessionAccount, fake.issueToken().toUtf8());
        c.arrange();
        auto service = makeService();
        // Every case ends in the expiry status, and the stored token is deleted.
        ASSERT_TRUE(waitFor([&]() { return service->statusMessage() == QStringLiteral("계정 인증이 만료되었습니다."); }));
        EXPECT_FALSE(service->authenticated());
        EXPECT_FALSE(storedToken().has_value());
        fake.clearScripts();
        customSettings = saved;
    }
}

TEST_F(AccountSession, RestoreKeepsTheTypedAddressWhenTheServiceSendsNone)
{
    // The reply has "ok" set to false and an empty email.
    fake.script("GET", QStringLiteral("/v1/accounts/me"), FakeAccountReply::raw(200, R"({"ok":false,"email":""})"));
    installation.keychain.set(kSessionService, kSessionAccount, fake.issueToken().toUtf8());
    // Built directly, without makeService, so the address can be typed while the restore is still
    // pending; the check is that the empty email in the reply does not replace it.
    auto service = std::make_unique<WebAuthnApprovalService>(settings(), installation.services());
    service->setEmail(QStringLiteral("typed@example.com"));
    ASSERT_TRUE(waitFor([&]() { return service->statusMessage().startsWith(QStringLiteral("결박")); }));
    // "ok" is required but its value is not used.
    EXPECT_TRUE(service->authenticated());
    EXPECT_EQ(service->email(), QStringLiteral("typed@example.com"));
    EXPECT_TRUE(storedToken().has_value());
}

TEST_F(AccountSession, StoredTokenThatIsNotUtf8CountsAsNone)
{
    // 0xff and 0xfe cannot occur in UTF-8, and the length of 8 is given explicitly.
    installation.keychain.set(kSessionService, kSessionAccount, QByteArray("\xff\xfe token", 8));
    auto service = std::make_unique<WebAuthnApprovalService>(settings(), installation.services());
    // A fixed spin takes the place of waitFor, because the test expects that nothing happens.
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(service->statusMessage(), kInitialStatus);
    EXPECT_FALSE(service->authenticated());
    EXPECT_TRUE(fake.requests().isEmpty());
    // Nothing decided that the item is bad: it stays.
    EXPECT_TRUE(storedToken().has_value());
}

// The token goes to the secure item store and to the service, nowhere else:
// not into a message of the application, a status text or any file.
TEST_F(AccountSession, TokenNeverLeavesTheStoreAndTheRequests)
{
    // Static, because qInstallMessageHandler takes a plain function pointer, so the lambda cannot
    // capture anything.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.append(message); });

    // Scripts the fake's poll replies so that pairing and the approval both finish, which sends
    // the token through every kind of request the flows make.
    fake.scanOnPoll = FakeAccountServer::ScanScript{1, QStringLiteral("777111")};
    fake.approvalStatusOnPoll = qMakePair(1, QStringLiteral("APPROVED"));
    QStringList statuses;
    {
        auto service = makeService();
        QObject::connect(service.get(), &WebAuthnApprovalService::statusMessageChanged, service.get(),
                         [&]() { statuses.append(service->statusMessage()); });
        verify(*service, QStringLiteral("kim@example.com"), QStringLiteral("123456"));
        run(service->startPhonePairing(false, QStringLiteral("PHONE_PAIRING")));
        ASSERT_TRUE(waitFor([&]() { return service->pairingAwaitingConfirmation(); }));
        run(service->confirmPhonePairing(true));
        auto outcome = startApproval(*service, false, QStringLiteral("VIEW_FILE"), QStringLiteral("a.pdf"),
                                     QStringLiteral("보호 파일 열람"));
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(outcome->approvedCalls, 1);
    }
    // A second service runs a restore as well, so its requests and log messages are covered by the
    // checks too.
    auto restored = makeService();
    // The previous handler is put back before the checks, so later output is not collected.
    qInstallMessageHandler(previous);

    const QString token = fake.lastIssuedToken();
    ASSERT_FALSE(token.isEmpty());
    for (const QString &m : messages)
        EXPECT_FALSE(m.contains(token)) << m.toStdString();
    for (const QString &s : statuses)
        EXPECT_FALSE(s.contains(token)) << s.toStdString();
    // Every file under the installation root, hidden ones included, is searched for the token
    // bytes.
    QDirIterator files(installation.root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(readFile(path).contains(token.toUtf8())) << path.toStdString();
    }
}

} // namespace
