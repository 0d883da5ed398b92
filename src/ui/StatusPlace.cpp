#include "ui/StatusPlace.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace holm {

namespace {

// The child of a status line that lives while the line keeps its place.
const char *const kKeeper = "statusPlaceKeeper";

QScrollArea *scrollAreaAround(QWidget *widget)
{
    for (QWidget *outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer); area && area->widget())
            return area;
    }
    return nullptr;
}

void keepPlace(QWidget *status, bool keep)
{
    QSizePolicy policy = status->sizePolicy();
    if (policy.retainSizeWhenHidden() == keep)
        return;
    policy.setRetainSizeWhenHidden(keep);
    status->setSizePolicy(policy);
}

void releasePlace(QWidget *status)
{
    delete status->findChild<QObject *>(QLatin1String(kKeeper), Qt::FindDirectChildrenOnly);
    keepPlace(status, false);
}

} // namespace

void setStatusShown(QWidget *status, bool shown)
{
    if (shown) {
        releasePlace(status);
        status->setVisible(true);
        return;
    }
    if (status->isHidden())
        return;
    QScrollArea *area = scrollAreaAround(status);
    if (area && status->isVisible() && area->verticalScrollBar()->value() > 0) {
        releasePlace(status);
        keepPlace(status, true);
        // The scroll bar reports the user's scrolling (wheel, keys, the bar
        // itself) as actions; the program's scrolling sets its value only.
        auto *keeper = new QObject(status);
        keeper->setObjectName(QLatin1String(kKeeper));
        QObject::connect(area->verticalScrollBar(), &QAbstractSlider::actionTriggered, keeper,
            [line = QPointer<QWidget>(status), keeper] {
                // Not deleted inside its own call.
                keeper->setParent(nullptr);
                keeper->deleteLater();
                if (line)
                    keepPlace(line, false);
            });
    }
    status->setVisible(false);
}

} // namespace holm
