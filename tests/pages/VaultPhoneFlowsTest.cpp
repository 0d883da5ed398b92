// Whole flows through the window against the loopback account and MFA
// service, each clicking the real buttons: protecting, viewing and restoring
// a file behind the phone; cloaking, opening and uncloaking; verifying the
// account, pairing, replacing the phone and moving to a new computer; and two
// gated actions in a row.

#include "VaultPhoneFixture.h"

#include "app/HomePage.h"
#include "ui/QuickActionTile.h"
#include "ui/SymbolLabel.h"

#include <QDir>
#include <QFileInfo>

using namespace holm;
using namespace holm::test;

namespace {

class VaultPhoneFlowsTest : public VaultPhoneFixture {
protected:
    // The local file the workspace was last asked to open.
    QString lastOpened() const
    {
        return installation.workspace.opened.isEmpty() ? QString() : installation.workspace.opened.last().toLocalFile();
    }
};

const QColor kGreen = QColor::fromRgbF(0.204f, 0.78f, 0.349f);

} // namespace

TEST_F(VaultPhoneFlowsTest, ProtectViewRestoreAndADenial)
{
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    const QByteArray content = QByteArray("quarterly figures\n").repeated(200);
    const QString original = userFile(QStringLiteral("report.txt"), content);

    // Protect: the row shows and the original is gone.
    protectThroughPage(page, original);
    ASSERT_EQ(page->entries()->rowCount(), 1);
    EXPECT_EQ(page->entries()->title(0), QStringLiteral("report.txt"));
    EXPECT_TRUE(page->list()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(original));

    // Safe view: the sheet shows a QR code, the phone approves, the copy opens from the private folder.
    clickRowButton(page, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_TRUE(sheetBody()->qrCode()->isVisible());
    EXPECT_EQ(sheetBody()->qrCode()->size(), QSize(300, 300));
    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return !lastOpened().isEmpty(); }));
    const QString copy = lastOpened();
    EXPECT_TRUE(copy.startsWith(window.vault().safeViewDirectoryPath() + QLatin1Char('/'))) << copy.toStdString();
    EXPECT_EQ(readFile(copy), content);
    EXPECT_TRUE(page->statusLine()->isVisible()) << "the vault's outcome at the foot";

    // A denied restore runs nothing and the phone's reason is shown.
    installation.workspace.opened.clear();
    clickRowButton(page, 0, 1);
    phoneDecides(QStringLiteral("REJECTED"));
    EXPECT_EQ(window.approval().statusMessage(), QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다."));
    EXPECT_TRUE(installation.dialogs.saveRequests.isEmpty()) << "the restore never started";
    EXPECT_EQ(page->entries()->rowCount(), 1);
    EXPECT_EQ(securityPage()->statusLine()->text(), QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다."));
    page = filesPage();

    // Restore: approved, the file is back byte for byte and the row is gone.
    installation.dialogs.answerSave(original);
    clickRowButton(page, 0, 1);
    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return page->entries()->rowCount() == 0; }));
    EXPECT_EQ(readFile(original), content);
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_TRUE(installation.workspace.opened.isEmpty());
}

TEST_F(VaultPhoneFlowsTest, CloakOpenAndUncloakEachThroughAnApproval)
{
    ContentView &window = signedInView();
    const QByteArray content("the plan");
    const QString original = userFile(QStringLiteral("plan.key"), content);

    // Cloak from Home: no approval.
    auto *home = qobject_cast<HomePage *>(window.currentPage());
    ASSERT_NE(home, nullptr);
    installation.dialogs.answerOpen(original);
    installation.dialogs.answerAlert({ true, QStringLiteral("Groceries") });
    click(home->cloakTile());
    ASSERT_EQ(window.vault().cloakedRecords().size(), 1);

    ProtectedFilesPage *page = filesPage();
    ASSERT_EQ(page->entries()->rowCount(), 1);
    EXPECT_EQ(page->entries()->title(0), QStringLiteral("Groceries"));
    EXPECT_FALSE(page->emptyState()->isVisible());

    // Open: approved, a decrypted copy opens.
    clickRowButton(page, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_EQ(account.approval(account.lastApprovalId())->action, QStringLiteral("VIEW_CLOAKED_FILE"));
    EXPECT_EQ(account.approval(account.lastApprovalId())->displayName, QStringLiteral("Groceries"));
    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return !lastOpened().isEmpty(); }));
    EXPECT_EQ(readFile(lastOpened()), content);

    // Remove cloaking: approved, the original is back and the row is gone.
    installation.dialogs.answerSave(original);
    clickRowButton(page, 0, 1);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_EQ(account.approval(account.lastApprovalId())->action, QStringLiteral("RELEASE_FILE_CLOAKING"));
    phoneDecides(QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return page->entries()->rowCount() == 0; }));
    EXPECT_EQ(readFile(original), content);
    EXPECT_TRUE(page->emptyState()->isVisible());
}

TEST_F(VaultPhoneFlowsTest, SecurityCentreFromAFreshStart)
{
    ContentView &window = view();
    SecurityCenterPage *page = securityPage();
    EXPECT_TRUE(page->emailForm()->isVisible());

    // Verify the account.
    QTest::keyClicks(page->emailField(), QStringLiteral("me@example.org"));
    click(page->requestCodeButton());
    ASSERT_TRUE(
        waitUntil([&] { return page->statusLine()->text().startsWith(QStringLiteral("인증번호를 보냈습니다.")); }));
    QTest::keyClicks(page->codeField(), account.acceptedCode);
    click(page->verifyButton());
    ASSERT_TRUE(waitUntil([&] { return page->verifiedView()->isVisible(); }));
    EXPECT_FALSE(page->emailForm()->isVisible());
    EXPECT_EQ(page->registerButton()->text(), UIText(AppLanguage::ko).t(u"registerPhone"));

    // Register a phone: QR, the phone scans, the code shows, confirm: bound.
    click(page->registerButton());
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_TRUE(sheetBody()->qrCode()->isVisible());
    EXPECT_EQ(sheetBody()->titleLabel()->text(), QStringLiteral("이 Mac에 휴대폰 등록"));
    account.scanPairing(account.lastPairingId(), QStringLiteral("482913"));
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    EXPECT_EQ(sheetBody()->codeLabel()->text(), QStringLiteral("482913"));
    click(sheetBody()->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return window.approval().boundPhoneCount() == 1; }));
    EXPECT_EQ(page->protectionLabel()->palette().color(QPalette::WindowText), kGreen);
    EXPECT_EQ(page->deviceStatusLine()->text(), QStringLiteral("기기 상태: 모바일 1대 결합"));
    EXPECT_EQ(page->registerButton()->text(), UIText(AppLanguage::ko).t(u"replacePhone"));

    // Replace it, but refuse the code: the sheet stays with the failure text; the last cancel closes it.
    click(page->registerButton());
    ASSERT_TRUE(waitUntil([&] { return sheetOpen() && account.pairing(account.lastPairingId())->replacement; }));
    EXPECT_EQ(sheetBody()->titleLabel()->text(), QStringLiteral("이 Mac의 휴대폰 교체"));
    account.scanPairing(account.lastPairingId(), QStringLiteral("113355"));
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    click(sheetBody()->refuseButton());
    ASSERT_TRUE(waitUntil(
        [&] { return sheetBody()->statusLine()->text() == QStringLiteral("휴대폰 등록이 취소되었습니다."); }));
    EXPECT_TRUE(sheetOpen());
    click(sheetBody()->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    EXPECT_EQ(window.approval().boundPhoneCount(), 1);

    // Move to a new computer: the phone approves the move, then the move's pairing is confirmed.
    const QString before = account.lastApprovalId();
    click(page->migrateButton());
    ASSERT_TRUE(waitUntil([&] { return account.lastApprovalId() != before && sheetOpen(); }));
    EXPECT_EQ(account.approval(account.lastApprovalId())->action, QStringLiteral("MIGRATE_MACOS_DEVICE"));
    EXPECT_EQ(sheetBody()->titleLabel()->text(), QStringLiteral("새 Mac 이전 승인"));
    const QString replacePairing = account.lastPairingId();
    account.decideApproval(account.lastApprovalId(), QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return account.lastPairingId() != replacePairing && sheetOpen(); }));
    const FakeAccountServer::Pairing move = *account.pairing(account.lastPairingId());
    EXPECT_EQ(move.purpose, QStringLiteral("MACOS_DEVICE_MIGRATION"));
    EXPECT_TRUE(move.revokePreviousEndpoint);
    ASSERT_TRUE(waitUntil(
        [&] { return sheetBody() && sheetBody()->titleLabel()->text() == QStringLiteral("새 Mac으로 이전"); }));
    account.scanPairing(move.id, QStringLiteral("777000"));
    ASSERT_TRUE(waitUntil([&] { return sheetBody()->confirmationBlock()->isVisible(); }));
    click(sheetBody()->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    EXPECT_EQ(account.pairing(move.id)->status, QStringLiteral("BOUND"));
    EXPECT_TRUE(waitUntil([&] { return page->statusLine()->text() == QStringLiteral("결박 휴대폰 1대"); }));
    EXPECT_EQ(page->deviceStatusLine()->text(), QStringLiteral("기기 상태: 모바일 1대 결합"));
}

TEST_F(VaultPhoneFlowsTest, OfTwoGatedActionsInARowOnlyTheSecondReachesTheVault)
{
    storeInventory({});
    ContentView &window = signedInView();
    ProtectedFilesPage *page = filesPage();
    protectThroughPage(page, userFile(QStringLiteral("first.txt"), "first"));
    protectThroughPage(page, userFile(QStringLiteral("second.txt"), "second"));
    ASSERT_EQ(page->entries()->rowCount(), 2);
    ASSERT_EQ(page->entries()->title(0), QStringLiteral("second.txt"));

    // The first asks the phone and waits; the second replaces it.
    clickRowButton(page, 1, 0);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    const QString first = account.lastApprovalId();
    clickRowButton(page, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return account.lastApprovalId() != first; }));
    const QString second = account.lastApprovalId();

    // The phone approves both; only the held flow can act on it.
    account.decideApproval(first, QStringLiteral("APPROVED"));
    account.decideApproval(second, QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return !installation.workspace.opened.isEmpty(); }));
    spin(std::chrono::milliseconds(2000));
    ASSERT_EQ(installation.workspace.opened.size(), 1);
    EXPECT_EQ(readFile(lastOpened()), QByteArray("second"));
    EXPECT_EQ(QFileInfo(lastOpened()).fileName().section(QLatin1Char('-'), -1), QStringLiteral("second.txt"));
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(window.approval().statusMessage(), QStringLiteral("휴대폰 승인이 완료되었습니다."));
}
