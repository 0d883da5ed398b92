// Writes PNGs of the window in each registered scene and each interface
// language, for review by eye: <scene>-<language>.png, and
// <scene>-<language>-sheet<n>.png for every sheet the scene leaves open. Each
// picture is of the scene built in its own language, as its user sees it;
// a scene marked so is built once in Korean and pictured after each change
// of language.
// The window runs on the desktop's platform (scripts/screenshots gives it a
// virtual X server) over an in-memory installation and loopback fakes.

#include "Scene.h"

#include "location/NullGeocoder.h"
#include "ui/AppIcons.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>

namespace holm::shots {

namespace {

std::vector<Scene> &registry()
{
    static std::vector<Scene> scenes;
    return scenes;
}

void settleFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

void SceneContext::settle(int milliseconds) const
{
    settleFor(milliseconds);
}

const std::vector<Scene> &allScenes()
{
    return registry();
}

SceneRegistrar::SceneRegistrar(std::vector<Scene> scenes)
{
    for (Scene &scene : scenes)
        registry().push_back(std::move(scene));
}

} // namespace holm::shots

namespace {

using namespace holm;

// One run of a scene: a fresh installation whose stored interface language is
// the given one, its fakes and its window, brought to the scene's state.
class Stage {
public:
    explicit Stage(AppLanguage language)
        : started(account.start())
    {
        installation.defaults->setValue(ContentView::languageKey(), rawValue(language));
        environment.services = installation.services();
        environment.settings.accountBaseUrl = account.accountBase();
        environment.settings.mfaBaseUrl = account.mfaBase();
        environment.settings.websiteBaseUrl = account.websiteBase();
        environment.settings.issuerPageUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        // The genuine sample envelopes judge as genuine only against the built-in digests.
        environment.settings.trustedEnvelopeDigests = BuildSettings::compiled().trustedEnvelopeDigests;
        environment.settings.referralAuthorityUrl = authority.baseUrl();
        environment.settings.referralAuthorityPublicKey = key.publicKeyBase64Url();
        environment.locationProvider = &location;
        environment.geocoder = &geocoder;
        environment.statusClearDelay = std::chrono::minutes(10);
        environment.terminate = [] {};
    }

    ~Stage()
    {
        window.reset();
        shots::settleFor(50);
    }

    bool prepare(const shots::Scene &scene)
    {
        if (!started)
            return false;
        if (scene.beforeStart)
            scene.beforeStart(installation);
        window = std::make_unique<ContentView>(std::move(environment));
        window->resize(1240, 820);
        window->show();
        shots::SceneContext context { installation, account, authority, key, location, *window };
        context.settle(300);
        scene.prepare(context);
        context.settle(300);
        return true;
    }

    ContentView &view() { return *window; }

private:
    test::Installation installation;
    test::FakeAccountServer account;
    test::FakeReferralAuthority authority;
    test::FakeReferralSigningKey key;
    bool started;
    shots::SceneLocationProvider location;
    NullGeocoder geocoder;
    ContentView::Environment environment;
    std::unique_ptr<ContentView> window;
};

// Writes the window and every sheet it shows; false when a file could not be written.
bool picture(ContentView &window, const QDir &output, const QString &base, QTextStream &out)
{
    const QString path = output.filePath(base + QStringLiteral(".png"));
    if (!window.grab().save(path))
        return false;
    out << path << Qt::endl;
    int sheet = 0;
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (!dialog->isVisible())
            continue;
        const QString sheetPath = output.filePath(base + QStringLiteral("-sheet%1.png").arg(++sheet));
        if (!dialog->grab().save(sheetPath))
            return false;
        out << sheetPath << Qt::endl;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace holm;
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationName(QStringLiteral("Holmcrest"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrune Holmcrest"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    AppIcons::installThemePaths();

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: app-screenshots <output folder> [scene pattern]\n", stderr);
        return 2;
    }
    QDir output(args.at(1));
    if (!output.mkpath(QStringLiteral(".")))
        return 1;
    const QRegularExpression pattern(args.size() > 2 ? args.at(2) : QStringLiteral("."));

    QTextStream out(stdout);
    for (const shots::Scene &scene : shots::allScenes()) {
        if (!pattern.match(scene.name).hasMatch())
            continue;
        if (scene.languageSwitchedAfter) {
            // Built in Korean; the user then changes the language with the window as it is.
            QLocale::setDefault(QLocale::system());
            Stage stage(AppLanguage::ko);
            if (!stage.prepare(scene))
                return 1;
            for (AppLanguage language : allAppLanguages) {
                stage.view().setLanguageCode(rawValue(language));
                shots::settleFor(150);
                if (!picture(stage.view(), output, QStringLiteral("%1-%2").arg(scene.name, rawValue(language)), out))
                    return 1;
            }
            continue;
        }
        // What a user of each language sees: the scene built afresh in that language.
        for (AppLanguage language : allAppLanguages) {
            // A scene may pick a locale for its numbers and dates; the next starts afresh.
            QLocale::setDefault(QLocale::system());
            Stage stage(language);
            if (!stage.prepare(scene))
                return 1;
            if (!picture(stage.view(), output, QStringLiteral("%1-%2").arg(scene.name, rawValue(language)), out))
                return 1;
        }
    }
    return 0;
}
