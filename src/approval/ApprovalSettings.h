#pragma once

#include <QUrl>

#include <chrono>

namespace holm {

struct BuildSettings;

// What the approval client is configured with: the three base addresses and
// the durations of its exchanges and polls. The durations default to the
// values the service is meant to run with; tests shorten them.
struct ApprovalSettings {
    QUrl accountOrigin;
    QUrl mfaOrigin;
    QUrl websiteOrigin;

    std::chrono::milliseconds pollInterval{900};
    std::chrono::milliseconds approvalFallbackDeadline{std::chrono::seconds(120)};
    std::chrono::milliseconds pairingFallbackDeadline{std::chrono::seconds(300)};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(20)};

    static ApprovalSettings fromBuildSettings(const BuildSettings &settings);
};

} // namespace holm
