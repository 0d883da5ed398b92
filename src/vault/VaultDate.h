#pragma once

#include <QDateTime>

// The vault's files keep dates as seconds since 2001-01-01 00:00:00 UTC, with
// fraction, so the records carry them as that number and convert only for
// display.
namespace holm::vaultdate {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceOffset = 978307200.0;

// Stored dates lie within this many seconds of the reference either way:
// about 285 million years, beyond any real date and still within what
// milliseconds since 1970 in 64 bits can hold, so every such date converts
// exactly. A stored number outside it is not a date.
constexpr double kLimit = 9.0e15;

// True for a finite number of seconds within kLimit.
bool isInRange(double secondsSinceReference);

// The current time, with sub-second fraction.
double now();

// An invalid QDateTime for a number that is not in range (infinite, NaN or
// too large), so a screen never converts one by chance.
QDateTime toDateTime(double secondsSinceReference);
double fromDateTime(const QDateTime &dateTime);

} // namespace holm::vaultdate
