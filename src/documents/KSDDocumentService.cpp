#include "KSDDocumentService.h"

#include "KSDCanonical.h"
#include "KSDEnvelope.h"
#include "KSDError.h"
#include "KSDKeys.h"
#include "KSDOpening.h"
#include "KSDPreviewContent.h"
#include "KSDRecipientCard.h"
#include "KSDTexts.h"

#include "crypto/Crypto.h"
#include "defaults/Defaults.h"
#include "dialogs/Dialogs.h"
#include "files/FileSystem.h"
#include "files/Folders.h"
#include "json/Json.h"
#include "locale/DateTimeStyles.h"
#include "workspace/Workspace.h"

#include <QCollator>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPdfDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace holm {

namespace {

using Code = KSDError::Code;

const QString kRecipientMismatchText = QStringLiteral("지정된 수신자가 아니어서 열람 권한이 없습니다.");
const QString kOpenFailedPrefix = QStringLiteral("받은 KSD 열기 실패: ");

bool isRecipientMismatch(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KSDError &e) {
        return e.code() == Code::generalRecipientMismatch || e.code() == Code::designatedRecipientMismatch;
    } catch (...) {
        return false;
    }
}

// A chosen path; an empty answer counts as no choice.
std::optional<QString> chosen(std::optional<QString> path)
{
    if (path && path->isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

KSDDocumentService::KSDDocumentService(const PlatformServices &platform, LocationProvider &locationProvider,
                                       Geocoder &geocoder, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_keys(*platform.keychain, *platform.defaults)
    , m_verifier(m_keys, *platform.workspace)
    , m_locationService(new IssuanceLocationService(locationProvider, geocoder, this))
{
    reloadRecipients();
}

KSDDocumentService::~KSDDocumentService() = default;

// ---------------------------------------------------------------------------
// Published state

void KSDDocumentService::setStatusMessage(std::optional<QString> message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = std::move(message);
    Q_EMIT statusMessageChanged();
}

void KSDDocumentService::setVerificationSummary(std::optional<QString> summary)
{
    if (m_verificationSummary == summary)
        return;
    m_verificationSummary = std::move(summary);
    Q_EMIT verificationSummaryChanged();
}

void KSDDocumentService::setPreviewTitle(const QString &title)
{
    if (m_previewTitle == title)
        return;
    m_previewTitle = title;
    Q_EMIT previewTitleChanged();
}

void KSDDocumentService::setPreviewText(std::optional<KSDPreviewText> text)
{
    if (!text && !m_previewText)
        return;
    m_previewText = std::move(text);
    Q_EMIT previewTextChanged();
}

void KSDDocumentService::setPreviewImage(const QImage &image)
{
    if (image.isNull() && m_previewImage.isNull())
        return;
    m_previewImage = image;
    Q_EMIT previewImageChanged();
}

void KSDDocumentService::setPreviewPDF(QPdfDocument *document)
{
    if (m_previewPDF == document)
        return;
    QPdfDocument *old = std::exchange(m_previewPDF, document);
    if (document)
        document->setParent(this);
    Q_EMIT previewPDFChanged();
    // Views drop the old document when told above; it goes once they have.
    if (old)
        old->deleteLater();
}

void KSDDocumentService::setPreviewPresented(bool presented)
{
    if (m_previewPresented == presented)
        return;
    m_previewPresented = presented;
    Q_EMIT previewPresentedChanged();
}

void KSDDocumentService::setIssuing(bool issuing)
{
    if (m_isIssuing == issuing)
        return;
    m_isIssuing = issuing;
    Q_EMIT isIssuingChanged();
}

void KSDDocumentService::setShareableKSDURL(std::optional<QString> path)
{
    if (m_shareableKSDURL == path)
        return;
    m_shareableKSDURL = std::move(path);
    Q_EMIT shareableKSDURLChanged();
}

void KSDDocumentService::setRecipients(QList<KSDRecipient> recipients)
{
    if (m_recipients == recipients)
        return;
    m_recipients = std::move(recipients);
    Q_EMIT recipientsChanged();
}

void KSDDocumentService::setSelectedRecipientID(const QString &id)
{
    if (m_selectedRecipientID == id)
        return;
    m_selectedRecipientID = id;
    Q_EMIT selectedRecipientIDChanged();
}

void KSDDocumentService::setPendingPageCount(std::optional<int> count)
{
    if (m_pendingPageCount == count)
        return;
    m_pendingPageCount = count;
    Q_EMIT pendingPageCountChanged();
}

void KSDDocumentService::setPendingDocumentName(std::optional<QString> name)
{
    if (m_pendingDocumentName == name)
        return;
    m_pendingDocumentName = std::move(name);
    Q_EMIT pendingDocumentNameChanged();
}

// ---------------------------------------------------------------------------
// Helpers

QString KSDDocumentService::languageCode() const
{
    return ksd::languageCode(ksd::interfaceLanguage(m_platform.defaults));
}

QString KSDDocumentService::describe(const std::exception_ptr &error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const KSDError &e) {
        return e.description(languageCode());
    } catch (const FileError &e) {
        return e.message();
    } catch (const json::JsonError &e) {
        return e.message();
    } catch (const crypto::CryptoError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("알 수 없는 오류");
    }
}

QString KSDDocumentService::computerName() const
{
    return m_platform.workspace->computerName();
}

boost::json::object KSDDocumentService::publicJWK(QByteArrayView x963)
{
    return ksd::publicJWK(x963);
}

QByteArray KSDDocumentService::x963FromJWK(const boost::json::object &jwk)
{
    return ksd::x963FromJWK(jwk);
}

QString KSDDocumentService::keyFingerprint(const boost::json::object &jwk)
{
    return ksd::keyFingerprint(jwk);
}

// ---------------------------------------------------------------------------
// Cards

boost::json::object KSDDocumentService::makeOwnRecipientProfile()
{
    return ksd::card::makeOwn(m_keys, computerName());
}

QString KSDDocumentService::recipientsDirectory() const
{
    return m_platform.folders->applicationSupport(*m_platform.files)
           + QStringLiteral("/KestruneHolmcrest/KSD/Recipients");
}

void KSDDocumentService::exportRecipientCard()
{
    try {
        // The card (and with it the key pairs) exists before the panel shows.
        const boost::json::object card = makeOwnRecipientProfile();
        SavePanelRequest request;
        request.prompt = ksd::pick(ksd::interfaceLanguage(m_platform.defaults), ksd::texts::saveCardPrompt);
        request.proposedName = QStringLiteral("Kestrune-Mac-Recipient.kscrd");
        request.allowedExtensions = {QStringLiteral("kscrd")};
        const auto target = chosen(m_platform.dialogs->savePanel(request));
        if (!target)
            return;
        m_platform.files->writeAtomic(*target, json::writePrettySorted(card));
        setStatusMessage(QStringLiteral("Mac 수신 카드를 저장했습니다. 이 .kscrd 파일을 발행자에게 전달하세요."));
    } catch (...) {
        setStatusMessage(QStringLiteral("수신 카드 생성 실패: ") + describe(std::current_exception()));
    }
}

void KSDDocumentService::importRecipientCard()
{
    OpenPanelRequest request;
    request.allowedExtensions = {QStringLiteral("kscrd")};
    const auto source = chosen(m_platform.dialogs->openPanel(request));
    if (!source)
        return;
    try {
        const boost::json::object card = ksd::card::checkImported(
            json::parse(ksd::card::readFile(*m_platform.files, *source), {}, ksd::kReadOptions));
        const QString profileId = json::toQString(card.at("profileId").get_string());
        const QString displayName = json::toQString(card.at("displayName").get_string());

        // Stored pretty-printed, a card must still be one the listing reads.
        const QByteArray stored = json::writePrettySorted(card);
        if (stored.size() > ksd::card::kMaxFileSize)
            throw KSDError(Code::invalidRecipientCard);
        const QString directory = recipientsDirectory();
        m_platform.files->makeDirectory(directory, 0755);
        m_platform.files->writeAtomic(directory + QLatin1Char('/') + profileId + QStringLiteral(".json"), stored);

        reloadRecipients();
        setSelectedRecipientID(profileId);
        setStatusMessage(displayName + QStringLiteral("의 수신 카드를 등록했습니다."));
    } catch (...) {
        setStatusMessage(QStringLiteral("수신 카드 가져오기 실패: ") + describe(std::current_exception()));
    }
}

void KSDDocumentService::reloadRecipients()
{
    QList<KSDRecipient> found;
    try {
        const QString directory = recipientsDirectory();
        m_platform.files->makeDirectory(directory, 0755);
        const QStringList names = m_platform.files->list(directory);
        for (const QString &name : names) {
            if (QFileInfo(name).suffix() != QLatin1String("json"))
                continue;
            if (auto recipient = KSDRecipient::fromCardFile(*m_platform.files, directory + QLatin1Char('/') + name))
                found.append(std::move(*recipient));
        }
    } catch (...) {
        found.clear();
    }
    // The user's locale orders the names (QCollator follows the default
    // locale, which is the system's unless the application chose another).
    const QCollator collator;
    std::stable_sort(found.begin(), found.end(), [&collator](const KSDRecipient &a, const KSDRecipient &b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    setRecipients(std::move(found));
}

boost::json::object KSDDocumentService::loadRecipientProfile(const QString &profileId)
{
    // The identifier may come from a received document; it must name a
    // file inside the recipients folder and nothing else.
    if (!ksd::isPlainFileName(profileId))
        throw KSDError(Code::invalidRecipientCard);
    const QString path = recipientsDirectory() + QLatin1Char('/') + profileId + QStringLiteral(".json");
    boost::json::value parsed = json::parse(ksd::card::readFile(*m_platform.files, path), {}, ksd::kReadOptions);
    auto *card = parsed.if_object();
    if (!card)
        throw KSDError(Code::invalidSchema);
    const auto *id = card->if_contains("profileId");
    if (card->empty() || !id || !id->is_string() || json::toQString(id->get_string()) != profileId
        || ksd::nestedDeeperThan(parsed, ksd::kMaxNestingLevels))
        throw KSDError(Code::invalidRecipientCard);
    return std::move(*card);
}

// ---------------------------------------------------------------------------
// Issuance

qint64 KSDDocumentService::sourceFileSize(const QString &path) const
{
    const qint64 size = m_platform.files->size(path);
    if (size < 0)
        throw KSDError(Code::sourceSizeUnavailable);
    return size;
}

bool KSDDocumentService::prepareIssuance(bool designated)
{
    if (m_isIssuing)
        return false;
    const ksd::Language language = ksd::interfaceLanguage(m_platform.defaults);
    try {
        if (m_selectedRecipientID.isEmpty())
            throw KSDError(Code::recipientRequired);
        loadRecipientProfile(m_selectedRecipientID);

        OpenPanelRequest open;
        open.prompt = ksd::pick(language, ksd::texts::chooseSourcePrompt);
        const auto source = chosen(m_platform.dialogs->openPanel(open));
        if (!source)
            return false;

        const QFileInfo sourceInfo(*source);
        SavePanelRequest save;
        save.prompt = ksd::pick(language, ksd::texts::saveKSDPrompt);
        save.proposedName = sourceInfo.completeBaseName() + QStringLiteral(".ksd");
        save.allowedExtensions = {QStringLiteral("ksd")};
        const auto target = chosen(m_platform.dialogs->savePanel(save));
        if (!target)
            return false;

        const qint64 size = sourceFileSize(*source);
        if (size > kSourceSizeLimit)
            throw KSDError(Code::sourceTooLarge);

        std::optional<int> pageCount;
        if (sourceInfo.suffix().toLower() == QLatin1String("pdf")) {
            int pages = 0;
            try {
                if (const auto pdf = KSDPreviewContent::loadPdf(m_platform.files->readAll(*source)))
                    pages = pdf->pageCount();
            } catch (...) {
                // A PDF that cannot be read or opened still counts as one page.
            }
            pageCount = std::max(pages, 1);
        }

        m_pendingSource = *source;
        m_pendingTarget = *target;
        m_pendingDesignated = designated;
        setPendingPageCount(pageCount);
        setPendingDocumentName(sourceInfo.fileName());

        const QString detail = pageCount ? QString::number(*pageCount) + QStringLiteral("페이지")
                                         : QString::asprintf("%.1fMB", double(size) / 1024.0 / 1024.0);
        setStatusMessage(sourceInfo.fileName() + QStringLiteral(" · ") + detail);
        return true;
    } catch (...) {
        setStatusMessage(ksd::pick(language, ksd::texts::preparationFailed) + describe(std::current_exception()));
        return false;
    }
}

QCoro::Task<> KSDDocumentService::issueKSD(CommitStep commit)
{
    if (m_isIssuing)
        co_return;
    setIssuing(true);

    std::exception_ptr failure;
    try {
        if (m_selectedRecipientID.isEmpty())
            throw KSDError(Code::recipientRequired);
        boost::json::object recipientCard = loadRecipientProfile(m_selectedRecipientID);
        if (!m_pendingSource || !m_pendingTarget)
            throw KSDError(Code::selectionRequired);
        const QString source = *m_pendingSource;
        const QString target = *m_pendingTarget;
        const bool designated = m_pendingDesignated;

        // The source is read whole here, in parts, for its size and digest;
        // the sealing reads it again after the location wait and seals it
        // only as it was read now.
        ksd::envelope::SealInputs inputs;
        inputs.source = ksd::envelope::readSource(m_platform.files->openForReading(source), kSourceSizeLimit);
        inputs.sourceName = QFileInfo(source).fileName();
        inputs.designated = designated;

        inputs.senderCard = makeOwnRecipientProfile();
        inputs.encryptionKey = m_keys.loadOrCreateEncryptionKey();

        const auto *recipientJwk = recipientCard.if_contains("encryptionPublicJwk");
        const auto *recipientId = recipientCard.if_contains("profileId");
        if (!recipientJwk || !recipientJwk->is_object() || !recipientId || !recipientId->is_string())
            throw KSDError(Code::invalidRecipientCard);
        inputs.recipientKey =
            crypto::P256PublicKey::fromX963Representation(ksd::x963FromJWK(recipientJwk->get_object()));
        inputs.recipientProfileId = json::toQString(recipientId->get_string());
        json::copyInto(inputs.recipientEncryptionJwk, recipientJwk->get_object());

        inputs.documentId = ksd::envelope::newDocumentIdentifier();
        inputs.issuedAt = ksd::envelope::currentIssueTime();

        // The one suspension: the window stays usable, and isIssuing keeps a
        // second preparation or issuance from starting meanwhile.
        inputs.location = co_await m_locationService->captureIfAuthorized();
        const bool located = inputs.location.has_value();

        // Sealed straight into the file the commit step stages beside the
        // target; a failure leaves nothing behind.
        commit(target, [&](StagedFile &envelope) { ksd::envelope::seal(std::move(inputs), m_keys, envelope); });

        setShareableKSDURL(target);
        m_pendingSource.reset();
        m_pendingTarget.reset();
        setPendingPageCount(std::nullopt);
        setPendingDocumentName(std::nullopt);
        setStatusMessage(QFileInfo(target).fileName() + QStringLiteral(" 발행 완료 · ")
                         + (located ? QStringLiteral("발행 위치: KSD에 기록됨")
                                    : QStringLiteral("발행 위치: 빈칸(위치 권한 미허용 또는 확인 불가)"))
                         + QStringLiteral(" · 생성된 .ksd 파일만 상대방에게 전달하세요."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setStatusMessage(ksd::pick(ksd::interfaceLanguage(m_platform.defaults), ksd::texts::issuanceFailed)
                         + describe(failure));
    }
    setIssuing(false);
}

void KSDDocumentService::revealShareableKSD()
{
    if (!m_shareableKSDURL)
        return;
    const QString file = *m_shareableKSDURL;
    // The file browser answers later, after this call has returned; where
    // nothing on the desktop shows the file, the status says where it is.
    m_platform.workspace->reveal(file, [self = QPointer<KSDDocumentService>(this), file] {
        if (self)
            self->setStatusMessage(
                ksd::pick(ksd::interfaceLanguage(self->m_platform.defaults), ksd::texts::revealFailed) + file);
    });
}

void KSDDocumentService::chooseKSDToShare()
{
    if (const auto path = chooseKSDFile())
        setShareableKSDURL(*path);
}

// ---------------------------------------------------------------------------
// Verification

std::optional<QString> KSDDocumentService::chooseKSDFile()
{
    OpenPanelRequest request;
    request.allowedExtensions = {QStringLiteral("ksd")};
    request.prompt = ksd::pick(ksd::interfaceLanguage(m_platform.defaults), ksd::texts::chooseKSDPrompt);
    return chosen(m_platform.dialogs->openPanel(request));
}

Verification KSDDocumentService::verifyEnvelope(const QByteArray &bytes)
{
    return m_verifier.verifyEnvelope(bytes);
}

QString KSDDocumentService::displayIssuedAt(const QString &issuedAt)
{
    // An internet date-time: date, time, optional fraction and a zone.
    static const QRegularExpression internetDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!internetDateTime.match(issuedAt).hasMatch())
        return issuedAt;
    QDateTime instant = QDateTime::fromString(issuedAt, Qt::ISODateWithMs);
    if (!instant.isValid())
        instant = QDateTime::fromString(issuedAt, Qt::ISODate);
    if (!instant.isValid())
        return issuedAt;

    const QDateTime local = instant.toLocalTime();
    const QString text = mediumDateTimeText(local, QLocale());
    QString zone = local.timeZoneAbbreviation();
    if (zone.isEmpty())
        zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return text + QLatin1Char(' ') + zone;
}

void KSDDocumentService::verifyReceivedKSD()
{
    const auto path = chooseKSDFile();
    if (!path)
        return;
    setVerificationSummary(std::nullopt);
    setStatusMessage(std::nullopt);
    try {
        const Verification v = m_verifier.verifyDetailed(openEnvelope(*path)).verification;
        const QStringList lines{
            QStringLiteral("진본 확인 완료"),
            QStringLiteral("확인 권한: ")
                + (v.senderMatchesCurrentMac ? QStringLiteral("발행한 Mac") : QStringLiteral("지정 수신자")),
            QStringLiteral("발행자: ") + v.senderName,
            QStringLiteral("열람 정책: ") + v.modeLabel,
            QStringLiteral("비가시적 레이어: ")
                + (v.fiveLayerBound ? QStringLiteral("5계층 결박 확인") : QStringLiteral("레거시 KSD")),
            QStringLiteral("발행 시각: ") + displayIssuedAt(v.issuedAt),
            QStringLiteral("발행 위치: ") + v.issuanceLocality,
            QStringLiteral("문서 ID: ") + v.documentID,
            QStringLiteral("SHA-256: ") + v.fileHash,
        };
        setVerificationSummary(lines.join(QLatin1Char('\n')));
        setStatusMessage(QStringLiteral("발행자와 위변조 되지 않은 진본문서임이 확인되었습니다."));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        setStatusMessage(isRecipientMismatch(error) ? kRecipientMismatchText
                                                    : QStringLiteral("진본 확인 실패: ") + describe(error));
    }
}

// ---------------------------------------------------------------------------
// Opening

void KSDDocumentService::openReceivedKSD(ApprovalHook hook)
{
    const auto path = chooseKSDFile();
    if (!path)
        return;
    closePreview();

    // The approve step keeps the verified envelope with the file open rather
    // than the file's bytes: the checks that depend on the bytes alone need
    // not run twice over hundreds of megabytes, and the ciphertext is read
    // from the open file again when the document is opened, its digest
    // compared with the one verified.
    auto verified = std::make_shared<std::optional<VerifiedEnvelope>>();
    try {
        *verified = m_verifier.verifyDetailed(openEnvelope(*path));
    } catch (...) {
        setStatusMessage(kOpenFailedPrefix + describe(std::current_exception()));
        return;
    }

    const QUuid id = QUuid::createUuid();
    m_previewApproval.pendingID = id;
    setStatusMessage(ksd::pick(ksd::interfaceLanguage(m_platform.defaults), ksd::texts::waitingForApproval));

    const QString subject =
        QFileInfo(*path).fileName() + QStringLiteral(" · SHA-256 ") + (*verified)->verification.fileHash.left(16);
    const QPointer<KSDDocumentService> self(this);
    ApproveStep approve = [self, id, verified] {
        if (self)
            self->openAfterApproval(id, verified);
    };
    DenyStep deny = [self, id](const QString &reason) {
        if (self)
            self->finishWithoutApproval(reason, id);
    };
    if (hook)
        hook(subject, std::move(approve), std::move(deny));
}

void KSDDocumentService::openAfterApproval(const QUuid &id,
                                           const std::shared_ptr<std::optional<VerifiedEnvelope>> &verified)
{
    if (!m_previewApproval.consume(id) || !verified->has_value())
        return;
    // The step has done its one job; what it held goes with it.
    VerifiedEnvelope envelope = std::move(**verified);
    verified->reset();
    openDocument([&] {
        // This installation may have changed while the phone was asked.
        m_verifier.recheckRecipient(envelope);
        return std::move(envelope);
    });
}

void KSDDocumentService::finishWithoutApproval(const QString &reason, const QUuid &id)
{
    if (!m_previewApproval.consume(id))
        return;
    setStatusMessage(reason);
}

void KSDDocumentService::approvalNotCompleted()
{
    m_previewApproval.pendingID.reset();
    setStatusMessage(ksd::pick(ksd::interfaceLanguage(m_platform.defaults), ksd::texts::approvalNotCompleted));
}

void KSDDocumentService::closePreview()
{
    m_previewApproval.pendingID.reset();
    setPreviewPresented(false);
    setPreviewText(std::nullopt);
    setPreviewImage(QImage());
    setPreviewPDF(nullptr);
    setPreviewTitle(QString());
    setVerificationSummary(std::nullopt);
}

void KSDDocumentService::openVerifiedDocument(QByteArray bytes)
{
    openDocument([&] { return m_verifier.verifyDetailed(ksd::EnvelopeBytes(std::move(bytes))); });
}

ksd::EnvelopeBytes KSDDocumentService::openEnvelope(const QString &path)
{
    return ksd::EnvelopeBytes(std::shared_ptr<const ReadableFile>(m_platform.files->openForReading(path)));
}

void KSDDocumentService::openDocument(const std::function<VerifiedEnvelope()> &verify)
{
    try {
        VerifiedEnvelope verified = verify();
        const Verification v = verified.verification;
        ksd::opening::OpenedDocument opened = ksd::opening::openPayload(
            std::move(verified), m_keys, [this](const QString &profileId) { return loadRecipientProfile(profileId); });

        auto content = KSDPreviewContent::make(std::move(opened.document), opened.sourceName);
        if (!content)
            throw KSDError(Code::unsupportedPreview);

        setPreviewTitle(opened.sourceName);
        switch (content->kind) {
        case KSDPreviewContent::Kind::pdf:
            setPreviewPDF(content->pdf.release());
            break;
        case KSDPreviewContent::Kind::image:
            setPreviewImage(content->image);
            break;
        case KSDPreviewContent::Kind::text:
            setPreviewText(std::move(content->text));
            break;
        }
        setVerificationSummary(v.modeLabel + QStringLiteral(" · ")
                               + (v.senderMatchesCurrentMac ? QStringLiteral("발행한 Mac") : QStringLiteral("지정 수신자"))
                               + QStringLiteral(" 권한 · 진본·원문 무결성 확인 완료 · ") + v.senderName);
        setStatusMessage(std::nullopt);
        setPreviewPresented(true);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        setVerificationSummary(std::nullopt);
        setStatusMessage(isRecipientMismatch(error) ? kRecipientMismatchText : kOpenFailedPrefix + describe(error));
    }
}

} // namespace holm
