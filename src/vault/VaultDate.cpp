#include "VaultDate.h"

#include <chrono>
#include <cmath>

namespace holm::vaultdate {

bool isInRange(double secondsSinceReference)
{
    return std::isfinite(secondsSinceReference) && std::fabs(secondsSinceReference) <= kLimit;
}

double now()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(sinceEpoch).count();
    return seconds - kReferenceOffset;
}

QDateTime toDateTime(double secondsSinceReference)
{
    if (!isInRange(secondsSinceReference))
        return {};
    const double ms = std::round((secondsSinceReference + kReferenceOffset) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

double fromDateTime(const QDateTime &dateTime)
{
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset;
}

} // namespace holm::vaultdate
