#include "ui/BringIntoView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>

namespace holm {

namespace {

QScrollArea *scrollAreaAround(QWidget *widget)
{
    for (QWidget *outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer); area && area->widget())
            return area;
    }
    return nullptr;
}

void scrollTo(QWidget *widget)
{
    if (!widget->isVisible())
        return;
    QScrollArea *area = scrollAreaAround(widget);
    if (!area)
        return;
    // The widget has just been shown or has grown: each layout from its own
    // up to the scrolled page places it anew, then the scroll area fits the
    // page, so the widget's place is known before scrolling to it.
    for (QWidget *level = widget->parentWidget(); level && level != area->viewport(); level = level->parentWidget()) {
        if (QLayout *layout = level->layout())
            layout->activate();
    }
    QEvent fit(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &fit);
    // The whole widget, with a little room around it.
    const QRect place(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
    area->ensureVisible(place.center().x(), place.center().y(), place.width() / 2, place.height() / 2 + 16);
}

} // namespace

void bringIntoView(QWidget *widget)
{
    if (!widget)
        return;
    // After whatever else the change that showed it does to the page.
    QMetaObject::invokeMethod(
        widget, [widget] { scrollTo(widget); }, Qt::QueuedConnection);
}

} // namespace holm
