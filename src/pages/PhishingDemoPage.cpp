#include "pages/PhishingDemoPage.h"

#include "pages/EnvelopeImageTile.h"
#include "pages/PageHost.h"
#include "pages/StatusColors.h"
#include "pages/TintedPanel.h"
#include "ui/AppIcons.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/SymbolLabel.h"
#include "ui/ViewComponents.h"

#include "demo/EnvelopePreflightService.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace holm {

namespace {

using Verdict = EnvelopePreflightService::Verdict;

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The header's icon tile: the envelope-with-shield symbol on a teal rounded square.
class PhishingDemoIcon final : public QWidget {
public:
    static constexpr int side = 66;
    static constexpr int symbolSize = 32;

    explicit PhishingDemoIcon(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 18, 18);
        painter.fillPath(shape, withOpacity(vaultTeal(), 0.16));
        const QRect symbol((side - symbolSize) / 2, (side - symbolSize) / 2, symbolSize, symbolSize);
        AppIcons::symbol(QStringLiteral("envelope.badge.shield.half.filled"), vaultTeal()).paint(&painter, symbol);
    }
};

// A label on a teal capsule; it shows, it triggers nothing.
class FreeServiceBadge final : public QWidget {
public:
    explicit FreeServiceBadge(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        auto *label = new SymbolLabel(systemFont(12, QFont::DemiBold), QStringLiteral("checkmark.shield.fill"), this);
        label->setText(QStringLiteral("안전확인은 무료 서비스"));
        label->setSymbolColor(vaultTeal());
        setTextColor(label, vaultTeal());
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 9, 14, 9);
        row->addWidget(label);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(rect());
        const qreal radius = shape.height() / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(shape, radius, radius);
        painter.fillPath(capsule, withOpacity(vaultTeal(), 0.12));
    }
};

QPushButton *makeButton(const QString &text, const QString &objectName, bool prominent)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFont(roleFont(FontRole::body));
    button->setMinimumHeight(28);
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 28);
    // Return activates it as well as Space.
    button->setAutoDefault(true);
    if (prominent) {
        // The prominent bordered look: the window tint with white text.
        const QColor tint = vaultBlue();
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2;"
                                             " border-radius: 6px; padding: 4px 14px; }"
                                             " QPushButton:pressed { background-color: %2; }"
                                             " QPushButton:focus { border: 2px solid %3; }")
                                  .arg(tint.name(), tint.darker(125).name(), tint.darker(170).name()));
    }
    return button;
}

} // namespace

PhishingDemoPage::PhishingDemoPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(makeHeader());
    column->addWidget(makeJudgmentCard());

    EnvelopePreflightService &preflight = m_host.envelopePreflight();
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &PhishingDemoPage::renderTitle);
    connect(&preflight, &EnvelopePreflightService::selectedIDChanged, this, &PhishingDemoPage::renderPicker);
    for (auto signal : { &EnvelopePreflightService::imageChanged, &EnvelopePreflightService::selectedNameChanged,
             &EnvelopePreflightService::messageChanged })
        connect(&preflight, signal, this, &PhishingDemoPage::renderEnvelope);
    for (auto signal : { &EnvelopePreflightService::verdictChanged, &EnvelopePreflightService::messageChanged })
        connect(&preflight, signal, this, &PhishingDemoPage::renderVerdict);

    renderTitle();
    renderPicker();
    renderEnvelope();
    renderVerdict();
}

QWidget *PhishingDemoPage::makeHeader()
{
    auto *card = new MacVaultCardModifier(12);
    card->setObjectName(QStringLiteral("phishingDemoHeader"));
    auto *row = new QHBoxLayout;
    row->setSpacing(18);

    auto *intro = new QVBoxLayout;
    intro->setSpacing(6);
    QFont captionFont = systemFont(roleFont(FontRole::caption).pixelSize(), QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    auto *caption = makeLabel(captionFont);
    caption->setText(QStringLiteral("PHISHING · SMISHING DEMONSTRATION"));
    setTextColor(caption, vaultTeal());
    m_title = makeLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold));
    m_title->setObjectName(QStringLiteral("phishingTitle"));
    auto *lead = makeLabel(FontRole::body);
    lead->setText(QStringLiteral("수신 봉투 이미지를 눌러 발송기관과 내용의 진본 여부를 바로 확인합니다."));
    setSecondary(lead);
    intro->addWidget(caption);
    intro->addWidget(m_title);
    intro->addWidget(lead);

    row->addWidget(new PhishingDemoIcon, 0, Qt::AlignTop);
    row->addLayout(intro, 1);
    row->setAlignment(intro, Qt::AlignTop);
    row->addWidget(new FreeServiceBadge, 0, Qt::AlignTop);
    card->column()->addLayout(row);
    return card;
}

QWidget *PhishingDemoPage::makeJudgmentCard()
{
    EnvelopePreflightService &preflight = m_host.envelopePreflight();
    auto *card = new MacVaultCardModifier(12);
    card->setObjectName(QStringLiteral("envelopeJudgmentCard"));

    // 1. The controls, aligned at their foot.
    auto *controls = new QHBoxLayout;
    controls->setSpacing(10);
    auto *pickerColumn = new QVBoxLayout;
    pickerColumn->setSpacing(6);
    auto *pickerCaption
        = makeLabel(systemFont(roleFont(FontRole::caption).pixelSize(), QFont::DemiBold), nullptr, false);
    pickerCaption->setText(QStringLiteral("수신 유형"));
    setSecondary(pickerCaption);
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("envelopeSamplePicker"));
    m_picker->setAccessibleName(QStringLiteral("수신 유형"));
    m_picker->setFont(roleFont(FontRole::body));
    m_picker->setMinimumWidth(260);
    m_picker->setMinimumHeight(28);
    for (const EnvelopePreflightService::Sample &sample : preflight.samples())
        m_picker->addItem(sample.label, sample.id);
    pickerCaption->setBuddy(m_picker);
    pickerColumn->addWidget(pickerCaption);
    pickerColumn->addWidget(m_picker);
    // Choosing a sample only selects it; the fetch button loads it.
    connect(m_picker, &QComboBox::activated, this,
        [this](int index) { m_host.envelopePreflight().setSelectedID(m_picker->itemData(index).toString()); });

    m_fetch = makeButton(QStringLiteral("수신 봉투 이미지 가져오기"), QStringLiteral("fetchEnvelopeButton"), true);
    m_import = makeButton(QStringLiteral("내 이미지 가져오기"), QStringLiteral("importEnvelopeButton"), false);
    m_issuer = makeButton(QStringLiteral("발송 봉투 직접 만들기"), QStringLiteral("issuerSiteButton"), false);
    connect(m_fetch, &QPushButton::clicked, this, [this] { m_host.envelopePreflight().loadSelectedSample(); });
    connect(m_import, &QPushButton::clicked, this, [this] { m_host.envelopePreflight().importEnvelopeImage(); });
    connect(m_issuer, &QPushButton::clicked, this, [this] { m_host.envelopePreflight().openIssuerSite(); });

    controls->addLayout(pickerColumn);
    for (QPushButton *button : { m_fetch, m_import, m_issuer })
        controls->addWidget(button, 0, Qt::AlignBottom);
    controls->addStretch(1);
    card->column()->addLayout(controls);

    // 2. The envelope tile; pressing it judges the image on show.
    m_tile = new EnvelopeImageTile;
    m_tile->setObjectName(QStringLiteral("envelopeImageTile"));
    connect(m_tile, &QAbstractButton::clicked, this, [this] { m_host.envelopePreflight().judgeSelectedEnvelope(); });
    card->column()->addWidget(m_tile);

    // 3. The verdict banner.
    m_banner = new TintedPanel({ systemOrange(), 0.1, 0, 0, 14, 14 });
    m_banner->setObjectName(QStringLiteral("verdictBanner"));
    m_verdict = new SymbolLabel(roleFont(FontRole::headline), QStringLiteral("exclamationmark.triangle.fill"));
    m_banner->row()->addWidget(m_verdict, 1);
    card->column()->addWidget(m_banner);

    // 4. The footnote.
    auto *footnote = makeLabel(FontRole::footnote);
    footnote->setText(QStringLiteral("발송 기관이나 단체가 확인되고 철저한 검증을 통과한 봉투만 신뢰하세요."));
    setSecondary(footnote);
    card->column()->addWidget(footnote);
    return card;
}

void PhishingDemoPage::renderTitle()
{
    m_title->setText(m_host.text().t(u"phishing"));
}

void PhishingDemoPage::renderPicker()
{
    const int index = m_picker->findData(m_host.envelopePreflight().selectedID());
    if (index != m_picker->currentIndex())
        m_picker->setCurrentIndex(index);
}

void PhishingDemoPage::renderEnvelope()
{
    const EnvelopePreflightService &preflight = m_host.envelopePreflight();
    m_tile->render(preflight.image(), preflight.selectedName(), preflight.message());
}

void PhishingDemoPage::renderVerdict()
{
    const EnvelopePreflightService &preflight = m_host.envelopePreflight();
    const Verdict verdict = preflight.verdict();
    m_banner->setVisible(verdict != Verdict::Idle);
    if (verdict == Verdict::Idle)
        return;
    const bool verified = verdict == Verdict::Verified;
    const QColor color = verified ? systemGreen() : systemOrange();
    m_banner->setColor(color);
    m_verdict->setSymbol(
        verified ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"));
    m_verdict->setSymbolColor(color);
    setTextColor(m_verdict, color);
    m_verdict->setText(preflight.message());
}

} // namespace holm
