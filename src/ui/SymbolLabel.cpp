#include "ui/SymbolLabel.h"

#include "ui/AppIcons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace holm {

SymbolLabel::SymbolLabel(const QFont &font, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this)), m_symbol(symbol)
{
    setFont(font);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(std::max(6, QFontMetrics(font).height() / 3));
    m_text->setFont(font);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    refreshIcon();
}

void SymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    refreshIcon();
}

void SymbolLabel::setSymbolColor(const QColor &color)
{
    m_symbolColor = color;
    refreshIcon();
}

void SymbolLabel::setTextSelectable(bool selectable)
{
    m_text->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void SymbolLabel::changeEvent(QEvent *event)
{
    // Without a colour of its own the symbol takes the text colour, which a
    // switch between light and dark themes changes.
    if (event->type() == QEvent::PaletteChange && !m_symbolColor.isValid())
        refreshIcon();
    QWidget::changeEvent(event);
}

void SymbolLabel::refreshIcon()
{
    // The symbol is sized like a capital letter of the text plus a little, as text symbols are.
    const int side = QFontMetrics(font()).height();
    const QColor color = m_symbolColor.isValid() ? m_symbolColor : palette().color(QPalette::WindowText);
    const QIcon icon = AppIcons::symbol(m_symbol, color);
    m_icon->setPixmap(icon.pixmap(QSize(side, side), devicePixelRatioF()));
    m_icon->setFixedSize(side, side);
    m_icon->setVisible(!icon.isNull());
}

} // namespace holm
