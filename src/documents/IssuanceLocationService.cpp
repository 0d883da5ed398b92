#include "IssuanceLocationService.h"

#include <QMetaObject>

#include <cmath>
#include <coroutine>

namespace holm {

struct IssuanceLocationService::Continuation {
    bool resumed = false;
    std::optional<LocationFix> result;
    std::coroutine_handle<> waiter;
};

// Holds a plain pointer: the capture's frame keeps the continuation alive,
// and an awaiter that owns a reference runs into compilers that destroy
// co_await temporaries twice.
struct IssuanceLocationService::Awaiter {
    Continuation *continuation;

    bool await_ready() const noexcept { return continuation->resumed; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { continuation->waiter = handle; }
    std::optional<LocationFix> await_resume() { return std::move(continuation->result); }
};

namespace {

bool isAuthorized(LocationAuthorization status)
{
    return status == LocationAuthorization::AuthorizedAlways || status == LocationAuthorization::AuthorizedWhenInUse;
}

} // namespace

IssuanceLocationService::IssuanceLocationService(LocationProvider &provider, Geocoder &geocoder, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
    , m_geocoder(geocoder)
{
    m_fixTimer.setSingleShot(true);
    m_fixTimer.setInterval(kFixTimeLimit);
    connect(&m_fixTimer, &QTimer::timeout, this, [this] { resume(std::nullopt); });
    connect(&m_provider, &LocationProvider::authorizationChanged, this,
            &IssuanceLocationService::onAuthorizationChanged);
    connect(&m_provider, &LocationProvider::locationsUpdated, this, &IssuanceLocationService::onLocationsUpdated);
    connect(&m_provider, &LocationProvider::failed, this, [this] { onFailed(); });
}

IssuanceLocationService::~IssuanceLocationService() = default;

void IssuanceLocationService::setFixTimeLimit(std::chrono::milliseconds limit)
{
    m_fixTimer.setInterval(limit);
}

QCoro::Task<std::optional<IssuanceLocation>> IssuanceLocationService::captureIfAuthorized()
{
    // The issuance never starts a second capture while one waits; should
    // anything else do so, the earlier one ends with no location rather than
    // being overwritten and left waiting for ever.
    if (m_continuation)
        resume(std::nullopt);

    auto continuation = std::make_shared<Continuation>();
    m_continuation = continuation;
    switch (m_provider.authorizationStatus()) {
    case LocationAuthorization::NotDetermined:
        m_provider.requestWhenInUseAuthorization();
        break;
    case LocationAuthorization::AuthorizedAlways:
    case LocationAuthorization::AuthorizedWhenInUse:
        requestFix();
        break;
    case LocationAuthorization::Restricted:
    case LocationAuthorization::Denied:
        m_continuation.reset();
        co_return std::nullopt;
    }

    const std::optional<LocationFix> fix = co_await Awaiter{continuation.get()};
    if (!fix)
        co_return std::nullopt;
    // A negative accuracy marks an invalid fix; NaN is no better.
    if (!(fix->horizontalAccuracy >= 0))
        co_return std::nullopt;

    Geocoder &geocoder = m_geocoder;
    const std::optional<QString> locality = co_await reverseGeocode(geocoder, *fix);

    IssuanceLocation location;
    location.latitude = fix->latitude;
    location.longitude = fix->longitude;
    location.horizontalAccuracy = fix->horizontalAccuracy;
    location.capturedAt = fix->timestamp.toUTC().toString(Qt::ISODate);
    location.localityLabel = locality.value_or(QString());
    co_return location;
}

QCoro::Task<std::optional<QString>> IssuanceLocationService::reverseGeocode(Geocoder &geocoder, LocationFix fix)
{
    QList<GeocodedPlace> places;
    try {
        places = co_await geocoder.reverseGeocode(fix.latitude, fix.longitude, QString::fromLatin1(kGeocodingLocale));
    } catch (...) {
        co_return std::nullopt;
    }
    if (places.isEmpty())
        co_return std::nullopt;
    const GeocodedPlace &first = places.constFirst();
    // An empty sub-locality is not replaced by the locality.
    const std::optional<QString> text = first.subLocality ? first.subLocality : first.locality;
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return *text;
}

void IssuanceLocationService::requestFix()
{
    m_fixTimer.start();
    m_provider.requestLocation();
}

void IssuanceLocationService::onAuthorizationChanged(LocationAuthorization status)
{
    if (!m_continuation)
        return;
    if (status == LocationAuthorization::NotDetermined)
        return;
    if (isAuthorized(status)) {
        if (!m_fixTimer.isActive())
            requestFix();
        return;
    }
    resume(std::nullopt);
}

void IssuanceLocationService::onLocationsUpdated(const QList<LocationFix> &locations)
{
    if (!m_continuation)
        return;
    resume(locations.isEmpty() ? std::nullopt : std::optional<LocationFix>(locations.constLast()));
}

void IssuanceLocationService::onFailed()
{
    resume(std::nullopt);
}

void IssuanceLocationService::resume(std::optional<LocationFix> fix)
{
    if (!m_continuation)
        return;
    m_fixTimer.stop();
    const std::shared_ptr<Continuation> continuation = std::exchange(m_continuation, nullptr);
    continuation->result = std::move(fix);
    continuation->resumed = true;
    if (!continuation->waiter)
        return;  // answered before the capture started waiting
    // Resume from the event loop, not from inside the provider's signal: the
    // issuance that waits goes on to seal and write, which should not run
    // nested in the location source's own call.
    QMetaObject::invokeMethod(
        this,
        [continuation] {
            if (auto waiter = std::exchange(continuation->waiter, nullptr))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

} // namespace holm
