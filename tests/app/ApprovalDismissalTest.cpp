// The root view's part of viewing a received document behind the phone:
// the request state, the approval's answers and the approval sheet closing.

#include "AppTestSupport.h"

#include "approval/WebAuthnApprovalService.h"
#include "documents/KSDDocumentService.h"

using namespace holm;
using namespace holm::test;

class DismissalTest : public ShellFixture {
protected:
    // A running approval flow, as a page would have stored it.
    TaskHandle storeApprovalTask()
    {
        const TaskHandle handle{CancelToken()};
        view().approval().setApprovalTask(handle);
        return handle;
    }
    void arm(const QUuid &id, ContentView::Step step = {})
    {
        view().setKsdApprovalRequestID(id);
        view().setIsKSDApprovalRequest(true);
        view().setApprovedKSDPreview(std::move(step));
    }
};

TEST_F(DismissalTest, AfterAnotherApprovalNothingIsTouched)
{
    ContentView &window = view();
    const TaskHandle flow = storeApprovalTask();
    window.ksd().setStatusMessage(QStringLiteral("검증 중"));
    window.approvalSheetDismissed();
    EXPECT_FALSE(flow.isCancelled()) << "the approval client is not reset";
    EXPECT_EQ(window.ksd().statusMessage(), QStringLiteral("검증 중"));
    EXPECT_FALSE(window.isKSDApprovalRequest());
}

TEST_F(DismissalTest, UnansweredRequestReportsApprovalNotCompleted)
{
    ContentView &window = view();
    const TaskHandle flow = storeApprovalTask();
    arm(QUuid::createUuid());
    window.approvalSheetDismissed();
    EXPECT_FALSE(window.isKSDApprovalRequest());
    EXPECT_FALSE(window.ksdApprovalRequestID());
    EXPECT_FALSE(window.approvedKSDPreview());
    EXPECT_TRUE(flow.isCancelled()) << "the approval client was reset";
    EXPECT_FALSE(window.approval().approvalPresented());
    EXPECT_TRUE(window.ksd().statusMessage().has_value()) << "the document service reports it";
}

TEST_F(DismissalTest, ApprovedRequestRunsTheKeptStepOnce)
{
    ContentView &window = view();
    const TaskHandle flow = storeApprovalTask();
    int opened = 0;
    arm(QUuid::createUuid(), [&] { ++opened; });
    window.approvalSheetDismissed();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(window.isKSDApprovalRequest());
    EXPECT_FALSE(window.ksdApprovalRequestID());
    EXPECT_FALSE(window.approvedKSDPreview());
    EXPECT_TRUE(flow.isCancelled());
    EXPECT_EQ(window.ksd().statusMessage(), std::nullopt) << "no not-completed report";
    window.approvalSheetDismissed();
    EXPECT_EQ(opened, 1);
}

TEST_F(DismissalTest, AnswersToAReplacedRequestChangeNothing)
{
    ContentView &window = view();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    arm(second);
    int opened = 0;
    QStringList denied;
    window.previewApprovalGranted(first, [&] { ++opened; });
    EXPECT_FALSE(window.approvedKSDPreview()) << "a late approval stores nothing";
    window.previewApprovalDenied(first, [&](const QString &reason) { denied.append(reason); }, QStringLiteral("만료"));
    EXPECT_TRUE(denied.isEmpty());
    EXPECT_EQ(window.ksdApprovalRequestID(), second);
    EXPECT_TRUE(window.isKSDApprovalRequest());

    // The current request's approval is kept for the sheet's closing, not run.
    window.previewApprovalGranted(second, [&] { ++opened; });
    ASSERT_TRUE(window.approvedKSDPreview());
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(window.isKSDApprovalRequest());
}

TEST_F(DismissalTest, DenialOfTheCurrentRequestReturnsToIdle)
{
    ContentView &window = view();
    const QUuid id = QUuid::createUuid();
    arm(id);
    QStringList denied;
    window.previewApprovalDenied(id, [&](const QString &reason) { denied.append(reason); },
                                 QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다."));
    EXPECT_EQ(denied, QStringList{QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다.")});
    EXPECT_FALSE(window.isKSDApprovalRequest());
    EXPECT_FALSE(window.ksdApprovalRequestID());
    // Afterwards the sheet's closing has nothing left to do.
    window.approvalSheetDismissed();
    EXPECT_EQ(window.ksd().statusMessage(), std::nullopt);
}

TEST_F(DismissalTest, RequestReplacesTheRunningFlowAndHearsItsAnswer)
{
    ContentView &window = view();
    const TaskHandle earlier = storeApprovalTask();
    QStringList denied;
    window.requestPreviewApproval(QStringLiteral("contract.pdf · SHA-256 0123456789ABCDEF"), [] {},
                                  [&](const QString &reason) { denied.append(reason); });
    EXPECT_TRUE(earlier.isCancelled());
    EXPECT_TRUE(window.approval().approvalTask().isValid());
    EXPECT_FALSE(window.approval().approvalTask() == earlier);
    // With no phone bound the approval fails. Its answer reaches the caller
    // only for the request the root view armed, and leaves the state idle.
    EXPECT_TRUE(waitUntil([&] { return !denied.isEmpty(); }));
    EXPECT_EQ(denied.size(), 1);
    EXPECT_FALSE(denied.front().isEmpty());
    EXPECT_FALSE(window.isKSDApprovalRequest());
    EXPECT_FALSE(window.ksdApprovalRequestID());
}
