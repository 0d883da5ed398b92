#include "ui/QuickActionTile.h"

#include "ui/AppIcons.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace holm {

namespace {

constexpr int kSpacing = 10;
constexpr int kPadding = 10;

} // namespace

QuickActionTile::QuickActionTile(const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setFont(roleFont(FontRole::headline));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize QuickActionTile::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int content = symbolSize + kSpacing + metrics.height() + 2 * kPadding;
    return {metrics.horizontalAdvance(text()) + 2 * kPadding, std::max(minimumTileHeight, content)};
}

QSize QuickActionTile::minimumSizeHint() const
{
    return {std::min(sizeHint().width(), 80), sizeHint().height()};
}

void QuickActionTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    QColor fill = vaultBlue();
    fill.setAlphaF(isDown() ? 0.16f : 0.1f);
    QColor stroke = vaultBlue();
    stroke.setAlphaF(0.2f);
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);

    // The content is in the primary colour, centred as one column.
    const QColor primary = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    const QFontMetrics metrics(font());
    const int contentHeight = symbolSize + kSpacing + metrics.height();
    const int top = (height() - contentHeight) / 2;
    const QRect iconRect((width() - symbolSize) / 2, top, symbolSize, symbolSize);
    AppIcons::symbol(m_symbol, primary).paint(&painter, iconRect);
    painter.setPen(primary);
    painter.setFont(font());
    const QRect textRect(kPadding / 2, top + symbolSize + kSpacing, width() - kPadding, metrics.height());
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
    if (showsFocusRing(*this))
        drawFocusRing(painter, shape, cornerRadius, palette());
}

bool QuickActionTile::hitButton(const QPoint &pos) const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return path.contains(QPointF(pos));
}

} // namespace holm
