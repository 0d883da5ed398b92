/*
 * Draws a padded column on a rounded control-background card edged by a faint outline.
 */
#include "pages/OutlinedCard.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace holm {

OutlinedCard::OutlinedCard(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    // Top alignment keeps the children together at the top when the card is taller than they need.
    m_column->setAlignment(Qt::AlignTop);
}

void OutlinedCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    // The control background: the colour text fields and lists are drawn on.
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor edge = secondaryColor(palette());
    // The secondary colour at 30 % of its own alpha.
    edge.setAlphaF(edge.alphaF() * 0.3f);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

} // namespace holm
