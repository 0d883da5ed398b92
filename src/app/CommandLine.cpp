#include "app/CommandLine.h"

#include "app/ApplicationIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace holm::commandline {

namespace {

// Qt 6.4's own options, as QGuiApplication, QApplication and the X11
// platform plug-in remove them from the arguments, each with one dash or
// two: those followed by a value, those without one, and those that carry
// their value after "=".
const QStringList kQtOptionsWithValue { QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"), QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("style"),
    QStringLiteral("stylesheet"), QStringLiteral("display"), QStringLiteral("geometry"), QStringLiteral("icon"),
    QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("visual") };
const QStringList kQtFlags { QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("testability"),
    QStringLiteral("qdevel"), QStringLiteral("qdebug"), QStringLiteral("nograb"), QStringLiteral("dograb") };
const QStringList kQtOptionsWithEquals { QStringLiteral("style="), QStringLiteral("stylesheet="),
    QStringLiteral("qmljsdebugger=") };

// The option's name without its one or two dashes, or nothing for an argument that is not an option.
QStringView optionName(const QString &argument)
{
    if (argument.startsWith(QStringLiteral("--")))
        return QStringView(argument).mid(2);
    if (argument.startsWith(u'-'))
        return QStringView(argument).mid(1);
    return {};
}

} // namespace

void describe(QCommandLineParser &options)
{
    options.setApplicationDescription(
        QStringLiteral("Protect files locally and exchange authentic documents. A second start brings the "
                       "running window forward."));
    options.addHelpOption();
    options.addVersionOption();
}

QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The program's name, and everything after "--", are no options.
        if (i == 0) {
            kept.append(argument);
            continue;
        }
        if (argument == QStringLiteral("--")) {
            kept.append(arguments.mid(i));
            break;
        }
        const QStringView name = optionName(argument);
        if (name.isEmpty()) {
            kept.append(argument);
            continue;
        }
        // Qt leaves an option that wants a value and has none where it is.
        if (kQtOptionsWithValue.contains(name) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        if (kQtFlags.contains(name))
            continue;
        const bool carriesValue = std::any_of(kQtOptionsWithEquals.cbegin(), kQtOptionsWithEquals.cend(),
            [name](const QString &prefix) { return name.startsWith(prefix); });
        if (!carriesValue)
            kept.append(argument);
    }
    return kept;
}

std::optional<int> answerWithoutDisplay(int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser options;
    describe(options);
    const QStringList ownArguments = withoutQtOptions(arguments);
    const bool understood = options.parse(ownArguments);
    if (understood && options.isSet(QStringLiteral("version"))) {
        // The name the desktop entry shows, not the short application name.
        std::printf(
            "%s %s\n", qPrintable(ApplicationIdentity::displayName()), qPrintable(ApplicationIdentity::version()));
        return 0;
    }
    const bool help = options.isSet(QStringLiteral("help")) || options.isSet(QStringLiteral("help-all"));
    if (understood && !help)
        return std::nullopt;
    // The usage line names the program from the application's arguments.
    QCoreApplication core(argc, argv);
    ApplicationIdentity::apply();
    if (!understood) {
        std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(QFileInfo(arguments.value(0)).fileName()),
            qPrintable(options.errorText()), qPrintable(options.helpText()));
        return kUsageError;
    }
    options.process(ownArguments); // prints the help asked for and ends the process
    options.showHelp(0);
}

} // namespace holm::commandline
