#pragma once

#include "FakeAccountServer.h"
#include "FakeReferralAuthority.h"
#include "FakeReferralSigningKey.h"
#include "support/TestSupport.h"

#include "app/ContentView.h"
#include "location/LocationProvider.h"

#include <QString>

#include <functional>
#include <vector>

namespace holm::shots {

// The computer's location source: never asked before, and silent until a
// scene gives the user's answer to the permission question.
class SceneLocationProvider final : public LocationProvider {
public:
    LocationAuthorization authorizationStatus() const override { return m_status; }
    void requestWhenInUseAuthorization() override { }
    void requestLocation() override { }

    void answerAuthorization(LocationAuthorization status)
    {
        m_status = status;
        Q_EMIT authorizationChanged(status);
    }

private:
    LocationAuthorization m_status = LocationAuthorization::NotDetermined;
};

// One installation's window with the loopback fakes of the remote services,
// made afresh for every scene so that scenes never see each other's state.
struct SceneContext {
    test::Installation &installation;
    test::FakeAccountServer &account;
    test::FakeReferralAuthority &authority;
    test::FakeReferralSigningKey &key;
    SceneLocationProvider &location;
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
    // Runs on the installation before the window starts, for what the window
    // finds at its start: an earlier run's files, a fault of the disk.
    std::function<void(test::Installation &)> beforeStart = {};
};

const std::vector<Scene> &allScenes();

// Each area adds its scenes from its own file:
//   static const SceneRegistrar registrar({{"transfer-empty", [](SceneContext &c) { ... }}});
struct SceneRegistrar {
    explicit SceneRegistrar(std::vector<Scene> scenes);
};

} // namespace holm::shots
