#include "app/ContentViewAccessible.h"

#include "app/ContentView.h"

#include <QAccessibleWidget>

namespace holm {

namespace {

QAccessibleInterface *contentViewInterface(const QString &className, QObject *object)
{
    if (object && object->isWidgetType() && className == QLatin1String(ContentView::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installContentViewAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(contentViewInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace holm
