/*
 * Builds the page for sending sealed documents in three numbered steps (recipient, document,
 * sending), followed by a card for exporting this computer's own receiving card and a status box.
 * The constructor only lays out the widgets. All visible text, enabled states and visibility are
 * set in render(), which runs once at construction and again on every relevant document-service
 * signal and on each language change. Long actions go through the host: issuance runs as a
 * coroutine via startActionTask, and the other actions go through callDocumentService or the
 * platform's sharing backend. Results come back only as the service's status message, which
 * render() shows and announces.
 */
#include "pages/AuthenticTransferPage.h"

#include "pages/OutlinedCard.h"
#include "pages/PageHost.h"
#include "pages/StatusBox.h"
#include "ui/AppIcons.h"
#include "ui/DisclosureGroup.h"
#include "ui/PhraseTranslator.h"
#include "ui/StatusAnnouncement.h"
#include "ui/StatusPlace.h"
#include "ui/StepHeader.h"
#include "ui/SymbolLabel.h"
#include "ui/TransferActionButton.h"
#include "ui/ViewComponents.h"

#include "documents/KSDDocumentService.h"
#include "sharing/Sharing.h"
#include "vault/LocalVaultService.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <array>

namespace holm {

namespace {

// The send button's menu, in AppLanguage order (ko, en, ja, zh, hi, ru): the
// desktop's ways of passing the file on.
using Texts = std::array<const char16_t *, 6>;
constexpr Texts kEmailText { u"메일에 첨부하여 보내기", u"Send by e-mail", u"メールで送信", u"通过电子邮件发送",
    u"ईमेल से भेजें", u"Отправить по почте" };
constexpr Texts kCopyText { u"파일 복사 (붙여넣기용)", u"Copy file (to paste)", u"ファイルをコピー（貼り付け用）",
    u"复制文件（用于粘贴）", u"फ़ाइल कॉपी करें (पेस्ट के लिए)", u"Копировать файл (для вставки)" };
constexpr Texts kRevealText { u"파일 관리자에서 보기", u"Show in file manager", u"ファイルマネージャで表示",
    u"在文件管理器中显示", u"फ़ाइल मैनेजर में दिखाएँ", u"Показать в файловом менеджере" };
// The status when nothing on the desktop took the mail request.
constexpr Texts kEmailFailedText { u"메일 프로그램을 열 수 없습니다. 파일을 복사해 직접 첨부하세요.",
    u"No mail program could be opened. Copy the file and attach it yourself.",
    u"メールプログラムを開けませんでした。ファイルをコピーして手動で添付してください。",
    u"无法打开邮件程序。请复制文件并手动添加为附件。", u"कोई ईमेल प्रोग्राम नहीं खुल सका। फ़ाइल कॉपी करके स्वयं संलग्न करें।",
    u"Не удалось открыть почтовую программу. Скопируйте файл и прикрепите его вручную." };
// The user closed what the desktop showed for the message (a choice of
// mail program, the message itself) before it was sent on.
constexpr Texts kEmailCancelledText { u"메일 보내기가 취소되었습니다.", u"Sending by e-mail was cancelled.",
    u"メールでの送信はキャンセルされました。", u"已取消通过邮件发送。", u"ईमेल से भेजना रद्द कर दिया गया।",
    u"Отправка по электронной почте отменена." };

// Each Texts array holds one entry per language, in the column order that columnIndex yields, so
// the index must fall within 0..5 for these six-entry arrays.
QString pick(const Texts &texts, AppLanguage language)
{
    return QString::fromUtf16(texts[std::size_t(columnIndex(language))]);
}

// The recipient picker's frame: padded 10 on a pale blue rounded rectangle
// (radius 12) with a slightly darker edge.
class PickerFrame final : public QWidget {
public:
    // Adding the combo box to this frame's layout makes the frame its parent, so the 10-pixel
    // padding surrounds it and the frame's painted background shows around it.
    explicit PickerFrame(QWidget *content)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the 1-pixel pen on pixel centres, so the rounded edge is drawn
        // whole inside the widget rather than half clipped at its bounds.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, QColor::fromRgbF(0.94f, 0.97f, 1.0f));
        painter.setPen(QPen(QColor::fromRgbF(0.79f, 0.85f, 0.93f), 1));
        // The outline is stroked after the fill so the edge stays on top of the pale background.
        painter.drawPath(shape);
    }
};

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette colours = line->palette();
    QColor edge = secondaryColor(colours);
    // A plain HLine frame draws in the palette's WindowText colour, so halving the secondary
    // colour's alpha gives a fainter rule than secondary text.
    edge.setAlphaF(edge.alphaF() * 0.5f);
    colours.setColor(QPalette::WindowText, edge);
    line->setPalette(colours);
    return line;
}

QLabel *caption()
{
    QLabel *label = makeLabel(FontRole::caption);
    setSecondary(label);
    return label;
}

// Some callers pass an empty symbol, and those buttons show text only; prominent selects the
// filled main-action look of the issue and share buttons.
TransferActionButton *actionButton(bool prominent, const QString &symbol, const QString &name)
{
    auto *button = new TransferActionButton(prominent);
    button->setSymbol(symbol);
    button->setObjectName(name);
    return button;
}

// A main action stretched across the card, its label padded 6 above and below.
void stretchWide(TransferActionButton *button)
{
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Called after each text change in render(), so the 12 extra pixels are added to the height
    // the current label needs.
    button->setMinimumHeight(button->sizeHint().height() + 2 * 6);
}

} // namespace

// Cards are added top to bottom in the order shown. The status box comes last, so
// keepStatusInSight can scroll to it when a new result arrives.
AuthenticTransferPage::AuthenticTransferPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("authenticTransferPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(makeHeader());
    column->addWidget(makeRecipientStep());
    column->addWidget(makeDocumentStep());
    column->addWidget(makeSendStep());
    column->addWidget(makeReceiveCard());
    m_status = new StatusBox(QStringLiteral("info.circle"));
    m_status->setObjectName(QStringLiteral("transferStatus"));
    column->addWidget(m_status);

    KSDDocumentService &ksd = m_host.ksd();
    // Any of these five changes redraws the whole page; render() recomputes everything from the
    // service, so it holds no state of its own between calls.
    for (auto signal : { &KSDDocumentService::statusMessageChanged, &KSDDocumentService::recipientsChanged,
             &KSDDocumentService::selectedRecipientIDChanged, &KSDDocumentService::isIssuingChanged,
             &KSDDocumentService::shareableKSDURLChanged })
        connect(&ksd, signal, this, &AuthenticTransferPage::render);
    // A new result shows at the foot of the view, not below the window's edge,
    // and the controls stay where the user has them.
    connect(&ksd, &KSDDocumentService::statusMessageChanged, m_status, [this] { keepStatusInSight(m_status); });
    // Every visible text is translated inside render(), so a language change only needs a redraw.
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &AuthenticTransferPage::render);
    render();
}

QWidget *AuthenticTransferPage::makeHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_title = new SymbolLabel(
        systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold), QStringLiteral("paperplane.fill"));
    m_title->setSymbolColor(accentColor());
    m_intro = makeLabel(FontRole::body);
    setSecondary(m_intro);
    m_judgmentButton = actionButton(false, QStringLiteral("checkmark.seal"), QStringLiteral("goToJudgmentButton"));
    connect(
        m_judgmentButton, &QAbstractButton::clicked, this, [this] { m_host.navigate(VaultSection::documentJudgment); });
    column->addWidget(m_title);
    column->addWidget(m_intro);
    column->addWidget(m_judgmentButton, 0, Qt::AlignLeft);
    return header;
}

OutlinedCard *AuthenticTransferPage::makeRecipientStep()
{
    auto *card = new OutlinedCard;
    card->setObjectName(QStringLiteral("recipientStep"));
    QVBoxLayout *column = card->column();
    m_recipientHeader = new StepHeader;
    column->addWidget(m_recipientHeader);

    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("recipientPicker"));
    m_picker->setFont(systemFont(roleFont(FontRole::body).pixelSize() + 1));
    m_picker->setMinimumHeight(30);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated fires only on user choice, not on the programmatic setCurrentIndex in
    // renderRecipients. Row 0 carries an empty ID, so choosing it clears the selection, and
    // render() then disables both issue buttons.
    connect(m_picker, &QComboBox::activated, this,
        [this](int row) { m_host.ksd().setSelectedRecipientID(m_picker->itemData(row).toString()); });
    m_pickerFrame = new PickerFrame(m_picker);
    column->addWidget(m_pickerFrame);

    m_selectedLine = new SymbolLabel(roleFont(FontRole::headline), QStringLiteral("person.crop.circle.fill"));
    m_selectedLine->setObjectName(QStringLiteral("selectedRecipient"));
    m_selectedLine->setSymbolColor(accentColor());
    m_selectedCaption = caption();
    m_selectedCaption->setObjectName(QStringLiteral("selectedRecipientCaption"));
    column->addWidget(m_selectedLine);
    column->addWidget(m_selectedCaption);

    m_emptyHint = new SymbolLabel(roleFont(FontRole::body), QStringLiteral("person.crop.circle.badge.plus"));
    m_emptyHint->setObjectName(QStringLiteral("noRecipientHint"));
    setSecondary(m_emptyHint);
    m_emptyHint->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_emptyHint);

    m_importButton = actionButton(false, QStringLiteral("person.badge.plus"), QStringLiteral("importCardButton"));
    connect(m_importButton, &QAbstractButton::clicked, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.importRecipientCard(); }); });
    column->addWidget(m_importButton, 0, Qt::AlignLeft);
    m_importCaption = caption();
    column->addWidget(m_importCaption);
    return card;
}

OutlinedCard *AuthenticTransferPage::makeDocumentStep()
{
    auto *card = new OutlinedCard;
    card->setObjectName(QStringLiteral("documentStep"));
    QVBoxLayout *column = card->column();
    m_documentHeader = new StepHeader;
    column->addWidget(m_documentHeader);

    m_generalLabel = new SymbolLabel(systemFont(roleFont(FontRole::body).pixelSize() - 1, QFont::DemiBold),
        QStringLiteral("iphone.and.arrow.forward"));
    column->addWidget(m_generalLabel);

    m_generalButton = actionButton(true, QStringLiteral("lock.doc"), QStringLiteral("generalIssueButton"));
    // The general-view issuance passes designated = false; the designated button below passes
    // true. Both share the same guards in issueDocument.
    connect(m_generalButton, &QAbstractButton::clicked, this,
        [this] { m_host.startActionTask([](PageHost &host) { return issueDocument(host, false); }); });
    column->addWidget(m_generalButton);

    m_chooseFirstHint = caption();
    m_chooseFirstHint->setObjectName(QStringLiteral("chooseRecipientFirstHint"));
    column->addWidget(m_chooseFirstHint);

    m_progressRow = new QWidget;
    m_progressRow->setObjectName(QStringLiteral("issuingProgress"));
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    auto *spinner = new QProgressBar;
    // A 0..0 range turns the bar into an indeterminate busy indicator, since issuance reports no
    // progress amount.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(72, 8);
    m_progressTitle = makeLabel(FontRole::caption, nullptr, false);
    progress->addWidget(spinner, 0, Qt::AlignVCenter);
    progress->addWidget(m_progressTitle, 1, Qt::AlignVCenter);
    column->addWidget(m_progressRow);

    column->addWidget(divider());

    // The designated-device option sits inside a collapsible group, so the general issuance stays
    // the visible default.
    m_designatedGroup = new DisclosureGroup;
    m_designatedGroup->setObjectName(QStringLiteral("designatedGroup"));
    auto *designated = new QWidget;
    auto *designatedColumn = new QVBoxLayout(designated);
    designatedColumn->setContentsMargins(0, 8, 0, 0);
    designatedColumn->setSpacing(10);
    m_designatedNote = caption();
    m_designatedButton = actionButton(false, QString(), QStringLiteral("designatedIssueButton"));
    connect(m_designatedButton, &QAbstractButton::clicked, this,
        [this] { m_host.startActionTask([](PageHost &host) { return issueDocument(host, true); }); });
    designatedColumn->addWidget(m_designatedNote);
    designatedColumn->addWidget(m_designatedButton, 0, Qt::AlignLeft);
    m_designatedGroup->setContent(designated);
    column->addWidget(m_designatedGroup);
    return card;
}

OutlinedCard *AuthenticTransferPage::makeSendStep()
{
    auto *card = new OutlinedCard;
    card->setObjectName(QStringLiteral("sendStep"));
    QVBoxLayout *column = card->column();
    m_sendHeader = new StepHeader;
    column->addWidget(m_sendHeader);

    m_sendPlaceholder = makeLabel(FontRole::body);
    m_sendPlaceholder->setObjectName(QStringLiteral("sendPlaceholder"));
    setSecondary(m_sendPlaceholder);
    m_sendPlaceholder->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_sendPlaceholder);

    m_shareRows = new QWidget;
    auto *rows = new QVBoxLayout(m_shareRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(OutlinedCard::spacing);
    m_fileLabel = new SymbolLabel(roleFont(FontRole::headline), QStringLiteral("doc.zipper"));
    m_fileLabel->setObjectName(QStringLiteral("shareableFile"));
    m_fileLabel->setSymbolColor(accentColor());
    m_fileLabel->setTextSelectable(true);
    rows->addWidget(m_fileLabel);

    m_shareButton = actionButton(true, QStringLiteral("square.and.arrow.up"), QStringLiteral("shareButton"));
    m_shareMenu = new QMenu(this);
    m_shareMenu->setObjectName(QStringLiteral("shareMenu"));
    // Menu texts are left empty here and filled per language in render(), together with the rest
    // of the page.
    m_emailAction = m_shareMenu->addAction(AppIcons::symbol(QStringLiteral("envelope"), accentColor()), QString());
    m_emailAction->setObjectName(QStringLiteral("shareByEmail"));
    m_copyAction = m_shareMenu->addAction(AppIcons::symbol(QStringLiteral("doc.on.doc"), accentColor()), QString());
    m_copyAction->setObjectName(QStringLiteral("shareByClipboard"));
    m_revealAction = m_shareMenu->addAction(AppIcons::symbol(QStringLiteral("folder"), accentColor()), QString());
    m_revealAction->setObjectName(QStringLiteral("shareInFileManager"));
    connect(m_shareButton, &QAbstractButton::clicked, this, &AuthenticTransferPage::showShareMenu);
    connect(m_emailAction, &QAction::triggered, this, [this] {
        const auto file = m_host.ksd().shareableKSDURL();
        // With no shareable file or no sharing backend, the action does nothing; render() already
        // disables it when the backend is missing.
        if (!file || !m_host.platform().sharing)
            return;
        // The answer comes later, when the page may be gone; the status goes
        // to the document service, whose status line this page shows.
        m_host.platform().sharing->emailFile(
            *file, [page = QPointer<AuthenticTransferPage>(this)](Sharing::FailureKind kind) {
                // The QPointer becomes null if the page is destroyed before the desktop answers,
                // so the callback then drops the result instead of touching a deleted page.
                if (page)
                    page->m_host.ksd().setStatusMessage(
                        pick(kind == Sharing::FailureKind::cancelled ? kEmailCancelledText : kEmailFailedText,
                            page->m_host.language()));
            });
    });
    connect(m_copyAction, &QAction::triggered, this, [this] {
        if (const auto file = m_host.ksd().shareableKSDURL(); file && m_host.platform().sharing)
            m_host.platform().sharing->copyFileToClipboard(*file);
    });
    // The menu's reveal entry and the separate reveal button make the same document-service call.
    connect(m_revealAction, &QAction::triggered, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.revealShareableKSD(); }); });
    rows->addWidget(m_shareButton);

    m_shareCaption = caption();
    rows->addWidget(m_shareCaption);
    m_revealButton = actionButton(false, QString(), QStringLiteral("revealButton"));
    connect(m_revealButton, &QAbstractButton::clicked, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.revealShareableKSD(); }); });
    rows->addWidget(m_revealButton, 0, Qt::AlignLeft);
    column->addWidget(m_shareRows);

    column->addWidget(divider());
    m_chooseSavedButton = actionButton(false, QString(), QStringLiteral("chooseSavedButton"));
    connect(m_chooseSavedButton, &QAbstractButton::clicked, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.chooseKSDToShare(); }); });
    column->addWidget(m_chooseSavedButton, 0, Qt::AlignLeft);
    return card;
}

OutlinedCard *AuthenticTransferPage::makeReceiveCard()
{
    auto *card = new OutlinedCard;
    card->setObjectName(QStringLiteral("receiveCard"));
    QVBoxLayout *column = card->column();
    m_receiveTitle = new SymbolLabel(roleFont(FontRole::headline), QStringLiteral("person.crop.rectangle"));
    m_receiveTitle->setSymbolColor(accentColor());
    column->addWidget(m_receiveTitle);
    m_receiveText = makeLabel(FontRole::body);
    setSecondary(m_receiveText);
    column->addWidget(m_receiveText);
    m_exportButton = actionButton(false, QStringLiteral("square.and.arrow.up"), QStringLiteral("exportCardButton"));
    connect(m_exportButton, &QAbstractButton::clicked, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.exportRecipientCard(); }); });
    column->addWidget(m_exportButton, 0, Qt::AlignLeft);
    m_receiveCaption = caption();
    column->addWidget(m_receiveCaption);
    return card;
}

// For example, ("Alex", "Laptop", "3F9C") gives "Alex · Laptop · …3F9C"; the key suffix tells
// apart entries that share a name and device.
QString AuthenticTransferPage::pickerText(
    const QString &displayName, const QString &deviceLabel, const QString &keySuffix)
{
    return displayName + QStringLiteral(" · ") + deviceLabel + QStringLiteral(" · …") + keySuffix;
}

// Leaves out the key suffix: the selected line shows only name and device, and its caption below
// appends the suffix on its own.
QString AuthenticTransferPage::shortText(const QString &displayName, const QString &deviceLabel)
{
    return displayName + QStringLiteral(" · ") + deviceLabel;
}

// Returns at once while an issuance is running, so a second click cannot start another. It also
// returns when prepareIssuance(designated) returns false, and then issueKSD is never called.
QCoro::Task<> AuthenticTransferPage::issueDocument(PageHost &host, bool designated)
{
    KSDDocumentService &ksd = host.ksd();
    if (ksd.isIssuing())
        co_return;
    if (!ksd.prepareIssuance(designated))
        co_return;
    LocalVaultService &vault = host.vault();
    // The vault writes the finished document and credits it; its write error
    // goes back to the issuance, which reports it.
    QCoro::Task<> issuing = ksd.issueKSD(
        [&vault](const QString &target, const KSDDocumentService::WriteStep &write) {
            // The lambda holds vault by reference, so the host's vault must still exist whenever
            // issueKSD invokes this write step.
            vault.commitIssuedDocument(target, write);
        });
    // Awaiting keeps this coroutine, and with it the issuing task, alive until the issuance
    // finishes.
    co_await std::move(issuing);
}

void AuthenticTransferPage::showShareMenu()
{
    // Maps the button's bottom-left corner to screen coordinates, so the menu opens directly below
    // the button.
    m_shareMenu->popup(m_shareButton->mapToGlobal(QPoint(0, m_shareButton->height())));
}

void AuthenticTransferPage::renderRecipients()
{
    const KSDDocumentService &ksd = m_host.ksd();
    const QList<KSDRecipient> recipients = ksd.recipients();
    const QString selected = ksd.selectedRecipientID();
    const UIText text = m_host.text();

    // Signals are blocked while the list is rebuilt, so clearing and refilling the combo box does
    // not report index changes for rows the user never picked.
    m_picker->blockSignals(true);
    m_picker->clear();
    // The placeholder row carries an empty ID, matching the service's way of saying no recipient
    // is chosen.
    m_picker->addItem(text.t(u"chooseRecipient"), QString());
    for (const KSDRecipient &recipient : recipients)
        m_picker->addItem(pickerText(recipient.displayName, recipient.deviceLabel, recipient.keySuffix), recipient.id);
    // A selection that names no listed recipient shows no row.
    m_picker->setCurrentIndex(m_picker->findData(selected));
    m_picker->blockSignals(false);
    m_picker->setAccessibleName(text.t(u"recipient"));

    // chosen points into the local recipients copy and is valid only until this function returns.
    const KSDRecipient *chosen = nullptr;
    for (const KSDRecipient &recipient : recipients) {
        if (recipient.id == selected) {
            chosen = &recipient;
            break;
        }
    }
    const AppLanguage language = m_host.language();
    // With no recipients, only the empty hint shows. With recipients but no match for the
    // selection, the picker shows without the selected line and caption.
    const bool listed = !recipients.isEmpty();
    m_pickerFrame->setVisible(listed);
    m_selectedLine->setVisible(listed && chosen);
    m_selectedCaption->setVisible(listed && chosen);
    if (chosen) {
        m_selectedLine->setText(shortText(chosen->displayName, chosen->deviceLabel));
        // The caption asks the user to check device and key suffix, then appends the chosen
        // suffix; for "3F9C" it ends in " …3F9C".
        m_selectedCaption->setText(holm::tr(QStringLiteral("기기와 카드 끝자리를 확인한 뒤 진행하세요."), language)
            + QStringLiteral(" …") + chosen->keySuffix);
    }
    m_emptyHint->setVisible(!listed);
}

// All texts are Korean source strings passed through holm::tr for the current language, except the
// share-menu entries, which come from the fixed arrays through pick. The issuing flag and the
// empty-selection test drive the enabled and visible states below.
void AuthenticTransferPage::render()
{
    const AppLanguage language = m_host.language();
    const auto t = [language](const char16_t *korean) { return holm::tr(QString::fromUtf16(korean), language); };
    const KSDDocumentService &ksd = m_host.ksd();
    const bool issuing = ksd.isIssuing();
    // Only emptiness is tested here: an ID that names no listed recipient still counts as chosen
    // for enabling the issue buttons.
    const bool noRecipient = ksd.selectedRecipientID().isEmpty();

    m_title->setText(t(u"암호문서 보내기"));
    m_intro->setText(t(u"받을 사람을 고르고, 문서를 보호한 뒤 보내세요."));
    m_judgmentButton->setText(t(u"받은 문서 판정으로 이동"));

    // Step 1: the recipient.
    m_recipientHeader->setTexts(
        QStringLiteral("1"), t(u"받을 사람"), t(u"수신카드는 상대방이 문서를 열 수 있게 하는 공개 정보입니다."));
    renderRecipients();
    m_emptyHint->setText(t(u"아직 등록된 수신자가 없습니다."));
    m_importButton->setText(t(u"상대방 수신카드 가져오기"));
    // Importing a card and choosing a saved document are held back while an issuance runs, like
    // the issue buttons below.
    setDisabledWhileBusy(m_importButton, issuing);
    m_importCaption->setText(t(u"처음 보내는 상대라면 .kscrd 수신카드를 먼저 받아 등록하세요."));

    // Step 2: the document.
    m_documentHeader->setTexts(
        QStringLiteral("2"), t(u"보낼 문서"), t(u"원본은 그대로 두고, 수신자만 열 수 있는 암호문서(KSD)를 만듭니다."));
    m_generalLabel->setText(t(u"일반 열람 · iPhone / Android / Mac 수신용"));
    m_generalButton->setText(t(u"문서 선택 · 암호문서(KSD) 만들기"));
    // Re-stretched after the new label, so the button's height follows the current language's
    // text.
    stretchWide(m_generalButton);
    m_generalButton->setEnabled(!noRecipient && !issuing);
    m_chooseFirstHint->setText(t(u"위에서 받을 사람을 먼저 선택하세요."));
    m_chooseFirstHint->setVisible(noRecipient);
    m_progressTitle->setText(t(u"문서를 보호하고 있습니다…"));
    // The busy row appears only while isIssuing() holds; each change of that flag re-renders the
    // page through isIssuingChanged.
    m_progressRow->setVisible(issuing);
    m_designatedGroup->setTitle(t(u"고급 옵션 · 기기를 지정하여 발행"));
    m_designatedNote->setText(
        t(u"기기 지정 암호문서(KSD)는 지정 기기용입니다. 현재 iOS 수신용으로는 일반 열람을 사용하세요."));
    m_designatedButton->setText(t(u"기기 지정 암호문서(KSD) 만들기"));
    m_designatedButton->setEnabled(!noRecipient && !issuing);

    // Step 3: sending.
    m_sendHeader->setTexts(
        QStringLiteral("3"), t(u"보내기"), t(u"암호문서(KSD) 파일만 전달합니다. 원본과 개인키는 보내지 않습니다."));
    const std::optional<QString> file = ksd.shareableKSDURL();
    m_sendPlaceholder->setText(t(u"암호문서(KSD)를 만들면 여기에 파일과 보내기 버튼이 표시됩니다."));
    // The placeholder and the share rows are exclusive: the rows appear only once the service
    // reports a shareable file, and the label shows just that file's name.
    m_sendPlaceholder->setVisible(!file);
    m_shareRows->setVisible(file.has_value());
    m_fileLabel->setText(file ? QFileInfo(*file).fileName() : QString());
    m_shareButton->setText(t(u"암호문서(KSD) 보내기"));
    stretchWide(m_shareButton);
    m_emailAction->setText(pick(kEmailText, language));
    m_copyAction->setText(pick(kCopyText, language));
    m_revealAction->setText(pick(kRevealText, language));
    // E-mail and clipboard need the platform sharing backend. Reveal goes through the document
    // service instead, so it stays enabled without one.
    m_emailAction->setEnabled(m_host.platform().sharing != nullptr);
    m_copyAction->setEnabled(m_host.platform().sharing != nullptr);
    m_shareCaption->setText(t(u"메일·메시지 등 이 Mac에 등록된 공유 수단을 선택하세요."));
    m_revealButton->setText(t(u"Finder에서 파일 보기"));
    m_chooseSavedButton->setText(t(u"저장된 암호문서(KSD) 선택하여 보내기"));
    setDisabledWhileBusy(m_chooseSavedButton, issuing);

    // Receiving: this computer's own card.
    m_receiveTitle->setText(t(u"암호문서 받기 준비"));
    m_receiveText->setText(
        t(u"암호문서를 받으려면 내 수신카드를 먼저 상대방에게 보내세요. 상대방은 이 카드로 나만 열 수 "
          u"있는 암호문서(KSD)를 만들 수 있습니다."));
    m_exportButton->setText(t(u"내 수신카드 만들기 · 공유"));
    m_receiveCaption->setText(t(u"수신카드는 공개 정보이며, 원본 문서나 개인키가 들어 있지 않습니다."));

    const std::optional<QString> status = ksd.statusMessage();
    // The old text is read before setText, so announceStatus can compare the two and tell a screen
    // reader only about a real change.
    const QString before = m_status->text();
    m_status->setText(status ? holm::tr(*status, language) : QString());
    // With no status message the box is cleared and hidden rather than left showing the last
    // result.
    setStatusShown(m_status, status.has_value());
    announceStatus(m_status, before, m_status->text());
}

} // namespace holm
