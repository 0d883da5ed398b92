#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace holm {

// Build-time settings handed to the services at construction, so tests can
// point them at loopback fakes.
struct BuildSettings {
    QUrl accountBaseUrl;
    QUrl mfaBaseUrl;
    QUrl websiteBaseUrl;
    QUrl referralAuthorityUrl;           // path "/v1/referrals"
    QString referralAuthorityPublicKey;  // 43 characters of unpadded base64url
    QUrl issuerPageUrl;
    QStringList trustedEnvelopeDigests;  // 64 upper-case hex digits each

    // The values compiled into this build.
    static BuildSettings compiled();
};

} // namespace holm
