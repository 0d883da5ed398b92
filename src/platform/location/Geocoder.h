#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace holm {

// One place description returned by reverse geocoding.
struct GeocodedPlace {
    std::optional<QString> subLocality;
    std::optional<QString> locality;
};

// Reverse geocoding: place descriptions for a coordinate, named in the
// preferred locale (for example "ko_KR"). Never throws; an empty list means
// nothing was found or the lookup failed.
class Geocoder {
public:
    virtual ~Geocoder() = default;
    virtual QCoro::Task<QList<GeocodedPlace>> reverseGeocode(double latitude, double longitude,
                                                             QString locale) = 0;
};

} // namespace holm
