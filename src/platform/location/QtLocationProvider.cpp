#include "QtLocationProvider.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGeoCoordinate>
#include <QMetaObject>

namespace holm {

namespace {

// The bus itself answers these questions at once; the bound is for a bus
// that is wedged.
constexpr int kBusQuestionTimeoutMs = 2000;

} // namespace

QtLocationProvider::QtLocationProvider(QObject *parent)
    : QtLocationProvider(PositioningService {}, parent)
{
}

QtLocationProvider::QtLocationProvider(PositioningService service, QObject *parent)
    : LocationProvider(parent)
    , m_service(std::move(service))
    , m_source(QGeoPositionInfoSource::createDefaultSource(this))
{
    if (!m_service.busAddress.isEmpty()) {
        m_connectionName = QStringLiteral("holm-positioning-%1").arg(quintptr(this), 0, 16);
        QDBusConnection::connectToBus(m_service.busAddress, m_connectionName);
    }
    if (!m_source)
        return;
    // Qt has no accuracy hint; leaving out satellite methods asks the
    // positioning service for street-level accuracy (about a hundred
    // metres), which is all an issuance locality needs.
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &QtLocationProvider::onPositionUpdated);
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, &QtLocationProvider::onErrorOccurred);
}

QtLocationProvider::~QtLocationProvider()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

LocationAuthorization QtLocationProvider::authorizationStatus() const
{
    if (!m_source)
        return LocationAuthorization::Restricted;
    if (m_accessDenied)
        return LocationAuthorization::Denied;
    if (!serviceReachable())
        return LocationAuthorization::Restricted;
    return LocationAuthorization::AuthorizedWhenInUse;
}

bool QtLocationProvider::serviceReachable() const
{
    // Other sources (a receiver on a serial port, a log of positions) answer
    // a request on their own.
    if (m_source->sourceName() != QLatin1String("geoclue2"))
        return true;
    const QDBusConnection bus
        = m_connectionName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(m_connectionName);
    if (!bus.isConnected())
        return false;
    const auto ask = [&bus](const QString &method, const QVariantList &arguments) {
        QDBusMessage question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
        question.setArguments(arguments);
        return bus.call(question, QDBus::Block, kBusQuestionTimeoutMs);
    };
    const QDBusMessage running = ask(QStringLiteral("NameHasOwner"), { m_service.name });
    if (running.type() == QDBusMessage::ReplyMessage && running.arguments().value(0).toBool())
        return true;
    // GeoClue is usually started by the bus on the first request.
    const QDBusMessage startable = ask(QStringLiteral("ListActivatableNames"), {});
    return startable.type() == QDBusMessage::ReplyMessage
        && startable.arguments().value(0).toStringList().contains(m_service.name);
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
    if (!m_source || !serviceReachable()) {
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
