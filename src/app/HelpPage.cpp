#include "app/HelpPage.h"

#include "ui/AppIcons.h"
#include "app/ContentView.h"
#include "ui/MacVaultCardModifier.h"
#include "ui/TitledText.h"
#include "ui/ViewComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace holm {

namespace {

struct HelpRowKeys {
    const char16_t *symbol;
    const char16_t *title;
    const char16_t *body;
};

constexpr std::array<HelpRowKeys, 5> kRows{{
    {u"lock.doc", u"protect", u"helpFileProtection"},
    {u"eye", u"view", u"helpView"},
    {u"paperplane", u"transfer", u"helpKSD"},
    {u"checkmark.seal", u"helpJudgmentTitle", u"helpJudgment"},
    {u"exclamationmark.triangle", u"problem", u"helpProblem"},
}};

constexpr int kSymbolFrame = 24;

} // namespace

HelpPage::HelpPage(ContentView &root, QWidget *parent)
    : QWidget(parent), m_root(root),
      m_guideTitle(makeLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold))),
      m_legend(makeLabel(FontRole::headline)), m_legendGuide(makeLabel(FontRole::body))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto *guide = new MacVaultCardModifier(12, this);
    guide->column()->addWidget(m_guideTitle);
    for (const HelpRowKeys &keys : kRows) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *symbol = new QLabel;
        symbol->setFixedWidth(kSymbolFrame);
        symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        const QIcon icon = AppIcons::symbol(QString::fromUtf16(keys.symbol), accentColor());
        symbol->setPixmap(icon.pixmap(QSize(18, 18), devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto *text = new TitledText(4);
        m_rows.append(text);
        row->addWidget(text, 1, Qt::AlignTop);
        guide->column()->addLayout(row);
    }
    column->addWidget(guide);

    auto *legendCard = new MacVaultCardModifier(12, this);
    setSecondary(m_legendGuide);
    legendCard->column()->addWidget(m_legend);
    legendCard->column()->addWidget(m_legendGuide);
    column->addWidget(legendCard);

    connect(&m_root, &ContentView::languageCodeChanged, this, &HelpPage::render);
    render();
}

void HelpPage::render()
{
    const UIText text = m_root.text();
    m_guideTitle->setText(text.t(u"helpQuick"));
    for (std::size_t i = 0; i < kRows.size(); ++i)
        m_rows[static_cast<qsizetype>(i)]->setTexts(text.t(kRows[i].title), text.t(kRows[i].body));
    m_legend->setText(text.t(u"cardLegend"));
    m_legendGuide->setText(text.t(u"cardGuide"));
}

} // namespace holm
