#pragma once

#include <QDateTime>

// The vault's files keep dates as seconds since 2001-01-01 00:00:00 UTC, with
// fraction, so the records carry them as that number and convert only for
// display.
namespace holm::vaultdate {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceOffset = 978307200.0;

// The current time, with sub-second fraction.
double now();

QDateTime toDateTime(double secondsSinceReference);
double fromDateTime(const QDateTime &dateTime);

} // namespace holm::vaultdate
