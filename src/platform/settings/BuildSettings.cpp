#include "BuildSettings.h"

#include <holm/BuildSettingsValues.h>

namespace holm {

BuildSettings BuildSettings::compiled()
{
    BuildSettings s;
    s.accountBaseUrl = QUrl(buildvalues::accountBaseUrl());
    s.mfaBaseUrl = QUrl(buildvalues::mfaBaseUrl());
    s.websiteBaseUrl = QUrl(buildvalues::websiteBaseUrl());
    s.referralAuthorityUrl = QUrl(buildvalues::referralAuthorityUrl());
    s.referralAuthorityPublicKey = buildvalues::referralAuthorityPublicKey();
    s.issuerPageUrl = QUrl(buildvalues::issuerPageUrl());
    s.trustedEnvelopeDigests = buildvalues::trustedEnvelopeDigests();
    return s;
}

} // namespace holm
