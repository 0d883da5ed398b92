// The document exchange's pages and sheets: the Authentic transfer page in
// its steps, the Document judgment page with its result and failures, the
// phone approval asked before a safe view, and the verified preview sheet
// with a PDF, an image and a text.

#include "Scene.h"

#include "pages/AuthenticTransferPage.h"
#include "pages/DocumentJudgmentPage.h"
#include "pages/KSDPDFPreviewView.h"
#include "pages/PreviewTextView.h"
#include "pages/StatusBox.h"
#include "pages/VerifiedPreviewSheet.h"
#include "ui/DisclosureGroup.h"
#include "ui/TransferActionButton.h"

#include "approval/WebAuthnApprovalService.h"
#include "documents/KSDDocumentService.h"
#include "location/LocationProvider.h"
#include "location/NullGeocoder.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace holm::shots {
namespace {

class RefusedLocation final : public LocationProvider {
public:
    LocationAuthorization authorizationStatus() const override { return LocationAuthorization::Denied; }
    void requestWhenInUseAuthorization() override { }
    void requestLocation() override { }
};

QByteArray samplePdf(int pages)
{
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    QPdfWriter writer(&sink);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        QFont title = painter.font();
        title.setPixelSize(26);
        title.setBold(true);
        painter.setFont(title);
        painter.drawText(72, 100, QStringLiteral("Service Agreement — page %1").arg(page));
        QFont body = painter.font();
        body.setPixelSize(13);
        body.setBold(false);
        painter.setFont(body);
        for (int line = 0; line < 30; ++line)
            painter.drawText(72, 150 + line * 20,
                QStringLiteral("%1.%2  The parties agree to the terms set out in this section.")
                    .arg(page)
                    .arg(line + 1));
    }
    painter.end();
    return bytes;
}

QByteArray samplePng()
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, 0, 1000);
    sky.setColorAt(0, QColor(70, 130, 220));
    sky.setColorAt(1, QColor(200, 225, 250));
    QPainter painter(&image);
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 140, 90));
    painter.drawPolygon(QPolygon { { 0, 1000 }, { 500, 520 }, { 900, 800 }, { 1250, 450 }, { 1600, 1000 } });
    painter.setBrush(QColor(255, 210, 80));
    painter.drawEllipse(QPoint(1300, 220), 90, 90);
    painter.end();
    QByteArray bytes;
    QBuffer sink(&bytes);
    sink.open(QIODevice::WriteOnly);
    image.save(&sink, "PNG", 50);
    return bytes;
}

// Another computer with its own keys and card: it hands out its card and
// issues documents for the window's installation.
struct OtherComputer {
    explicit OtherComputer(const QString &name)
    {
        installation.workspace.name = name;
        ksd = std::make_unique<KSDDocumentService>(installation.services(), location, geocoder);
    }

    QString cardInto(SceneContext &context, const QString &fileName)
    {
        const QString path = context.installation.path(fileName);
        installation.dialogs.answerSave(path);
        ksd->exportRecipientCard();
        return path;
    }

    // Issues the source for the window's installation; returns the .ksd path there.
    QString issueFor(SceneContext &context, const QString &sourceName, const QByteArray &source, bool designated)
    {
        if (ksd->recipients().isEmpty()) {
            const QString card = installation.path(QStringLiteral("window.kscrd"));
            context.installation.dialogs.answerSave(card);
            context.window.ksd().exportRecipientCard();
            installation.dialogs.answerOpen(card);
            ksd->importRecipientCard();
        }
        const QString sourcePath = installation.path(sourceName);
        test::writeFile(sourcePath, source);
        const QString target
            = context.installation.path(sourceName.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".ksd"));
        installation.dialogs.answerOpen(sourcePath);
        installation.dialogs.answerSave(target);
        if (ksd->prepareIssuance(designated)) {
            FileSystem &files = *installation.services().files;
            QCoro::Task<> issuing
                = ksd->issueKSD([&files](const QString &to, const KSDDocumentService::WriteStep &write) {
                files.writeStaged(to, write);
            });
            test::run(std::move(issuing));
        }
        return target;
    }

    test::Installation installation;
    RefusedLocation location;
    NullGeocoder geocoder;
    std::unique_ptr<KSDDocumentService> ksd;
};

template <typename Page> Page &show(SceneContext &context, VaultSection section)
{
    context.window.setSelection(section);
    context.settle(100);
    return *qobject_cast<Page *>(context.window.currentPage());
}

void scrollTo(SceneContext &context, QWidget *widget)
{
    if (auto *scroller = context.window.findChild<QScrollArea *>())
        scroller->ensureWidgetVisible(widget, 0, 40);
}

// The window's installation with the other computer's card imported and selected.
AuthenticTransferPage &transferWithRecipient(SceneContext &context)
{
    OtherComputer other(QStringLiteral("Baek's MacBook"));
    context.installation.dialogs.answerOpen(other.cardInto(context, QStringLiteral("baek.kscrd")));
    auto &page = show<AuthenticTransferPage>(context, VaultSection::authenticTransfer);
    context.window.ksd().importRecipientCard();
    return page;
}

// Scripts the panels of an issuance: a three-page contract.pdf to issue,
// saved as contract.ksd. Returns the source's path.
QString answerIssuancePanels(SceneContext &context)
{
    const QString source = context.installation.path(QStringLiteral("contract.pdf"));
    test::writeFile(source, samplePdf(3));
    context.installation.dialogs.answerOpen(source);
    context.installation.dialogs.answerSave(context.installation.path(QStringLiteral("contract.ksd")));
    return source;
}

// The transfer page with a recipient and an issued document chosen to share.
AuthenticTransferPage &transferSharing(SceneContext &context)
{
    AuthenticTransferPage &page = transferWithRecipient(context);
    const QString file = context.installation.path(QStringLiteral("contract.ksd"));
    test::writeFile(file, "{}");
    context.installation.dialogs.answerOpen(file);
    context.window.ksd().chooseKSDToShare();
    return page;
}

// Opens a received document as an approval would, without the phone.
void openPreview(SceneContext &context, const QString &document)
{
    show<DocumentJudgmentPage>(context, VaultSection::documentJudgment);
    context.installation.dialogs.answerOpen(document);
    context.window.ksd().openReceivedKSD(
        [](const QString &, KSDDocumentService::ApproveStep approve, KSDDocumentService::DenyStep) { approve(); });
    context.settle(400);
}

// A text of four lines of prose of 12,000 characters each, in English,
// Russian, Korean and Japanese, opened as an approval would. With a line's
// number, the view shows where that line's first piece ends, a few rows
// above its bottom.
void openLongProse(SceneContext &context, int line)
{
    const QString sentences[] = {
        QStringLiteral("Hearing the wind, the herons rose from the marshes at dawn and flew over the village. "),
        QStringLiteral("Услышав ветер, цапли поднялись с болот на рассвете и пролетели над деревней. "),
        QStringLiteral("바람 소리를 들은 왜가리들이 새벽에 늪에서 날아올라 잠든 마을 위를 지나갔다. "),
        QStringLiteral("風の音を聞いた鷺たちは、夜明けに沼から飛び立ち、眠っている村の上を渡っていった。「もう春だ」と"
                       "彼女は言った。"),
    };
    QString text;
    for (const QString &sentence : sentences)
        text += sentence.repeated(12000 / sentence.size() + 1).left(12000).trimmed() + QLatin1Char('\n');
    OtherComputer other(QStringLiteral("Baek's MacBook"));
    openPreview(context, other.issueFor(context, QStringLiteral("herons.txt"), text.toUtf8(), false));
    auto *view = context.window.findChild<PreviewTextView *>();
    if (line < 0 || !view)
        return;
    qsizetype start = 0;
    for (int i = 0; i < line; ++i)
        start = text.indexOf(QLatin1Char('\n'), start) + 1;
    const KSDPreviewText &shown = view->text();
    const qsizetype cut = shown.utf16Offset(shown.segment(shown.segmentAt(text.left(start).toUtf8().size())).end);
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view)) {
        if (QAccessibleTextInterface *rows = accessible->textInterface())
            rows->scrollToSubstring(int(cut + 200), int(cut + 201));
    }
    context.settle(200);
}

// Signed in with one phone bound, so that a safe view asks the phone.
void signIn(SceneContext &context)
{
    context.account.boundDeviceCount = 1;
    context.installation.keychain.set(QStringLiteral("com.kestrune.holmcrest.account"), QStringLiteral("session-token"),
        context.account.issueToken().toUtf8());
    context.window.startActionTask([](PageHost &host) -> QCoro::Task<> {
        WebAuthnApprovalService &approval = host.approval();
        QCoro::Task<> restoring = approval.restoreSession();
        co_await std::move(restoring);
    });
    context.settle(600);
}

const SceneRegistrar registrar({
    { QStringLiteral("transfer-empty"),
        [](SceneContext &context) { show<AuthenticTransferPage>(context, VaultSection::authenticTransfer); } },
    { QStringLiteral("transfer-recipient"), [](SceneContext &context) { transferWithRecipient(context); } },
    { QStringLiteral("transfer-issuing"),
        [](SceneContext &context) {
            AuthenticTransferPage &page = transferWithRecipient(context);
            // The window's location was never allowed or refused: the
            // issuance waits for that answer and stays in progress.
            answerIssuancePanels(context);
            page.designatedGroup()->setExpanded(true);
            page.generalIssueButton()->click();
            context.settle(300);
            scrollTo(context, page.designatedIssueButton());
        } },
    { QStringLiteral("transfer-source-changed"),
        [](SceneContext &context) {
            AuthenticTransferPage &page = transferWithRecipient(context);
            const QString source = answerIssuancePanels(context);
            page.generalIssueButton()->click();
            context.settle(300);
            // The source is saved again in place while the issuance waits
            // for the answer about the location; the user then refuses it.
            test::writeFile(source, samplePdf(4));
            context.location.answerAuthorization(LocationAuthorization::Denied);
            context.settle(500);
            scrollTo(context, page.statusBox());
        } },
    { QStringLiteral("transfer-send"),
        [](SceneContext &context) {
            AuthenticTransferPage &page = transferSharing(context);
            context.window.ksd().setStatusMessage(
                QStringLiteral("contract.ksd 발행 완료 · 발행 위치: 빈칸(위치 권한 미허용 또는 확인 불가) · 생성된 "
                               ".ksd 파일만 상대방에게 "
                               "전달하세요."));
            context.settle(200);
            scrollTo(context, page.statusBox());
        } },
    // A status of two lines at the foot of the view, and Tab gone from the
    // judgment button to the fold of the designated issue: the fold shows
    // whole above the status.
    { QStringLiteral("transfer-status-at-foot-keyboard"),
        [](SceneContext &context) {
            AuthenticTransferPage &page = transferWithRecipient(context);
            context.window.ksd().setStatusMessage(QStringLiteral("수신카드를 저장했습니다: ")
                + QStringLiteral("/home/user/문서/보낼-곳/수신카드-보관함/").repeated(5)
                + QStringLiteral("mine.kscrd"));
            context.settle(200);
            context.window.activateWindow();
            if (!QTest::qWaitForWindowActive(&context.window))
                return;
            page.judgmentButton()->setFocus(Qt::OtherFocusReason);
            for (int press = 0; press < 12 && QApplication::focusWidget() != page.designatedGroup()->toggle();
                 ++press) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                context.settle(10);
            }
        } },
    { QStringLiteral("transfer-send-status-cleared"),
        [](SceneContext &context) {
            // The status of the issuance went while the page was scrolled
            // to it: its place stays blank and nothing above it has moved.
            AuthenticTransferPage &page = transferSharing(context);
            context.window.ksd().setStatusMessage(QStringLiteral("KSD 발행 실패: 파일을 읽을 수 없습니다."));
            context.settle(200);
            scrollTo(context, page.statusBox());
            context.window.ksd().setStatusMessage(std::nullopt);
            context.settle(200);
        } },
    { QStringLiteral("transfer-reveal-failed"),
        [](SceneContext &context) {
            // No file browser and no program for folders: the status says
            // so and where the file is.
            AuthenticTransferPage &page = transferSharing(context);
            context.installation.workspace.revealSucceeds = false;
            page.revealButton()->click();
            context.settle(200);
            scrollTo(context, page.statusBox());
        } },
    { QStringLiteral("transfer-email-failed"),
        [](SceneContext &context) {
            AuthenticTransferPage &page = transferSharing(context);
            context.installation.sharing.emailSucceeds = false;
            page.emailAction()->trigger();
            context.settle(200);
            scrollTo(context, page.statusBox());
        } },
    { QStringLiteral("transfer-email-cancelled"),
        [](SceneContext &context) {
            // The user closed the desktop's mail window without sending.
            AuthenticTransferPage &page = transferSharing(context);
            context.installation.sharing.emailSucceeds = false;
            context.installation.sharing.emailFailure = Sharing::FailureKind::cancelled;
            page.emailAction()->trigger();
            context.settle(200);
            scrollTo(context, page.statusBox());
        } },
    { QStringLiteral("judgment-empty"),
        [](SceneContext &context) { show<DocumentJudgmentPage>(context, VaultSection::documentJudgment); } },
    { QStringLiteral("judgment-result"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            const QString document = other.issueFor(context, QStringLiteral("contract.pdf"), samplePdf(3), false);
            auto &page = show<DocumentJudgmentPage>(context, VaultSection::documentJudgment);
            context.installation.dialogs.answerOpen(document);
            context.window.ksd().verifyReceivedKSD();
            context.settle(200);
            scrollTo(context, page.statusBox());
        } },
    { QStringLiteral("judgment-refused"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            const QString document = other.issueFor(context, QStringLiteral("memo.txt"), "memo", false);
            QByteArray bytes = test::readFile(document);
            const qsizetype at = bytes.indexOf("\"issuedAt\"");
            bytes.insert(bytes.indexOf('"', at + 10) + 1, "1");
            test::writeFile(document, bytes);
            show<DocumentJudgmentPage>(context, VaultSection::documentJudgment);
            context.installation.dialogs.answerOpen(document);
            context.window.ksd().verifyReceivedKSD();
        } },
    { QStringLiteral("judgment-approval-waiting"),
        [](SceneContext &context) {
            signIn(context);
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            const QString document = other.issueFor(context, QStringLiteral("contract.pdf"), samplePdf(3), false);
            auto &page = show<DocumentJudgmentPage>(context, VaultSection::documentJudgment);
            context.installation.dialogs.answerOpen(document);
            page.safeViewButton()->click();
            context.settle(800);
        } },
    { QStringLiteral("judgment-approval-denied"),
        [](SceneContext &context) {
            signIn(context);
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            const QString document = other.issueFor(context, QStringLiteral("contract.pdf"), samplePdf(3), false);
            auto &page = show<DocumentJudgmentPage>(context, VaultSection::documentJudgment);
            context.installation.dialogs.answerOpen(document);
            page.safeViewButton()->click();
            context.settle(800);
            context.account.decideApproval(context.account.lastApprovalId(), QStringLiteral("REJECTED"));
            context.settle(2000);
        } },
    { QStringLiteral("judgment-file-changed"),
        [](SceneContext &context) {
            signIn(context);
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            const QString document = other.issueFor(context, QStringLiteral("contract.pdf"), samplePdf(3), false);
            const QString revised = other.issueFor(context, QStringLiteral("contract-v2.pdf"), samplePdf(4), false);
            auto &page = show<DocumentJudgmentPage>(context, VaultSection::documentJudgment);
            context.installation.dialogs.answerOpen(document);
            page.safeViewButton()->click();
            context.settle(800);
            // The verified file is rewritten in place with another document
            // while the phone is asked; the phone then approves.
            test::writeFile(document, test::readFile(revised));
            context.account.decideApproval(context.account.lastApprovalId(), QStringLiteral("APPROVED"));
            context.settle(2000);
            scrollTo(context, page.statusBox());
        } },
    { QStringLiteral("preview-pdf"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            openPreview(context, other.issueFor(context, QStringLiteral("contract.pdf"), samplePdf(5), false));
        } },
    { QStringLiteral("preview-pdf-zoomed"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            openPreview(context, other.issueFor(context, QStringLiteral("contract.pdf"), samplePdf(5), false));
            if (auto *view = context.window.findChild<KSDPDFPreviewView *>()) {
                view->goToPage(5);
                view->zoomIn();
                view->zoomIn();
            }
            context.settle(300);
        } },
    { QStringLiteral("preview-image"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            openPreview(context, other.issueFor(context, QStringLiteral("site-photo.png"), samplePng(), true));
        } },
    { QStringLiteral("preview-text"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            QByteArray text = "회의록 — 2026년 12월\n\nAttendees: Ahn, Baek\n\n";
            for (int line = 1; line <= 80; ++line)
                text += "Item " + QByteArray::number(line) + ": the sealed exchange keeps the source unchanged.\n";
            openPreview(context, other.issueFor(context, QStringLiteral("minutes.txt"), text, false));
        } },
    // A line far longer than the view without a space in it (base64 data)
    // wraps at the view's edge; the prose above it wraps between words.
    { QStringLiteral("preview-text-long-line"),
        [](SceneContext &context) {
            OtherComputer other(QStringLiteral("Baek's MacBook"));
            QByteArray blob;
            for (int i = 0; blob.size() < 20000; ++i)
                blob += QByteArray::number(i * 2654435761u, 16);
            const QByteArray text = "attachment.bin, as exported from the records office on the morning of the "
                                    "hearing, before anyone had signed the transfer sheet (base64):\n"
                + blob.toBase64() + "\n-- end --\n";
            openPreview(context, other.issueFor(context, QStringLiteral("export.txt"), text, false));
        } },
    // Lines of prose of 12,000 characters each wrap between words like
    // shorter ones, and Japanese as its line-break rules allow, also where a
    // line is cut into the pieces it is laid out in.
    { QStringLiteral("preview-text-long-prose"), [](SceneContext &context) { openLongProse(context, -1); } },
    { QStringLiteral("preview-text-long-prose-cut-ko"), [](SceneContext &context) { openLongProse(context, 2); } },
    { QStringLiteral("preview-text-long-prose-cut-ja"), [](SceneContext &context) { openLongProse(context, 3); } },
});

} // namespace
} // namespace holm::shots
