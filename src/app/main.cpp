#include "app/ApplicationIdentity.h"
#include "app/CommandLine.h"
#include "app/ContentView.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "files/Folders.h"
#include "ui/AppIcons.h"
#include "ui/KestruneHomeLogo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QScreen>

#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    // The platform plug-ins consume the launch's startup token while the
    // application object is built; a launch that hands over passes it on.
    const QString activationToken = holm::SingleInstance::launchActivationToken();

    if (const std::optional<int> answered = holm::commandline::answerWithoutDisplay(argc, argv))
        return *answered;

    QApplication app(argc, argv);
    holm::ApplicationIdentity::apply();

    // What the platform plug-in in use left of Qt's options ("-display"
    // without X11) is answered as any unknown option is.
    QCommandLineParser options;
    holm::commandline::describe(options);
    if (!options.parse(QCoreApplication::arguments())) {
        std::fprintf(
            stderr, "kestrune-holmcrest: %s\n\n%s", qPrintable(options.errorText()), qPrintable(options.helpText()));
        return holm::commandline::kUsageError;
    }

    // Taken over once this copy holds the lock, and given back after the
    // lock is released: a signal in between ends the event loop instead of
    // the process, so the lock never outlives the copy.
    std::optional<holm::TerminationSignals> termination;
    // One copy per vault: a later launch only brings the running window
    // forward, and ends before anything of it reads or writes the vault.
    holm::SingleInstance instance(holm::SingleInstance::defaultLockFolder(), holm::Folders::defaultPrivateFolders(),
        QStringLiteral("kestrune-holmcrest"));
    switch (instance.claim(activationToken)) {
    case holm::SingleInstance::Outcome::HandedOver:
        return 0;
    case holm::SingleInstance::Outcome::Failed:
        instance.refusal().report();
        return 1;
    case holm::SingleInstance::Outcome::Primary:
        break;
    }
    termination.emplace();
    QObject::connect(
        &*termination, &holm::TerminationSignals::terminationRequested, &app, [] { QApplication::quit(); });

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
    // quit() does nothing before the event loop runs.
    if (termination->received())
        return 0;
    return app.exec();
}
