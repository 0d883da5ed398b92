#pragma once

#include <QString>

namespace holm {

// A confirmed, verified decision of the referral authority, handed to whoever
// credits the reward (the vault, through the shell).
struct ReferralDecision {
    QString decisionId;
    qint64 points = 0;  // always the programme's reward, 5000

    bool operator==(const ReferralDecision &) const = default;
};

} // namespace holm
