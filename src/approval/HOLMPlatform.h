#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// A self-contained model of what a desktop build of the application stands
// on: an account session, the distribution channel with the security profile
// it implies, and four service roles. Nothing else in the application uses it.
namespace holm::HOLMPlatform {

class AccountSession {
public:
    AccountSession(QUuid accountID, QString opaqueToken, QDateTime expiresAt)
        : m_accountID(accountID)
        , m_opaqueToken(std::move(opaqueToken))
        , m_expiresAt(std::move(expiresAt))
    {
    }

    QUuid accountID() const { return m_accountID; }
    // Not interpreted by the client.
    QString opaqueToken() const { return m_opaqueToken; }
    QDateTime expiresAt() const { return m_expiresAt; }

private:
    QUuid m_accountID;
    QString m_opaqueToken;
    QDateTime m_expiresAt;
};

enum class DistributionChannel { directDeveloperID, macAppStore };

QString rawValue(DistributionChannel channel);
// Exactly "directDeveloperID" or "macAppStore" (case-sensitive); none otherwise.
std::optional<DistributionChannel> distributionChannelFromRawValue(const QString &rawValue);
// The hash of the raw-value text.
size_t qHash(DistributionChannel channel, size_t seed = 0);

class MacSecurityProfile {
public:
    MacSecurityProfile(DistributionChannel channel, bool hardenedRuntimeRequired, bool notarizationRequired)
        : m_channel(channel)
        , m_hardenedRuntimeRequired(hardenedRuntimeRequired)
        , m_notarizationRequired(notarizationRequired)
    {
    }

    // Every channel needs the hardened runtime; only direct distribution is notarized separately.
    static MacSecurityProfile forChannel(DistributionChannel channel);

    DistributionChannel channel() const { return m_channel; }
    bool hardenedRuntimeRequired() const { return m_hardenedRuntimeRequired; }
    bool notarizationRequired() const { return m_notarizationRequired; }

private:
    DistributionChannel m_channel;
    bool m_hardenedRuntimeRequired;
    bool m_notarizationRequired;
};

// Roles a platform provides. Nothing adopts them; they fix the shape only.

class SecureKeyStore {
public:
    virtual ~SecureKeyStore() = default;
    virtual QCoro::Task<std::optional<QByteArray>> readKey(QString name) = 0;
    virtual QCoro::Task<bool> storeKey(QString name, QByteArray key) = 0;
    virtual QCoro::Task<bool> deleteKey(QString name) = 0;
};

class UserSelectedFileAccess {
public:
    virtual ~UserSelectedFileAccess() = default;
    virtual bool beginAccess(const QUrl &file) = 0;
    virtual void endAccess(const QUrl &file) = 0;
};

class AccountAuthority {
public:
    virtual ~AccountAuthority() = default;
    virtual QCoro::Task<QString> requestVerification(QString email) = 0;
    virtual QCoro::Task<AccountSession> verify(QString challengeID, QString code) = 0;
};

class AuthenticDocumentTransport {
public:
    virtual ~AuthenticDocumentTransport() = default;
    virtual QCoro::Task<QByteArray> exportRecipientCard() = 0;
    virtual QCoro::Task<QByteArray> seal(QByteArray document, QByteArray recipientCard) = 0;
    virtual QCoro::Task<QByteArray> open(QByteArray sealedDocument) = 0;
};

} // namespace holm::HOLMPlatform
