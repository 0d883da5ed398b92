// Writes a PNG of the window for each section in each interface language,
// for review by eye. Runs the application's own window on the desktop's
// platform; scripts/screenshots gives it a throw-away home folder.

#include "app/AppIcons.h"
#include "app/ContentView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QTextStream>
#include <QThread>

#include <cstdio>

namespace {

void settle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationName(QStringLiteral("Holmcrest"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrune Holmcrest"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    holm::AppIcons::installThemePaths();

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: app-screenshots <output folder> [width height]\n", stderr);
        return 2;
    }
    QDir output(args.at(1));
    if (!output.mkpath(QStringLiteral(".")))
        return 1;
    const int width = args.size() > 3 ? args.at(2).toInt() : 1240;
    const int height = args.size() > 3 ? args.at(3).toInt() : 820;

    holm::ContentView window;
    window.resize(width, height);
    window.show();
    settle(400);

    QTextStream out(stdout);
    for (holm::AppLanguage language : holm::allAppLanguages) {
        window.setLanguageCode(holm::rawValue(language));
        int index = 1;
        for (holm::VaultSection section : holm::allVaultSections) {
            window.setSelection(section);
            settle(150);
            const QString name = QStringLiteral("%1-%2-%3.png")
                                     .arg(holm::rawValue(language))
                                     .arg(index++, 2, 10, QLatin1Char('0'))
                                     .arg(holm::rawValue(section));
            if (!window.grab().save(output.filePath(name)))
                return 1;
            out << output.filePath(name) << Qt::endl;
        }
    }
    return 0;
}
