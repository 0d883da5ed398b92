#pragma once

#include <QStringList>

#include <optional>

class QCommandLineParser;

// What the program's command line answers. Building the application object
// needs a display, and the command line is used from terminals, ssh
// sessions and packaging scripts that have none, so whatever ends the
// process without a window (--help, --version, an option nobody knows) is
// answered before that object exists.
namespace holm::commandline {

// The program's own options: --help, --help-all and --version.
void describe(QCommandLineParser &options);

// The arguments without the options that Qt's application object takes for
// itself ("-platform xcb", "-style=Fusion", "--reverse", the X11 ones such as
// "-display :1"), which the program's own parse would call unknown.
QStringList withoutQtOptions(const QStringList &arguments);

// Answers --help, --version and unknown options and gives the exit status,
// or nothing when the program is to start. An unknown option is answered
// as --help is, on standard error: the parser's message, the usage, status 2.
std::optional<int> answerWithoutDisplay(int &argc, char **argv);

// The exit status of a command line that names an unknown option.
inline constexpr int kUsageError = 2;

} // namespace holm::commandline
