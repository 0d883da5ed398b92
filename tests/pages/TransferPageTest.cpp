// The Authentic transfer page through its real widgets: the three steps and
// the receive card against the document service of a real installation,
// the issue task with its commit through the vault, and the share menu.

#include "DocumentDesk.h"
#include "support/StatusInSight.h"

#include "app/DetailColumn.h"
#include "app/HomePage.h"
#include "pages/AuthenticTransferPage.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/StatusBox.h"
#include "ui/DisclosureGroup.h"
#include "ui/QuickActionTile.h"
#include "ui/StepHeader.h"
#include "ui/SymbolLabel.h"
#include "ui/TitledText.h"
#include "ui/TransferActionButton.h"

#include "sharing/Sharing.h"
#include "vault/LocalVaultService.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>

using namespace holm;
using namespace holm::test;

namespace {

class TransferPageTest : public ::testing::Test {
protected:
    TransferPageTest() { EXPECT_TRUE(account.start()); }

    // The other installation's card, exported on its own window.
    QString cardOf(DocumentDesk &other, const QString &name)
    {
        // The save panel on the other desk is answered in advance, so clicking its export button
        // writes the card straight to this path without any interaction. If the file is missing,
        // the failure prints that desk's status message to show why.
        const QString file = other.path(name);
        other.installation.dialogs.answerSave(file);
        // The page is opened on the other desk's own window. The card being exported is that
        // desk's card, not the sender's.
        DocumentDesk::click(other.open<AuthenticTransferPage>(VaultSection::authenticTransfer).exportButton());
        EXPECT_TRUE(QFileInfo::exists(file)) << other.window->ksd().statusMessage().value_or(QString()).toStdString();
        return file;
    }
    void importCard(const QString &card)
    {
        // Queues the answer for the open panel before the click. The import button reads it as the
        // card to register on the sender desk.
        desk.installation.dialogs.answerOpen(card);
        DocumentDesk::click(page().importButton());
    }
    // Issues the source for the selected recipient and waits for the end.
    void issue(const QString &source, const QString &target, bool designated)
    {
        // Two answers are queued before the click: the open panel picks the source document, and
        // the save panel names the .ksd target. Each issuance consumes one of each on this desk.
        desk.installation.dialogs.answerOpen(source);
        desk.installation.dialogs.answerSave(target);
        // The designated group starts folded, as the first test checks, so it is expanded before
        // its issue button is clicked.
        if (designated) {
            page().designatedGroup()->setExpanded(true);
            DocumentDesk::click(page().designatedIssueButton());
        } else {
            DocumentDesk::click(page().generalIssueButton());
        }
        // Both conditions must hold: the issuing flag has cleared, and the offered file is this
        // target. A status message left over from an earlier issuance cannot satisfy the wait. On
        // timeout the status message is printed.
        EXPECT_TRUE(waitUntil([&] { return !ksd().isIssuing() && ksd().shareableKSDURL() == target; }))
            << ksd().statusMessage().value_or(QString()).toStdString();
    }

    // Goes through the desk each time it is called, so every test and helper reaches the page via
    // the window's section selection.
    AuthenticTransferPage &page() { return desk.open<AuthenticTransferPage>(VaultSection::authenticTransfer); }
    KSDDocumentService &ksd() { return desk.window->ksd(); }

    // The three fakes are declared before the desk, so they already exist when the desk is built
    // with references to them. The receiver desks in the tests are built on the same three
    // objects.
    FakeAccountServer account;
    FakeReferralAuthority authority;
    FakeReferralSigningKey key;
    // This is the sender side. Every test's own issuance, import and status checks run against
    // this desk.
    DocumentDesk desk { account, authority, key, QStringLiteral("Sender Desk") };
};

} // namespace

TEST_F(TransferPageTest, WithoutRecipientsOnlyTheHintsShow)
{
    AuthenticTransferPage &shown = page();
    // With no imported cards, the picker and the recipient label stay hidden, and both issue
    // buttons stay disabled behind the hint to choose a recipient first.
    EXPECT_TRUE(shown.emptyRecipientsHint()->isVisible());
    EXPECT_EQ(shown.emptyRecipientsHint()->text(), QStringLiteral("아직 등록된 수신자가 없습니다."));
    EXPECT_FALSE(shown.recipientPicker()->isVisible());
    EXPECT_FALSE(shown.selectedRecipientLabel()->isVisible());
    EXPECT_FALSE(shown.generalIssueButton()->isEnabled());
    EXPECT_FALSE(shown.designatedIssueButton()->isEnabled());
    EXPECT_TRUE(shown.chooseRecipientFirstHint()->isVisible());
    EXPECT_FALSE(shown.progressRow()->isVisible());
    EXPECT_FALSE(shown.designatedGroup()->isExpanded()) << "the advanced option starts folded";
    // Before any issuance the send step holds the placeholder and the choice of a saved file.
    EXPECT_TRUE(shown.sendPlaceholder()->isVisible());
    // Sharing and revealing need an offered file, so both stay hidden until an issuance or a
    // chosen saved file provides one.
    EXPECT_FALSE(shown.shareButton()->isVisible());
    EXPECT_FALSE(shown.revealButton()->isVisible());
    EXPECT_TRUE(shown.chooseSavedButton()->isVisible());
    EXPECT_TRUE(shown.chooseSavedButton()->isEnabled());
    EXPECT_TRUE(shown.importButton()->isEnabled());
    EXPECT_TRUE(shown.exportButton()->isEnabled());
    EXPECT_FALSE(shown.statusBox()->isVisible());
}

// Every Korean text of the page reads Korean in every language; only the
// picker's first row and hidden label follow the language.
TEST_F(TransferPageTest, KoreanTextsStayKoreanInEveryLanguage)
{
    // A second desk exports its card, and this desk imports it, so the picker has a recipient row
    // to show.
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    struct Case {
        const char *code;
        const char *chooseRecipient;
        const char *recipient;
    };
    // Runs once in Korean and once in English. Every fixed label must compare equal in both
    // passes. Only the picker's placeholder row and its accessible name are expected to change.
    for (const Case &c :
        { Case { "ko", "수신자를 선택하세요.", "수신자" }, Case { "en", "Select a recipient.", "Recipient" } }) {
        // Tags each failure with the language code of the current pass.
        SCOPED_TRACE(c.code);
        desk.window->setLanguageCode(QString::fromLatin1(c.code));
        AuthenticTransferPage &shown = page();
        EXPECT_EQ(shown.judgmentButton()->text(), QStringLiteral("받은 문서 판정으로 이동"));
        EXPECT_EQ(shown.generalIssueButton()->text(), QStringLiteral("문서 선택 · 암호문서(KSD) 만들기"));
        EXPECT_EQ(shown.revealButton()->text(), QStringLiteral("Finder에서 파일 보기"));
        // findChild returns the first StepHeader found under the page. The test expects it to be
        // the recipient step.
        EXPECT_EQ(shown.findChild<StepHeader *>()->titledText()->title(), QStringLiteral("받을 사람"));
        EXPECT_EQ(shown.recipientPicker()->itemText(0), QString::fromUtf8(c.chooseRecipient));
        EXPECT_EQ(shown.recipientPicker()->accessibleName(), QString::fromUtf8(c.recipient));
    }
}

TEST_F(TransferPageTest, ImportedCardIsListedAndSelected)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    AuthenticTransferPage &shown = page();
    ASSERT_EQ(ksd().recipients().size(), 1);
    const KSDRecipient recipient = ksd().recipients().front();
    EXPECT_EQ(ksd().selectedRecipientID(), recipient.id);

    QComboBox *picker = shown.recipientPicker();
    EXPECT_TRUE(picker->isVisible());
    // Two rows: the placeholder, then the one imported card.
    ASSERT_EQ(picker->count(), 2);
    // The placeholder row carries an empty ID, which is what clearing the selection stores.
    EXPECT_EQ(picker->itemData(0).toString(), QString());
    // The row text joins the desk name, a platform part and an ellipsis followed by the card's key
    // suffix, so two cards from similar desks can still be told apart.
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Receiver Desk · macOS Holmcrest · …") + recipient.keySuffix);
    // Importing also selects the new card, which puts the picker on row 1 rather than the
    // placeholder.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_TRUE(shown.selectedRecipientLabel()->isVisible());
    EXPECT_EQ(shown.selectedRecipientLabel()->text(), QStringLiteral("Receiver Desk · macOS Holmcrest"));
    EXPECT_EQ(shown.selectedRecipientCaption()->text(),
        QStringLiteral("기기와 카드 끝자리를 확인한 뒤 진행하세요. …") + recipient.keySuffix);
    EXPECT_FALSE(shown.emptyRecipientsHint()->isVisible());
    EXPECT_TRUE(shown.generalIssueButton()->isEnabled());
    EXPECT_FALSE(shown.chooseRecipientFirstHint()->isVisible());
    // The import's result reaches the page's status box.
    EXPECT_EQ(shown.statusBox()->text(), QStringLiteral("Receiver Desk의 수신 카드를 등록했습니다."));
    EXPECT_TRUE(shown.statusBox()->isVisible());

    // The placeholder row clears the choice and disables issuing at once; the
    // recipient's row brings it back.
    picker->setFocus();
    // Up moves the picker from row 1 to row 0, the placeholder. The selection must clear on that
    // key press alone, with no separate confirmation.
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(ksd().selectedRecipientID(), QString());
    EXPECT_FALSE(shown.generalIssueButton()->isEnabled());
    EXPECT_FALSE(shown.designatedIssueButton()->isEnabled());
    EXPECT_TRUE(shown.chooseRecipientFirstHint()->isVisible());
    EXPECT_FALSE(shown.selectedRecipientLabel()->isVisible());
    // Down returns to row 1. Issuing becomes possible again with the same card ID as before.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(ksd().selectedRecipientID(), recipient.id);
    EXPECT_TRUE(shown.generalIssueButton()->isEnabled());
}

// A selection naming no listed card shows no recipient line yet leaves the
// issue buttons enabled; the preparation then reports the missing card.
TEST_F(TransferPageTest, SelectionOfAnUnlistedRecipientFailsInThePreparation)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    // This ID matches no imported card, so the picker finds no row for it.
    ksd().setSelectedRecipientID(QStringLiteral("hcrec_000000000000000000000000"));
    AuthenticTransferPage &shown = page();
    // -1 is the combo box's index for no current row.
    EXPECT_EQ(shown.recipientPicker()->currentIndex(), -1);
    EXPECT_FALSE(shown.selectedRecipientLabel()->isVisible());
    // The buttons follow whether a selection is set, not whether it resolves to a listed card.
    EXPECT_TRUE(shown.generalIssueButton()->isEnabled());

    // The count of open panels is taken before the click. An equal count afterwards shows the
    // preparation failed before asking for a source document.
    const qsizetype panelsBefore = desk.installation.dialogs.openRequests.size();
    DocumentDesk::click(shown.generalIssueButton());
    // Waits for any message starting with KSD, then checks the exact failure prefix separately, so
    // a different KSD message gives a clear failure.
    ASSERT_TRUE(waitUntil([&] { return ksd().statusMessage().value_or(QString()).startsWith(QStringLiteral("KSD")); }));
    EXPECT_TRUE(ksd().statusMessage()->startsWith(QStringLiteral("KSD 준비 실패: ")))
        << ksd().statusMessage()->toStdString();
    EXPECT_EQ(desk.installation.dialogs.openRequests.size(), panelsBefore) << "no panel opens";
    EXPECT_EQ(shown.statusBox()->text(), *ksd().statusMessage());
}

TEST_F(TransferPageTest, IssuanceIsWrittenThroughTheVaultAndOfferedInStepThree)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    const QString source = desk.write(QStringLiteral("contract.pdf"), writePdf(3));
    const QString target = desk.path(QStringLiteral("contract.ksd"));
    // A general (non-designated) issuance to the PDF source.
    issue(source, target, false);

    EXPECT_TRUE(QFileInfo::exists(target));
    // One issuance adds exactly one ledger entry of action KSD_ISSUE. The test expects its balance
    // to read 20.
    const QList<PointLedgerEntry> ledger = desk.window->vault().pointEntries();
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger.front().action, QStringLiteral("KSD_ISSUE"));
    EXPECT_EQ(ledger.front().balance, 20);
    AuthenticTransferPage &shown = page();
    // Step three swaps the placeholder for the offered file's name and the share and reveal
    // buttons.
    EXPECT_FALSE(shown.sendPlaceholder()->isVisible());
    EXPECT_TRUE(shown.shareableFileLabel()->isVisible());
    EXPECT_EQ(shown.shareableFileLabel()->text(), QStringLiteral("contract.ksd"));
    EXPECT_TRUE(shown.shareButton()->isVisible());
    EXPECT_TRUE(shown.revealButton()->isVisible());
    EXPECT_EQ(*ksd().statusMessage(),
        QStringLiteral("contract.ksd 발행 완료 · 발행 위치: 빈칸(위치 권한 미허용 또는 확인 불가) · 생성된 .ksd 파일만 "
                       "상대방에게 전달하세요."));
    EXPECT_EQ(shown.statusBox()->text(), *ksd().statusMessage());
    // Only one save panel was requested on this desk: the issuance's target. The card export was
    // answered on the receiver desk's panels.
    EXPECT_EQ(desk.installation.dialogs.saveRequests.size(), 1);
}

// The stored copy of an imported card is the document service's own: the
// Home page's protect tile refuses it, and the recipient stays usable.
TEST_F(TransferPageTest, StoredCardIsNeverProtectedAway)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    ASSERT_EQ(ksd().recipients().size(), 1);
    // The imported card is kept as exactly one file in the document service's recipients
    // directory.
    const QDir recipients(ksd().recipientsDirectory());
    const QStringList stored = recipients.entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    const QString card = recipients.filePath(stored.first());
    // The stored bytes are captured so that, after the protect attempt, the test can show the file
    // was left unchanged.
    const QByteArray before = readFile(card);

    // The stored card is offered to the Home page's protect tile as if the user had picked it.
    desk.installation.dialogs.answerOpen(card);
    DocumentDesk::click(desk.open<HomePage>(VaultSection::home).protectTile());
    // The vault refuses with its inside-vault error and creates no record.
    EXPECT_EQ(desk.window->vault().statusMessage(), LocalVaultError::insideVault().message());
    EXPECT_TRUE(desk.window->vault().records().isEmpty());
    EXPECT_EQ(readFile(card), before);

    // Issuing afterwards shows the recipient still works with its stored card.
    issue(desk.write(QStringLiteral("memo.txt"), "three words here"), desk.path(QStringLiteral("memo.ksd")), false);
    EXPECT_TRUE(QFileInfo::exists(desk.path(QStringLiteral("memo.ksd"))));
}

// A write the vault refuses fails the issuance with the vault's error; the
// offered file and the ledger stay as they were.
TEST_F(TransferPageTest, CommitFailureReachesTheStatus)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    const QString source = desk.write(QStringLiteral("memo.txt"), "three words here");
    // Makes the atomic write of memo.ksd fail, so the issuance breaks at its commit through the
    // vault, after the panels have been answered.
    desk.installation.files.failOn(FaultyFileSystem::WriteAtomic, QStringLiteral("memo.ksd"));
    desk.installation.dialogs.answerOpen(source);
    desk.installation.dialogs.answerSave(desk.path(QStringLiteral("memo.ksd")));
    DocumentDesk::click(page().generalIssueButton());
    // Waits for the issuing flag to clear together with the failure prefix, so the checks below
    // see the final state.
    ASSERT_TRUE(waitUntil([&] {
        return !ksd().isIssuing()
            && ksd().statusMessage().value_or(QString()).startsWith(QStringLiteral("KSD 발행 실패: "));
    }));
    // This was the first issuance, so no offered file exists. The failed target must not become
    // one.
    EXPECT_EQ(ksd().shareableKSDURL(), std::nullopt);
    // A failed commit records no ledger entry.
    EXPECT_TRUE(desk.window->vault().pointEntries().isEmpty());
    EXPECT_TRUE(page().sendPlaceholder()->isVisible());
}

// While an issuance waits (here for the location permission) the progress
// row shows and importing, issuing and choosing are disabled; sharing,
// revealing and exporting stay usable.
TEST_F(TransferPageTest, WhileIssuingOnlyTheSafeControlsStayEnabled)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    // A first successful issuance leaves an offered file, so the share and reveal buttons exist
    // and can be checked as enabled during the second issuance.
    issue(desk.write(QStringLiteral("first.txt"), "first"), desk.path(QStringLiteral("first.ksd")), false);

    // With permission not yet decided, the next issuance stops and waits at the location step,
    // which keeps isIssuing true until the answer at the Denied step.
    desk.location.status = LocationAuthorization::NotDetermined;
    desk.installation.dialogs.answerOpen(desk.write(QStringLiteral("second.txt"), "second"));
    desk.installation.dialogs.answerSave(desk.path(QStringLiteral("second.ksd")));
    DocumentDesk::click(page().generalIssueButton());
    ASSERT_TRUE(waitUntil([&] { return ksd().isIssuing(); }));
    AuthenticTransferPage &shown = page();
    EXPECT_TRUE(shown.progressRow()->isVisible());
    shown.designatedGroup()->setExpanded(true);
    // The controls that would start or change an issuance are disabled. Each failure names the
    // widget by its object name.
    for (QWidget *disabled : std::initializer_list<QWidget *> { shown.importButton(), shown.generalIssueButton(),
             shown.designatedIssueButton(), shown.chooseSavedButton() })
        EXPECT_FALSE(disabled->isEnabled()) << disabled->objectName().toStdString();
    // The controls acting on the already offered file, the export and the header's navigation stay
    // enabled.
    for (QWidget *enabled : std::initializer_list<QWidget *> {
             shown.shareButton(), shown.revealButton(), shown.exportButton(), shown.judgmentButton() })
        EXPECT_TRUE(enabled->isEnabled()) << enabled->objectName().toStdString();

    // A second start while one runs changes nothing.
    QCoro::Task<> again = AuthenticTransferPage::issueDocument(*desk.window, false);
    EXPECT_TRUE(desk.installation.dialogs.allAnswersUsed());
    // Three open panels in total: one for the card import, one for the first issuance, one for the
    // second. A fourth would mean the direct call asked for a source.
    EXPECT_EQ(desk.installation.dialogs.openRequests.size(), 3);

    // Denying the permission lets the waiting issuance continue and complete.
    desk.location.answer(LocationAuthorization::Denied);
    ASSERT_TRUE(waitUntil([&] { return !ksd().isIssuing(); }));
    // The issuance completes and offers second.ksd, even though the location permission was
    // denied.
    EXPECT_EQ(ksd().shareableKSDURL(), desk.path(QStringLiteral("second.ksd")));
    EXPECT_FALSE(shown.progressRow()->isVisible());
    EXPECT_TRUE(shown.importButton()->isEnabled());
    EXPECT_TRUE(shown.generalIssueButton()->isEnabled());
}

// The send button's menu: mail and clipboard through the desktop's sharing,
// the file manager through the document service's reveal; the button below
// the menu reveals too.
TEST_F(TransferPageTest, ShareMenuHandsTheOfferedFileOn)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    const QString target = desk.path(QStringLiteral("offer.ksd"));
    issue(desk.write(QStringLiteral("offer.txt"), "offer"), target, false);
    AuthenticTransferPage &shown = page();

    // The menu is waited for rather than checked at once, since it may show after the click
    // returns.
    DocumentDesk::click(shown.shareButton());
    EXPECT_TRUE(waitUntil([&] { return shown.shareMenu()->isVisible(); }));
    const QList<QAction *> actions = shown.shareMenu()->actions();
    // The menu holds exactly these three actions, in this order.
    EXPECT_EQ(actions, (QList<QAction *> { shown.emailAction(), shown.copyAction(), shown.revealAction() }));
    shown.shareMenu()->close();

    // Both fakes record the paths they were given, so each action's effect can be read back.
    RecordingSharing &sharing = desk.installation.sharing;
    RecordingWorkspace &workspace = desk.installation.workspace;
    shown.emailAction()->trigger();
    EXPECT_EQ(sharing.emailed, QStringList { target });
    shown.copyAction()->trigger();
    EXPECT_EQ(sharing.copied, QStringList { target });
    shown.revealAction()->trigger();
    EXPECT_EQ(workspace.revealed, QStringList { target });
    DocumentDesk::click(shown.revealButton());
    // The reveal button and the menu's reveal action reach the same workspace call, so the path is
    // recorded twice.
    EXPECT_EQ(workspace.revealed, (QStringList { target, target }));
    // Copying and revealing send no mail. The mail list still holds only the first path.
    EXPECT_EQ(sharing.emailed.size(), 1);

    // A saved document chosen to send replaces the offered one, unverified.
    const QString saved = desk.write(QStringLiteral("older.ksd"), "not even JSON");
    desk.installation.dialogs.answerOpen(saved);
    DocumentDesk::click(shown.chooseSavedButton());
    EXPECT_EQ(shown.shareableFileLabel()->text(), QStringLiteral("older.ksd"));
    shown.emailAction()->trigger();
    // Mail now goes to the chosen file, appended after the earlier target.
    EXPECT_EQ(sharing.emailed, (QStringList { target, saved }));

    struct Case {
        const char *code;
        const char *email;
        const char *copy;
        const char *reveal;
    };
    // The same three action objects are retitled when the language changes. No new menu is built.
    for (const Case &c : {
             Case { "ko", "메일에 첨부하여 보내기", "파일 복사 (붙여넣기용)", "파일 관리자에서 보기" },
             Case { "ru", "Отправить по почте", "Копировать файл (для вставки)", "Показать в файловом менеджере" },
         }) {
        desk.window->setLanguageCode(QString::fromLatin1(c.code));
        EXPECT_EQ(shown.emailAction()->text(), QString::fromUtf8(c.email));
        EXPECT_EQ(shown.copyAction()->text(), QString::fromUtf8(c.copy));
        EXPECT_EQ(shown.revealAction()->text(), QString::fromUtf8(c.reveal));
    }
}

// Where nothing on the desktop took the file, the status line says so in the
// interface language: no mail program could be opened, or no file browser
// could show the file, whose place is given instead. A message the user
// cancelled on the way is told as cancelled.
TEST_F(TransferPageTest, ShareFailuresShowInTheStatusLine)
{
    DocumentDesk receiver(account, authority, key, QStringLiteral("Receiver Desk"));
    importCard(cardOf(receiver, QStringLiteral("receiver.kscrd")));
    const QString target = desk.path(QStringLiteral("offer.ksd"));
    issue(desk.write(QStringLiteral("offer.txt"), "offer"), target, false);
    AuthenticTransferPage &shown = page();
    // Both fakes now report failure. The failure kind set on each pass decides which message
    // appears.
    desk.installation.sharing.emailSucceeds = false;
    desk.installation.workspace.revealSucceeds = false;

    struct Case {
        const char *code;
        const char *mail;
        const char *cancelled;
        const char *reveal;
    };
    for (const Case &c : {
             Case { "ko", "메일 프로그램을 열 수 없습니다. 파일을 복사해 직접 첨부하세요.",
                 "메일 보내기가 취소되었습니다.", "파일 관리자를 열 수 없습니다. 파일 위치: " },
             Case { "en", "No mail program could be opened. Copy the file and attach it yourself.",
                 "Sending by e-mail was cancelled.", "The file manager could not be opened. The file is at: " },
             Case { "ja", "メールプログラムを開けませんでした。ファイルをコピーして手動で添付してください。",
                 "メールでの送信はキャンセルされました。", "ファイルマネージャを開けませんでした。ファイルの場所: " },
             Case { "zh", "无法打开邮件程序。请复制文件并手动添加为附件。", "已取消通过邮件发送。",
                 "无法打开文件管理器。文件位置：" },
             Case { "hi", "कोई ईमेल प्रोग्राम नहीं खुल सका। फ़ाइल कॉपी करके स्वयं संलग्न करें।", "ईमेल से भेजना रद्द कर दिया गया।",
                 "फ़ाइल मैनेजर नहीं खुल सका। फ़ाइल का स्थान: " },
             Case { "ru", "Не удалось открыть почтовую программу. Скопируйте файл и прикрепите его вручную.",
                 "Отправка по электронной почте отменена.",
                 "Не удалось открыть файловый менеджер. Файл находится здесь: " },
         }) {
        SCOPED_TRACE(c.code);
        desk.window->setLanguageCode(QString::fromLatin1(c.code));
        // With nothing on the desktop accepting the mail, the no-mail-program message is shown.
        desk.installation.sharing.emailFailure = Sharing::FailureKind::nothingTookIt;
        shown.emailAction()->trigger();
        EXPECT_TRUE(shown.statusBox()->isVisible());
        EXPECT_EQ(shown.statusBox()->text(), QString::fromUtf8(c.mail));
        // A cancelled mail gets its own message, replacing the previous one in the same status
        // box.
        desk.installation.sharing.emailFailure = Sharing::FailureKind::cancelled;
        shown.emailAction()->trigger();
        EXPECT_EQ(shown.statusBox()->text(), QString::fromUtf8(c.cancelled));
        DocumentDesk::click(shown.revealButton());
        // The reveal failure message ends with the offered file's full path, so the user can still
        // find it.
        EXPECT_EQ(shown.statusBox()->text(), QString::fromUtf8(c.reveal) + target);
    }
}

TEST_F(TransferPageTest, HeaderButtonLeadsToTheJudgmentPage)
{
    DocumentDesk::click(page().judgmentButton());
    // Both the window's selection and the page actually shown must change.
    EXPECT_EQ(desk.window->selection(), VaultSection::documentJudgment);
    EXPECT_NE(qobject_cast<DocumentJudgmentPage *>(desk.window->currentPage()), nullptr);
}

// In the default window the foot of the page lies below its edge: a status
// that appears or replaces another shows at the foot of the view, where the
// user sees it before it clears, and the view stays where the user has it,
// through a change of language too.
TEST_F(TransferPageTest, ANewStatusShowsWithoutMovingTheView)
{
    // At this size the page is taller than the view, as the assertion on the status's own place
    // confirms.
    desk.window->resize(1240, 800);
    AuthenticTransferPage &shown = page();
    auto *column = desk.window->findChild<DetailColumn *>();
    ASSERT_NE(column, nullptr);
    QScrollBar *bar = column->verticalScrollBar();
    StatusBox *status = shown.statusBox();
    // Checks the status at its own place in the column. The first export shows it is not visible
    // there.
    const auto ownPlaceShows = [&] { return statusAtItsPlace(status, column); };

    desk.installation.dialogs.answerSave(desk.path(QStringLiteral("mine.kscrd")));
    // The export answers its save panel, so a status message is produced at once.
    DocumentDesk::click(shown.exportButton());
    ASSERT_TRUE(ksd().statusMessage().has_value());
    ASSERT_FALSE(ownPlaceShows()) << "the page is taller than the window";
    EXPECT_TRUE(waitUntil([&] { return statusInSight(status); })) << "the export's result";
    // Showing the status did not scroll the column; it stays at the top.
    EXPECT_EQ(bar->value(), 0);

    // The export button's position in the viewport is recorded before a second status replaces the
    // first. An unchanged position means the content did not shift.
    const QPoint button = shown.exportButton()->mapTo(column->viewport(), QPoint(0, 0));
    ksd().setStatusMessage(QStringLiteral("다음 결과"));
    EXPECT_TRUE(waitUntil([&] { return statusInSight(status); })) << "a result replacing the shown one";
    EXPECT_EQ(shown.exportButton()->mapTo(column->viewport(), QPoint(0, 0)), button);
    // Changing the language re-lays the text, yet the view stays at the top.
    desk.window->setLanguageCode(QStringLiteral("en"));
    EXPECT_TRUE(waitUntil([&] { return statusInSight(status); }));
    EXPECT_EQ(bar->value(), 0);
}

// With a status standing at the foot of the view, Tab through the page
// lands on controls that show whole above it, the fold of the designated
// issue included.
TEST_F(TransferPageTest, TabNeverLandsUnderTheStatusAtTheFoot)
{
    AuthenticTransferPage &shown = page();
    // The smallest window leaves the least room, so the foot strip covers the most of the page.
    desk.window->resize(ContentView::minimumWindowWidth, ContentView::minimumWindowHeight);
    auto *column = desk.window->findChild<DetailColumn *>();
    QScrollBar *bar = column->verticalScrollBar();
    desk.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(desk.window.get()));
    bar->setValue(0);
    // The path is repeated six times, which makes the message long enough to wrap and give the
    // strip more height.
    ksd().setStatusMessage(QStringLiteral("수신카드를 저장했습니다: ")
        + QStringLiteral("/home/user/문서/보낼-곳/수신카드-보관함/").repeated(6) + QStringLiteral("mine.kscrd"));
    ASSERT_TRUE(waitUntil([&] { return statusInSight(shown.statusBox()); }));
    ASSERT_FALSE(statusAtItsPlace(shown.statusBox(), column)) << "the page is taller than the window";
    // The foot strip is looked up as a direct child of the column by its object name.
    QWidget *strip = column->findChild<QWidget *>(QStringLiteral("statusInSight"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(strip && strip->isVisible()) << "the status stands at the foot of the view";

    // Tabbing starts from the header button, the first control on the page.
    shown.judgmentButton()->setFocus(Qt::OtherFocusReason);
    QStringList reached;
    // At most 30 presses. The loop ends once focus leaves the page, so controls outside it are not
    // checked.
    for (int press = 0; press < 30; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !shown.isAncestorOf(focus))
            break;
        reached.append(focus->objectName() + QLatin1Char(':') + QString::fromLatin1(focus->metaObject()->className()));
        SCOPED_TRACE(reached.last().toStdString());
        // The clear area is the viewport minus the strip. The strip's top is in column coordinates
        // and is shifted by the viewport's offset. The extra minus one is needed because QRect's
        // bottom edge is inclusive.
        QRect clear = column->viewport()->rect();
        if (strip && strip->isVisible())
            clear.setBottom(strip->geometry().top() - column->viewport()->y() - 1);
        // The focused widget's rectangle in viewport coordinates must lie entirely inside the
        // clear area.
        const QRect inView(focus->mapTo(column->viewport(), QPoint(0, 0)), focus->size());
        EXPECT_TRUE(clear.contains(inView))
            << "at " << inView.top() << ".." << inView.bottom() << ", clear to " << clear.bottom();
    }
    // At least one QToolButton must have been reached on the way. Without it the loop could pass
    // while skipping that control. On failure, every widget reached is listed.
    EXPECT_TRUE(std::any_of(reached.cbegin(), reached.cend(), [](const QString &name) {
        return name.endsWith(QStringLiteral(":QToolButton"));
    })) << reached.join(QStringLiteral(", ")).toStdString();
}

// Tab reaches the page's buttons; Space and Return press them.
TEST_F(TransferPageTest, ButtonsWorkFromTheKeyboard)
{
    AuthenticTransferPage &shown = page();
    desk.window->activateWindow();
    // Makes the window active so key events reach the focused widget.
    QApplication::setActiveWindow(desk.window.get());
    shown.judgmentButton()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return shown.judgmentButton()->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // With no recipients the picker is hidden, so Tab goes from the header button straight to
    // import.
    EXPECT_EQ(QApplication::focusWidget(), shown.importButton()) << "the picker is hidden without recipients";

    const QString card = desk.path(QStringLiteral("mine.kscrd"));
    // Each export consumes one save answer, so a new answer is queued before each key press.
    desk.installation.dialogs.answerSave(card);
    shown.exportButton()->setFocus();
    QTest::keyClick(shown.exportButton(), Qt::Key_Return);
    EXPECT_TRUE(QFileInfo::exists(card)) << "Return exports";
    desk.installation.dialogs.answerSave(desk.path(QStringLiteral("again.kscrd")));
    // Space on the same focused button exports a second time, to the second path.
    QTest::keyClick(shown.exportButton(), Qt::Key_Space);
    EXPECT_TRUE(QFileInfo::exists(desk.path(QStringLiteral("again.kscrd")))) << "Space exports";
}
