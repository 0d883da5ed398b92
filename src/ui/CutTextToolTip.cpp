/*
 * Shows the whole text as a tooltip only when the pointer is inside place and the text is wider
 * than room; the result tells the caller whether the help event was handled.
 */
#include "ui/CutTextToolTip.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QRect>
#include <QString>
#include <QToolTip>

namespace holm {

bool showToolTipWhenCut(const QHelpEvent *event, const QString &text, int room, const QRect &place,
    const QFontMetrics &metrics, QWidget *widget)
{
    if (!place.contains(event->pos()) || metrics.horizontalAdvance(text) <= room)
        return false;
    QToolTip::showText(event->globalPos(), text, widget, place);
    return true;
}

} // namespace holm
