#pragma once

#include "LocationProvider.h"

#include <QGeoPositionInfoSource>

namespace holm {

// The location provider of the running application, over Qt Positioning's
// default source (GeoClue on most desktops). Linux asks no per-application
// question up front: the positioning service (or its agent) decides when a
// fix is requested. So the state is "restricted" when the machine has no
// position source at all, or when the positioning service that source
// talks to is neither running nor startable on its bus; "denied" once the
// service refused access; and "authorized when in use" otherwise. It is
// never "not determined".
class QtLocationProvider final : public LocationProvider {
    Q_OBJECT
public:
    // Where the GeoClue source finds its service. Without a bus or the
    // service on it, a fix request is never answered: the source only gives
    // up after minutes.
    struct PositioningService {
        // A D-Bus address; empty for the system bus.
        QString busAddress;
        QString name = QStringLiteral("org.freedesktop.GeoClue2");
    };

    explicit QtLocationProvider(QObject *parent = nullptr);
    explicit QtLocationProvider(PositioningService service, QObject *parent = nullptr);
    ~QtLocationProvider() override;

    LocationAuthorization authorizationStatus() const override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

private:
    bool serviceReachable() const;
    void onPositionUpdated(const QGeoPositionInfo &info);
    void onErrorOccurred(QGeoPositionInfoSource::Error error);

    PositioningService m_service;
    QString m_connectionName;
    QGeoPositionInfoSource *m_source = nullptr;
    bool m_accessDenied = false;
};

} // namespace holm
