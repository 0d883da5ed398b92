#pragma once

#include "LocationProvider.h"

#include <QGeoPositionInfoSource>

namespace holm {

// The location provider of the running application, over Qt Positioning's
// default source (GeoClue on most desktops). Linux asks no per-application
// question up front: the positioning service (or its agent) decides when a
// fix is requested. So the state is "restricted" when the machine has no
// position source at all, "denied" once the service refused access, and
// "authorized when in use" otherwise; it is never "not determined".
class QtLocationProvider final : public LocationProvider {
    Q_OBJECT
public:
    explicit QtLocationProvider(QObject *parent = nullptr);

    LocationAuthorization authorizationStatus() const override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

private:
    void onPositionUpdated(const QGeoPositionInfo &info);
    void onErrorOccurred(QGeoPositionInfoSource::Error error);

    QGeoPositionInfoSource *m_source = nullptr;
    bool m_accessDenied = false;
};

} // namespace holm
