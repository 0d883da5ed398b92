/*
 * Implements an action button that paints itself through TransferActionStyle: a rounded body, with
 * shadow room below it, and a centred symbol-and-text label. The style is rebuilt from the enabled
 * state, prominence and contrast on each paint, so a state change only needs a repaint. Size
 * hints, painting and hit testing all use the same body: the widget rect minus shadowMargin at the
 * bottom.
 */
#include "ui/TransferActionButton.h"

#include "ui/AppIcons.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace holm {

namespace {

constexpr int kIconSize = 16;
constexpr int kIconGap = 7;

} // namespace

TransferActionButton::TransferActionButton(bool prominent, QWidget *parent)
    : QAbstractButton(parent), m_prominent(prominent),
      m_contrast(prefersIncreasedContrast() ? TransferActionStyle::Contrast::increased
                                            : TransferActionStyle::Contrast::standard)
{
    setFont(TransferActionStyle::font());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TransferActionButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // A symbol adds icon width and a gap, so the size hint changes and the layout must be told.
    updateGeometry();
    update();
}

void TransferActionButton::setContrast(TransferActionStyle::Contrast contrast)
{
    m_contrast = contrast;
    update();
}

TransferActionStyle TransferActionButton::style() const
{
    return TransferActionStyle(m_prominent, isEnabled(), m_contrast);
}

QSize TransferActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: 100 px of text with a symbol gives 100 + 36 + 23 = 159 wide. The height is at least
    // 48, plus 4 for the shadow, so 52 whenever the line height plus 24 stays under 48.
    int width = metrics.horizontalAdvance(text()) + 2 * TransferActionStyle::horizontalPadding;
    if (!m_symbol.isEmpty())
        width += kIconSize + kIconGap;
    const int height = std::max(TransferActionStyle::minimumHeight,
                                metrics.height() + 2 * TransferActionStyle::verticalPadding);
    return {width, height + TransferActionStyle::shadowMargin};
}

QSize TransferActionButton::minimumSizeHint() const
{
    // The minimum equals the preferred size, so layouts never squeeze the label below its full
    // width.
    return sizeHint();
}

void TransferActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const TransferActionStyle look = style();
    const bool pressed = isDown();
    const QRectF body = QRectF(rect()).adjusted(0, 0, 0, -TransferActionStyle::shadowMargin);
    look.makeBody(painter, body, pressed);

    const QColor foreground = look.foreground(pressed);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = textWidth + (m_symbol.isEmpty() ? 0 : kIconSize + kIconGap);
    // The icon and text are centred as one group: x starts half the group's width left of the
    // body's centre.
    int x = static_cast<int>(body.center().x()) - contentWidth / 2;
    const int centreY = static_cast<int>(body.center().y());
    if (!m_symbol.isEmpty()) {
        const QIcon icon = AppIcons::symbol(m_symbol, foreground);
        icon.paint(&painter, QRect(x, centreY - kIconSize / 2, kIconSize, kIconSize));
        x += kIconSize + kIconGap;
    }
    painter.setPen(foreground);
    painter.setFont(font());
    const QRect textRect(x, static_cast<int>(body.top()), textWidth + 1, static_cast<int>(body.height()));
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (showsFocusRing(*this))
        drawFocusRing(painter, body, TransferActionStyle::cornerRadius, palette());
}

void TransferActionButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TransferActionButton::changeEvent(QEvent *event)
{
    // The enabled state selects different colours in the style, so the button must repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

bool TransferActionButton::hitButton(const QPoint &pos) const
{
    // The rounded corners and the shadow strip below the body lie outside this path, so presses
    // there do not count.
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -TransferActionStyle::shadowMargin),
                        TransferActionStyle::cornerRadius, TransferActionStyle::cornerRadius);
    return body.contains(QPointF(pos));
}

} // namespace holm
