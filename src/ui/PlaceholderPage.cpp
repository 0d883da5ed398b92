#include "ui/PlaceholderPage.h"

#include "ui/SymbolLabel.h"
#include "ui/UIText.h"
#include "ui/ViewComponents.h"

#include <QLabel>
#include <QVBoxLayout>

namespace holm {

PlaceholderPage::PlaceholderPage(VaultSection section, QWidget *parent)
    : QWidget(parent), m_section(section),
      m_title(new SymbolLabel(systemFont(roleFont(FontRole::title2).pixelSize(), QFont::Bold), symbolName(section), this)),
      m_pending(makeLabel(FontRole::body, this))
{
    setSecondary(m_pending);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_title);
    column->addWidget(m_pending);
}

void PlaceholderPage::render(const UIText &text)
{
    m_title->setText(title(m_section, text));
    m_pending->setText(text.t(u"pending"));
}

QString PlaceholderPage::titleText() const
{
    return m_title->text();
}

QString PlaceholderPage::symbol() const
{
    return m_title->symbol();
}

QString PlaceholderPage::pendingText() const
{
    return m_pending->text();
}

} // namespace holm
