#pragma once

#include <QString>

namespace holm {

// This installation's referral identity; recomputed from the stored wallet
// identifier on every use.
struct ReferralIdentity {
    QString walletId;                // "hcwallet_macos_" + 32 upper-case hex digits
    QString referralCode;            // "KS-" + 12 upper-case hex digits
    QString deviceUniquenessDigest;  // 64 upper-case hex digits

    bool operator==(const ReferralIdentity &) const = default;
};

} // namespace holm
