#include "ui/StatusAnnouncement.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace holm {

void announceStatus(QWidget *status, const QString &before, const QString &after)
{
    if (!status || after.isEmpty() || after == before || !status->isVisible())
        return;
    QAccessibleEvent alert(status, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace holm
