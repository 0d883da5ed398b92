#include "IssuanceLocation.h"

#include "json/Json.h"

namespace holm {

boost::json::object IssuanceLocation::payload() const
{
    boost::json::object evidence;
    evidence["schema"] = kEvidenceSchema;
    evidence["latitude"] = latitude;
    evidence["longitude"] = longitude;
    evidence["horizontalAccuracyMeters"] = horizontalAccuracy;
    evidence["capturedAt"] = json::toJson(capturedAt);
    evidence["displayLocality"] = json::toJson(localityLabel);
    return evidence;
}

boost::json::object IssuanceLocation::displayMember() const
{
    boost::json::object display;
    display["schema"] = kDisplaySchema;
    display["displayLocality"] = json::toJson(localityLabel);
    return display;
}

} // namespace holm
