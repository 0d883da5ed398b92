// A sealed document's whole road through two windows: A hands out its card,
// B imports it and issues a PDF and an image for A, and A judges them and
// views them behind its phone's approval (the loopback account service
// plays the phone).

#include "DocumentDesk.h"

#include "pages/AuthenticTransferPage.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/KSDPDFPreviewView.h"
#include "pages/OutlinedCard.h"
#include "pages/PreviewImageView.h"
#include "pages/StatusBox.h"
#include "pages/VerifiedPreviewSheet.h"
#include "ui/DisclosureGroup.h"
#include "ui/SheetDialog.h"
#include "ui/SymbolLabel.h"
#include "ui/TransferActionButton.h"

#include "vault/LocalVaultService.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>

using namespace holm;
using namespace holm::test;

namespace {

// Fixture with two desks, A and B, sharing one fake account server, referral authority and signing
// key; only A is built with the trailing true and is then expected to report a bound phone.
// `events` keeps the order in which A's approval and preview sheets open and close.
class DocumentFlowTest : public ::testing::Test {
protected:
    DocumentFlowTest()
    {
        EXPECT_TRUE(account.start());
        // One bound device is set on the server after it starts and before either desk is built,
        // and the phoneBound check below runs against that state.
        account.boundDeviceCount = 1;
        a = std::make_unique<DocumentDesk>(account, authority, key, QStringLiteral("Ahn Desk"), true);
        b = std::make_unique<DocumentDesk>(account, authority, key, QStringLiteral("Baek Desk"));
        EXPECT_TRUE(a->phoneBound());
        // What happened to A's two sheets, in order.
        QObject::connect(
            &a->window->approval(), &WebAuthnApprovalService::approvalPresentedChanged, a->window.get(), [this] {
                // Each change of approvalPresented appends one entry. The window is the
                // connection's context, so the lambda stops firing once A's window is destroyed.
                events.append(QString::fromLatin1(
                    a->window->approval().approvalPresented() ? "approval open" : "approval closed"));
            });
        QObject::connect(&a->window->ksd(), &KSDDocumentService::previewPresentedChanged, a->window.get(), [this] {
            events.append(QString::fromLatin1(a->window->ksd().previewPresented() ? "preview open" : "preview closed"));
        });
    }
    ~DocumentFlowTest() override
    {
        // A is reset explicitly before B; left to member order, B would be destroyed first. Both
        // go before the fakes they were built with, which are declared earlier.
        a.reset();
        b.reset();
    }

    // A exports its card, B imports it and issues both documents for A.
    void exchange()
    {
        // Each dialog answer is queued before the click that opens the dialog, so the export
        // writes to this path.
        const QString card = a->path(QStringLiteral("Kestrune-Mac-Recipient.kscrd"));
        a->installation.dialogs.answerSave(card);
        DocumentDesk::click(a->open<AuthenticTransferPage>(VaultSection::authenticTransfer).exportButton());
        ASSERT_TRUE(QFileInfo::exists(QFileInfo(card).absoluteFilePath()));

        auto &transfer = b->open<AuthenticTransferPage>(VaultSection::authenticTransfer);
        const QString bCard = b->write(QStringLiteral("from-ahn.kscrd"), readFile(card));
        b->installation.dialogs.answerOpen(bCard);
        DocumentDesk::click(transfer.importButton());
        // B picks A in the picker.
        QComboBox *picker = transfer.recipientPicker();
        // The picker holds two entries. Up lands on the first, which selects no recipient (an
        // empty ID), and Down on the second, which must be A.
        ASSERT_EQ(picker->count(), 2);
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Up);
        ASSERT_EQ(b->window->ksd().selectedRecipientID(), QString());
        QTest::keyClick(picker, Qt::Key_Down);
        // The entry's text carries more than the name, so only its first eight characters, the
        // length of "Ahn Desk", are compared.
        ASSERT_EQ(picker->currentText().left(8), QStringLiteral("Ahn Desk"));
        aProfile = b->window->ksd().selectedRecipientID();
        ASSERT_TRUE(aProfile.startsWith(QStringLiteral("hcrec_")));

        pdf = b->path(QStringLiteral("contract.ksd"));
        // B's open dialog returns a three-page PDF and its save dialog returns the target .ksd
        // path.
        b->installation.dialogs.answerOpen(b->write(QStringLiteral("contract.pdf"), writePdf(3)));
        b->installation.dialogs.answerSave(pdf);
        DocumentDesk::click(transfer.generalIssueButton());
        // Issuance ends asynchronously, so the test waits until the service reports the target
        // path; on timeout the service's status message is printed.
        ASSERT_TRUE(waitUntil([&] { return b->window->ksd().shareableKSDURL() == pdf; }))
            << b->window->ksd().statusMessage().value_or(QString()).toStdString();
        EXPECT_EQ(transfer.shareableFileLabel()->text(), QStringLiteral("contract.ksd"));

        image = b->path(QStringLiteral("photo.ksd"));
        b->installation.dialogs.answerOpen(b->write(QStringLiteral("photo.png"), writePng(QSize(1600, 1200))));
        b->installation.dialogs.answerSave(image);
        // The group holding the designated issue button is expanded before the button is clicked.
        transfer.designatedGroup()->setExpanded(true);
        DocumentDesk::click(transfer.designatedIssueButton());
        ASSERT_TRUE(waitUntil([&] { return b->window->ksd().shareableKSDURL() == image; }))
            << b->window->ksd().statusMessage().value_or(QString()).toStdString();
        EXPECT_EQ(transfer.shareableFileLabel()->text(), QStringLiteral("photo.ksd"));

        // The ledger gained both issuances.
        const QList<PointLedgerEntry> ledger = b->window->vault().pointEntries();
        // Both issuances appear in B's point ledger, in order, each as KSD_ISSUE.
        ASSERT_EQ(ledger.size(), 2);
        EXPECT_EQ(ledger[0].action, QStringLiteral("KSD_ISSUE"));
        EXPECT_EQ(ledger[1].action, QStringLiteral("KSD_ISSUE"));
        EXPECT_EQ(b->window->vault().currentPointBalance(), 40);

        // The files travel to A.
        pdf = a->write(QStringLiteral("received/contract.ksd"), readFile(pdf));
        image = a->write(QStringLiteral("received/photo.ksd"), readFile(image));
    }

    // Opens the judgment section of A each time it is called and returns the page.
    DocumentJudgmentPage &judgment() { return a->open<DocumentJudgmentPage>(VaultSection::documentJudgment); }
    void safeView(const QString &file)
    {
        a->installation.dialogs.answerOpen(file);
        DocumentDesk::click(judgment().safeViewButton());
    }
    // Waits for A's approval sheet and returns the account server's latest approval ID. On timeout
    // the expectation fails but an ID is still returned.
    QString approvalAsked()
    {
        EXPECT_TRUE(waitUntil([&] { return a->window->approval().approvalPresented(); }));
        return account.lastApprovalId();
    }
    // A null result means nothing is open, whether the preview sheet does not exist or is hidden.
    VerifiedPreviewSheet *previewSheet()
    {
        SheetDialog *sheet = a->window->documentPreviewSheet();
        return sheet && sheet->isVisible() ? sheet->findChild<VerifiedPreviewSheet *>() : nullptr;
    }

    FakeAccountServer account;
    FakeReferralAuthority authority;
    FakeReferralSigningKey key;
    std::unique_ptr<DocumentDesk> a;
    std::unique_ptr<DocumentDesk> b;
    QStringList events;
    QString aProfile;
    QString pdf;
    QString image;
};

} // namespace

TEST_F(DocumentFlowTest, IssuedDocumentsAreJudgedAndViewedAfterThePhoneApproves)
{
    exchange();
    // An ASSERT inside `exchange` only returns from that helper, so the test stops here if it
    // failed.
    ASSERT_FALSE(HasFatalFailure());

    // A judges each document: the summary shows.
    for (const QString &file : { pdf, image }) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        a->installation.dialogs.answerOpen(file);
        DocumentDesk::click(judgment().judgeButton());
        EXPECT_TRUE(judgment().resultCard()->isVisible());
        EXPECT_TRUE(
            judgment().summaryLabel()->text().startsWith(QStringLiteral("진본 확인 완료\n확인 권한: 지정 수신자")));
        EXPECT_TRUE(judgment().summaryLabel()->text().contains(QStringLiteral("Baek Desk")));
    }

    struct Case {
        QString file;
        const char *mode;
    };
    // The PDF was issued through the general button and the image through the designated one; each
    // summary should start with the matching mode.
    for (const Case &c : { Case { pdf, "일반 열람 KSD" }, Case { image, "열람 지정 KSD" } }) {
        SCOPED_TRACE(c.mode);
        // Cleared for each case so the order check covers only this case's sheets.
        events.clear();
        safeView(c.file);
        const QString approval = approvalAsked();
        EXPECT_TRUE(a->window->isKSDApprovalRequest());
        EXPECT_EQ(judgment().statusBox()->text(), QStringLiteral("등록 휴대폰의 열람 승인을 기다립니다."));
        ASSERT_TRUE(account.approval(approval).has_value());
        EXPECT_EQ(account.approval(approval)->action, QStringLiteral("VIEW_FILE"));
        // Asked while the approval is still undecided.
        EXPECT_EQ(previewSheet(), nullptr) << "nothing opens before the phone answers";

        account.decideApproval(approval, QStringLiteral("APPROVED"));
        ASSERT_TRUE(waitUntil([&] { return previewSheet() != nullptr; }));
        // A single list comparison also proves that nothing else opened or closed in between.
        EXPECT_EQ(events,
            (QStringList {
                QStringLiteral("approval open"), QStringLiteral("approval closed"), QStringLiteral("preview open") }))
            << "the preview opens only once the approval sheet has closed";
        EXPECT_FALSE(a->window->approvalSheet()->isVisible());
        EXPECT_FALSE(a->window->isKSDApprovalRequest());

        VerifiedPreviewSheet *sheet = previewSheet();
        EXPECT_TRUE(sheet->summaryLabel()->text().startsWith(QString::fromUtf8(c.mode)));
        if (c.file == pdf) {
            ASSERT_NE(sheet->pdfPreview(), nullptr);
            EXPECT_EQ(sheet->content(), sheet->pdfPreview());
            EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("contract.pdf"));
            // "/ 3" is the page count of the three-page PDF B issued.
            EXPECT_EQ(sheet->pdfPreview()->view()->totalLabel()->text(), QStringLiteral("/ 3"));
        } else {
            EXPECT_EQ(sheet->content(), sheet->imageView());
            EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("photo.png"));
            EXPECT_EQ(sheet->imageView()->image().size(), QSize(1600, 1200));
        }
        // Waits for the sheet to close so the next case starts with no preview open.
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return previewSheet() == nullptr; }));
    }
}

TEST_F(DocumentFlowTest, DeniedApprovalLeavesThePreviewClosedAndSaysWhy)
{
    exchange();
    ASSERT_FALSE(HasFatalFailure());
    safeView(pdf);
    // `approvalAsked` runs before the decision, so the test waits for the sheet and decides the
    // request A actually made.
    account.decideApproval(approvalAsked(), QStringLiteral("REJECTED"));
    ASSERT_TRUE(waitUntil([&] { return !a->window->approval().approvalPresented(); }));
    EXPECT_TRUE(waitUntil([&] {
        return judgment().statusBox()->text() == QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다.");
    })) << judgment().statusBox()->text().toStdString();
    // The status is already shown; the pause gives a stray preview time to appear before the
    // checks that none did.
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(previewSheet(), nullptr);
    EXPECT_FALSE(a->window->ksd().previewPresented());
    EXPECT_FALSE(a->window->isKSDApprovalRequest());
    EXPECT_FALSE(events.contains(QStringLiteral("preview open")));
}

// Two safe-view requests in a row: the first request's answer, coming late,
// neither opens anything nor disturbs the second, which alone opens.
TEST_F(DocumentFlowTest, TheFirstOfTwoRequestsChangesNothingWhenItsAnswerComesLate)
{
    exchange();
    ASSERT_FALSE(HasFatalFailure());
    safeView(image);
    const QString first = approvalAsked();
    // The first request's ID is read once its approval sheet is up, so it can be compared with the
    // second.
    const std::optional<QUuid> firstRequest = a->window->ksdApprovalRequestID();
    safeView(pdf);
    ASSERT_TRUE(
        waitUntil([&] { return account.lastApprovalId() != first && a->window->approval().approvalPresented(); }));
    const QString second = account.lastApprovalId();
    const std::optional<QUuid> secondRequest = a->window->ksdApprovalRequestID();
    ASSERT_TRUE(secondRequest.has_value());
    EXPECT_NE(secondRequest, firstRequest);

    // The phone approves the first request after it was replaced.
    account.decideApproval(first, QStringLiteral("APPROVED"));
    // The late answer to the first request gets time to be handled before the checks that it
    // changed nothing.
    spin(std::chrono::milliseconds(2500));
    EXPECT_EQ(previewSheet(), nullptr);
    EXPECT_EQ(a->window->ksdApprovalRequestID(), secondRequest);
    EXPECT_TRUE(a->window->isKSDApprovalRequest());
    EXPECT_EQ(judgment().statusBox()->text(), QStringLiteral("등록 휴대폰의 열람 승인을 기다립니다."));

    account.decideApproval(second, QStringLiteral("APPROVED"));
    ASSERT_TRUE(waitUntil([&] { return previewSheet() != nullptr; }));
    EXPECT_EQ(previewSheet()->titleLabel()->text(), QStringLiteral("contract.pdf"));
    // Exactly one preview opened over the whole test, the second request's.
    EXPECT_EQ(events.count(QStringLiteral("preview open")), 1);
}

TEST_F(DocumentFlowTest, TamperedFileIsRefusedWithTheServicesStatus)
{
    exchange();
    ASSERT_FALSE(HasFatalFailure());
    QByteArray bytes = readFile(pdf);
    // One more character in the issue time, which the issuer's signature covers.
    const qsizetype at = bytes.indexOf("\"issuedAt\"");
    // The key must be found, and after the document's first byte.
    ASSERT_GT(at, 0);
    bytes.insert(bytes.indexOf('"', at + 10) + 1, "1");
    const QString tampered = a->write(QStringLiteral("received/tampered.ksd"), bytes);

    a->installation.dialogs.answerOpen(tampered);
    DocumentDesk::click(judgment().judgeButton());
    EXPECT_FALSE(judgment().resultCard()->isVisible());
    EXPECT_EQ(judgment().statusBox()->text(), QStringLiteral("진본 확인 실패: 발행자 서명이 유효하지 않습니다."));

    safeView(tampered);
    // The refusal of a safe view is checked at once, with no wait, in contrast to the approval
    // path.
    EXPECT_EQ(judgment().statusBox()->text(), QStringLiteral("받은 KSD 열기 실패: 발행자 서명이 유효하지 않습니다."));
    // Gives any approval request time to appear before checking that none did.
    spin(std::chrono::milliseconds(100));
    EXPECT_FALSE(a->window->approval().approvalPresented()) << "a refused file asks no phone";
}
