#pragma once

#include "IssuanceLocationService.h"
#include "KSDKeyStore.h"
#include "KSDPreviewApprovalGate.h"
#include "KSDPreviewText.h"
#include "KSDRecipient.h"
#include "KSDVerifier.h"
#include "Verification.h"

#include "PlatformServices.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <boost/json/object.hpp>

class QPdfDocument;

namespace holm {

class Geocoder;
class StagedFile;
class LocationProvider;

// The sealed document exchange: this installation's keys and recipient
// card, the cards of others, issuing sealed documents (".ksd") for a chosen
// recipient, and verifying and opening received ones behind a phone
// approval. Every operation reports its outcome through statusMessage and
// never throws to its caller.
class KSDDocumentService final : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE(<QPdfDocument>)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<QString> verificationSummary READ verificationSummary NOTIFY verificationSummaryChanged)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY previewTitleChanged)
    Q_PROPERTY(std::optional<KSDPreviewText> previewText READ previewText NOTIFY previewTextChanged)
    Q_PROPERTY(QImage previewImage READ previewImage NOTIFY previewImageChanged)
    Q_PROPERTY(QPdfDocument *previewPDF READ previewPDF NOTIFY previewPDFChanged)
    Q_PROPERTY(bool previewPresented READ previewPresented WRITE setPreviewPresented NOTIFY previewPresentedChanged)
    Q_PROPERTY(bool isIssuing READ isIssuing NOTIFY isIssuingChanged)
    Q_PROPERTY(std::optional<QString> shareableKSDURL READ shareableKSDURL NOTIFY shareableKSDURLChanged)
    Q_PROPERTY(QList<holm::KSDRecipient> recipients READ recipients NOTIFY recipientsChanged)
    Q_PROPERTY(QString selectedRecipientID READ selectedRecipientID WRITE setSelectedRecipientID NOTIFY selectedRecipientIDChanged)
    Q_PROPERTY(std::optional<int> pendingPageCount READ pendingPageCount NOTIFY pendingPageCountChanged)
    Q_PROPERTY(std::optional<QString> pendingDocumentName READ pendingDocumentName NOTIFY pendingDocumentNameChanged)

public:
    static constexpr const char *schema = "kestrune.holmcrest.offline-ksd.v1";
    static constexpr const char *profileSchema = "kestrune.holmcrest.offline-recipient-profile.v1";
    static constexpr const char *keyService = KSDKeyStore::kKeyService;
    static constexpr qint64 kSourceSizeLimit = 268435456;  // 256 MiB

    // Stores the envelope at the target path: stages a file beside the
    // target, has write fill it with the sealed envelope, and moves it into
    // place (the shell commits it through the vault, which also credits the
    // issuance). Runs on the main thread; reports failure by throwing an
    // exception derived from std::exception whose what() is the UTF-8
    // description to show.
    using WriteStep = std::function<void(StagedFile &envelope)>;
    using CommitStep = std::function<void(const QString &targetPath, const WriteStep &write)>;
    using ApproveStep = std::function<void()>;
    using DenyStep = std::function<void(const QString &reason)>;
    // Given the subject to show on the phone and the two steps; runs the
    // approve step once the approval arrived, the deny step with the reason
    // when it did not.
    using ApprovalHook = std::function<void(const QString &subject, ApproveStep approve, DenyStep deny)>;

    // The location provider and geocoder must outlive the service.
    KSDDocumentService(const PlatformServices &platform, LocationProvider &locationProvider, Geocoder &geocoder,
                       QObject *parent = nullptr);
    ~KSDDocumentService() override;

    // Published state.
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    void setStatusMessage(std::optional<QString> message);
    std::optional<QString> verificationSummary() const { return m_verificationSummary; }
    QString previewTitle() const { return m_previewTitle; }
    const std::optional<KSDPreviewText> &previewText() const { return m_previewText; }
    QImage previewImage() const { return m_previewImage; }
    QPdfDocument *previewPDF() const { return m_previewPDF; }
    bool previewPresented() const { return m_previewPresented; }
    void setPreviewPresented(bool presented);
    bool isIssuing() const { return m_isIssuing; }
    std::optional<QString> shareableKSDURL() const { return m_shareableKSDURL; }
    QList<KSDRecipient> recipients() const { return m_recipients; }
    QString selectedRecipientID() const { return m_selectedRecipientID; }
    void setSelectedRecipientID(const QString &id);
    std::optional<int> pendingPageCount() const { return m_pendingPageCount; }
    std::optional<QString> pendingDocumentName() const { return m_pendingDocumentName; }

    // Recipient cards.
    void exportRecipientCard();
    void importRecipientCard();

    // Issuance: the page calls prepareIssuance, and when it reports a
    // pending issuance awaits issueKSD with its commit step.
    bool prepareIssuance(bool designated);
    QCoro::Task<> issueKSD(CommitStep commit);
    void revealShareableKSD();
    void chooseKSDToShare();

    // Received documents.
    void verifyReceivedKSD();
    void openReceivedKSD(ApprovalHook hook);
    void approvalNotCompleted();
    void closePreview();

    // The building blocks of the operations above.
    std::optional<QByteArray> readKeychainKey(const QString &account) { return m_keys.readKeychainKey(account); }
    void storeKeychainKey(const QByteArray &bytes, const QString &account) { m_keys.storeKeychainKey(bytes, account); }
    crypto::P256PrivateKey loadOrCreateEncryptionKey() { return m_keys.loadOrCreateEncryptionKey(); }
    crypto::P256PrivateKey loadOrCreateSigningKey() { return m_keys.loadOrCreateSigningKey(); }
    QString profileCreatedAt() { return m_keys.profileCreatedAt(); }
    boost::json::object makeOwnRecipientProfile();
    // Throws FileError when the application folder cannot be made.
    QString recipientsDirectory() const;
    void reloadRecipients();
    // The stored card of a profile; throws FileError, json::JsonError or
    // KSDError (invalidRecipientCard also for an identifier that is not a
    // plain file name: it may come from a received document).
    boost::json::object loadRecipientProfile(const QString &profileId);
    qint64 sourceFileSize(const QString &path) const;
    Verification verifyEnvelope(const QByteArray &bytes);
    std::optional<QString> chooseKSDFile();
    // Verifies the bytes again, decrypts, checks and publishes the preview
    // (or the failure status).
    void openVerifiedDocument(QByteArray bytes);
    static QString displayIssuedAt(const QString &issuedAt);

    static boost::json::object publicJWK(QByteArrayView x963);
    static QByteArray x963FromJWK(const boost::json::object &jwk);
    static QString keyFingerprint(const boost::json::object &jwk);

    IssuanceLocationService &locationService() { return *m_locationService; }
    const KSDPreviewApprovalGate &previewApproval() const { return m_previewApproval; }

Q_SIGNALS:
    void statusMessageChanged();
    void verificationSummaryChanged();
    void previewTitleChanged();
    void previewTextChanged();
    void previewImageChanged();
    void previewPDFChanged();
    void previewPresentedChanged();
    void isIssuingChanged();
    void shareableKSDURLChanged();
    void recipientsChanged();
    void selectedRecipientIDChanged();
    void pendingPageCountChanged();
    void pendingDocumentNameChanged();

private:
    QString languageCode() const;
    QString describe(const std::exception_ptr &error) const;
    QString computerName() const;
    void openAfterApproval(const QUuid &id, const std::shared_ptr<std::optional<VerifiedEnvelope>> &verified);
    void openDocument(const std::function<VerifiedEnvelope()> &verify);
    // A received envelope's file, open for reading in parts.
    ksd::EnvelopeBytes openEnvelope(const QString &path);
    void finishWithoutApproval(const QString &reason, const QUuid &id);

    void setVerificationSummary(std::optional<QString> summary);
    void setPreviewTitle(const QString &title);
    void setPreviewText(std::optional<KSDPreviewText> text);
    void setPreviewImage(const QImage &image);
    void setPreviewPDF(QPdfDocument *document);
    void setIssuing(bool issuing);
    void setShareableKSDURL(std::optional<QString> path);
    void setRecipients(QList<KSDRecipient> recipients);
    void setPendingPageCount(std::optional<int> count);
    void setPendingDocumentName(std::optional<QString> name);

    PlatformServices m_platform;
    KSDKeyStore m_keys;
    KSDVerifier m_verifier;

    std::optional<QString> m_statusMessage;
    std::optional<QString> m_verificationSummary;
    QString m_previewTitle;
    std::optional<KSDPreviewText> m_previewText;
    QImage m_previewImage;
    QPdfDocument *m_previewPDF = nullptr;
    bool m_previewPresented = false;
    bool m_isIssuing = false;
    std::optional<QString> m_shareableKSDURL;
    QList<KSDRecipient> m_recipients;
    QString m_selectedRecipientID;
    std::optional<int> m_pendingPageCount;
    std::optional<QString> m_pendingDocumentName;

    IssuanceLocationService *m_locationService = nullptr;
    std::optional<QString> m_pendingSource;
    std::optional<QString> m_pendingTarget;
    bool m_pendingDesignated = false;
    KSDPreviewApprovalGate m_previewApproval;
};

} // namespace holm
