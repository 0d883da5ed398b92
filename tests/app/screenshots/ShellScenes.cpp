// Every section as it first shows, in the sidebar's order; Home and the
// points page after a language choice the disk had no room for; Home at a
// start whose defaults file cannot be read.

#include "Scene.h"

#include "app/DetailHeader.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

namespace holm::shots {
namespace {

std::vector<Scene> sectionScenes()
{
    std::vector<Scene> scenes;
    int index = 1;
    for (VaultSection section : allVaultSections) {
        scenes.push_back({ QStringLiteral("%1-%2").arg(index++, 2, 10, QLatin1Char('0')).arg(rawValue(section)),
            [section](SceneContext &context) { context.window.setSelection(section); } });
    }
    return scenes;
}

// Another language is chosen while every write is cut short, as on a full
// disk: the window stays in its language and the page says why.
void chooseLanguageOnAFullDisk(SceneContext &context)
{
    QComboBox *picker = context.window.detailHeader()->languagePicker();
    const QString other = context.window.languageCode() == QStringLiteral("en") ? QStringLiteral("ja")
                                                                                 : QStringLiteral("en");
    const test::WriteLimit full(16);
    picker->setCurrentIndex(picker->findData(other));
}

const SceneRegistrar registrar(sectionScenes());
const SceneRegistrar fullDisk({ { QStringLiteral("home-language-not-saved"), chooseLanguageOnAFullDisk },
    { QStringLiteral("points-language-not-saved"), [](SceneContext &context) {
         context.window.setSelection(VaultSection::points);
         context.settle(100);
         chooseLanguageOnAFullDisk(context);
     } } });

// The defaults file gave the language and then became a folder: the start
// reads no more of it, and Home says so in the language it had read.
const SceneRegistrar unreadableDefaults(
    { { QStringLiteral("home-defaults-unreadable"), [](SceneContext &context) { context.settle(100); }, false,
        [](test::Installation &installation) {
            const QString file = installation.defaultsFile();
            QFile::remove(file);
            QDir().mkpath(file);
            installation.defaults->childKeys(QStringLiteral("holm.vault.staged-writes.v1"));
        } } });

} // namespace
} // namespace holm::shots
