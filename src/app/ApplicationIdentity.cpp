#include "app/ApplicationIdentity.h"

#include <QGuiApplication>

namespace holm {

void ApplicationIdentity::apply()
{
    QGuiApplication::setOrganizationName(organizationName());
    QGuiApplication::setApplicationName(applicationName());
    QGuiApplication::setApplicationDisplayName(displayName());
    QGuiApplication::setApplicationVersion(QStringLiteral(HOLM_VERSION));
    QGuiApplication::setDesktopFileName(desktopFileName());
}

} // namespace holm
