#pragma once

#include <QUuid>

#include <optional>

namespace holm {

// The one viewing request that may still open a preview. Only the request
// made last can open anything, and at most once.
struct KSDPreviewApprovalGate {
    std::optional<QUuid> pendingID;

    // True when id is the pending request, which is then used up.
    bool consume(const QUuid &id)
    {
        if (!pendingID || *pendingID != id)
            return false;
        pendingID.reset();
        return true;
    }
};

} // namespace holm
