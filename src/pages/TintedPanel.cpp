#include "pages/TintedPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace holm {

TintedPanel::TintedPanel(const Look &look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
}

void TintedPanel::setColor(const QColor &color)
{
    if (m_look.color == color)
        return;
    m_look.color = color;
    update();
}

void TintedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is drawn centred on the shape's edge, so the shape keeps
    // half its width inside the widget.
    const qreal inset = std::max<qreal>(0.5, m_look.strokeWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(
        QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_look.cornerRadius, m_look.cornerRadius);
    QColor fill = m_look.color;
    fill.setAlphaF(static_cast<float>(m_look.fillOpacity));
    painter.fillPath(shape, fill);
    if (m_look.strokeOpacity > 0 && m_look.strokeWidth > 0) {
        QColor stroke = m_look.color;
        stroke.setAlphaF(static_cast<float>(m_look.strokeOpacity));
        painter.setPen(QPen(stroke, m_look.strokeWidth));
        painter.drawPath(shape);
    }
}

} // namespace holm
