#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace holm::test {

// Whether a status line shows whole at its own place in the view of area.
inline bool statusAtItsPlace(QWidget *status, QAbstractScrollArea *area)
{
    const QRect place(status->mapTo(area->viewport(), QPoint(0, 0)), status->size());
    return status->isVisible() && area->viewport()->rect().contains(place);
}

// Whether a status line shows whole to the user in the scroll view around
// it: at its own place, or, while that place is out of the view, painted by
// the copy that stands at the foot of the view (every solid pixel of the line
// at the line's own distance from the view's left edge).
inline bool statusInSight(QWidget *status)
{
    if (!status || !status->isVisible())
        return false;
    QScrollArea *area = nullptr;
    for (QWidget *outer = status->parentWidget(); outer && !area; outer = outer->parentWidget())
        area = qobject_cast<QScrollArea *>(outer);
    if (!area)
        return false;
    if (statusAtItsPlace(status, area))
        return true;
    const QRect place(status->mapTo(area->viewport(), QPoint(0, 0)), status->size());
    auto *copy = area->findChild<QWidget *>(QStringLiteral("statusInSight"), Qt::FindDirectChildrenOnly);
    if (!copy || !copy->isVisible() || !area->viewport()->geometry().contains(copy->geometry()))
        return false;
    const QImage shown = copy->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage line = status->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QList<QPoint> solid;
    for (int y = 0; y < line.height(); ++y) {
        for (int x = 0; x < line.width(); ++x) {
            if (qAlpha(line.pixel(x, y)) == 255)
                solid.append(QPoint(x, y));
        }
    }
    if (solid.size() < 20 || place.x() + line.width() > shown.width())
        return false;
    for (int top = 0; top + line.height() <= shown.height(); ++top) {
        const bool whole = std::all_of(solid.cbegin(), solid.cend(),
            [&](const QPoint &p) { return shown.pixel(place.x() + p.x(), top + p.y()) == line.pixel(p); });
        if (whole)
            return true;
    }
    return false;
}

} // namespace holm::test
