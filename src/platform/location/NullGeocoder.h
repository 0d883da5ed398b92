#pragma once

#include "Geocoder.h"

namespace holm {

// Qt 6.4 ships no reverse geocoder (Qt Location's geocoding returned only in
// later releases), so on this platform every lookup finds nothing and the
// issuance records an empty locality.
class NullGeocoder final : public Geocoder {
public:
    QCoro::Task<QList<GeocodedPlace>> reverseGeocode(double latitude, double longitude, QString locale) override;
};

} // namespace holm
