/*
 * Points a WebAuthnApprovalService at a local fake account server, with short durations, and gives
 * tests helpers to build services and drive phone approvals. makeService builds the service; when
 * the keychain holds a session token, it waits for the start-up restore to finish, either by
 * reaching the device list or by reporting expiry. signedInService seeds a token the fake accepts
 * and waits until authentication and the bound phone count show. startApproval runs
 * requestPhoneApproval inside a task whose callbacks write into a shared ApprovalOutcome, and
 * finish polls that outcome. The destructor spins the event loop so pending resumptions run while
 * the fake still exists.
 */
#include "ApprovalTestFixture.h"

namespace holm::test {

namespace {

// A coroutine takes every argument by value, so the strings and the shared outcome stay alive
// across the suspension at co_await.
QCoro::Task<> runApproval(WebAuthnApprovalService *service, CancelToken token, bool allowWithoutBoundPhone,
                          QString action, QString displayName, QString operationLabel, bool withFailureStep,
                          std::shared_ptr<ApprovalOutcome> outcome)
{
    WebAuthnApprovalService::FailureStep onFailure;
    // Leaving onFailure empty when withFailureStep is false lets tests drive the service with no
    // failure callback at all.
    if (withFailureStep)
        onFailure = [outcome](const QString &text) { outcome->failures.append(text); };
    WebAuthnApprovalService::ApprovedStep onApproved = [outcome, service]() {
        ++outcome->approvedCalls;
        // Both sheet fields are read inside the callback, so tests see the sheet state at the
        // moment of approval rather than after the flow ends.
        outcome->presentedWhenApproved = service->approvalPresented();
        outcome->urlWhenApproved = service->approvalURL().has_value();
    };
    // Built outside the co_await expression (GCC 12 destroys such argument temporaries twice).
    QCoro::Task<> flow = service->requestPhoneApproval(token, allowWithoutBoundPhone, action, displayName,
                                                       operationLabel, onApproved, onFailure);
    co_await flow;
    // Set only after the flow returns, whether it approved or failed; finish() waits on this flag.
    outcome->finished = true;
}

} // namespace

ApprovalTest::ApprovalTest()
{
    // The start result is only an expectation, so the test still runs if listening fails, and its
    // later checks fail on their own.
    const bool listening = fake.start();
    EXPECT_TRUE(listening) << "the fake account service could not listen on 127.0.0.1 and 127.0.0.2";
    customSettings.accountOrigin = fake.accountBase();
    customSettings.mfaOrigin = fake.mfaBase();
    customSettings.websiteOrigin = fake.websiteBase();
    // A 5 ms poll and 300 ms deadlines make flows end in test time, while the 10 s request timeout
    // stays under waitFor's 20 s limit.
    customSettings.pollInterval = std::chrono::milliseconds(5);
    customSettings.approvalFallbackDeadline = std::chrono::milliseconds(300);
    customSettings.pairingFallbackDeadline = std::chrono::milliseconds(300);
    customSettings.requestTimeout = std::chrono::seconds(10);
}

ApprovalTest::~ApprovalTest()
{
    // Let queued resumptions of finished flows run before the fake goes.
    spin(std::chrono::milliseconds(20));
}

ApprovalSettings ApprovalTest::settings() const
{
    return customSettings;
}

std::unique_ptr<WebAuthnApprovalService> ApprovalTest::makeService()
{
    // Both values are taken before construction, because the restore may send requests at once;
    // `before` marks the first request that belongs to this service.
    const bool hadToken = storedToken().has_value();
    const int before = int(fake.requests().size());
    auto service = std::make_unique<WebAuthnApprovalService>(settings(), installation.services());
    // With no stored token, no restore runs and no request is sent, so there is nothing to wait
    // for.
    if (hadToken) {
        // The restore asks for the account, then (when accepted) for the devices.
        EXPECT_TRUE(waitFor([&]() {
            const auto requests = fake.requests().mid(before);
            for (const auto &r : requests) {
                if (r.path == QLatin1String("/v1/mfa/devices"))
                    return true;
            }
            // The wait ends either when the devices request appears, meaning the restore was
            // accepted, or when the expiry status appears, meaning it was refused.
            return service->statusMessage() == QStringLiteral("계정 인증이 만료되었습니다.");
        }));
        // After the devices request is seen, its reply still has to be applied to the service.
        spin(std::chrono::milliseconds(20));
    }
    return service;
}

std::unique_ptr<WebAuthnApprovalService> ApprovalTest::signedInService(int64_t phones)
{
    // The device count is set before the token is stored, so the restore's device refresh reports
    // it.
    fake.boundDeviceCount = phones;
    installation.keychain.set(kSessionService, kSessionAccount, fake.issueToken().toUtf8());
    auto service = makeService();
    EXPECT_TRUE(waitFor([&]() { return service->boundPhoneCount() == phones && service->authenticated(); }));
    EXPECT_TRUE(waitFor([&]() { return service->statusMessage().startsWith(QStringLiteral("결박")); }));
    // Clearing the log leaves only the requests that the test itself causes.
    fake.clearRequests();
    return service;
}

std::optional<QByteArray> ApprovalTest::storedToken() const
{
    if (!installation.keychain.contains(kSessionService, kSessionAccount))
        return std::nullopt;
    return installation.keychain.value(kSessionService, kSessionAccount);
}

std::shared_ptr<ApprovalOutcome> ApprovalTest::startApproval(WebAuthnApprovalService &service,
                                                             bool allowWithoutBoundPhone, const QString &action,
                                                             const QString &displayName,
                                                             const QString &operationLabel, bool withFailureStep)
{
    auto outcome = std::make_shared<ApprovalOutcome>();
    service.approvalTask().cancel();
    // A raw pointer goes into the task, so the service has to outlive the flow.
    WebAuthnApprovalService *target = &service;
    // [=] copies the strings and the outcome into the lambda, so they outlive this call.
    const TaskHandle handle = startTask([=](CancelToken token) {
        return runApproval(target, token, allowWithoutBoundPhone, action, displayName, operationLabel,
                           withFailureStep, outcome);
    });
    service.setApprovalTask(handle);
    return outcome;
}

bool ApprovalTest::finish(const std::shared_ptr<ApprovalOutcome> &outcome)
{
    // Returns false if the flow has not finished within waitFor's 20 s.
    return waitFor([&]() { return outcome->finished; });
}

} // namespace holm::test
