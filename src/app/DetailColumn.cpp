#include "app/DetailColumn.h"

#include "ui/Theme.h"

#include <QPainter>

namespace holm {

DetailColumn::DetailColumn(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // The column itself is no control: Tab goes from the header to the page's
    // controls, and the view scrolls to whichever of them takes the focus.
    setFocusPolicy(Qt::NoFocus);
}

void DetailColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRectF area(viewport()->rect());
    painter.fillRect(area, vaultBackgroundGradient(area, palette().color(QPalette::Window)));
}

} // namespace holm
