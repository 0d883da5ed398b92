// What the desktop reads about the program: the entry and AppStream file
// agree with the names the program gives itself, the command line answers
// without a window, and the first window fits the screen it opens on.

#include "app/ApplicationIdentity.h"
#include "app/CommandLine.h"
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

// --version and --help answer and end at once: no window, no lock, no vault,
// and no display either (a terminal, an ssh session, a packaging script).
// An option nobody knows is answered the same way, as an error with the usage.
TEST(DesktopIntegration, CommandLineAnswersWithoutStarting)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
        env.insert(QString::fromLatin1(var), home.path());
    for (const char *var : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
        env.remove(QString::fromLatin1(var));

    struct Case {
        QStringList arguments;
        int status;
        // Expected on standard output (0) or standard error (2); empty: the version line.
        const char *expected;
    };
    // --version names the program as the desktop entry does.
    const QString version = ApplicationIdentity::displayName() + QStringLiteral(" " HOLM_VERSION_TEXT "\n");
    const Case cases[] = {
        { { QStringLiteral("--version") }, 0, "" },
        { { QStringLiteral("-v") }, 0, "" },
        { { QStringLiteral("--help") }, 0, "--version" },
        { { QStringLiteral("-h") }, 0, "--help" },
        { { QStringLiteral("--help-all") }, 0, "--version" },
        // Qt's own options are left for the application object, which is never built.
        { { QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--help") }, 0, "--version" },
        { { QStringLiteral("-style=Fusion"), QStringLiteral("--reverse"), QStringLiteral("-v") }, 0, "" },
        { { QStringLiteral("--bogus") }, 2, "Unknown option 'bogus'" },
        { { QStringLiteral("-display"), QStringLiteral(":0"), QStringLiteral("--bogus") }, 2,
            "Unknown option 'bogus'" },
        { { QStringLiteral("--version"), QStringLiteral("--bogus") }, 2, "Unknown option 'bogus'" },
        // A Qt option that wants a value and has none is no Qt option.
        { { QStringLiteral("-platform") }, 2, "Unknown option" },
    };
    // The desktop's default platform plug-in, or X11 named, with nothing to connect to.
    for (const QString &platform : { QString(), QStringLiteral("xcb") }) {
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        for (const Case &c : cases) {
            SCOPED_TRACE((platform + u' ' + c.arguments.join(u' ')).toStdString());
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(HOLM_PROGRAM_PATH), c.arguments);
            ASSERT_TRUE(program.waitForFinished(30000));
            const QString output = QString::fromUtf8(program.readAllStandardOutput());
            const QString errors = QString::fromUtf8(program.readAllStandardError());
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            EXPECT_EQ(program.exitCode(), c.status) << errors.toStdString();
            if (c.status != 0) {
                // The usage follows the error, as --help gives it.
                EXPECT_TRUE(errors.contains(QString::fromUtf8(c.expected))) << errors.toStdString();
                EXPECT_TRUE(errors.contains(QStringLiteral("Usage: "))) << errors.toStdString();
                EXPECT_TRUE(errors.contains(QStringLiteral("--version"))) << errors.toStdString();
                EXPECT_TRUE(output.isEmpty()) << output.toStdString();
            } else if (*c.expected) {
                EXPECT_TRUE(output.contains(QString::fromUtf8(c.expected))) << output.toStdString();
            } else {
                EXPECT_EQ(output, version);
            }
            EXPECT_TRUE(QDir(home.path()).isEmpty()) << "the program left files behind";
        }
    }
}

// Qt's own options leave the arguments before the program's parse, as the
// application object would take them; anything else stays to be judged.
TEST(DesktopIntegration, QtOptionsAreLeftToTheApplicationObject)
{
    struct Case {
        QStringList arguments;
        QStringList kept;
    };
    const QString program = QStringLiteral("kestrune-holmcrest");
    const Case cases[] = {
        { { program, QStringLiteral("-platform"), QStringLiteral("xcb") }, { program } },
        { { program, QStringLiteral("--platform"), QStringLiteral("offscreen"), QStringLiteral("--help") },
            { program, QStringLiteral("--help") } },
        { { program, QStringLiteral("-style=Fusion"), QStringLiteral("-stylesheet"), QStringLiteral("a.qss") },
            { program } },
        { { program, QStringLiteral("-reverse"), QStringLiteral("-qmljsdebugger=port:1234"), QStringLiteral("-display"),
              QStringLiteral(":1"), QStringLiteral("-nograb") },
            { program } },
        // Not Qt's: an unknown word, a value-less option at the end, a value glued on with "=".
        { { program, QStringLiteral("--bogus"), QStringLiteral("-platform=xcb"), QStringLiteral("-title") },
            { program, QStringLiteral("--bogus"), QStringLiteral("-platform=xcb"), QStringLiteral("-title") } },
        // A plain word stays, and nothing after "--" is an option.
        { { program, QStringLiteral("file"), QStringLiteral("--"), QStringLiteral("-reverse") },
            { program, QStringLiteral("file"), QStringLiteral("--"), QStringLiteral("-reverse") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(commandline::withoutQtOptions(c.arguments), c.kept);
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
