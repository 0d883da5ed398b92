// Every section as it first shows, in the sidebar's order.

#include "Scene.h"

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

const SceneRegistrar registrar(sectionScenes());

} // namespace
} // namespace holm::shots
