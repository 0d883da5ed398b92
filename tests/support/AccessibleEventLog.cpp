#include "AccessibleEventLog.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace holm::test {

namespace {

QPlatformAccessibility *platformAccessibility()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

} // namespace

AccessibleEventLog::AccessibleEventLog()
{
    s_current = this;
    QAccessible::installUpdateHandler(&record);
    if (QPlatformAccessibility *platform = platformAccessibility())
        platform->setActive(true);
}

AccessibleEventLog::~AccessibleEventLog()
{
    if (QPlatformAccessibility *platform = platformAccessibility())
        platform->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    s_current = nullptr;
}

void AccessibleEventLog::record(QAccessibleEvent *event)
{
    if (!s_current)
        return;
    Entry entry { event->type(), event->object(), QAccessible::NoRole, {}, {} };
    if (QAccessibleInterface *iface = event->accessibleInterface()) {
        entry.role = iface->role();
        entry.name = iface->text(QAccessible::Name);
        entry.description = iface->text(QAccessible::Description);
    }
    s_current->m_entries.append(entry);
}

} // namespace holm::test
