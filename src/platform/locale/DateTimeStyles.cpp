#include "locale/DateTimeStyles.h"

#include <unicode/udat.h>

#include <memory>

namespace holm {

QString mediumDateTimeText(const QDateTime &wallClock, const QLocale &locale)
{
    // The wall-clock time is formatted as if it were UTC, so the locale data
    // only lays it out and never moves it to another zone.
    static const UChar kUtc[] = u"Etc/UTC";
    const QByteArray localeName = locale.name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_MEDIUM, UDAT_MEDIUM, localeName.constData(), kUtc, -1, nullptr, 0, &status), &udat_close);
    const UDate instant = UDate(QDateTime(wallClock.date(), wallClock.time(), Qt::UTC).toMSecsSinceEpoch());
    if (U_SUCCESS(status)) {
        UChar text[256];
        const int32_t length = udat_format(format.get(), instant, text, int32_t(std::size(text)), nullptr, &status);
        if (U_SUCCESS(status) && length <= int32_t(std::size(text)))
            return QString::fromUtf16(text, length);
    }
    // Without the locale data, the nearest styles Qt has.
    return locale.toString(wallClock.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(wallClock.time(), QLocale::ShortFormat);
}

} // namespace holm
