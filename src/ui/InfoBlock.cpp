#include "ui/InfoBlock.h"

#include "ui/SymbolLabel.h"
#include "ui/ViewComponents.h"

#include <QLabel>
#include <QVBoxLayout>

namespace holm {

InfoBlock::InfoBlock(const QString &symbol, QWidget *parent)
    : QWidget(parent), m_title(new SymbolLabel(roleFont(FontRole::headline), symbol, this)),
      m_value(makeLabel(systemFont(roleFont(FontRole::title3).pixelSize(), QFont::Bold), this))
{
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_value->setCursor(Qt::IBeamCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_title);
    column->addWidget(m_value);
}

void InfoBlock::setTexts(const QString &title, const QString &value)
{
    m_title->setText(title);
    m_value->setText(value);
}

QString InfoBlock::title() const
{
    return m_title->text();
}

QString InfoBlock::value() const
{
    return m_value->text();
}

} // namespace holm
