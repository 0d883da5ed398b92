#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationName(QStringLiteral("Holmcrest"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrune Holmcrest"));
    window.setMinimumSize(1080, 720);
    window.show();
    return app.exec();
}
