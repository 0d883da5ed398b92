#include "approval/ApprovalSettings.h"

#include "platform/settings/BuildSettings.h"

namespace holm {

ApprovalSettings ApprovalSettings::fromBuildSettings(const BuildSettings &settings)
{
    ApprovalSettings result;
    result.accountOrigin = settings.accountBaseUrl;
    result.mfaOrigin = settings.mfaBaseUrl;
    result.websiteOrigin = settings.websiteBaseUrl;
    return result;
}

} // namespace holm
