/*
 * Resolves the action button's colours, stroke and shadow from prominence, enabled state and
 * contrast, and paints its body. For colours, disabled overrides the other inputs. Increased
 * contrast affects only the stroke: its width is always 2, and its colour is the foreground when
 * enabled. Pressing an enabled button darkens fill, stroke and foreground by 0.04 through
 * adjustedBrightness.
 */
#include "ui/TransferActionStyle.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace holm {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
}

} // namespace

TransferActionStyle::TransferActionStyle(bool prominent, bool isEnabled, Contrast contrast)
    : m_prominent(prominent), m_isEnabled(isEnabled), m_contrast(contrast)
{
}

QColor TransferActionStyle::foreground() const
{
    if (!m_isEnabled)
        return rgb(0.43, 0.47, 0.53);
    return m_prominent ? rgb(0.16, 0.27, 0.43) : rgb(0.29, 0.25, 0.42);
}

QColor TransferActionStyle::fill() const
{
    if (!m_isEnabled)
        return rgb(0.94, 0.95, 0.97);
    return m_prominent ? rgb(0.85, 0.92, 1.00) : rgb(0.93, 0.90, 0.98);
}

QColor TransferActionStyle::strokeColor() const
{
    if (!m_isEnabled)
        return rgb(0.84, 0.86, 0.89);
    // Under increased contrast the edge takes the text colour, so it is as strong as the label.
    if (m_contrast == Contrast::increased)
        return foreground();
    return m_prominent ? rgb(0.70, 0.80, 0.93) : rgb(0.80, 0.77, 0.91);
}

qreal TransferActionStyle::strokeWidth() const
{
    return m_contrast == Contrast::increased ? 2 : 1;
}

qreal TransferActionStyle::shadowOpacity() const
{
    return m_isEnabled ? 0.04 : 0;
}

double TransferActionStyle::brightnessChange(bool pressed) const
{
    // A disabled button never darkens when pressed.
    return pressed && m_isEnabled ? -0.04 : 0;
}

QFont TransferActionStyle::font()
{
    return systemFont(fontPixelSize, QFont::DemiBold);
}

QColor TransferActionStyle::foreground(bool pressed) const
{
    return adjustedBrightness(foreground(), brightnessChange(pressed));
}

void TransferActionStyle::makeBody(QPainter &painter, const QRectF &rect, bool pressed) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double brightness = brightnessChange(pressed);
    QPainterPath body;
    body.addRoundedRect(rect, cornerRadius, cornerRadius);

    if (shadowOpacity() > 0) {
        // A soft 2-down shadow: a few widening translucent rings stand in for the blur.
        for (int ring = 0; ring < 3; ++ring) {
            QPainterPath shade;
            // Three rings grown by 0, 1 and 2 pixels, all moved 2 down, each filled at 2 % black.
            // Where they overlap near the body the shade builds up to about 6 %, then fades
            // outward.
            const qreal grow = ring * 1.0;
            shade.addRoundedRect(rect.translated(0, 2).adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                                 cornerRadius + grow);
            painter.fillPath(shade, QColor::fromRgbF(0, 0, 0, static_cast<float>(shadowOpacity() / 2)));
        }
    }
    // The fill is painted after the shadow and covers the shade under the body itself; only the
    // shade below and around the edge stays visible.
    painter.fillPath(body, adjustedBrightness(fill(), brightness));
    const qreal width = strokeWidth();
    QPainterPath edge;
    // Inset by half the pen width so a stroke centred on the path stays inside rect: 0.5 for width
    // 1, 1 for width 2.
    edge.addRoundedRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2), cornerRadius, cornerRadius);
    painter.setPen(QPen(adjustedBrightness(strokeColor(), brightness), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    painter.restore();
}

} // namespace holm
