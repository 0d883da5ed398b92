// The phone approval sheet opens and closes with the approval client's flag,
// against the fake account service; its closing runs the root view's step.

#include "AppTestSupport.h"
#include "FakeAccountServer.h"

#include "app/HomePage.h"
#include "ui/InfoBlock.h"
#include "ui/SheetDialog.h"

#include "approval/WebAuthnApprovalService.h"
#include "documents/KSDDocumentService.h"

using namespace holm;
using namespace holm::test;

class ApprovalSheetTest : public ShellFixture {
protected:
    ApprovalSheetTest()
    {
        EXPECT_TRUE(account.start());
        settings.accountBaseUrl = account.accountBase();
        settings.mfaBaseUrl = account.mfaBase();
        settings.websiteBaseUrl = account.websiteBase();
    }
    ~ApprovalSheetTest() override { closeView(); }

    // The window of an installation signed in earlier, with two bound phones.
    ContentView &signedInView()
    {
        account.boundDeviceCount = 2;
        installation.keychain.set(QStringLiteral("com.kestrune.holmcrest.account"), QStringLiteral("session-token"),
            account.issueToken().toUtf8());
        ContentView &window = view();
        EXPECT_TRUE(waitUntil([&] { return window.approval().boundPhoneCount() == 2; }));
        return window;
    }
    void startPairing(ContentView &window)
    {
        window.startActionTask([](PageHost &root) -> QCoro::Task<> {
            co_await root.approval().startPhonePairing(false, QStringLiteral("PHONE_PAIRING"));
        });
        ASSERT_TRUE(waitUntil([&] { return window.approval().approvalPresented(); }));
    }

    FakeAccountServer account;
};

TEST_F(ApprovalSheetTest, HomeShowsTheBoundPhones)
{
    ContentView &window = signedInView();
    auto *home = qobject_cast<HomePage *>(window.currentPage());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->deviceStatusBlock()->value(), QStringLiteral("모바일 2대 결합"));
}

TEST_F(ApprovalSheetTest, SheetFollowsTheFlagAndEscapeCancelsThePairing)
{
    ContentView &window = signedInView();
    startPairing(window);
    SheetDialog *sheet = window.approvalSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // 430 wide; at least 470 high, more when its content needs it.
    EXPECT_EQ(sheet->width(), 430);
    EXPECT_GE(sheet->height(), 470);

    // Escape acts as the sheet's cancel: the client is reset, which closes it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(window.approval().approvalPresented());
    EXPECT_EQ(window.ksd().statusMessage(), std::nullopt) << "a pairing sheet leaves the documents alone";
}

TEST_F(ApprovalSheetTest, ClosingTheSheetOfAPendingDocumentRequestReportsIt)
{
    ContentView &window = signedInView();
    startPairing(window);
    // A received-document request waiting on the same sheet.
    window.setKsdApprovalRequestID(QUuid::createUuid());
    window.setIsKSDApprovalRequest(true);

    window.approval().resetPairingState();
    EXPECT_TRUE(waitUntil([&] { return !window.approvalSheet()->isVisible(); }));
    // The closing is handled once the client's own step has ended.
    EXPECT_TRUE(waitUntil([&] { return !window.isKSDApprovalRequest(); }));
    EXPECT_FALSE(window.isKSDApprovalRequest());
    EXPECT_FALSE(window.ksdApprovalRequestID());
    EXPECT_TRUE(window.ksd().statusMessage().has_value());
}

// The client closes the sheet before it hands over its answer; the sheet's
// closing must still see that answer.
TEST_F(ApprovalSheetTest, PhoneAnswerToADocumentRequestReachesTheSheetsClosing)
{
    struct Case {
        const char *decision;
        int opened;
        bool denied;
    };
    for (const Case &c : { Case { "APPROVED", 1, false }, Case { "REJECTED", 0, true } }) {
        SCOPED_TRACE(c.decision);
        ContentView &window = signedInView();
        int opened = 0;
        QStringList denied;
        window.requestPreviewApproval(
            QStringLiteral("contract.pdf"), [&] { ++opened; }, [&](const QString &reason) { denied.append(reason); });
        ASSERT_TRUE(waitUntil([&] { return window.approval().approvalPresented(); }));
        account.decideApproval(account.lastApprovalId(), QString::fromLatin1(c.decision));
        ASSERT_TRUE(waitUntil([&] { return opened > 0 || !denied.isEmpty(); }));
        spin(std::chrono::milliseconds(50));
        EXPECT_EQ(opened, c.opened) << "the approved step runs once, after the sheet closed";
        EXPECT_EQ(denied.size(), c.denied ? 1 : 0);
        if (c.denied) {
            EXPECT_EQ(denied.front(), QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다."));
        }
        EXPECT_FALSE(window.approvalSheet()->isVisible());
        EXPECT_FALSE(window.isKSDApprovalRequest());
        EXPECT_FALSE(window.ksdApprovalRequestID());
        EXPECT_EQ(window.ksd().statusMessage(), std::nullopt) << "an answered request is not reported as unfinished";
        closeView();
    }
}
