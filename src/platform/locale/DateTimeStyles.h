#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace holm {

// A wall-clock date and time in the locale's medium date style and medium
// time style, as the locale data (CLDR) defines them: "Jan 2, 2025, 3:04:05 AM"
// in American English, "2025. 1. 2. 오전 3:04:05" in Korean. Qt names only
// the short and long styles. No zone is added; the caller says which one the
// wall-clock time is in.
QString mediumDateTimeText(const QDateTime &wallClock, const QLocale &locale);

} // namespace holm
