#include "app/ApplicationIdentity.h"

#include <QGuiApplication>

namespace holm {

QString ApplicationIdentity::version()
{
    return QStringLiteral(HOLM_VERSION);
}

void ApplicationIdentity::apply()
{
    QGuiApplication::setOrganizationName(organizationName());
    QGuiApplication::setApplicationName(applicationName());
    QGuiApplication::setApplicationDisplayName(displayName());
    QGuiApplication::setApplicationVersion(version());
    QGuiApplication::setDesktopFileName(desktopFileName());
}

} // namespace holm
