#pragma once

#include <QString>

#include <boost/json/object.hpp>

namespace holm {

// Where this computer was when a document was issued.
struct IssuanceLocation {
    static constexpr const char *kEvidenceSchema = "kestrune.holmcrest.issuance-location.v1";
    static constexpr const char *kDisplaySchema = "kestrune.holmcrest.issuance-location-display.v1";

    double latitude = 0;            // degrees
    double longitude = 0;           // degrees
    double horizontalAccuracy = 0;  // metres, never negative
    QString capturedAt;             // the fix's own time, ISO 8601 UTC without fraction
    QString localityLabel;          // reverse-geocoded; empty when none was found

    // The full evidence, sealed inside the encrypted payload.
    boost::json::object payload() const;
    // The locality alone, in clear in the signed envelope.
    boost::json::object displayMember() const;
};

} // namespace holm
