// The Document judgment page and the verified preview sheet through their
// real widgets, with documents one installation issues for another.

#include "DocumentDesk.h"
#include "support/StatusInSight.h"

#include "app/DetailColumn.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/KSDPDFPreviewView.h"
#include "pages/OutlinedCard.h"
#include "pages/PreviewImageView.h"
#include "pages/PreviewTextView.h"
#include "pages/StatusBox.h"
#include "pages/VerifiedPreviewSheet.h"
#include "ui/SheetDialog.h"
#include "ui/StatusPlace.h"
#include "ui/SymbolLabel.h"
#include "ui/TransferActionButton.h"

#include "defaults/Defaults.h"
#include "vault/LocalVaultService.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QTransform>

#include <cstdlib>

using namespace holm;
using namespace holm::test;

namespace {

// A JPEG of the picture, as good as the format keeps it.
QByteArray writeJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    image.save(&sink, "JPEG", 100);
    return bytes;
}

QByteArray bigEndian16(quint16 value)
{
    const char bytes[2] = { char(value >> 8), char(value) };
    return QByteArray(bytes, 2);
}

QByteArray bigEndian32(quint32 value)
{
    return bigEndian16(quint16(value >> 16)) + bigEndian16(quint16(value));
}

// The JPEG with an EXIF segment (APP1) just after its start marker, as a
// camera writes it: a big-endian TIFF header and one directory holding only
// the orientation tag (0x0112, a SHORT).
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    const QByteArray tiff = QByteArray("MM\0\x2a", 4) + bigEndian32(8) + bigEndian16(1) + bigEndian16(0x0112)
        + bigEndian16(3) + bigEndian32(1) + bigEndian16(orientation) + bigEndian16(0) + bigEndian32(0);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray bytes = jpeg;
    bytes.insert(2, QByteArray("\xff\xe1", 2) + bigEndian16(quint16(exif.size() + 2)) + exif);
    return bytes;
}

// JPEG keeps flat colours within a few steps.
bool near(const QColor &seen, const QColor &expected)
{
    return std::abs(seen.red() - expected.red()) <= 24 && std::abs(seen.green() - expected.green()) <= 24
        && std::abs(seen.blue() - expected.blue()) <= 24;
}

class JudgmentPageTest : public ::testing::Test {
protected:
    JudgmentPageTest() { EXPECT_TRUE(account.start()); }

    // A sealed document of the source, issued by the sender for the receiver.
    QString issueForReceiver(const QString &sourceName, const QByteArray &source, bool designated = false)
    {
        if (sender.window->ksd().recipients().isEmpty()) {
            const QString card = receiver.path(QStringLiteral("receiver.kscrd"));
            receiver.installation.dialogs.answerSave(card);
            receiver.window->ksd().exportRecipientCard();
            sender.installation.dialogs.answerOpen(card);
            sender.window->ksd().importRecipientCard();
        }
        KSDDocumentService &ksd = sender.window->ksd();
        const QString target = sender.path(QFileInfo(sourceName).completeBaseName() + QStringLiteral(".ksd"));
        sender.installation.dialogs.answerOpen(sender.write(sourceName, source));
        sender.installation.dialogs.answerSave(target);
        EXPECT_TRUE(ksd.prepareIssuance(designated)) << ksd.statusMessage().value_or(QString()).toStdString();
        LocalVaultService &vault = sender.window->vault();
        QCoro::Task<> issuing = ksd.issueKSD([&vault](const QString &path, const KSDDocumentService::WriteStep &write) {
            vault.commitIssuedDocument(path, write);
        });
        run(std::move(issuing));
        EXPECT_EQ(ksd.shareableKSDURL(), target) << ksd.statusMessage().value_or(QString()).toStdString();
        return target;
    }

    DocumentJudgmentPage &page() { return receiver.open<DocumentJudgmentPage>(VaultSection::documentJudgment); }
    KSDDocumentService &ksd() { return receiver.window->ksd(); }
    void judge(const QString &file)
    {
        receiver.installation.dialogs.answerOpen(file);
        DocumentDesk::click(page().judgeButton());
    }
    // Opens the document as an approval would, without the phone.
    VerifiedPreviewSheet &preview(const QString &file)
    {
        receiver.installation.dialogs.answerOpen(file);
        ksd().openReceivedKSD(
            [](const QString &, KSDDocumentService::ApproveStep approve, KSDDocumentService::DenyStep) { approve(); });
        EXPECT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }))
            << ksd().statusMessage().value_or(QString()).toStdString();
        return *sheet()->findChild<VerifiedPreviewSheet *>();
    }
    SheetDialog *sheet() { return receiver.window->documentPreviewSheet(); }

    FakeAccountServer account;
    FakeReferralAuthority authority;
    FakeReferralSigningKey key;
    DocumentDesk sender { account, authority, key, QStringLiteral("Sender Desk") };
    DocumentDesk receiver { account, authority, key, QStringLiteral("Receiver Desk") };
};

} // namespace

TEST_F(JudgmentPageTest, WithoutAJudgmentOnlyTheCheckCardShows)
{
    DocumentJudgmentPage &shown = page();
    EXPECT_EQ(shown.titleLabel()->text(), QStringLiteral("문서 판정"));
    EXPECT_TRUE(shown.judgeButton()->isEnabled());
    EXPECT_TRUE(shown.safeViewButton()->isEnabled());
    EXPECT_FALSE(shown.resultCard()->isVisible());
    EXPECT_FALSE(shown.statusBox()->isVisible());
    ksd().setStatusMessage(QStringLiteral("검증 중"));
    EXPECT_TRUE(shown.statusBox()->isVisible());
    EXPECT_EQ(shown.statusBox()->text(), QStringLiteral("검증 중"));
    EXPECT_FALSE(shown.resultCard()->isVisible());
}

// The notice follows the stored setting when the page is drawn, while every
// other text of the page stays Korean.
TEST_F(JudgmentPageTest, ViewingNoticeFollowsTheStoredLanguage)
{
    struct Case {
        std::optional<QString> stored;
        QString notice;
    };
    const QList<Case> cases {
        { std::nullopt, QStringLiteral("열람 전 서명·수신 권한을 검증하고 등록 휴대폰의 승인을 받습니다.") },
        { QStringLiteral("ja"),
            QStringLiteral("署名・受信権限の確認と登録スマホの承認後に開きます。承認なしでは開きません。") },
        { QStringLiteral("zh"), QStringLiteral("查看前核验签名、接收权限并获得注册手机批准。") },
        { QStringLiteral("en"),
            QStringLiteral("Viewing requires signature and recipient checks plus approval on the registered phone. "
                           "Without approval the document stays closed.") },
        { QStringLiteral("hi"),
            QStringLiteral("देखने से पहले हस्ताक्षर, प्राप्तकर्ता और पंजीकृत फ़ोन की मंज़ूरी आवश्यक है। बिना मंज़ूरी "
                           "दस्तावेज़ नहीं खुलेगा।") },
        { QStringLiteral("ru"),
            QStringLiteral("Просмотр требует проверки подписи, прав получателя и разрешения с зарегистрированного "
                           "телефона. Без разрешения документ не открывается.") },
        { QStringLiteral("fr"), QStringLiteral("열람 전 서명·수신 권한을 검증하고 등록 휴대폰의 승인을 받습니다.") },
        { QStringLiteral("JA"), QStringLiteral("열람 전 서명·수신 권한을 검증하고 등록 휴대폰의 승인을 받습니다.") },
    };
    DocumentJudgmentPage &shown = page();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<absent>")).toStdString());
        if (c.stored)
            receiver.installation.defaults->setValue(QStringLiteral("holm.language"), *c.stored);
        else
            receiver.installation.defaults->remove(QStringLiteral("holm.language"));
        shown.render();
        EXPECT_EQ(shown.noticeLabel()->text(), c.notice);
        EXPECT_EQ(DocumentJudgmentPage::viewingNotice(c.stored), c.notice);
    }
    // Chosen in the window: the notice follows, the page's Korean texts stay.
    receiver.window->setLanguageCode(QStringLiteral("ja"));
    EXPECT_EQ(shown.noticeLabel()->text(), cases[1].notice);
    EXPECT_EQ(shown.titleLabel()->text(), QStringLiteral("문서 판정"));
    EXPECT_EQ(shown.judgeButton()->text(), QStringLiteral("암호문서(KSD) 선택 · 진본 판정"));
}

TEST_F(JudgmentPageTest, AJudgedDocumentShowsItsSummary)
{
    const QString document = issueForReceiver(QStringLiteral("contract.pdf"), writePdf(3));
    judge(document);
    DocumentJudgmentPage &shown = page();
    ASSERT_TRUE(shown.resultCard()->isVisible());
    const QStringList lines = shown.summaryLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("진본 확인 완료"));
    EXPECT_EQ(lines[1], QStringLiteral("확인 권한: 지정 수신자"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Sender Desk")));
    EXPECT_EQ(shown.statusBox()->text(), QStringLiteral("발행자와 위변조 되지 않은 진본문서임이 확인되었습니다."));

    // In English the summary and the status are translated phrase by phrase.
    receiver.window->setLanguageCode(QStringLiteral("en"));
    EXPECT_TRUE(shown.summaryLabel()->text().startsWith(QStringLiteral("Authenticity verified\n")));
    EXPECT_EQ(shown.statusBox()->text(),
        QStringLiteral("The issuer and the unaltered authentic document have been verified."));

    // Cancelling the panel changes nothing.
    const QString before = shown.summaryLabel()->text();
    DocumentDesk::click(shown.judgeButton());
    EXPECT_EQ(shown.summaryLabel()->text(), before);
    EXPECT_TRUE(shown.resultCard()->isVisible());
}

// A failed judgment clears the earlier result and shows the service's text.
TEST_F(JudgmentPageTest, RefusedDocumentsShowWhy)
{
    const QString genuine = issueForReceiver(QStringLiteral("memo.txt"), "the memo");
    QByteArray altered = readFile(genuine);
    const qsizetype at = altered.indexOf("\"documentId\"");
    ASSERT_GT(at, 0);
    const qsizetype digit = altered.indexOf("hcksd_", at) + 6;
    altered[digit] = altered[digit] == 'a' ? 'b' : 'a';
    DocumentDesk stranger(account, authority, key, QStringLiteral("Stranger Desk"));
    struct Case {
        const char *name;
        QString file;
        QString status;
    };
    const QList<Case> cases {
        { "tampered", receiver.write(QStringLiteral("tampered.ksd"), altered),
            QStringLiteral("진본 확인 실패: 발행자 서명이 유효하지 않습니다.") },
        { "an empty object", receiver.write(QStringLiteral("empty.ksd"), "{}"),
            QStringLiteral("진본 확인 실패: KSD 형식이 올바르지 않습니다.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        judge(genuine);
        ASSERT_TRUE(page().resultCard()->isVisible());
        judge(c.file);
        EXPECT_FALSE(page().resultCard()->isVisible());
        EXPECT_EQ(page().statusBox()->text(), c.status);
    }
    // Not JSON: the reader's own words follow the prefix.
    judge(receiver.write(QStringLiteral("text.ksd"), "plain words"));
    EXPECT_TRUE(page().statusBox()->text().startsWith(QStringLiteral("진본 확인 실패: ")));
    EXPECT_GT(page().statusBox()->text().size(), QStringLiteral("진본 확인 실패: ").size());

    // Someone else's document, judged on a third installation.
    stranger.installation.dialogs.answerOpen(genuine);
    auto &strangerPage = stranger.open<DocumentJudgmentPage>(VaultSection::documentJudgment);
    DocumentDesk::click(strangerPage.judgeButton());
    EXPECT_EQ(strangerPage.statusBox()->text(), QStringLiteral("지정된 수신자가 아니어서 열람 권한이 없습니다."));
    EXPECT_FALSE(strangerPage.resultCard()->isVisible());
}

// A judgment's result that lands below the window's edge moves nothing: the
// view stays where the user has it, the button under the pointer stays under
// it, and the status shows at the foot of the view. Judged at the top of a
// page that grows with the result, and again scrolled part way down.
TEST_F(JudgmentPageTest, ANewStatusShowsWithoutMovingTheView)
{
    const QString first = issueForReceiver(QStringLiteral("memo.txt"), "the memo");
    const QString second = issueForReceiver(QStringLiteral("contract.pdf"), writePdf(1));
    receiver.window->resize(1240, ContentView::minimumWindowHeight);
    DocumentJudgmentPage &shown = page();
    auto *column = receiver.window->findChild<DetailColumn *>();
    ASSERT_NE(column, nullptr);
    QScrollBar *bar = column->verticalScrollBar();
    StatusBox *status = shown.statusBox();
    const auto ownPlaceShows = [&] { return statusAtItsPlace(status, column); };
    // Clicks the judge button where it stands and waits for the result.
    const auto judgeInPlace = [&](const QString &file) {
        TransferActionButton *button = shown.judgeButton();
        const QPoint pointer = button->mapTo(receiver.window.get(), button->rect().center());
        const QPoint place = button->mapTo(column->viewport(), QPoint(0, 0));
        const int scrolled = bar->value();
        receiver.installation.dialogs.answerOpen(file);
        QTest::mouseMove(button, button->rect().center());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(shown.resultCard()->isVisible()) << status->text().toStdString();
        // Once the page, grown by the result, has placed it and set the scroll range.
        EXPECT_TRUE(waitUntil([&] { return bar->maximum() > 0 && statusInSight(status); }));
        EXPECT_FALSE(ownPlaceShows()) << "the result lies below the window's edge";
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_EQ(button->mapTo(column->viewport(), QPoint(0, 0)), place);
        QWidget *under = receiver.window->childAt(pointer);
        while (under && under != button)
            under = under->parentWidget();
        EXPECT_EQ(under, button) << "the button under the pointer";
    };

    judge(receiver.write(QStringLiteral("empty.ksd"), "{}"));
    ASSERT_TRUE(waitUntil([&] { return ownPlaceShows(); })) << "a refusal leaves the page short";
    ASSERT_EQ(bar->value(), 0);
    {
        SCOPED_TRACE("at the top of the page");
        judgeInPlace(first);
    }

    // Down to the status, which then shows at its place alone, and half way
    // back up.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return statusCopy(status) == nullptr; }));
    ASSERT_TRUE(ownPlaceShows());
    const int partWay = bar->maximum() / 2;
    ASSERT_GT(partWay, 0);
    bar->setValue(partWay);
    QCoreApplication::processEvents();
    ASSERT_FALSE(ownPlaceShows());
    const QRect button(shown.judgeButton()->mapTo(column->viewport(), QPoint(0, 0)), shown.judgeButton()->size());
    ASSERT_TRUE(column->viewport()->rect().contains(button));
    {
        SCOPED_TRACE("scrolled part way down");
        judgeInPlace(second);
    }

    // A change of language redraws the status where it shows.
    receiver.window->setLanguageCode(QStringLiteral("en"));
    ASSERT_EQ(status->text(), QStringLiteral("The issuer and the unaltered authentic document have been verified."));
    EXPECT_TRUE(waitUntil([&] { return statusInSight(status); }));
    EXPECT_EQ(bar->value(), partWay);
}

TEST_F(JudgmentPageTest, SafeViewOfARefusedFileAsksNoPhone)
{
    const QString broken = receiver.write(QStringLiteral("broken.ksd"), "{\"schema\":1}");
    receiver.installation.dialogs.answerOpen(broken);
    DocumentDesk::click(page().safeViewButton());
    EXPECT_EQ(page().statusBox()->text(), QStringLiteral("받은 KSD 열기 실패: KSD 형식이 올바르지 않습니다."));
    EXPECT_FALSE(receiver.window->isKSDApprovalRequest());
    EXPECT_FALSE(receiver.window->approval().approvalTask().isValid());
    EXPECT_FALSE(receiver.window->approval().approvalPresented());
}

TEST_F(JudgmentPageTest, PreviewSheetShowsAVerifiedPdf)
{
    VerifiedPreviewSheet &shown = preview(issueForReceiver(QStringLiteral("contract.pdf"), writePdf(3)));
    EXPECT_GE(sheet()->width(), 800);
    EXPECT_GE(sheet()->height(), 660);
    EXPECT_EQ(shown.headerLabel()->text(), QStringLiteral("검증된 KSD 안전 열람"));
    EXPECT_EQ(shown.closeButton()->text(), QStringLiteral("닫기"));
    EXPECT_EQ(shown.titleLabel()->text(), QStringLiteral("contract.pdf"));
    EXPECT_TRUE(shown.summaryLabel()->isVisible());
    EXPECT_EQ(shown.summaryLabel()->text(),
        QStringLiteral("일반 열람 KSD · 지정 수신자 권한 · 진본·원문 무결성 확인 완료 · Sender Desk"));
    ASSERT_NE(shown.pdfPreview(), nullptr);
    EXPECT_EQ(shown.content(), shown.pdfPreview());
    KSDPDFPreviewView *view = shown.pdfPreview()->view();
    EXPECT_EQ(view->document(), ksd().previewPDF());
    EXPECT_EQ(view->totalLabel()->text(), QStringLiteral("/ 3"));
    EXPECT_EQ(view->pageField()->text(), QStringLiteral("1"));
    EXPECT_GE(shown.pdfPreview()->height(), 380);

    receiver.window->setLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(shown.headerLabel()->text(), QStringLiteral("Safely view verified KSD"));
    EXPECT_EQ(shown.closeButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(shown.titleLabel()->text(), QStringLiteral("contract.pdf"));

    QTest::mouseClick(shown.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(ksd().previewPresented());
    EXPECT_FALSE(sheet()->isVisible());
    EXPECT_EQ(shown.pdfPreview(), nullptr) << "the PDF view goes with its document";
    EXPECT_EQ(ksd().previewPDF(), nullptr);
    EXPECT_EQ(shown.content(), nullptr);
}

// A photograph of 8000 by 8000 pixels opens, fitted with its aspect kept.
TEST_F(JudgmentPageTest, PreviewSheetShowsALargeImageFitted)
{
    VerifiedPreviewSheet &shown
        = preview(issueForReceiver(QStringLiteral("scan.png"), writePng(QSize(8000, 8000)), true));
    EXPECT_EQ(shown.titleLabel()->text(), QStringLiteral("scan.png"));
    EXPECT_TRUE(shown.summaryLabel()->text().startsWith(QStringLiteral("열람 지정 KSD")))
        << shown.summaryLabel()->text().toStdString();
    ASSERT_EQ(shown.content(), shown.imageView());
    EXPECT_EQ(shown.imageView()->image().size(), QSize(8000, 8000));
    const QRect drawn = shown.imageView()->imageRect();
    EXPECT_EQ(drawn.width(), drawn.height());
    EXPECT_TRUE(shown.imageView()->rect().contains(drawn));
    EXPECT_TRUE(drawn.width() == shown.imageView()->width() || drawn.height() == shown.imageView()->height());
    const QImage displayed = shown.imageView()->displayedImage();
    EXPECT_EQ(displayed.pixelColor(2, 2), QColor(40, 110, 220));
    EXPECT_EQ(displayed.pixelColor(displayed.width() - 3, displayed.height() - 3), QColor(250, 200, 60));
}

// A phone stores its photographs as the sensor lies and states in the EXIF
// orientation how they are to be turned. Each file here holds the same
// upright portrait (a red bar along its top, a blue block at its top left)
// stored turned the other way, so that only the turn the file states
// brings it upright.
TEST_F(JudgmentPageTest, PreviewSheetShowsAPhonePhotoUpright)
{
    QImage upright(480, 640, QImage::Format_RGB32);
    upright.fill(Qt::white);
    {
        QPainter painter(&upright);
        painter.fillRect(0, 0, 480, 96, QColor(220, 20, 20));
        painter.fillRect(0, 0, 96, 96, QColor(20, 40, 220));
    }
    struct Row {
        quint16 orientation;
        // The turn (clockwise, in degrees) that brings the stored pixels
        // upright.
        int turn;
    };
    for (const Row &row : { Row { 1, 0 }, Row { 3, 180 }, Row { 6, 90 }, Row { 8, 270 } }) {
        SCOPED_TRACE(row.orientation);
        const QImage stored = upright.transformed(QTransform().rotate(-row.turn));
        ASSERT_EQ(stored.size(), row.turn % 180 ? QSize(640, 480) : QSize(480, 640));
        const QByteArray photo = withExifOrientation(writeJpeg(stored), row.orientation);
        QImage plain;
        ASSERT_TRUE(plain.loadFromData(photo));
        ASSERT_EQ(plain.size(), stored.size()) << "the stored pixels are as drawn";

        VerifiedPreviewSheet &shown = preview(issueForReceiver(QStringLiteral("photo.jpg"), photo));
        ASSERT_EQ(shown.content(), shown.imageView());
        EXPECT_EQ(shown.imageView()->image().size(), QSize(480, 640));
        const QRect drawn = shown.imageView()->imageRect();
        EXPECT_LT(drawn.width(), drawn.height()) << "drawn as a portrait";
        // What was painted, read at points of the upright picture.
        const QImage painted = shown.imageView()->grab().toImage();
        const auto at = [&](double x, double y) {
            return painted.pixelColor(QPointF(drawn.x() + x * drawn.width(), drawn.y() + y * drawn.height()).toPoint());
        };
        EXPECT_TRUE(near(at(0.1, 0.07), QColor(20, 40, 220))) << "top left: " << at(0.1, 0.07).name().toStdString();
        EXPECT_TRUE(near(at(0.5, 0.07), QColor(220, 20, 20))) << "top: " << at(0.5, 0.07).name().toStdString();
        EXPECT_TRUE(near(at(0.9, 0.07), QColor(220, 20, 20))) << "top right: " << at(0.9, 0.07).name().toStdString();
        EXPECT_TRUE(near(at(0.1, 0.93), Qt::white)) << "bottom left: " << at(0.1, 0.93).name().toStdString();
        EXPECT_TRUE(near(at(0.9, 0.5), Qt::white)) << "right: " << at(0.9, 0.5).name().toStdString();
        QTest::mouseClick(shown.closeButton(), Qt::LeftButton);
        ASSERT_FALSE(sheet()->isVisible());
    }
}

TEST_F(JudgmentPageTest, PreviewSheetShowsTextMonospacedAsWritten)
{
    const QString text = QStringLiteral("첫 줄 — 진본 확인 완료\n") + QStringLiteral("line\n").repeated(200);
    VerifiedPreviewSheet &shown = preview(issueForReceiver(QStringLiteral("notes.txt"), text.toUtf8()));
    receiver.window->setLanguageCode(QStringLiteral("en"));
    ASSERT_EQ(shown.content(), shown.textView());
    EXPECT_EQ(shown.textView()->text().toString(), text) << "the text is not translated";
    // Monospaced as the user sees it: the letters shown take equal advances
    // (a font's fixed-pitch flag is not set by every monospaced font).
    const QFontMetricsF metrics(shown.textView()->font());
    for (const QChar letter : QStringLiteral("lineW"))
        EXPECT_EQ(metrics.horizontalAdvance(letter), metrics.horizontalAdvance(QLatin1Char('i')))
            << QString(letter).toStdString();
    EXPECT_GT(shown.textView()->verticalScrollBar()->maximum(), 0) << "long text scrolls";
    EXPECT_EQ(shown.pdfPreview(), nullptr);
}

// A line of a few hundred kilobytes without a space (base64, minified data)
// is laid out in pieces, wrapped anywhere as it has no place to break.
TEST_F(JudgmentPageTest, PreviewSheetShowsAVeryLongLineWrappedAnywhere)
{
    const QString text = QStringLiteral("header\n") + QString(300000, QLatin1Char('A')) + QStringLiteral("\nend");
    VerifiedPreviewSheet &shown = preview(issueForReceiver(QStringLiteral("blob.txt"), text.toUtf8()));
    ASSERT_EQ(shown.content(), shown.textView());
    EXPECT_EQ(shown.textView()->text().toString(), text);
    EXPECT_TRUE(shown.textView()->text().hasLineInPieces());
    EXPECT_EQ(shown.textView()->horizontalScrollBar()->maximum(), 0) << "the line wraps at the view's width";
}
