#pragma once

#include <QString>
#include <QUuid>

#include <boost/json/value.hpp>

#include <optional>

namespace holm {

// A self-standing model of the vault's protection policy: the kinds of
// protection action, one file's protection lifecycle with the rule for when a
// protection counts, and the policy constants. The vault's flows carry the
// same amounts as literals of their own and do not call into it.
namespace HOLMPolicy {

enum class ProtectionAction { protect, cloak, restoreOriginal };

// Exact raw values only ("protect", "cloak", "restoreOriginal"); any other
// text, another letter case included, makes no action.
std::optional<ProtectionAction> protectionActionFromRawValue(const QString &rawValue);
QString rawValue(ProtectionAction action);

// Encoded as its raw value, a JSON string; decoding anything else throws json::JsonError.
boost::json::value toJson(ProtectionAction action);
ProtectionAction protectionActionFromJson(const boost::json::value &value);

class ProtectionLifecycle {
public:
    explicit ProtectionLifecycle(const QUuid &fileIdentity);

    const QUuid &fileIdentity() const { return m_fileIdentity; }
    bool isActive() const { return m_isActive; }
    bool counted() const { return m_counted; }

    // Applies the action; true when it is a protection that counts: the
    // first protect or cloak since creation or since the last restore.
    bool record(ProtectionAction action);

    // {"counted", "fileIdentity", "isActive"}; all three keys are required
    // when decoding (json::JsonError otherwise), other keys are ignored.
    boost::json::value toJson() const;
    static ProtectionLifecycle fromJson(const boost::json::value &value);

    bool operator==(const ProtectionLifecycle &) const = default;

private:
    QUuid m_fileIdentity;
    bool m_isActive = false;
    bool m_counted = false;
};

struct CommercialPolicy {
    static inline const QString policyVersion = QStringLiteral("holm.common-policy.v1.0");
    static constexpr qint64 protectRewardPoints = 20;
    static constexpr qint64 referralRewardPoints = 5000;
};

} // namespace HOLMPolicy

} // namespace holm
