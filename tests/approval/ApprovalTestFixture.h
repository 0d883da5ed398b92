#pragma once

#include "FakeAccountServer.h"
#include "TestSupport.h"
#include "approval/ApprovalSettings.h"
#include "approval/WebAuthnApprovalService.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <optional>

namespace holm::test {

inline const QString kSessionService = QStringLiteral("com.kestrune.holmcrest.account");
inline const QString kSessionAccount = QStringLiteral("session-token");
inline const QString kUnreachable =
    QStringLiteral("Kestrune 계정·승인 서버에 연결할 수 없습니다. 네트워크와 방화벽을 확인한 뒤 다시 시도하세요.");

// What one phone approval flow did, as its caller saw it.
struct ApprovalOutcome {
    bool finished = false;
    int approvedCalls = 0;
    QStringList failures;
    // The sheet fields at the moment the approved step ran.
    bool presentedWhenApproved = true;
    bool urlWhenApproved = true;
};

// One installation talking to the fake account and MFA service, with the
// service's durations shortened so that flows finish quickly.
class ApprovalTest : public ::testing::Test {
protected:
    ApprovalTest();
    ~ApprovalTest() override;

    ApprovalSettings settings() const;
    // A service as the window creates it; waits until its start-up restore has settled.
    std::unique_ptr<WebAuthnApprovalService> makeService();
    // A service whose stored session the fake accepts, with `phones` bound phones.
    std::unique_ptr<WebAuthnApprovalService> signedInService(int64_t phones = 1);

    std::optional<QByteArray> storedToken() const;

    // Follows the callers' protocol: cancel the running flow, start the
    // approval in a new task, store its handle.
    std::shared_ptr<ApprovalOutcome> startApproval(WebAuthnApprovalService &service, bool allowWithoutBoundPhone,
                                                   const QString &action, const QString &displayName,
                                                   const QString &operationLabel, bool withFailureStep = true);
    bool finish(const std::shared_ptr<ApprovalOutcome> &outcome);

    // Runs a service operation to its end.
    static void run(QCoro::Task<> &&task) { test::run(std::move(task)); }
    bool waitFor(const std::function<bool()> &pred) { return waitUntil(pred, std::chrono::seconds(20)); }

    Installation installation;
    FakeAccountServer fake;
    ApprovalSettings customSettings;
};

} // namespace holm::test
