/*
 * Builds the page for checking a received sealed document: a check card with two wide buttons, a
 * result card and a status box. The buttons only forward to the host, one asking the document
 * service to verify a received file and the other asking the host to open one. Results come back
 * through the service's signals, and each of them reruns render(). render() redraws every text
 * from the service's verification summary and status message in the host's current language. The
 * constructor ends with one render() call so the page starts out showing the current values.
 */
#include "pages/DocumentJudgmentPage.h"

#include "pages/OutlinedCard.h"
#include "pages/PageHost.h"
#include "pages/StatusBox.h"
#include "ui/PhraseTranslator.h"
#include "ui/StatusAnnouncement.h"
#include "ui/StatusPlace.h"
#include "ui/SymbolLabel.h"
#include "ui/TransferActionButton.h"
#include "ui/ViewComponents.h"

#include "defaults/Defaults.h"
#include "documents/KSDDocumentService.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace holm {

namespace {

// A card's wide action, its label padded 10 above and below.
TransferActionButton *wideButton(bool prominent, const QString &symbol, const QString &name)
{
    // The button stretches across the card's width but keeps a fixed height. Its object name lets
    // it be found by name.
    auto *button = new TransferActionButton(prominent);
    button->setSymbol(symbol);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

void padVertically(TransferActionButton *button, int padding)
{
    // The minimum height is the text-based size hint plus padding on both sides. For example, a
    // hint of 24 with padding 10 gives 44.
    button->setMinimumHeight(button->sizeHint().height() + 2 * padding);
}

} // namespace

DocumentJudgmentPage::DocumentJudgmentPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_title(new SymbolLabel(
          systemFont(roleFont(FontRole::largeTitle).pixelSize(), QFont::Bold), QStringLiteral("checkmark.seal.fill")))
    , m_intro(makeLabel(FontRole::body))
    , m_checkTitle(makeLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold)))
    , m_judgeButton(wideButton(true, QStringLiteral("checkmark.seal"), QStringLiteral("judgeButton")))
    , m_judgeCaption(makeLabel(FontRole::caption))
    , m_safeViewButton(wideButton(false, QStringLiteral("eye"), QStringLiteral("safeViewButton")))
    , m_notice(makeLabel(FontRole::caption))
    , m_resultCard(new OutlinedCard)
    , m_resultTitle(makeLabel(FontRole::headline))
    , m_summary(makeLabel(FontRole::body))
    , m_status(new StatusBox(QString()))
{
    // Every child widget is already built in the initializer list, so the body only arranges the
    // widgets and wires them.
    setObjectName(QStringLiteral("documentJudgmentPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    m_title->setSymbolColor(accentColor());
    setSecondary(m_intro);
    column->addWidget(m_title);
    column->addWidget(m_intro);

    auto *check = new OutlinedCard;
    check->setObjectName(QStringLiteral("receivedFileCheckCard"));
    check->column()->addWidget(m_checkTitle);
    check->column()->addWidget(m_judgeButton);
    setSecondary(m_judgeCaption);
    check->column()->addWidget(m_judgeCaption);
    // A plain horizontal rule separates the judging action from the viewing action.
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setSecondary(line);
    check->column()->addWidget(line);
    check->column()->addWidget(m_safeViewButton);
    m_notice->setObjectName(QStringLiteral("viewingNotice"));
    setSecondary(m_notice);
    check->column()->addWidget(m_notice);
    column->addWidget(check);

    m_resultCard->setObjectName(QStringLiteral("judgmentResultCard"));
    m_resultCard->column()->addWidget(m_resultTitle);
    m_summary->setObjectName(QStringLiteral("judgmentSummary"));
    // The summary can be selected with the mouse, so a result can be copied out.
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultCard->column()->addWidget(m_summary);
    column->addWidget(m_resultCard);

    m_status->setObjectName(QStringLiteral("judgmentStatus"));
    column->addWidget(m_status);

    // The click does not wait for a result. The verification outcome reaches the page later
    // through the verificationSummaryChanged and statusMessageChanged connections below.
    connect(m_judgeButton, &QAbstractButton::clicked, this,
        [this] { m_host.callDocumentService([](KSDDocumentService &ksd) { ksd.verifyReceivedKSD(); }); });
    connect(m_safeViewButton, &QAbstractButton::clicked, this, [this] { m_host.openReceivedDocument(); });

    KSDDocumentService &ksd = m_host.ksd();
    // Any change to the summary redraws the whole page, including the result card's visibility.
    connect(&ksd, &KSDDocumentService::verificationSummaryChanged, this, &DocumentJudgmentPage::render);
    connect(&ksd, &KSDDocumentService::statusMessageChanged, this, &DocumentJudgmentPage::render);
    // A new result shows at the foot of the view, not below the window's edge,
    // and the controls stay where the user has them.
    connect(&ksd, &KSDDocumentService::statusMessageChanged, m_status, [this] { keepStatusInSight(m_status); });
    // A language switch retranslates every label.
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &DocumentJudgmentPage::render);
    render();
}

QString DocumentJudgmentPage::viewingNotice(const std::optional<QString> &languageCode)
{
    // A missing setting becomes an empty code, so it falls through to the Korean notice.
    const QString code = languageCode.value_or(QString());
    // Codes are matched exactly. Any code other than these five, such as a regional variant like
    // "en-US", gets the Korean text.
    if (code == QLatin1String("en"))
        return QStringLiteral("Viewing requires signature and recipient checks plus approval on the registered phone. "
                              "Without approval the document stays closed.");
    if (code == QLatin1String("ja"))
        return QStringLiteral("署名・受信権限の確認と登録スマホの承認後に開きます。承認なしでは開きません。");
    if (code == QLatin1String("zh"))
        return QStringLiteral("查看前核验签名、接收权限并获得注册手机批准。");
    if (code == QLatin1String("hi"))
        return QStringLiteral("देखने से पहले हस्ताक्षर, प्राप्तकर्ता और पंजीकृत फ़ोन की मंज़ूरी आवश्यक है। बिना मंज़ूरी "
                              "दस्तावेज़ नहीं खुलेगा।");
    if (code == QLatin1String("ru"))
        return QStringLiteral("Просмотр требует проверки подписи, прав получателя и разрешения с зарегистрированного "
                              "телефона. Без разрешения документ не открывается.");
    return QStringLiteral("열람 전 서명·수신 권한을 검증하고 등록 휴대폰의 승인을 받습니다.");
}

void DocumentJudgmentPage::render()
{
    const AppLanguage language = m_host.language();
    // Every source phrase is Korean and goes through holm::tr into the host's current language.
    const auto t = [language](const char16_t *korean) { return holm::tr(QString::fromUtf16(korean), language); };
    const KSDDocumentService &ksd = m_host.ksd();

    m_title->setText(t(u"문서 판정"));
    m_intro->setText(t(u"받은 암호문서(KSD)를 선택해 진본 여부를 확인하고 안전하게 열람하세요."));
    m_checkTitle->setText(t(u"받은 파일 확인"));
    m_judgeButton->setText(t(u"암호문서(KSD) 선택 · 진본 판정"));
    // Padding is applied again after each setText, because the size hint depends on the translated
    // label's length.
    padVertically(m_judgeButton, 10);
    m_judgeCaption->setText(t(u"수신카드 등록이나 신규 발행 없이 받은 파일을 바로 선택합니다."));
    m_safeViewButton->setText(t(u"암호문서(KSD) 선택 · 안전 열람"));
    padVertically(m_safeViewButton, 10);
    // Read from the stored setting each time the page is drawn.
    m_notice->setText(viewingNotice(m_host.platform().defaults->string(QStringLiteral("holm.language"))));

    const std::optional<QString> summary = ksd.verificationSummary();
    m_resultTitle->setText(t(u"판정 결과"));
    // The summary text from the service is translated as well. When there is no summary, the
    // result card is hidden instead of showing an empty box.
    m_summary->setText(summary ? holm::tr(*summary, language) : QString());
    m_resultCard->setVisible(summary.has_value());

    const std::optional<QString> status = ksd.statusMessage();
    // The old text is kept so announceStatus can compare it with the new text after the overwrite.
    const QString before = m_status->text();
    m_status->setText(status ? holm::tr(*status, language) : QString());
    // The status box is shown only when the service has a message.
    setStatusShown(m_status, status.has_value());
    announceStatus(m_status, before, m_status->text());
}

} // namespace holm
