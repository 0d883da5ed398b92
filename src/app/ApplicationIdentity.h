#pragma once

#include <QString>

namespace holm {

// The names the desktop knows the application by. The installed desktop
// entry and AppStream file (resources/linux) repeat them: the entry's file
// name is the desktop file name, its StartupWMClass the application name.
struct ApplicationIdentity {
    static QString organizationName() { return QStringLiteral("Kestrune"); }
    // Also the class of the window on X11, and the settings file's name.
    static QString applicationName() { return QStringLiteral("Holmcrest"); }
    static QString displayName() { return QStringLiteral("Kestrune Holmcrest"); }
    // The desktop entry's name without ".desktop"; the window's app id on Wayland.
    static QString desktopFileName() { return QStringLiteral("com.kestrune.holmcrest"); }
    static QString version();

    // Sets the names above and the version on the running application.
    static void apply();
};

} // namespace holm
