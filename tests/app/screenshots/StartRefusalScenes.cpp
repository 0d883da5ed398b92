// The window a refused start shows, once for each reason, in front of the
// main window only to be pictured: the real one stands alone on the desktop.

#include "Scene.h"

#include "app/StartRefusal.h"

#include <QMessageBox>

namespace holm::shots {
namespace {

void showRefusal(SceneContext &context, StartRefusal::Reason reason)
{
    const QString folder = QStringLiteral("/home/minji/.local/share/KestruneHolmcrest");
    const StartRefusal refusal(reason, folder, folder + QStringLiteral("/kestrune-holmcrest.lock"), 48213,
        QStringLiteral("minji-desktop"), QStringLiteral("Read-only file system"));
    QMessageBox *window = refusal.window(currentLanguage(context.window.languageCode()), &context.window).release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    context.settle(200);
}

const SceneRegistrar registrar({
    { QStringLiteral("start-refused-held"),
        [](SceneContext &context) { showRefusal(context, StartRefusal::Reason::Held); } },
    { QStringLiteral("start-refused-stale-lock"),
        [](SceneContext &context) { showRefusal(context, StartRefusal::Reason::StaleLock); } },
    { QStringLiteral("start-refused-no-lock"),
        [](SceneContext &context) { showRefusal(context, StartRefusal::Reason::NoLock); } },
});

} // namespace
} // namespace holm::shots
