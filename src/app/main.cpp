#include "ui/AppIcons.h"
#include "app/ContentView.h"
#include "ui/KestruneHomeLogo.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationName(QStringLiteral("Holmcrest"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrune Holmcrest"));
    // One look on every desktop; the window draws its own sidebar and cards over it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    holm::AppIcons::installThemePaths();
    QApplication::setWindowIcon(holm::KestruneHomeLogo::icon());

    // The one window: its content is the root view, which lives as long as the application.
    holm::ContentView window;
    window.resize(1240, 800);
    window.show();
    return app.exec();
}
