#pragma once

#include "ReferralDecision.h"
#include "ReferralIdentity.h"

#include "PlatformServices.h"
#include "settings/BuildSettings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <boost/json.hpp>
#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace holm {

class Defaults;

// The referral programme: this installation's referral identity, its
// exchanges with the referral authority, the one claim of a friend's code and
// the check of the authority's signed decisions. A confirmed decision is
// only reported to the caller; crediting its points is the vault's business.
class ReferralService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString inputCode READ inputCode WRITE setInputCode NOTIFY inputCodeChanged)
    Q_PROPERTY(QString ownCode READ ownCode NOTIFY ownCodeChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool claimed READ claimed NOTIFY claimedChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)

public:
    static constexpr qint64 kRewardPoints = 5000;
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{15000};

    // Defaults keys.
    static const QString walletKey;
    static const QString claimIDKey;
    static const QString claimCodeKey;
    static const QString submittedAtKey;
    static const QString claimedKey;
    static const QString decisionKey;

    // Status texts.
    static const QString initialText;
    static const QString submittedClaimText;
    static const QString appliedDecisionText;
    static const QString alreadyClaimedText;
    static const QString claimStoredText;
    static const QString badFormatText;
    static const QString ownCodeText;

    // Uses services.defaults; the authority's address and public key come
    // from settings.
    ReferralService(const PlatformServices &services, const BuildSettings &settings, QObject *parent = nullptr);
    ~ReferralService() override;

    QString inputCode() const { return m_inputCode; }
    void setInputCode(const QString &code);
    QString ownCode() const { return m_ownCode; }
    QString status() const { return m_status; }
    bool claimed() const { return m_claimed; }
    bool isWorking() const { return m_isWorking; }

    QUrl authority() const { return m_authority; }
    QString authorityPublicKey() const { return m_authorityPublicKey; }

    // Time after which an exchange without progress is given up.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }

    // --- identity and the authority exchange ---

    // Creates and stores the wallet identifier on first use.
    ReferralIdentity identity();
    static QString sha256Hex(const QString &text);

    // POSTs body to the authority's sub-path ("register" or "claims") and
    // returns the reply object. Throws ReferralTransportError, json::JsonError,
    // ReferralFailure (Unavailable, Server).
    QCoro::Task<boost::json::object> postAuthority(QString path, boost::json::object body);
    // Throws ReferralFailure::server unless reply["ok"] is true.
    static void requireOK(const boost::json::object &reply);
    // Sends the register request with this installation's identity.
    QCoro::Task<> registerIdentity();
    // A valid confirmed decision for this claim and wallet, or nothing while
    // the claim is not confirmed. A reply that says "CONFIRMED" but fails any
    // check throws (ReferralFailure InvalidDecision or InvalidSignature, or the
    // key's crypto::CryptoError), so it is never applied.
    std::optional<ReferralDecision> verifyDecision(const boost::json::object &reply, const QString &claimId);

    // The referral form of canonical JSON: sorted keys, no white space, "/"
    // written as "\/". UTF-8 text.
    static QByteArray canonicalJSON(const boost::json::value &value);
    static QByteArray canonicalJSONMember(boost::json::string_view key, const boost::json::object &object);

    // --- claims ---

    // Registers this installation's code; every failure is dropped.
    QCoro::Task<> registerOwnCode();
    // Re-sends the stored claim; a confirmed decision is applied and returned.
    // Never throws: failures become status.
    QCoro::Task<std::optional<ReferralDecision>> refreshClaim(bool firstEligibleUseCompleted);
    // Claims the code in inputCode. Never throws: failures become status.
    QCoro::Task<std::optional<ReferralDecision>> submitReferralCode(bool firstEligibleUseCompleted);
    void applyConfirmedDecision(const QString &decisionId);
    // The status text for any error thrown by the operations above.
    static QString failureMessage(std::exception_ptr error);

Q_SIGNALS:
    void inputCodeChanged();
    void ownCodeChanged();
    void statusChanged();
    void claimedChanged();
    void isWorkingChanged();

private:
    void setOwnCode(const QString &code);
    void setStatus(const QString &text);
    void setClaimed(bool claimed);
    void setWorking(bool working);
    boost::json::object claimsBody(const ReferralIdentity &identity, const QString &claimId, const QString &code,
                                   bool firstEligibleUseCompleted, const QString &submittedAt) const;

    QString m_inputCode;
    QString m_ownCode;
    QString m_status;
    bool m_claimed = false;
    bool m_isWorking = false;
    Defaults *m_defaults;
    QUrl m_authority;
    QString m_authorityPublicKey;
    std::chrono::milliseconds m_requestTimeout = kDefaultRequestTimeout;
    QNetworkAccessManager *m_network;
};

} // namespace holm
