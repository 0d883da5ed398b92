#pragma once

#include "approval/ApprovalSettings.h"
#include "approval/ApprovalTransport.h"
#include "approval/SessionTokenStore.h"
#include "platform/PlatformServices.h"
#include "platform/tasks/Tasks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace holm {

struct BuildSettings;

// The application's client of the account and MFA service: the account
// e-mail verification and session, the phone pairing and the phone approval
// that gates every sensitive action. Lives on the main thread; every outcome
// reaches the pages through the published properties, mostly statusMessage.
class WebAuthnApprovalService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(qint64 boundPhoneCount READ boundPhoneCount NOTIFY boundPhoneCountChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<QUrl> approvalURL READ approvalURL NOTIFY approvalURLChanged)
    Q_PROPERTY(QString approvalTitle READ approvalTitle NOTIFY approvalTitleChanged)
    Q_PROPERTY(bool approvalPresented READ approvalPresented NOTIFY approvalPresentedChanged)
    Q_PROPERTY(std::optional<QString> pairingVerificationCode READ pairingVerificationCode NOTIFY
                   pairingVerificationCodeChanged)
    Q_PROPERTY(bool pairingAwaitingConfirmation READ pairingAwaitingConfirmation NOTIFY
                   pairingAwaitingConfirmationChanged)

public:
    using ApprovedStep = std::function<void()>;
    using FailureStep = std::function<void(const QString &statusText)>;

    // Reads or creates the endpoint identifier and starts restoring a stored
    // session in a task of its own.
    WebAuthnApprovalService(const ApprovalSettings &settings, const PlatformServices &services,
                            QObject *parent = nullptr);
    WebAuthnApprovalService(const BuildSettings &settings, const PlatformServices &services,
                            QObject *parent = nullptr);
    ~WebAuthnApprovalService() override;

    // Published fields.
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool authenticated() const { return m_authenticated; }
    qint64 boundPhoneCount() const { return m_boundPhoneCount; }
    QString statusMessage() const { return m_statusMessage; }
    std::optional<QUrl> approvalURL() const { return m_approvalURL; }
    QString approvalTitle() const { return m_approvalTitle; }
    bool approvalPresented() const { return m_approvalPresented; }
    std::optional<QString> pairingVerificationCode() const { return m_pairingVerificationCode; }
    bool pairingAwaitingConfirmation() const { return m_pairingAwaitingConfirmation; }

    // Constants.
    QUrl accountOrigin() const { return m_settings.accountOrigin; }
    QUrl mfaOrigin() const { return m_settings.mfaOrigin; }
    QUrl websiteOrigin() const { return m_settings.websiteOrigin; }
    QString sessionService() const { return m_tokens.service(); }
    QString sessionAccount() const { return m_tokens.account(); }
    QString endpointID() const { return m_endpointID; }

    // The one running approval or pairing flow. Whoever starts a flow cancels
    // this handle first and stores the new task's handle here.
    TaskHandle approvalTask() const { return m_approvalTask; }
    void setApprovalTask(const TaskHandle &task) { m_approvalTask = task; }

    // Account session. None of these fails to its caller.
    QCoro::Task<> requestEmailCode();
    QCoro::Task<> verifyEmailCode();
    QCoro::Task<> restoreSession();

    // Phone pairing and bound devices.
    QCoro::Task<> refreshBoundDevices();
    QCoro::Task<> startPhonePairing(bool replacement, QString purpose);
    QCoro::Task<> confirmPhonePairing(bool confirmed);
    // The QR code of approvalURL, each module 8 x 8 pixels; none without a URL.
    std::optional<QImage> approvalQRCodeImage() const;
    void resetPairingState();

    // The phone approval gate. Runs inside the caller's task, whose token it
    // takes: onApproved runs once after the phone approved; onFailure (when
    // given) runs once with the final status text after a failure or a
    // cancellation, never after an approval. Callers cancel approvalTask(),
    // start a task that awaits this, and store that task's handle with
    // setApprovalTask().
    QCoro::Task<> requestPhoneApproval(CancelToken token, bool allowWithoutBoundPhone, QString action,
                                       QString displayName, QString operationLabel, ApprovedStep onApproved,
                                       FailureStep onFailure = {});
    // Asks the phone to approve the move to a new Mac, then starts the
    // pairing of that move.
    void startDeviceMigration();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void authenticatedChanged();
    void boundPhoneCountChanged();
    void statusMessageChanged();
    void approvalURLChanged();
    void approvalTitleChanged();
    void approvalPresentedChanged();
    void pairingVerificationCodeChanged();
    void pairingAwaitingConfirmationChanged();

private:
    QCoro::Task<> pollPairingStatus(CancelToken token, QDateTime deadline);
    // Closes the sheet and forgets the pairing; the running flow is left alone.
    void closePairingSheet();

    void setAuthenticated(bool value);
    void setBoundPhoneCount(qint64 value);
    void setStatusMessage(const QString &value);
    void setApprovalURL(const std::optional<QUrl> &value);
    void setApprovalTitle(const QString &value);
    void setApprovalPresented(bool value);
    void setPairingVerificationCode(const std::optional<QString> &value);
    void setPairingAwaitingConfirmation(bool value);

    QString readEndpointID();
    // "dev_" and the last 32 characters of the endpoint identifier.
    QString deviceID() const;
    QString languageCode() const;
    QString pairingTitle(bool replacement, const QString &purpose) const;
    QString scanPrompt() const;
    QString confirmPrompt() const;

    ApprovalSettings m_settings;
    PlatformServices m_services;

    QString m_email;
    QString m_code;
    bool m_authenticated = false;
    qint64 m_boundPhoneCount = 0;
    QString m_statusMessage;
    std::optional<QUrl> m_approvalURL;
    QString m_approvalTitle;
    bool m_approvalPresented = false;
    std::optional<QString> m_pairingVerificationCode;
    bool m_pairingAwaitingConfirmation = false;

    SessionTokenStore m_tokens;
    QString m_endpointID;
    std::optional<QString> m_challengeID;
    TaskHandle m_approvalTask;
    std::optional<QString> m_pairingID;
    std::optional<QString> m_pairingPCToken;
    QString m_pairingPurpose;

    QNetworkAccessManager *m_network = nullptr;
    std::unique_ptr<ApprovalTransport> m_transport;
};

} // namespace holm
