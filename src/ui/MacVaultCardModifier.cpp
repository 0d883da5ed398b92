#include "ui/MacVaultCardModifier.h"

#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace holm {

MacVaultCardModifier::MacVaultCardModifier(int spacing, QWidget *parent)
    : QWidget(parent), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.08f));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

void MacVaultCardModifier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    // A thin material: the window's light shows through a milky layer.
    const bool dark = isDarkPalette(palette());
    painter.fillPath(path, dark ? QColor::fromRgbF(0.16f, 0.17f, 0.19f, 0.72f) : QColor::fromRgbF(1, 1, 1, 0.66f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    painter.drawPath(path);
}

} // namespace holm
