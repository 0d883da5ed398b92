#include "app/ApplicationIdentity.h"
#include "app/ContentView.h"
#include "app/SingleInstance.h"
#include "ui/AppIcons.h"
#include "ui/KestruneHomeLogo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCursor>
#include <QScreen>

#include <cstdio>
#include <optional>

namespace {

void describeOptions(QCommandLineParser &options)
{
    options.setApplicationDescription(
        QStringLiteral("Protect files locally and exchange authentic documents. A second start brings the "
                       "running window forward."));
    options.addHelpOption();
    options.addVersionOption();
}

// Answers --help and --version, or nothing when neither was asked for.
// Building the QApplication needs a display, and these are asked for from
// terminals, ssh sessions and packaging scripts that have none, so they are
// answered before it exists.
std::optional<int> answerWithoutDisplay(int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser options;
    describeOptions(options);
    // Qt's own options (-platform, -display, ...) are unknown here; they
    // are the application object's to take, and the full parse after it
    // reports what is left. Only the two answers are looked for now.
    const bool understood = options.parse(arguments);
    if (options.isSet(QStringLiteral("version"))) {
        // The name the desktop entry shows, not the short application name.
        std::printf("%s %s\n", qPrintable(holm::ApplicationIdentity::displayName()),
            qPrintable(holm::ApplicationIdentity::version()));
        return 0;
    }
    const bool help = options.isSet(QStringLiteral("help"));
    const bool helpAll = options.isSet(QStringLiteral("help-all"));
    if (!help && !helpAll)
        return std::nullopt;
    // The usage line names the program from the application's arguments.
    QCoreApplication core(argc, argv);
    holm::ApplicationIdentity::apply();
    if (understood)
        options.process(core); // prints the help asked for and ends the process
    options.showHelp(0);
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform plug-ins consume the launch's startup token while the
    // application object is built; a launch that hands over passes it on.
    const QString activationToken = holm::SingleInstance::launchActivationToken();

    if (const std::optional<int> answered = answerWithoutDisplay(argc, argv))
        return *answered;

    QApplication app(argc, argv);
    holm::ApplicationIdentity::apply();

    QCommandLineParser options;
    describeOptions(options);
    // Ends the process for unknown options.
    options.process(app);

    // One copy per vault: a later launch only brings the running window
    // forward, and ends before anything of it reads or writes the vault.
    holm::SingleInstance instance(holm::SingleInstance::defaultLockFolder(),
        holm::SingleInstance::defaultSocketFolder(), QStringLiteral("kestrune-holmcrest"));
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
