#include "pages/PointsPage.h"

#include "pages/PageHost.h"
#include "pages/PointHistoryModel.h"
#include "pages/PointHistoryTable.h"
#include "pages/StatusColors.h"
#include "pages/TintedPanel.h"
#include "ui/AppIcons.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/SymbolLabel.h"
#include "ui/ViewComponents.h"

#include "referral/ReferralService.h"
#include "vault/LocalVaultService.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>

namespace holm {

namespace {

QFont boldFont(FontRole role)
{
    QFont font = roleFont(role);
    font.setBold(true);
    return font;
}

} // namespace

PointsPage::PointsPage(PageHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(makeBalanceHeader());
    column->addWidget(makeNoticeRow());
    column->addWidget(makeReferralCard());
    column->addWidget(makeHistory());

    LocalVaultService &vault = m_host.vault();
    ReferralService &referral = m_host.referral();
    connect(&m_host.hostSignals(), &PageHostSignals::languageCodeChanged, this, &PointsPage::renderTexts);
    connect(&vault, &LocalVaultService::pointEntriesChanged, this, [this] {
        renderBalance();
        renderHistory();
    });
    for (auto signal : { &ReferralService::ownCodeChanged, &ReferralService::statusChanged,
             &ReferralService::claimedChanged, &ReferralService::isWorkingChanged, &ReferralService::inputCodeChanged })
        connect(&referral, signal, this, &PointsPage::renderReferral);

    renderTexts();
    renderBalance();
    renderReferral();
    renderHistory();
}

QWidget *PointsPage::makeBalanceHeader()
{
    auto *card = new MacVaultCardModifier(12);
    card->setObjectName(QStringLiteral("pointBalanceHeader"));
    m_balanceTitle = new SymbolLabel(boldFont(FontRole::title2), QStringLiteral("star.circle.fill"));
    m_balance = makeLabel(systemFont(34, QFont::Bold), nullptr, false);
    m_balance->setObjectName(QStringLiteral("pointBalance"));
    card->column()->addWidget(m_balanceTitle);
    card->column()->addWidget(m_balance);
    return card;
}

QWidget *PointsPage::makeNoticeRow()
{
    m_notice = new TintedPanel({ systemOrange(), 0.14, 0.65, 1.5, 14, 18 });
    m_notice->setObjectName(QStringLiteral("pointNotice"));
    m_notice->row()->setSpacing(12);

    const QFont symbolFont = roleFont(FontRole::title2);
    const int side = QFontMetrics(symbolFont).height();
    auto *symbol = new QLabel;
    symbol->setPixmap(AppIcons::symbol(QStringLiteral("exclamationmark.triangle.fill"), systemOrange())
                          .pixmap(QSize(side, side), devicePixelRatioF()));
    symbol->setFixedSize(side, side);
    m_noticeText = makeLabel(FontRole::headline);
    m_notice->row()->addWidget(symbol, 0, Qt::AlignTop);
    m_notice->row()->addWidget(m_noticeText, 1, Qt::AlignTop);
    return m_notice;
}

QWidget *PointsPage::makeReferralCard()
{
    auto *card = new MacVaultCardModifier(12);
    card->setObjectName(QStringLiteral("referralCard"));

    auto *title = makeLabel(systemFont(roleFont(FontRole::title3).pixelSize(), QFont::Bold));
    title->setText(QStringLiteral("친구 추천"));
    card->column()->addWidget(title);

    // Selectable, so the user can copy the code to hand it on.
    m_ownCode = makeLabel(FontRole::body);
    m_ownCode->setObjectName(QStringLiteral("referralOwnCode"));
    m_ownCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_ownCode->setCursor(Qt::IBeamCursor);
    setSecondary(m_ownCode);
    card->column()->addWidget(m_ownCode);

    auto *entryRow = new QHBoxLayout;
    m_codeField = new QLineEdit;
    m_codeField->setObjectName(QStringLiteral("referralCodeField"));
    m_codeField->setPlaceholderText(QStringLiteral("KS-추천코드"));
    m_codeField->setAccessibleName(QStringLiteral("KS-추천코드"));
    // Shown in capitals; the typed text itself is kept as typed and the
    // programme upper-cases it when it is submitted.
    QFont fieldFont = roleFont(FontRole::body);
    fieldFont.setCapitalization(QFont::AllUppercase);
    m_codeField->setFont(fieldFont);
    m_codeField->setMinimumHeight(28);
    // Every change of the text counts, not only typing: assistive tools and
    // input methods set it as a program would. The page's own redraw never
    // writes back.
    connect(m_codeField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_rendering)
            m_host.referral().setInputCode(text);
    });

    m_register = new QPushButton(QStringLiteral("추천 코드 등록"));
    m_register->setObjectName(QStringLiteral("referralRegisterButton"));
    m_register->setFont(roleFont(FontRole::body));
    m_register->setMinimumHeight(28);
    // Room around the label, as the platform's regular push buttons have.
    m_register->setMinimumWidth(m_register->fontMetrics().horizontalAdvance(m_register->text()) + 28);
    // Return activates it as well as Space, as a page's main button should.
    m_register->setAutoDefault(true);
    connect(m_register, &QPushButton::clicked, this, &PointsPage::registerReferralCode);
    entryRow->addWidget(m_codeField, 1, Qt::AlignVCenter);
    entryRow->addWidget(m_register, 0, Qt::AlignVCenter);
    card->column()->addLayout(entryRow);

    m_status = makeLabel(FontRole::footnote);
    m_status->setObjectName(QStringLiteral("referralStatus"));
    card->column()->addWidget(m_status);

    auto *rules = makeLabel(FontRole::caption);
    rules->setObjectName(QStringLiteral("referralRules"));
    rules->setText(QStringLiteral(
        "자기 추천·중복 추천·상호 추천은 허용되지 않으며, 추천인 코드는 한 사람당 한 번만 등록할 수 있습니다."));
    setSecondary(rules);
    card->column()->addWidget(rules);
    return card;
}

QWidget *PointsPage::makeHistory()
{
    auto *card = new MacVaultCardModifier(12);
    card->setObjectName(QStringLiteral("pointHistory"));
    m_historyTitle = makeLabel(systemFont(roleFont(FontRole::title3).pixelSize(), QFont::Bold));
    m_noHistory = makeLabel(FontRole::body);
    m_noHistory->setObjectName(QStringLiteral("noPointHistory"));
    setSecondary(m_noHistory);
    m_model = new PointHistoryModel(this);
    m_model->setLocale(QLocale());
    m_table = new PointHistoryTable(m_model);
    m_table->setObjectName(QStringLiteral("pointHistoryTable"));
    card->column()->addWidget(m_historyTitle);
    card->column()->addWidget(m_noHistory);
    card->column()->addWidget(m_table);
    return card;
}

bool PointsPage::canRegister(bool claimed, bool isWorking, const QString &inputCode)
{
    return !claimed && !isWorking && !inputCode.trimmed().isEmpty();
}

QString PointsPage::balanceText(qint64 balance)
{
    return QLocale().toString(balance) + QStringLiteral(" HOLM");
}

void PointsPage::registerReferralCode()
{
    // The task works on the root view, not on this page: it may outlive a
    // redraw of the page, and the reward belongs to the vault either way.
    m_host.startActionTask([](PageHost &host) -> QCoro::Task<> {
        const bool firstEligibleUseCompleted = host.vault().successfulUseCount() > 0;
        QCoro::Task<std::optional<ReferralDecision>> submission
            = host.referral().submitReferralCode(firstEligibleUseCompleted);
        const std::optional<ReferralDecision> decision = co_await std::move(submission);
        if (decision)
            host.vault().applyReferralReward(decision->decisionId, decision->points);
    });
}

void PointsPage::renderTexts()
{
    const UIText text = m_host.text();
    m_balanceTitle->setText(text.t(u"pointBalance"));
    m_noticeText->setText(text.t(u"pointNotice"));
    m_historyTitle->setText(text.t(u"pointHistory"));
    m_noHistory->setText(text.t(u"noPointHistory"));
    m_model->setText(text);
}

void PointsPage::renderBalance()
{
    m_balance->setText(balanceText(m_host.vault().currentPointBalance()));
}

void PointsPage::renderReferral()
{
    const ReferralService &referral = m_host.referral();
    m_ownCode->setText(QStringLiteral("내 추천 코드 · ") + referral.ownCode());
    if (m_codeField->text() != referral.inputCode()) {
        const QScopedValueRollback rendering(m_rendering, true);
        m_codeField->setText(referral.inputCode());
    }
    m_codeField->setEnabled(!referral.claimed());
    m_register->setEnabled(canRegister(referral.claimed(), referral.isWorking(), referral.inputCode()));
    // The programme's own text, as it stands in every language.
    m_status->setText(referral.status());
    setTextColor(m_status, referral.claimed() ? systemGreen() : secondaryColor(palette()));
}

void PointsPage::changeEvent(QEvent *event)
{
    // The status's secondary colour comes from the page's palette, which a
    // switch between light and dark themes replaces.
    if (event->type() == QEvent::PaletteChange && m_status)
        renderReferral();
    QWidget::changeEvent(event);
}

void PointsPage::renderHistory()
{
    const QList<PointLedgerEntry> &entries = m_host.vault().pointEntries();
    m_model->setEntries(entries);
    m_noHistory->setVisible(entries.isEmpty());
    m_table->setVisible(!entries.isEmpty());
}

} // namespace holm
