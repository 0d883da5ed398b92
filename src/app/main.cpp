#include "ui/AppIcons.h"
#include "app/ApplicationIdentity.h"
#include "app/ContentView.h"
#include "ui/KestruneHomeLogo.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The platform plug-ins consume the launch's startup token while the
    // application object is built; a launch that hands over passes it on.
    const QString activationToken = holm::SingleInstance::launchActivationToken();

    QApplication app(argc, argv);
    holm::ApplicationIdentity::apply();

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Protect files locally and exchange authentic documents. A second start brings the "
                       "running window forward."));
    options.addHelpOption();
    options.addVersionOption();
    // Prints and ends the process for --help, --version and unknown options.
    options.process(app);

    // One copy per user: a later launch only brings the running window
    // forward, and ends before anything of it reads or writes the vault.
    holm::SingleInstance instance(holm::SingleInstance::defaultFolder(), QStringLiteral("kestrune-holmcrest"));
    switch (instance.claim(activationToken)) {
    case holm::SingleInstance::Outcome::HandedOver:
        return 0;
    case holm::SingleInstance::Outcome::Failed:
        std::fprintf(stderr, "kestrune-holmcrest: %s\n", qPrintable(instance.errorString()));
        return 1;
    case holm::SingleInstance::Outcome::Primary:
        break;
    }

    // One look on every desktop; the window draws its own sidebar and cards over it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    holm::AppIcons::installThemePaths();
    QApplication::setWindowIcon(holm::KestruneHomeLogo::icon());

    // The one window: its content is the root view, which lives as long as the application.
    holm::ContentView window;
    QObject::connect(&instance, &holm::SingleInstance::activationRequested, &window,
        [&window](const QString &token) { holm::SingleInstance::bringForward(window, token); });
    // Desktops open a new window on the screen under the pointer.
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    window.resize(holm::ContentView::firstSize(screen->availableGeometry().size()));
    window.show();
    return app.exec();
}
