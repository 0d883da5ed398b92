#pragma once

#include <QByteArray>
#include <QString>

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>

// Request bodies and replies of the account and MFA service, member by
// member. Bodies are only written and replies only read. A reply decoder
// throws json::JsonError when a required member is missing, or any member
// the record names has the wrong type; members it does not name are ignored
// and an optional member may be absent or null.
namespace holm::approval {

inline const QString kPurposePhonePairing = QStringLiteral("PHONE_PAIRING");
inline const QString kPurposeDeviceMigration = QStringLiteral("MACOS_DEVICE_MIGRATION");

// Parses reply bytes as JSON; throws json::JsonError with a readable text.
boost::json::value parseReply(const QByteArray &bytes);

struct PairCreateBody {
    bool replacement = false;
    QString purpose;
    bool revokePreviousEndpointAfterConfirmation = false;

    // The revocation flag follows the purpose: only a move to a new Mac asks for it.
    static PairCreateBody make(bool replacement, const QString &purpose);
    boost::json::value toJson() const;
};

struct PairConfirmBody {
    QString pcToken;
    QString verificationCode;
    bool confirmed = false;
    QString purpose;

    boost::json::value toJson() const;
};

struct ApprovalContext {
    QString displayName;
    QString operationLabel;

    boost::json::value toJson() const;
};

struct ApprovalCreateBody {
    QString action;
    ApprovalContext context;

    boost::json::value toJson() const;
};

struct ChallengeResponse {
    QString challengeId;
    QString challengeTag;
    static ChallengeResponse decode(const boost::json::value &json);
};

struct VerifyResponse {
    QString sessionToken;
    static VerifyResponse decode(const boost::json::value &json);
};

struct AccountResponse {
    bool ok = false;
    std::optional<QString> accountId;
    std::optional<QString> email;
    std::optional<QString> customerId;
    static AccountResponse decode(const boost::json::value &json);
};

struct DevicesResponse {
    int64_t boundDeviceCount = 0;
    static DevicesResponse decode(const boost::json::value &json);
};

struct PairCreateResponse {
    QString pairingId;
    QString pairingUrl;
    QString pcToken;
    QString expiresAt;
    static PairCreateResponse decode(const boost::json::value &json);
};

struct PairStatusResponse {
    QString status;
    std::optional<QString> verificationCode;
    static PairStatusResponse decode(const boost::json::value &json);
};

struct PairConfirmResponse {
    QString status;
    static PairConfirmResponse decode(const boost::json::value &json);
};

struct ApprovalCreateResponse {
    QString approvalId;
    QString approvalUrl;
    std::optional<QString> approvalAppUrl;
    QString pcToken;
    QString expiresAt;
    static ApprovalCreateResponse decode(const boost::json::value &json);
};

struct ApprovalStatusResponse {
    QString status;
    static ApprovalStatusResponse decode(const boost::json::value &json);
};

struct ServerError {
    std::optional<QString> error;
    static ServerError decode(const boost::json::value &json);
};

} // namespace holm::approval
