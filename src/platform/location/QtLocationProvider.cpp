#include "QtLocationProvider.h"

#include <QGeoCoordinate>
#include <QMetaObject>

namespace holm {

QtLocationProvider::QtLocationProvider(QObject *parent)
    : LocationProvider(parent)
    , m_source(QGeoPositionInfoSource::createDefaultSource(this))
{
    if (!m_source)
        return;
    // Qt has no accuracy hint; leaving out satellite methods asks the
    // positioning service for street-level accuracy (about a hundred
    // metres), which is all an issuance locality needs.
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &QtLocationProvider::onPositionUpdated);
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, &QtLocationProvider::onErrorOccurred);
}

LocationAuthorization QtLocationProvider::authorizationStatus() const
{
    if (!m_source)
        return LocationAuthorization::Restricted;
    if (m_accessDenied)
        return LocationAuthorization::Denied;
    return LocationAuthorization::AuthorizedWhenInUse;
}

void QtLocationProvider::requestWhenInUseAuthorization()
{
    // Nothing to ask ahead of the fix on this platform: report the state as it
    // stands, after the caller has returned.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT authorizationChanged(authorizationStatus()); }, Qt::QueuedConnection);
}

void QtLocationProvider::requestLocation()
{
    if (!m_source) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT failed(QStringLiteral("no position source")); }, Qt::QueuedConnection);
        return;
    }
    // 0: the source's own default time-out; the caller bounds its wait itself.
    m_source->requestUpdate(0);
}

void QtLocationProvider::onPositionUpdated(const QGeoPositionInfo &info)
{
    LocationFix fix;
    const QGeoCoordinate coordinate = info.coordinate();
    fix.latitude = coordinate.latitude();
    fix.longitude = coordinate.longitude();
    fix.timestamp = info.timestamp();
    if (coordinate.isValid() && info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        fix.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    else
        fix.horizontalAccuracy = -1;
    Q_EMIT locationsUpdated({fix});
}

void QtLocationProvider::onErrorOccurred(QGeoPositionInfoSource::Error error)
{
    if (error == QGeoPositionInfoSource::AccessError) {
        m_accessDenied = true;
        Q_EMIT authorizationChanged(LocationAuthorization::Denied);
    }
    Q_EMIT failed(QStringLiteral("position source error %1").arg(int(error)));
}

} // namespace holm
