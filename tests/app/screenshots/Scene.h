#pragma once

#include "FakeAccountServer.h"
#include "FakeReferralAuthority.h"
#include "FakeReferralSigningKey.h"
#include "support/TestSupport.h"

#include "app/ContentView.h"

#include <QString>

#include <functional>
#include <vector>

namespace holm::shots {

// One installation's window with the loopback fakes of the remote services,
// made afresh for every scene so that scenes never see each other's state.
struct SceneContext {
    test::Installation &installation;
    test::FakeAccountServer &account;
    test::FakeReferralAuthority &authority;
    test::FakeReferralSigningKey &key;
    ContentView &window;

    // Lets the window draw and the fakes answer for the given time.
    void settle(int milliseconds) const;
};

// A state of the window worth a picture. prepare() brings the window there
// (clicks, scripted panels, fake replies) in the interface language the
// installation starts with; the tool then pictures the window and any sheet
// it shows. It does so once per interface language, each time on a window
// built afresh in that language, or, for a scene whose language is switched
// after, on one window built in Korean whose language then changes: what a
// text chosen at a tap does when the user changes language afterwards.
struct Scene {
    QString name;
    std::function<void(SceneContext &)> prepare;
    bool languageSwitchedAfter = false;
};

const std::vector<Scene> &allScenes();

// Each area adds its scenes from its own file:
//   static const SceneRegistrar registrar({{"transfer-empty", [](SceneContext &c) { ... }}});
struct SceneRegistrar {
    explicit SceneRegistrar(std::vector<Scene> scenes);
};

} // namespace holm::shots
