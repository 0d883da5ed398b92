// Writes PNGs of the window in each registered scene and each interface
// language, for review by eye: <scene>-<language>.png, and
// <scene>-<language>-sheet<n>.png for every sheet the scene leaves open.
// The window runs on the desktop's platform (scripts/screenshots gives it a
// virtual X server) over an in-memory installation and loopback fakes.

#include "Scene.h"

#include "location/LocationProvider.h"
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

// The location source of a machine that was never asked.
class IdleLocationProvider final : public LocationProvider {
public:
    LocationAuthorization authorizationStatus() const override { return LocationAuthorization::NotDetermined; }
    void requestWhenInUseAuthorization() override { }
    void requestLocation() override { }
};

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
        // A scene may pick a locale for its numbers and dates; the next starts afresh.
        QLocale::setDefault(QLocale::system());
        test::Installation installation;
        test::FakeAccountServer account;
        test::FakeReferralAuthority authority;
        test::FakeReferralSigningKey key;
        if (!account.start())
            return 1;
        shots::IdleLocationProvider location;
        NullGeocoder geocoder;

        ContentView::Environment environment;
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

        auto window = std::make_unique<ContentView>(std::move(environment));
        window->resize(1240, 820);
        window->show();
        shots::SceneContext context { installation, account, authority, key, *window };
        context.settle(300);
        scene.prepare(context);
        context.settle(300);

        for (AppLanguage language : allAppLanguages) {
            window->setLanguageCode(rawValue(language));
            context.settle(150);
            const QString base = QStringLiteral("%1-%2").arg(scene.name, rawValue(language));
            const QString path = output.filePath(base + QStringLiteral(".png"));
            if (!window->grab().save(path))
                return 1;
            out << path << Qt::endl;
            int sheet = 0;
            for (QDialog *dialog : window->findChildren<QDialog *>()) {
                if (!dialog->isVisible())
                    continue;
                const QString sheetPath = output.filePath(base + QStringLiteral("-sheet%1.png").arg(++sheet));
                if (!dialog->grab().save(sheetPath))
                    return 1;
                out << sheetPath << Qt::endl;
            }
        }
        window.reset();
        context.settle(50);
    }
    return 0;
}
