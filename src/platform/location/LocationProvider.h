#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace holm {

// The application's permission to read the computer's location, in the five
// states the issuance location capture distinguishes.
enum class LocationAuthorization {
    NotDetermined,
    Restricted,
    Denied,
    AuthorizedAlways,
    AuthorizedWhenInUse,
};

// One position fix. A negative (or NaN) horizontal accuracy marks a fix
// whose position must not be trusted.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = -1;  // metres
    QDateTime timestamp;             // when the fix was taken
};

// The computer's location source: authorisation state, one fix on request,
// and callbacks for the answers. Answers arrive as signals on the thread the
// provider lives on (the main thread), never from inside the request call
// itself, so a caller may request and then start waiting.
class LocationProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LocationProvider() override = default;

    virtual LocationAuthorization authorizationStatus() const = 0;
    // Asks for permission to use the location while the application is in use;
    // the outcome arrives through authorizationChanged.
    virtual void requestWhenInUseAuthorization() = 0;
    // Asks for one fix; the outcome arrives through locationsUpdated or failed.
    virtual void requestLocation() = 0;

Q_SIGNALS:
    void authorizationChanged(holm::LocationAuthorization status);
    // Newest last; may be empty.
    void locationsUpdated(const QList<holm::LocationFix> &locations);
    void failed(const QString &reason);
};

} // namespace holm
