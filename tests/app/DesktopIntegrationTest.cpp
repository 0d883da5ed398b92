// What the desktop reads about the program: the entry and AppStream file
// agree with the names the program gives itself, the command line answers
// without a window, and the first window fits the screen it opens on.

#include "app/ApplicationIdentity.h"
#include "app/ContentView.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace holm::test {
namespace {

QString desktopFilesDir()
{
    return QStringLiteral(HOLM_DESKTOP_FILES_DIR);
}

// The text of each top-level element of an AppStream component.
QHash<QString, QString> componentFields(const QString &path)
{
    QHash<QString, QString> fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QStringLiteral("component"))
        return fields;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        if (name == QStringLiteral("id") || name == QStringLiteral("name") || name == QStringLiteral("launchable"))
            fields.insert(name, xml.readElementText());
        else
            xml.skipCurrentElement();
    }
    return xml.hasError() ? QHash<QString, QString>() : fields;
}

// The keys of the "[Desktop Entry]" group.
QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

TEST(DesktopIntegration, EntryMatchesTheNamesTheProgramGivesItself)
{
    const QString id = ApplicationIdentity::desktopFileName();
    const auto entry = desktopEntry(desktopFilesDir() + u'/' + id + QStringLiteral(".desktop"));
    ASSERT_FALSE(entry.isEmpty()) << "no desktop entry named after the desktop file name";
    // X11 window managers group the window with its entry by the window class, which Qt takes from the application
    // name.
    EXPECT_EQ(entry.value(QStringLiteral("StartupWMClass")), ApplicationIdentity::applicationName());
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), id);
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("kestrune-holmcrest"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), ApplicationIdentity::displayName());

    const auto component = componentFields(desktopFilesDir() + u'/' + id + QStringLiteral(".metainfo.xml"));
    ASSERT_FALSE(component.isEmpty()) << "no readable AppStream file named after the desktop file name";
    EXPECT_EQ(component.value(QStringLiteral("id")), id);
    EXPECT_EQ(component.value(QStringLiteral("launchable")), id + QStringLiteral(".desktop"));
    EXPECT_EQ(component.value(QStringLiteral("name")), ApplicationIdentity::displayName());
}

// --version and --help answer and end at once: no window, no lock, no vault.
TEST(DesktopIntegration, CommandLineAnswersWithoutStarting)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
        env.insert(QString::fromLatin1(var), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    struct Case {
        const char *argument;
        const char *expected;
    };
    for (const Case &c : { Case { "--version", "Holmcrest " HOLM_VERSION_TEXT }, Case { "--help", "--version" },
             Case { "-v", "Holmcrest " HOLM_VERSION_TEXT } }) {
        SCOPED_TRACE(c.argument);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(HOLM_PROGRAM_PATH), { QString::fromLatin1(c.argument) });
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(QString::fromUtf8(c.expected)));
        EXPECT_TRUE(QDir(home.path()).isEmpty()) << "the program left files behind";
    }
}

TEST(DesktopIntegration, FirstWindowFitsTheScreen)
{
    struct Case {
        QSize available;
        QSize expected;
    };
    const Case cases[] = {
        // Roomy screens: the default size.
        { { 1920, 1080 }, { 1240, 800 } },
        { { 2560, 1400 }, { 1240, 800 } },
        // 1366x768 with no panel, and under a 32-pixel top bar: as tall as fits, never below the minimum.
        { { 1366, 768 }, { 1240, 720 } },
        { { 1366, 736 }, { 1240, 720 } },
        // 1280x800 laptop with a top bar.
        { { 1280, 773 }, { 1240, 725 } },
        // Smaller than the minimum: the minimum stays.
        { { 1024, 600 }, { 1080, 720 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.available.width()).arg(c.available.height()).toStdString());
        EXPECT_EQ(ContentView::firstSize(c.available), c.expected);
    }
}

} // namespace
} // namespace holm::test
