#pragma once

class QFontMetrics;
class QHelpEvent;
class QRect;
class QString;
class QWidget;

namespace holm {

// For a text drawn cut short: shows it whole as the tooltip when it is wider
// than the room it is drawn in and the pointer rests within place (in
// widget's coordinates); tells whether it did.
bool showToolTipWhenCut(const QHelpEvent *event, const QString &text, int room, const QRect &place,
    const QFontMetrics &metrics, QWidget *widget);

} // namespace holm
