#include "approval/HOLMPlatform.h"

namespace holm::HOLMPlatform {

QString rawValue(DistributionChannel channel)
{
    switch (channel) {
    case DistributionChannel::directDeveloperID:
        return QStringLiteral("directDeveloperID");
    case DistributionChannel::macAppStore:
        return QStringLiteral("macAppStore");
    }
    return {};
}

std::optional<DistributionChannel> distributionChannelFromRawValue(const QString &rawValue)
{
    if (rawValue == QLatin1String("directDeveloperID"))
        return DistributionChannel::directDeveloperID;
    if (rawValue == QLatin1String("macAppStore"))
        return DistributionChannel::macAppStore;
    return std::nullopt;
}

size_t qHash(DistributionChannel channel, size_t seed)
{
    return ::qHash(rawValue(channel), seed);
}

MacSecurityProfile MacSecurityProfile::forChannel(DistributionChannel channel)
{
    return MacSecurityProfile(channel, true, channel == DistributionChannel::directDeveloperID);
}

} // namespace holm::HOLMPlatform
