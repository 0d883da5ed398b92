#pragma once

#include "IssuanceLocation.h"

#include "location/Geocoder.h"
#include "location/LocationProvider.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace holm {

// Captures where this computer is, once per issuance, when the user allows
// it. The capture never fails: refused or unavailable access, a failed or
// invalid fix all give no location, and a failed reverse geocoding gives a
// location with an empty locality. Permission is asked only at the moment
// of a capture, and only when the user has never been asked.
//
// One capture waits at a time. A capture started while another still waits
// first ends the earlier one with no location. The wait for a fix, once one
// is requested, is bounded by kFixTimeLimit: a source that never answers
// ends the capture with no location rather than holding the issuance.
// The wait for the user's answer to the permission question is not bounded.
class IssuanceLocationService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFixTimeLimit{30000};
    static constexpr const char *kGeocodingLocale = "ko_KR";

    IssuanceLocationService(LocationProvider &provider, Geocoder &geocoder, QObject *parent = nullptr);
    // A capture still waiting when the service goes is abandoned, never resumed.
    ~IssuanceLocationService() override;

    QCoro::Task<std::optional<IssuanceLocation>> captureIfAuthorized();

    // The first place's sub-locality, else its locality; none when there is
    // no place, the text is empty, or the lookup failed.
    static QCoro::Task<std::optional<QString>> reverseGeocode(Geocoder &geocoder, LocationFix fix);

    bool isWaiting() const { return m_continuation != nullptr; }
    // For tests that exercise the time limit without waiting half a minute.
    void setFixTimeLimit(std::chrono::milliseconds limit);

private:
    struct Continuation;
    struct Awaiter;

    void onAuthorizationChanged(LocationAuthorization status);
    void onLocationsUpdated(const QList<LocationFix> &locations);
    void onFailed();
    void requestFix();
    void resume(std::optional<LocationFix> fix);

    LocationProvider &m_provider;
    Geocoder &m_geocoder;
    std::shared_ptr<Continuation> m_continuation;
    QTimer m_fixTimer;
};

} // namespace holm
