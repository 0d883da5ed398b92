#include "approval/WebAuthnApprovalService.h"

#include "approval/ApprovalError.h"
#include "approval/WireRecords.h"
#include "approval/WireText.h"
#include "platform/defaults/Defaults.h"
#include "platform/json/Json.h"
#include "platform/qr/QrCode.h"
#include "platform/settings/BuildSettings.h"
#include "platform/workspace/Workspace.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <array>
#include <type_traits>

namespace holm {

using namespace approval;
using Method = ApprovalTransport::Method;

namespace {

const QString kEndpointIDKey = QStringLiteral("com.kestrune.holmcrest.endpoint-id");
const QString kLanguageKey = QStringLiteral("holm.language");

QString describe(const std::exception &error)
{
    if (const auto *approvalError = dynamic_cast<const ApprovalError *>(&error))
        return approvalError->message();
    if (const auto *jsonError = dynamic_cast<const json::JsonError *>(&error))
        return jsonError->message();
    return QString::fromUtf8(error.what());
}

// An address the service sent, as the sheet will show it; none when it does not parse.
std::optional<QUrl> parseAddress(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QDateTime deadlineFrom(const QString &expiresAt, std::chrono::milliseconds fallback)
{
    if (const std::optional<QDateTime> parsed = parseInternetDateTime(expiresAt))
        return *parsed;
    return QDateTime::currentDateTimeUtc().addMSecs(fallback.count());
}

bool beforeDeadline(const QDateTime &deadline)
{
    return QDateTime::currentDateTimeUtc() < deadline;
}

// Texts of the pairing sheet in ko, en, ja, zh, hi, ru.
using LanguageTexts = std::array<const char *, 6>;

constexpr LanguageTexts kMigrationTitle = {
    "새 Mac으로 이전", "Move to a new Mac", "新しいMacへ移行", "迁移到新 Mac", "नए Mac पर जाएँ",
    "Перенос на новый Mac"};
constexpr LanguageTexts kReplacementTitle = {
    "이 Mac의 휴대폰 교체", "Replace this Mac's phone", "このMacのスマホを交換", "更换此 Mac 的手机",
    "इस Mac का फ़ोन बदलें", "Заменить телефон этого Mac"};
constexpr LanguageTexts kRegistrationTitle = {
    "이 Mac에 휴대폰 등록", "Register phone to this Mac", "このMacにスマホを登録", "为此 Mac 注册手机",
    "इस Mac पर फ़ोन पंजीकृत करें", "Зарегистрировать телефон на этом Mac"};
constexpr LanguageTexts kScanPrompt = {
    "등록할 휴대폰으로 QR을 읽으세요.",
    "Scan the QR with the phone you want to register.",
    "登録するスマホでQRを読み取ってください。",
    "请使用要注册的手机扫描二维码。",
    "जिस फ़ोन को पंजीकृत करना है उससे QR स्कैन करें।",
    "Сканируйте QR телефоном, который хотите зарегистрировать."};
constexpr LanguageTexts kConfirmPrompt = {
    "휴대폰과 같은 인증번호인지 확인한 뒤 등록을 확정하세요.",
    "Confirm that the code matches your phone, then complete registration.",
    "スマホと同じ認証番号か確認して登録を確定してください。",
    "确认验证码与手机一致，然后完成注册。",
    "पुष्टि करें कि कोड फ़ोन से मेल खाता है, फिर पंजीकरण पूरा करें।",
    "Убедитесь, что код совпадает с телефоном, затем завершите регистрацию."};

QString pick(const LanguageTexts &texts, const QString &language)
{
    static const std::array<QLatin1String, 6> codes = {QLatin1String("ko"), QLatin1String("en"),
                                                       QLatin1String("ja"), QLatin1String("zh"),
                                                       QLatin1String("hi"), QLatin1String("ru")};
    for (size_t i = 1; i < codes.size(); ++i) {
        if (language == codes[i])
            return QString::fromUtf8(texts[i]);
    }
    return QString::fromUtf8(texts[0]);
}

QString pairingStatusPath(const QString &pairingID, const QString &pcToken)
{
    return QStringLiteral("/v1/mfa/pair/sessions/") + pairingID + QStringLiteral("?pcToken=")
        + percentEncodeQuery(pcToken);
}

QString approvalStatusPath(const QString &approvalID, const QString &pcToken)
{
    return QStringLiteral("/v1/mfa/approval/sessions/") + approvalID + QStringLiteral("?pcToken=")
        + percentEncodeQuery(pcToken);
}

// Stores a published field and tells the pages, only when the value changes.
template<typename T>
void publish(WebAuthnApprovalService *service, T &field, const std::type_identity_t<T> &value,
             void (WebAuthnApprovalService::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT (service->*changed)();
}

} // namespace

WebAuthnApprovalService::WebAuthnApprovalService(const BuildSettings &settings, const PlatformServices &services,
                                                 QObject *parent)
    : WebAuthnApprovalService(ApprovalSettings::fromBuildSettings(settings), services, parent)
{
}

WebAuthnApprovalService::WebAuthnApprovalService(const ApprovalSettings &settings, const PlatformServices &services,
                                                 QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_services(services)
    , m_statusMessage(QStringLiteral("이메일 추가 인증이 필요합니다."))
    , m_approvalTitle(QStringLiteral("휴대폰 승인"))
    , m_tokens(services.keychain, QStringLiteral("com.kestrune.holmcrest.account"), QStringLiteral("session-token"))
    , m_pairingPurpose(kPurposePhonePairing)
    , m_network(new QNetworkAccessManager(this))
{
    m_endpointID = readEndpointID();

    Workspace *workspace = m_services.workspace;
    ApprovalTransport::Config config;
    config.mfaOrigin = m_settings.mfaOrigin;
    config.endpointID = m_endpointID;
    config.computerName = [workspace]() { return workspace ? workspace->computerName() : QString(); };
    config.timeout = m_settings.requestTimeout;
    m_transport = std::make_unique<ApprovalTransport>(m_network, &m_tokens, std::move(config));

    // The restore runs on by itself; its handle is not kept.
    startTask([this](CancelToken) { return restoreSession(); });
}

WebAuthnApprovalService::~WebAuthnApprovalService()
{
    // Exchanges still in flight finish now, so their flows wake up, see that
    // the service is gone and end without touching it.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QString WebAuthnApprovalService::readEndpointID()
{
    Defaults *defaults = m_services.defaults;
    if (const std::optional<QString> stored = defaults->string(kEndpointIDKey); stored && !stored->isEmpty())
        return *stored;
    QString hex = QUuid::createUuid().toString(QUuid::WithoutBraces);
    hex.remove(QLatin1Char('-'));
    const QString created = QStringLiteral("ep_macos_") + hex.toLower();
    defaults->setValue(kEndpointIDKey, created);
    return created;
}

QString WebAuthnApprovalService::deviceID() const
{
    // Characters as a person counts them (a letter with its accents, an
    // emoji flag), not UTF-16 units: a stored identifier is used whatever its
    // form, and cutting through a character would send half of it.
    constexpr int kCharacters = 32;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, m_endpointID);
    characters.toEnd();
    qsizetype start = m_endpointID.size();
    for (int counted = 0; counted < kCharacters; ++counted) {
        const qsizetype previous = characters.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
    }
    return QStringLiteral("dev_") + m_endpointID.mid(start);
}

QString WebAuthnApprovalService::languageCode() const
{
    const std::optional<QString> stored = m_services.defaults->string(kLanguageKey);
    return stored.value_or(QStringLiteral("ko"));
}

QString WebAuthnApprovalService::pairingTitle(bool replacement, const QString &purpose) const
{
    if (purpose == kPurposeDeviceMigration)
        return pick(kMigrationTitle, languageCode());
    return pick(replacement ? kReplacementTitle : kRegistrationTitle, languageCode());
}

QString WebAuthnApprovalService::scanPrompt() const
{
    return pick(kScanPrompt, languageCode());
}

QString WebAuthnApprovalService::confirmPrompt() const
{
    return pick(kConfirmPrompt, languageCode());
}

// ---- published fields

void WebAuthnApprovalService::setEmail(const QString &email)
{
    publish(this, m_email, email, &WebAuthnApprovalService::emailChanged);
}

void WebAuthnApprovalService::setCode(const QString &code)
{
    publish(this, m_code, code, &WebAuthnApprovalService::codeChanged);
}

void WebAuthnApprovalService::setAuthenticated(bool value)
{
    publish(this, m_authenticated, value, &WebAuthnApprovalService::authenticatedChanged);
}

void WebAuthnApprovalService::setBoundPhoneCount(qint64 value)
{
    publish(this, m_boundPhoneCount, value, &WebAuthnApprovalService::boundPhoneCountChanged);
}

void WebAuthnApprovalService::setStatusMessage(const QString &value)
{
    publish(this, m_statusMessage, value, &WebAuthnApprovalService::statusMessageChanged);
}

void WebAuthnApprovalService::setApprovalURL(const std::optional<QUrl> &value)
{
    publish(this, m_approvalURL, value, &WebAuthnApprovalService::approvalURLChanged);
}

void WebAuthnApprovalService::setApprovalTitle(const QString &value)
{
    publish(this, m_approvalTitle, value, &WebAuthnApprovalService::approvalTitleChanged);
}

void WebAuthnApprovalService::setApprovalPresented(bool value)
{
    publish(this, m_approvalPresented, value, &WebAuthnApprovalService::approvalPresentedChanged);
}

void WebAuthnApprovalService::setPairingVerificationCode(const std::optional<QString> &value)
{
    publish(this, m_pairingVerificationCode, value, &WebAuthnApprovalService::pairingVerificationCodeChanged);
}

void WebAuthnApprovalService::setPairingAwaitingConfirmation(bool value)
{
    publish(this, m_pairingAwaitingConfirmation, value, &WebAuthnApprovalService::pairingAwaitingConfirmationChanged);
}

// ---- account session
//
// Every flow keeps a guarded pointer to the service and checks it after each
// suspension: a flow may wake after the window (and this service) is gone.
// Awaited tasks are created in a statement of their own and then awaited:
// GCC 12 destroys the argument temporaries of a call inside a co_await
// expression twice.

QCoro::Task<> WebAuthnApprovalService::requestEmailCode()
{
    const QPointer<WebAuthnApprovalService> self(this);
    const QString address = m_email.trimmed().toLower();
    if (!address.contains(QLatin1Char('@'))) {
        setStatusMessage(QStringLiteral("이메일 주소를 확인하세요."));
        co_return;
    }
    try {
        const boost::json::value body = boost::json::object{{"email", json::toJson(address)}};
        QCoro::Task<ChallengeResponse> pending = m_transport->request<ChallengeResponse>(
            CancelToken(), m_settings.accountOrigin, QStringLiteral("/v1/accounts/auth/request"), Method::Post,
            body, false);
        const ChallengeResponse reply = co_await pending;
        if (!self)
            co_return;
        m_challengeID = reply.challengeId;
        setStatusMessage(QStringLiteral("인증번호를 보냈습니다. 식별번호 ") + reply.challengeTag);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setStatusMessage(describe(error));
    }
}

QCoro::Task<> WebAuthnApprovalService::verifyEmailCode()
{
    const QPointer<WebAuthnApprovalService> self(this);
    if (!m_challengeID) {
        setStatusMessage(QStringLiteral("먼저 인증번호를 받으세요."));
        co_return;
    }
    std::optional<VerifyResponse> reply;
    try {
        const boost::json::value body = boost::json::object{
            {"challengeId", json::toJson(*m_challengeID)},
            {"code", json::toJson(m_code)},
            {"deviceId", json::toJson(deviceID())},
        };
        QCoro::Task<VerifyResponse> pending = m_transport->request<VerifyResponse>(CancelToken(), m_settings.accountOrigin,
                                                              QStringLiteral("/v1/accounts/auth/verify"),
                                                              Method::Post, body, false);
        reply = co_await pending;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The challenge and the typed code stay, so the user can correct the code.
        setStatusMessage(describe(error));
        co_return;
    }
    if (!self)
        co_return;
    try {
        m_tokens.save(reply->sessionToken);
    } catch (const ApprovalError &error) {
        setStatusMessage(error.message());
        co_return;
    }
    setAuthenticated(true);
    m_challengeID.reset();
    setCode(QString());
    setStatusMessage(QStringLiteral("계정 인증이 완료되었습니다."));
    co_await refreshBoundDevices();
}

QCoro::Task<> WebAuthnApprovalService::restoreSession()
{
    const QPointer<WebAuthnApprovalService> self(this);
    if (!m_tokens.load())
        co_return;
    std::optional<AccountResponse> reply;
    try {
        QCoro::Task<AccountResponse> pending = m_transport->request<AccountResponse>(CancelToken(), m_settings.accountOrigin,
                                                               QStringLiteral("/v1/accounts/me"), Method::Get,
                                                               std::nullopt, true);
        reply = co_await pending;
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // Whatever went wrong, the token is not trusted again: the user verifies anew.
        m_tokens.remove();
        setAuthenticated(false);
        setStatusMessage(QStringLiteral("계정 인증이 만료되었습니다."));
        co_return;
    }
    if (!self)
        co_return;
    setAuthenticated(true);
    if (reply->email && !reply->email->isEmpty())
        setEmail(*reply->email);
    setStatusMessage(QStringLiteral("계정 인증됨"));
    co_await refreshBoundDevices();
}

// ---- pairing and bound devices

QCoro::Task<> WebAuthnApprovalService::refreshBoundDevices()
{
    const QPointer<WebAuthnApprovalService> self(this);
    try {
        QCoro::Task<DevicesResponse> pending = m_transport->request<DevicesResponse>(
            CancelToken(), m_settings.mfaOrigin, QStringLiteral("/v1/mfa/devices"), Method::Get, std::nullopt, true);
        const DevicesResponse reply = co_await pending;
        if (!self)
            co_return;
        setBoundPhoneCount(reply.boundDeviceCount);
        if (reply.boundDeviceCount < 1)
            setStatusMessage(QStringLiteral("결박된 휴대폰이 없습니다."));
        else
            setStatusMessage(QStringLiteral("결박 휴대폰 ") + QString::number(reply.boundDeviceCount)
                             + QStringLiteral("대"));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setStatusMessage(describe(error));
    }
}

QCoro::Task<> WebAuthnApprovalService::startPhonePairing(bool replacement, QString purpose)
{
    const QPointer<WebAuthnApprovalService> self(this);
    if (!m_authenticated) {
        setStatusMessage(QStringLiteral("먼저 이메일 추가 인증을 완료하세요."));
        co_return;
    }
    std::optional<PairCreateResponse> reply;
    try {
        QCoro::Task<PairCreateResponse> pending = m_transport->request<PairCreateResponse>(
            CancelToken(), m_settings.mfaOrigin, QStringLiteral("/v1/mfa/pair/sessions"), Method::Post,
            PairCreateBody::make(replacement, purpose).toJson(), true);
        reply = co_await pending;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A flow that is already running keeps running.
        setStatusMessage(describe(error));
        co_return;
    }
    if (!self)
        co_return;

    m_pairingPurpose = purpose;
    m_pairingID = reply->pairingId;
    m_pairingPCToken = reply->pcToken;
    setPairingVerificationCode(std::nullopt);
    setPairingAwaitingConfirmation(false);

    const std::optional<QUrl> url = parseAddress(reply->pairingUrl);
    if (!url) {
        setStatusMessage(QStringLiteral("등록 주소가 올바르지 않습니다."));
        co_return;
    }
    setApprovalURL(url);
    setApprovalTitle(pairingTitle(replacement, purpose));
    setApprovalPresented(true);
    setStatusMessage(scanPrompt());

    const QDateTime deadline = deadlineFrom(reply->expiresAt, m_settings.pairingFallbackDeadline);
    m_approvalTask.cancel();
    m_approvalTask = startTask([this, deadline](CancelToken token) { return pollPairingStatus(token, deadline); });
}

QCoro::Task<> WebAuthnApprovalService::pollPairingStatus(CancelToken token, QDateTime deadline)
{
    const QPointer<WebAuthnApprovalService> self(this);
    const std::optional<QString> pairingID = m_pairingID;
    const std::optional<QString> pcToken = m_pairingPCToken;
    if (!pairingID || !pcToken)
        co_return;
    try {
        while (beforeDeadline(deadline)) {
            // A cancelled task ends here, in the sleep, without a word.
            QCoro::Task<> sleeping = cancellableSleep(token, m_settings.pollInterval);
            co_await sleeping;
            if (!self)
                co_return;
            QCoro::Task<PairStatusResponse> pending = m_transport->request<PairStatusResponse>(
                token, m_settings.mfaOrigin, pairingStatusPath(*pairingID, *pcToken), Method::Get, std::nullopt,
                true);
            const PairStatusResponse reply = co_await pending;
            if (!self)
                co_return;
            if (reply.status == QLatin1String("AWAITING_PC_CONFIRMATION")) {
                setPairingVerificationCode(reply.verificationCode);
                setPairingAwaitingConfirmation(true);
                setStatusMessage(confirmPrompt());
                co_return;
            }
            if (reply.status == QLatin1String("REJECTED") || reply.status == QLatin1String("EXPIRED"))
                throw ApprovalError(QStringLiteral("휴대폰 등록이 거부되었거나 만료되었습니다."));
        }
        throw ApprovalError(QStringLiteral("휴대폰 등록 요청이 만료되었습니다."));
    } catch (const TaskCancelled &) {
        co_return;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The sheet stays open with the failure until the user closes it.
        setStatusMessage(describe(error));
    }
}

QCoro::Task<> WebAuthnApprovalService::confirmPhonePairing(bool confirmed)
{
    const QPointer<WebAuthnApprovalService> self(this);
    if (!m_pairingID || !m_pairingPCToken || !m_pairingVerificationCode) {
        setStatusMessage(QStringLiteral("확인할 휴대폰 등록이 없습니다."));
        co_return;
    }
    const PairConfirmBody body{*m_pairingPCToken, *m_pairingVerificationCode, confirmed, m_pairingPurpose};
    std::optional<PairConfirmResponse> reply;
    try {
        QCoro::Task<PairConfirmResponse> pending = m_transport->request<PairConfirmResponse>(
            CancelToken(), m_settings.mfaOrigin,
            QStringLiteral("/v1/mfa/pair/sessions/") + *m_pairingID + QStringLiteral("/confirm"), Method::Post,
            body.toJson(), true);
        reply = co_await pending;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setStatusMessage(describe(error));
        co_return;
    }
    if (!self)
        co_return;
    if (reply->status != QLatin1String("BOUND")) {
        setStatusMessage(QStringLiteral("휴대폰 등록이 취소되었습니다."));
        co_return;
    }
    closePairingSheet();
    co_await refreshBoundDevices();
}

std::optional<QImage> WebAuthnApprovalService::approvalQRCodeImage() const
{
    if (!m_approvalURL)
        return std::nullopt;
    return qr::encode(m_approvalURL->toString(QUrl::FullyEncoded).toUtf8(), 8);
}

void WebAuthnApprovalService::resetPairingState()
{
    m_approvalTask.cancel();
    m_approvalTask = TaskHandle();
    closePairingSheet();
}

void WebAuthnApprovalService::closePairingSheet()
{
    setApprovalPresented(false);
    setApprovalURL(std::nullopt);
    setPairingAwaitingConfirmation(false);
    setPairingVerificationCode(std::nullopt);
    m_pairingID.reset();
    m_pairingPCToken.reset();
    m_pairingPurpose = kPurposePhonePairing;
}

// ---- phone approval and device migration

QCoro::Task<> WebAuthnApprovalService::requestPhoneApproval(CancelToken token, bool allowWithoutBoundPhone,
                                                            QString action, QString displayName,
                                                            QString operationLabel, ApprovedStep onApproved,
                                                            FailureStep onFailure)
{
    const QPointer<WebAuthnApprovalService> self(this);
    bool approved = false;
    bool cancelled = false;
    QString failureText;
    try {
        if (!m_authenticated)
            throw ApprovalError(QStringLiteral("먼저 보안활동센터에서 이메일 추가 인증을 완료하세요."));
        // The count is the one the service reported last; it is not asked again here.
        if (m_boundPhoneCount < 1 && !allowWithoutBoundPhone)
            throw ApprovalError(QStringLiteral("이 계정에 결박된 휴대폰이 없습니다."));

        const ApprovalCreateBody body{action, ApprovalContext{displayName, operationLabel}};
        QCoro::Task<ApprovalCreateResponse> pending = m_transport->request<ApprovalCreateResponse>(
            token, m_settings.mfaOrigin, QStringLiteral("/v1/mfa/approval/sessions"), Method::Post, body.toJson(),
            true);
        const ApprovalCreateResponse created = co_await pending;
        if (!self)
            co_return;
        token.throwIfCancelled();

        const std::optional<QUrl> url = parseAddress(created.approvalUrl);
        if (!url)
            throw ApprovalError(QStringLiteral("승인 주소가 올바르지 않습니다."));
        setApprovalURL(url);
        setApprovalTitle(operationLabel);
        setApprovalPresented(true);
        setStatusMessage(QStringLiteral("휴대폰으로 QR을 읽고 승인하세요."));

        const QDateTime deadline = deadlineFrom(created.expiresAt, m_settings.approvalFallbackDeadline);
        const QString statusPath = approvalStatusPath(created.approvalId, created.pcToken);
        while (beforeDeadline(deadline)) {
            QCoro::Task<> sleeping = cancellableSleep(token, m_settings.pollInterval);
            co_await sleeping;
            if (!self)
                co_return;
            QCoro::Task<ApprovalStatusResponse> pending = m_transport->request<ApprovalStatusResponse>(
                token, m_settings.mfaOrigin, statusPath, Method::Get, std::nullopt, true);
            const ApprovalStatusResponse reply = co_await pending;
            if (!self)
                co_return;
            token.throwIfCancelled();
            if (reply.status == QLatin1String("APPROVED")) {
                approved = true;
                break;
            }
            if (reply.status == QLatin1String("REJECTED") || reply.status == QLatin1String("EXPIRED")
                || reply.status == QLatin1String("CONSUMED"))
                throw ApprovalError(QStringLiteral("휴대폰 승인이 거부되었거나 만료되었습니다."));
        }
        if (!approved)
            throw ApprovalError(QStringLiteral("휴대폰 승인 요청이 만료되었습니다."));
    } catch (const TaskCancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failureText = describe(error);
    }
    if (!self)
        co_return;

    if (approved) {
        // The sheet is closed before the approved action runs.
        setApprovalPresented(false);
        setApprovalURL(std::nullopt);
        setStatusMessage(QStringLiteral("휴대폰 승인이 완료되었습니다."));
        if (onApproved)
            onApproved();
        co_return;
    }
    if (cancelled) {
        // Whoever cancelled decides what happens to the sheet.
        setStatusMessage(QStringLiteral("휴대폰 승인을 취소했습니다."));
    } else {
        setApprovalPresented(false);
        setApprovalURL(std::nullopt);
        setStatusMessage(failureText);
    }
    if (onFailure) {
        const QString finalText = m_statusMessage;
        onFailure(finalText);
    }
}

void WebAuthnApprovalService::startDeviceMigration()
{
    if (!m_authenticated) {
        setStatusMessage(QStringLiteral("먼저 이메일 추가 인증을 완료하세요."));
        return;
    }
    QString name = m_services.workspace ? m_services.workspace->computerName() : QString();
    if (name.isEmpty())
        name = QStringLiteral("새 Mac");

    m_approvalTask.cancel();
    const QPointer<WebAuthnApprovalService> weak(this);
    // The approved step holds the service weakly: a late approval after the
    // window closed does nothing.
    ApprovedStep startMigrationPairing = [weak]() {
        if (!weak)
            return;
        startTask([weak](CancelToken) { return weak->startPhonePairing(true, kPurposeDeviceMigration); });
    };
    m_approvalTask = startTask([this, name, startMigrationPairing](CancelToken token) {
        return requestPhoneApproval(token, true, QStringLiteral("MIGRATE_MACOS_DEVICE"), name,
                                    QStringLiteral("새 Mac 이전 승인"), startMigrationPairing, {});
    });
}

} // namespace holm
