#include "NullGeocoder.h"

namespace holm {

QCoro::Task<QList<GeocodedPlace>> NullGeocoder::reverseGeocode(double, double, QString)
{
    co_return QList<GeocodedPlace>{};
}

} // namespace holm
